// CPlApplet: the applet's one export. Opened (CPL_DBLCLK) it binds the board API by name, opens
// the driver and the adapters and shows the boards' dialog; without a display the tree goes to
// standard output instead.
#include <cstdio>
#include <cstring>
#include <string>

#include "BoardApi.h"
#include "ControlPanel.h"
#include "WindowLayer.h"
#include "cvpanel/cpl.h"

namespace cvpanel {
namespace {

constexpr std::uint32_t kIcon = 127;

void Copy(char* to, std::size_t size, const char* from) { std::snprintf(to, size, "%s", from); }

void PrintTree(ControlPanel& panel) {
  const DriverFacts facts = panel.Driver();
  if (facts.enabled)
    std::printf("Driver %s (%s) %s\n", std::string(facts.version, 0, facts.version.find('\n')).c_str(),
                facts.build.c_str(), facts.stamp.c_str());
  for (const TreeItem& item : panel.BoardTree()) std::printf("%s%s\n", item.depth == 0 ? "" : "    ", item.text.c_str());
  std::fflush(stdout);
}

intptr_t Open() {
  BoundBoardApi binding;
  binding.Bind(kBoardApiLibrary);
  {
    ControlPanel panel(binding.Api());
    if (!ShowPanelWindow(panel)) PrintTree(panel);
  }
  binding.Unbind();
  return 0;
}

}  // namespace
}  // namespace cvpanel

extern "C" intptr_t CPlApplet(void* /*window*/, uint32_t message, intptr_t /*p1*/, intptr_t p2) {
  switch (message) {
    case CPL_INIT:
    case CPL_GETCOUNT:
      return 1;
    case CPL_NEWINQUIRE: {
      auto* info = reinterpret_cast<NewCplInfo*>(p2);
      if (info == nullptr) return 0;
      *info = NewCplInfo{};
      info->size = sizeof(NewCplInfo);
      info->icon = cvpanel::kIcon;
      cvpanel::Copy(info->name, sizeof info->name, "Corvane");
      cvpanel::Copy(info->info, sizeof info->info, "OXA Corvane Applet");
      return 0;
    }
    case CPL_DBLCLK:
      try {
        return cvpanel::Open();
      } catch (...) {
        std::fprintf(stderr, "cvpanel: the applet failed\n");
        return 0;
      }
    default:
      return 0;
  }
}
