// libcvpanel_windows.so: the applet's dialogs in the host's QApplication, else in one made once
// for the process.
#include <QApplication>

#include "ControlPanel.h"
#include "WindowLayer.h"
#include "vcl/QtHost.h"
#include "vcl/QtNotifier.h"
#include "windows/PanelDialogs.h"

extern "C" __attribute__((visibility("default"))) int cvpanel_ShowPanel(cvpanel::ControlPanel* panel) {
  if (panel == nullptr || vcl::HostApplication() == nullptr) return -1;
  vcl::ScopedQtNotifier notifier;
  cvpanel::PanelDialog dialog(*panel, nullptr);
  dialog.exec();
  return 0;
}
