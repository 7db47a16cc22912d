// exbrowse [--quit-after MS]: starts the example browser; when the Java run time cannot be
// started, shows why and offers its download page.
#include <cstdio>

#include <QApplication>

#include "ExampleBrowser.h"
#include "vcl/QtHost.h"
#include "vcl/UnattendedRun.h"
#include "windows/WarningForm.h"

int main(int argc, char** argv) {
  int quitAfter = 0;
  if (!vcl::ParseQuitAfter(argc, argv, quitAfter)) {
    std::fprintf(stderr, "usage: exbrowse [--quit-after MS]\n");
    return 2;
  }
  if (exbrowse::StartBrowser()) return 0;
  if (!vcl::HasDisplay()) {
    std::fprintf(stderr, "%s: %s\n", exbrowse::kCaption, exbrowse::kHint);
    return 1;
  }
  QApplication app(argc, argv);
  if (quitAfter > 0) vcl::CloseWindowsAfter(app, quitAfter);
  exbrowse::WarningForm form;
  form.show();
  return app.exec();
}
