// TTCoupleLabel: a label showing one rack channel through its ChannelDisplay model; a left click
// cycles the unit, the right button opens the channel's menu.
#pragma once

#include <functional>

#include <QLabel>

#include "ChannelDisplay.h"

class QMenu;

namespace kelvra {

class TCoupleLabel : public QLabel {
 public:
  // `display` is the window model's and outlives the label.
  TCoupleLabel(ChannelDisplay& display, QWidget* parent = nullptr);

  [[nodiscard]] ChannelDisplay& Display() { return display_; }
  [[nodiscard]] QMenu* Menu() const { return menu_; }
  // The click handler assigned before the label took the click over; called after its own.
  void SetOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }
  // Mirrors the model's caption and menu.
  void Refresh();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ChannelDisplay& display_;
  QMenu* menu_;
  std::function<void()> onClick_;
};

}  // namespace kelvra
