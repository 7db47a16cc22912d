// Hints as speech bubbles: once a TBubbleHint exists, every tool tip of the application shows
// in a TBubbleHintWindow, optionally pinned to a point of the main form, and its hiding is told.
#pragma once

#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "BubbleModel.h"

namespace quillon {

class TBubbleHintWindow : public QWidget {
  Q_OBJECT
 public:
  TBubbleHintWindow();
  // Shows `text` in a bubble for the hint rectangle `rect` (screen coordinates, from CalcHint).
  void ActivateHint(const QRect& rect, const QString& text, QWidget* main_form);
  // The rectangle a hint of `text` takes within `max_width`, around the point `at`.
  [[nodiscard]] QRect CalcHint(int max_width, const QString& text, const QPoint& at) const;
  [[nodiscard]] BubbleSide Side() const { return side_; }
  [[nodiscard]] const QString& Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  [[nodiscard]] QPainterPath BubblePath() const;
  [[nodiscard]] QRegion BubbleRegion() const;
  QString text_;
  BubbleSide side_ = BubbleSide::Right;
};

class TBubbleHint : public QObject {
  Q_OBJECT
 public:
  explicit TBubbleHint(QObject* parent = nullptr);
  ~TBubbleHint() override;

  // The application-wide settings, shared by every TBubbleHint.
  [[nodiscard]] static BubbleHintSettings& Settings() { return ApplicationBubbleSettings(); }
  static std::function<void(TBubbleHintWindow*)>& OnStopHint();

  void SetMainForm(QWidget* form) { main_form_ = form; }
  [[nodiscard]] TBubbleHintWindow& Window() { return window_; }
  // Shows a hint for `widget` at the global point `at` (what a tool-tip event does).
  void ShowHint(QWidget* widget, const QString& text, const QPoint& at);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TBubbleHintWindow window_;
  QPointer<QWidget> main_form_;
};

}  // namespace quillon
