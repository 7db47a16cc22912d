// "Corvane stream-to-disk binary file reader": the three file fields, the output view in its
// group, the three check boxes and the buttons, over the MainModel.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include "MainModel.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace rawlist {

class MainForm : public QWidget {
 public:
  explicit MainForm(QWidget* parent = nullptr);

  [[nodiscard]] MainModel& Model() { return model_; }
  [[nodiscard]] QPlainTextEdit* View() const { return view_; }
  [[nodiscard]] QGroupBox* OutputGroup() const { return output_; }
  [[nodiscard]] QPushButton* ConvertButton() const { return convert_; }
  [[nodiscard]] QPushButton* NextBlockButton() const { return next_; }
  [[nodiscard]] QCheckBox* ToFileBox() const { return toFile_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void TakeFields();
  void ShowView();
  void ShowOptions();

  MainModel model_;
  QLineEdit* bin_ = nullptr;
  QLineEdit* format_ = nullptr;
  QLineEdit* save_ = nullptr;
  QGroupBox* output_ = nullptr;
  QPlainTextEdit* view_ = nullptr;
  QCheckBox* toFile_ = nullptr;
  QCheckBox* asScans_ = nullptr;
  QCheckBox* captions_ = nullptr;
  QPushButton* convert_ = nullptr;
  QPushButton* next_ = nullptr;
  QElapsedTimer repainted_;
};

}  // namespace rawlist
