// The nine board-API entry points the applet binds by name when it is opened, and the binding.
#pragma once

#include <string>

#include "corvane/corvane32.h"

namespace cvpanel {

// The board API's library, as the control panel finds it beside the applet.
inline constexpr char kBoardApiLibrary[] = "libcorvane32.so";
inline constexpr char kCaption[] = "Oxa";

// A bare library name as the path of that file beside the library (or program) this code is in,
// when it is there; else the name as given.
[[nodiscard]] std::string BesideThisModule(const std::string& library);

struct BoardApi {
  BOOL (*CvDriverOpen)(HANDLE*, DWORD*, DWORD*) = nullptr;
  BOOL (*CvDriverClose)(HANDLE, DWORD*) = nullptr;
  BOOL (*_CvAdapterOpen)(DWORD, DWORD*, HANDLE*) = nullptr;
  BOOL (*_CvAdapterClose)(HANDLE, DWORD*) = nullptr;
  BOOL (*CvGetVersion)(HANDLE, DWORD*, CvVersionInfo*) = nullptr;
  BOOL (*CvGetPciConfiguration)(HANDLE, DWORD*, CvPciConfig24*) = nullptr;
  BOOL (*_CvAdapterEepromRead)(HANDLE, DWORD*, DWORD, WORD*, DWORD*) = nullptr;
  BOOL (*_CvDspRegRead)(HANDLE, DWORD*, DWORD, DWORD*) = nullptr;
  BOOL (*_CvDiagSetPrm)(HANDLE, DWORD*, CvDiagParameters*) = nullptr;
};

// A loaded board-API library and its entry points; unloaded with the object.
class BoundBoardApi {
 public:
  BoundBoardApi() = default;
  ~BoundBoardApi();
  BoundBoardApi(const BoundBoardApi&) = delete;
  BoundBoardApi& operator=(const BoundBoardApi&) = delete;

  // Loads the library and looks up the nine names in order. A library that does not load, or
  // the first name it lacks, is shown in a box ("Unable to Load ...", "Unsupported function
  // ..."); then nothing is bound and false comes back.
  bool Bind(const std::string& library);
  void Unbind();

  [[nodiscard]] bool Bound() const { return handle_ != nullptr; }
  [[nodiscard]] const BoardApi& Api() const { return api_; }

 private:
  void* handle_ = nullptr;
  BoardApi api_;
};

}  // namespace cvpanel
