/*
 * Loads the board API's library at run time and fills a table of function pointers from it, all
 * nine or none. Bind drops an earlier binding first, and the destructor drops the last one. The
 * pointers lead into the loaded library, so whoever uses them must be finished before Unbind.
 */
#include "BoardApi.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "vcl/Notifier.h"

namespace cvpanel {

// A bare name is looked for beside the library (or program) this code is in first: a loader
// that stands between (a sanitizer's) would otherwise hide this library's run path.
std::string BesideThisModule(const std::string& library) {
  Dl_info self{};
  // A name with a slash is already a path and is taken as it is; a failed dladdr also leaves the
  // name to the loader's own search.
  if (library.find('/') != std::string::npos || dladdr(reinterpret_cast<void*>(&BesideThisModule), &self) == 0 ||
      self.dli_fname == nullptr)
    return library;
  std::string path = self.dli_fname;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return library;
  path = path.substr(0, slash + 1) + library;
  return access(path.c_str(), F_OK) == 0 ? path : library;
}

namespace {

void Show(const std::string& text) { vcl::ShowMessage(vcl::MessageKind::Error, kCaption, text); }

template <typename F>
bool Look(void* handle, const char* name, F& slot, const std::string& library) {
  // The slot's type gives the cast its target, so the declaration in BoardApi must match the
  // library's function.
  slot = reinterpret_cast<F>(dlsym(handle, name));
  if (slot != nullptr) return true;
  char text[512];
  std::snprintf(text, sizeof text, "Unsupported function %s in %.400s", name, library.c_str());
  Show(text);
  return false;
}

}  // namespace

BoundBoardApi::~BoundBoardApi() { Unbind(); }

bool BoundBoardApi::Bind(const std::string& library) {
  Unbind();
  // Cleared so that an old error is not reported as this one; ENOENT stands in when dlopen sets
  // none.
  errno = 0;
  void* handle = dlopen(BesideThisModule(library).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const int code = errno != 0 ? errno : ENOENT;
    if (const char* why = dlerror()) std::fprintf(stderr, "cvpanel: %s\n", why);
    char text[512];
    std::snprintf(text, sizeof text, "Unable to Load %.400s, System Error Code %lu", library.c_str(),
                  static_cast<unsigned long>(code));
    Show(text);
    return false;
  }
  // Filled aside and stored only when complete. The && chain stops at the first missing name, so
  // one box appears, not several.
  BoardApi api;
  const bool all = Look(handle, "CvDriverOpen", api.CvDriverOpen, library) &&
                   Look(handle, "CvDriverClose", api.CvDriverClose, library) &&
                   Look(handle, "_CvAdapterOpen", api._CvAdapterOpen, library) &&
                   Look(handle, "_CvAdapterClose", api._CvAdapterClose, library) &&
                   Look(handle, "CvGetVersion", api.CvGetVersion, library) &&
                   Look(handle, "CvGetPciConfiguration", api.CvGetPciConfiguration, library) &&
                   Look(handle, "_CvAdapterEepromRead", api._CvAdapterEepromRead, library) &&
                   Look(handle, "_CvDspRegRead", api._CvDspRegRead, library) &&
                   Look(handle, "_CvDiagSetPrm", api._CvDiagSetPrm, library);
  if (!all) {
    dlclose(handle);
    return false;
  }
  handle_ = handle;
  api_ = api;
  return true;
}

void BoundBoardApi::Unbind() {
  if (handle_ != nullptr) dlclose(handle_);
  // Clearing both makes a second call harmless and leaves no pointer into the unloaded library.
  handle_ = nullptr;
  api_ = BoardApi{};
}

}  // namespace cvpanel
