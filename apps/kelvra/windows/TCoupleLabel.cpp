/*
 * Shows a ChannelDisplay as a clickable label with a popup menu. Clicks and menu choices go to the
 * model first, and Refresh then copies its caption and check marks back, so the label keeps no
 * state of its own about the channel. The model's change callback leads to the same Refresh.
 */
#include "windows/TCoupleLabel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

namespace kelvra {

TCoupleLabel::TCoupleLabel(ChannelDisplay& display, QWidget* parent)
    : QLabel(parent), display_(display), menu_(new QMenu(this)) {
  QFont font = this->font();
  font.setPointSize(20);
  setFont(font);
  setStyleSheet("color: #008000");
  setFixedSize(210, 36);
  setToolTip(ChannelDisplay::kHint);
  setStatusTip(ChannelDisplay::kHint);
  menu_->setToolTipsVisible(true);
  const auto& items = display_.Menu();
  for (int i = 0; i < ChannelDisplay::kMenuItems; ++i) {
    const MenuItem& item = items[static_cast<std::size_t>(i)];
    // Separators become actions too, so an action's position in the menu equals its item index,
    // which Refresh relies on.
    QAction* action = item.Separator() ? menu_->addSeparator() : menu_->addAction(QString::fromStdString(item.caption));
    action->setToolTip(QString::fromStdString(item.hint));
    action->setStatusTip(QString::fromStdString(item.hint));
    if (item.Separator()) continue;
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, [this, i] {
      display_.ChooseMenuItem(i);
      Refresh();
    });
  }
  display_.SetOnChanged([this] { Refresh(); });
  Refresh();
}

void TCoupleLabel::Refresh() {
  setText(QString::fromStdString(display_.Caption()));
  const auto& items = display_.Menu();
  const QList<QAction*> actions = menu_->actions();
  for (int i = 0; i < actions.size() && i < ChannelDisplay::kMenuItems; ++i) {
    const MenuItem& item = items[static_cast<std::size_t>(i)];
    if (item.Separator()) continue;
    actions[i]->setText(QString::fromStdString(item.caption));
    // Qt toggles a checkable action by itself when it is clicked; this restores the model's state.
    // setChecked does not emit triggered, so no menu choice is repeated.
    actions[i]->setChecked(item.checked);
  }
}

void TCoupleLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    QLabel::mousePressEvent(event);
    return;
  }
  // The model changes and the text is updated before the outside handler runs, so the handler sees
  // the new state.
  display_.Click();
  Refresh();
  if (onClick_) onClick_();
}

void TCoupleLabel::contextMenuEvent(QContextMenuEvent* event) {
  if (isEnabled()) menu_->popup(event->globalPos());
}

}  // namespace kelvra
