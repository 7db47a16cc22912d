// The add-in's entry points, called by workbook macros, and the library's start and end. The
// form is made when the host loads the library. The library stays loaded (its workers and
// timers run threads of their own), and the form is closed when the process ends, before the
// board API's objects go: its close is registered after the board API has made them.
#include <cstdint>
#include <cstdlib>

#include "MainForm.h"
#ifdef QUILLON_WITH_DIALOG
#include <dlfcn.h>

#include <QApplication>
#include <filesystem>

#include "SetupDialog.h"
#endif
#ifdef QUILLON_WITH_SOUND
#include "QtClipPlayer.h"
#endif

#define QUILLON_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

quillon::TMain* Main = nullptr;

template <class Routine>
void Guarded(Routine routine) {
  if (!Main) return;
  try {
    routine(*Main);
  } catch (...) {
    // Nothing crosses into the host.
  }
}

#ifdef QUILLON_WITH_DIALOG
// The clips' folder cvspeech beside this library; none when it is not there.
std::optional<quillon::SpeechLibrary> SpeechClips() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&SpeechClips), &info) || !info.dli_fname) return std::nullopt;
  std::error_code ec;
  const auto folder = std::filesystem::path(info.dli_fname).parent_path() / "cvspeech";
  if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
  return quillon::SpeechLibrary(folder);
}

// Asked at each showing: a sound server may have come or gone since.
std::unique_ptr<quillon::ClipPlayer> ClipPlayer() {
#ifdef QUILLON_WITH_SOUND
  return quillon::ChooseClipPlayer(quillon::QtSoundOutput());
#else
  return quillon::MakeSilentPlayer();
#endif
}
#endif

void CloseForm() {
  delete Main;
  Main = nullptr;
}

__attribute__((constructor)) void LibraryLoad() {
  try {
    Main = new quillon::TMain();
  } catch (...) {
    Main = nullptr;
  }
  std::atexit(CloseForm);
}

}  // namespace

// The window is made for each showing, over a host that has a window system (our host has no
// main window: the dialog is a top-level window); a host without one gets the dialog's model
// steps alone, as a modal window there would wait for a user who is not there.
QUILLON_EXPORT void cvSetupDialog() {
  Guarded([](quillon::TMain& m) {
    if (m.IsRunning()) return;
#ifdef QUILLON_WITH_DIALOG
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      quillon::TSetupDialog dialog(m, ClipPlayer(), SpeechClips());
      m.SetupDialog();
      return;
    }
#endif
    m.SetupDialog();
  });
}

QUILLON_EXPORT void cvRunTask(std::int32_t kind) {
  Guarded([kind](quillon::TMain& m) {
    if (!m.IsRunning()) m.RunTask(kind);
  });
}

QUILLON_EXPORT void cvStopTask(std::int32_t kind) {
  Guarded([kind](quillon::TMain& m) {
    if (m.IsRunning()) m.StopTask(kind);
  });
}

QUILLON_EXPORT void cvUpdate(std::int32_t kind) { Guarded([kind](quillon::TMain& m) { m.Update(kind); }); }

QUILLON_EXPORT void cvUpdateParams() { Guarded([](quillon::TMain& m) { m.UpdateParams(); }); }

// Does nothing: a macro calls it only to have the host load the library.
QUILLON_EXPORT void cvPreload() {}
