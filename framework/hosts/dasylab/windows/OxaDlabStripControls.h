// The setup dialogs' channel strip controls: a channel button and the less/more buttons, each
// keeping the 16-bit state word its picture is drawn from (the "state" property shows it).
#pragma once

#include <cstdint>
#include <functional>

#include <QWidget>

namespace oxadl {

class StripControl : public QWidget {
 public:
  std::uint16_t State() const { return state_; }
  // A new state word, repainted.
  void SetState(std::uint16_t state);

 protected:
  StripControl(QWidget* parent, int width, int height);

 private:
  std::uint16_t state_ = 0;
};

// A channel of the strip, 22 x 30: 1 selected, 2 present, 3 absent.
class ChannelControl final : public StripControl {
 public:
  ChannelControl(QWidget* parent, int place);
  int Place() const { return place_; }
  // A left press, with the control's state; the parent decides what it means.
  std::function<void(ChannelControl&, std::uint16_t)> pressed;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int place_;
};

// The less (0 disabled, 1 enabled, 2 pressed) or more (3, 4, 5) button, 24 x 32.
class LessMoreControl final : public StripControl {
 public:
  LessMoreControl(QWidget* parent, bool more);
  // Released after a press: less or more was asked for.
  std::function<void(bool more)> activated;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool captured_ = false;
};

}  // namespace oxadl
