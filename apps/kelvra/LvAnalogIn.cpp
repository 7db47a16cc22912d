/*
 * Opens the LabVIEW function library at run time and hands it out behind the LvAnalogIn interface.
 * LoadLvLibrary takes a path from Locate, puts the dlopen handle into a BoundLibrary and lets Bind
 * look up the five functions. The forwarding methods call through those pointers without a null
 * check, so Bind has to succeed before an object leaves this code. They add the arguments the
 * interface leaves out and pass the library's result codes back unchanged.
 */
#include "LvAnalogIn.h"

#include <dlfcn.h>

#include <array>
#include <filesystem>

#include "cvaqlv32/cvaqlv32.h"

namespace kelvra {

namespace {

using Pascal = std::array<std::uint8_t, 256>;

// The first byte is the length and the text follows it. A length of 255 ends exactly at the last
// of the 256 bytes, so no length byte can lead past the buffer.
std::string Unpack(const Pascal& text) { return std::string(reinterpret_cast<const char*>(text.data() + 1), text[0]); }

class BoundLibrary final : public LvAnalogIn {
 public:
  // Takes over the handle: the destructor closes it, which also covers an object whose Bind
  // failed.
  explicit BoundLibrary(void* handle) : handle_(handle) {}
  ~BoundLibrary() override { dlclose(handle_); }
  // A copy would close the same handle a second time.
  BoundLibrary(const BoundLibrary&) = delete;
  BoundLibrary& operator=(const BoundLibrary&) = delete;

  // The && chain stops at the first function not found, so `missing` names that one and the
  // pointers after it stay null.
  bool Bind(std::string& missing) {
    return Find(capabilities_, "CVGetCapabilities", missing) && Find(config_, "CVAIConfig", missing) &&
           Find(start_, "CVAIStart", missing) && Find(read_, "CVAIRead", missing) && Find(clear_, "CVAIClear", missing);
  }

  std::int32_t CVGetCapabilities(std::uint32_t board, BoardCapabilities& out) override {
    // Zeroed, so a text the library leaves untouched unpacks as an empty string.
    Pascal model{}, serial{}, calibration{}, manufacture{};
    // Clears the caller's struct first, so numbers of an earlier board cannot remain when the
    // library fills nothing in. The texts are unpacked whatever the result, and the caller has to
    // look at the result code.
    out = BoardCapabilities{};
    const std::int32_t result = capabilities_(board, 1, model.data(), serial.data(), calibration.data(),
                                              manufacture.data(), &out.aiChannels, &out.gainSet, &out.aoChannels,
                                              &out.digitalLines, &out.counters, &out.maxAiRate, &out.aoRate,
                                              &out.boardClass);
    out.modelName = Unpack(model);
    out.serialNumber = Unpack(serial);
    out.calibrationDate = Unpack(calibration);
    out.manufactureDate = Unpack(manufacture);
    return result;
  }
  std::int32_t CVAIConfig(std::int16_t board, std::int32_t bufferSize, std::int32_t* taskHandle,
                          std::int32_t* channelCount, std::int16_t range, const std::int32_t* gainCodes,
                          std::int32_t inputMode, const std::int32_t* useFlags, std::int16_t configurationCode,
                          std::uint32_t arrayLength) override {
    return config_(board, bufferSize, 0, taskHandle, channelCount, range, gainCodes, inputMode, useFlags,
                   configurationCode, arrayLength);
  }
  std::int32_t CVAIStart(std::uint32_t taskHandle, std::int32_t totalScans, std::int16_t conversionClock,
                         float* scanRate, std::int16_t channelClock, float conversionRate) override {
    return start_(taskHandle, totalScans, conversionClock, 0, scanRate, channelClock, conversionRate);
  }
  std::int32_t CVAIRead(std::uint32_t taskHandle, std::uint32_t* scans, float timeoutSeconds, std::uint8_t* reached,
                        std::int32_t* surplus, float* volts, std::uint16_t* raw, std::int32_t waitMode) override {
    return read_(taskHandle, scans, timeoutSeconds, 0, reached, surplus, volts, raw, waitMode);
  }
  std::int32_t CVAIClear(std::int32_t* taskHandle) override { return clear_(taskHandle); }

 private:
  template <typename Function>
  bool Find(Function*& function, const char* name, std::string& missing) {
    // The pointer's type is deduced from the member passed in. dlsym checks the name alone, so the
    // header's declaration must match the library that is loaded.
    function = reinterpret_cast<Function*>(dlsym(handle_, name));
    if (function == nullptr) missing = name;
    return function != nullptr;
  }

  void* handle_;
  // Typed by the header's own declarations, so a changed parameter list there is checked by the
  // compiler in the forwarding calls above.
  decltype(::CVGetCapabilities)* capabilities_ = nullptr;
  decltype(::CVAIConfig)* config_ = nullptr;
  decltype(::CVAIStart)* start_ = nullptr;
  decltype(::CVAIRead)* read_ = nullptr;
  decltype(::CVAIClear)* clear_ = nullptr;
};

// A bare name is looked for in the suite's lib/ folder beside the program's bin/ first: the
// loader's own search would use the run path of whoever calls dlopen, which is not always the
// program (a sanitizer's interceptor calls it in the program's stead).
std::string Locate(const std::string& file) {
  // A name with a slash is a path and is used as given, which is how dlopen treats it too.
  if (file.find('/') != std::string::npos) return file;
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return file;
  // Two steps up from the executable: /opt/suite/bin/kelvra gives /opt/suite, then /opt/suite/lib/
  // and the file name.
  const std::filesystem::path beside = program.parent_path().parent_path() / "lib" / file;
  // With no such file the bare name goes back, and dlopen does its normal search.
  return std::filesystem::is_regular_file(beside, failed) ? beside.string() : file;
}

}  // namespace

std::unique_ptr<LvAnalogIn> LoadLvLibrary(const std::string& file, std::string& error) {
  // RTLD_NOW resolves the library's own undefined functions here, so a missing dependency fails
  // the load and not a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
  // afterwards.
  void* handle = dlopen(Locate(file).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    error = "Unable to load " + file + (text != nullptr ? std::string(": ") + text : std::string());
    return nullptr;
  }
  // The object owns the handle from here on, so the early return below closes the library as well.
  auto library = std::make_unique<BoundLibrary>(handle);
  std::string missing;
  if (!library->Bind(missing)) {
    error = "Unsupported function " + missing + " in " + file;
    return nullptr;
  }
  return library;
}

}  // namespace kelvra
