/*
 * Builds a small dialog with the program's title, its version line, the build date and an OK
 * button that accepts it. The version text comes from a static method, so it can be read without
 * creating a dialog.
 */
#include "windows/AboutBox.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "vcl/Version.h"

namespace kelvra {

namespace {
constexpr vcl::VersionResource kResource{"Corvane thermocouple rack", "kelvra", "kelvra"};
}

QString AboutBox::VersionText() {
  return QString::fromStdString("Build " + vcl::VersionString(kResource, "FileVersion") + "  Version " +
                                vcl::VersionString(kResource, "ProductVersion"));
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Corvane thermocouple rack application");
  setObjectName("AboutBox");
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel("Corvane thermocouple rack", this);
  QFont font = title->font();
  font.setPointSize(14);
  font.setBold(true);
  title->setFont(font);
  layout->addWidget(title);
  version_ = new QLabel(VersionText(), this);
  version_->setObjectName("Version");
  layout->addWidget(version_);
  layout->addWidget(new QLabel(QString::fromStdString("Built " + std::string(vcl::BuildDate())), this));
  auto* ok = new QPushButton("OK", this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
}

}  // namespace kelvra
