/*
 * Builds the warning window from a cup icon drawn in code, the hint text and a single button. A
 * click opens the download page and then closes the form; as the last open window, its closing
 * also ends the event loop that main waits in. The child widgets belong to the form through Qt's
 * parent links, so download_ is valid as long as the form lives and is never deleted by hand.
 */
#include "WarningForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "ExampleBrowser.h"

namespace exbrowse {
namespace {

// A steaming cup, drawn here.
QPixmap CupPicture() {
  QPixmap picture(48, 48);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(120, 60, 20), 2));
  p.setBrush(QColor(230, 120, 40));
  p.drawRoundedRect(QRectF(8, 20, 24, 20), 4, 4);
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: from -90
  // over 180 degrees gives the right half, the handle.
  p.drawArc(QRectF(28, 24, 12, 10), -90 * 16, 180 * 16);
  p.drawLine(QPointF(6, 42), QPointF(36, 42));
  p.setPen(QPen(QColor(90, 120, 200), 2));
  // Starting at 90 degrees gives left halves instead: three wisps, their boxes at x = 11, 17 and
  // 23.
  for (int x : {14, 20, 26}) p.drawArc(QRectF(x - 3, 6, 6, 12), 90 * 16, 180 * 16);
  return picture;
}

}  // namespace

WarningForm::WarningForm(QWidget* parent) : QWidget(parent) {
  setObjectName("cv_warning");
  setWindowTitle(kCaption);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(CupPicture());
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* hint = new QLabel(kHint, this);
  hint->setWordWrap(true);
  hint->setMinimumWidth(280);
  row->addWidget(hint, 1);
  layout->addLayout(row);
  download_ = new QPushButton(kDownloadButton, this);
  layout->addWidget(download_, 0, Qt::AlignHCenter);
  connect(download_, &QPushButton::clicked, this, [this] {
    OpenDownloadPage();
    close();
  });
}

}  // namespace exbrowse
