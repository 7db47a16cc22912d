// The configurator's window, "DIZE Configurator": a row of five routing combos per board under
// the column headers, UPDATE and QUIT. The widgets only mirror the Configurator.
#pragma once

#include <array>

#include <QWidget>

#include "Configurator.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace cvxiconf {

class ConfiguratorWindow : public QWidget {
 public:
  // Starts the model (FormCreate) and shows what it found.
  explicit ConfiguratorWindow(QWidget* parent = nullptr);

  [[nodiscard]] Configurator& Model() { return model_; }
  [[nodiscard]] QComboBox* Combo(int board, Signal s) const { return combos_[board][static_cast<int>(s)]; }
  [[nodiscard]] QLabel* BoardLabel(int board) const { return labels_[board]; }
  [[nodiscard]] QPushButton* UpdateButton() const { return update_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Changed(int board, Signal s, int item);
  void Refresh();

  Configurator model_;
  std::array<std::array<QComboBox*, kSignals>, kBoards> combos_{};
  std::array<QLabel*, kBoards> labels_{};
  QPushButton* update_ = nullptr;
};

}  // namespace cvxiconf
