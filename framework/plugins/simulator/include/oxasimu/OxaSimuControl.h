/* The simulated devices' control for tests: hold their clock and move it by hand, so that a
 * buffered run's frames come exactly when the test says. Nothing here is part of the driver
 * interface; the plug-in exports these names beside its entry point, and a test (or a tool)
 * finds them in the plug-in that the core has loaded, as a host finds any entry point.
 *
 * With the manual clock, the simulated time moves only by OxaSimuAdvanceClock. Frame k of a
 * run is due k frame periods after its Start (frame 0 comes at the Start), and every frame
 * comes on its own, exactly when due: a stall is never skipped, so an advance past what the
 * ring holds overruns it as a device would. OxaSimuAdvanceClock returns once every running
 * worker has made (or taken) every frame due by the new time and its listeners have returned:
 * events and completed requests are in before it returns. An advance of 0 only waits for that.
 * From a listener of a running worker it answers 0 at once and moves nothing (it would wait for
 * itself). A single-shot run's one frame comes with its Start, under either clock.
 * A synchronous read's time-out stays on real time. Switching keeps time continuous: the
 * manual clock starts where real time stands, and real time goes on from where it was
 * advanced to, ahead of real time or behind it, so no frame is skipped or made in a burst.
 * The manual clock goes no further than half the steady clock's range (about 146 years).
 * Without the manual clock, nothing changes.
 */
#ifndef OXASIMU_OXASIMUCONTROL_H
#define OXASIMU_OXASIMUCONTROL_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1: the manual clock, 0: real time (the default). */
void OxaSimuUseManualClock(int manual);
/* 1 once every running worker has caught up with the new time; 0, the clock unchanged, when it
 * is not manual, the step is negative or would take it past its range, or the caller is a
 * listener of a running worker; 0 also when a worker was still busy after a minute (a listener
 * that blocks). */
int OxaSimuAdvanceClock(long long nanoseconds);
/* The simulated time, in nanoseconds of the steady clock. */
long long OxaSimuClockNow(void);

#ifdef __cplusplus
}

#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <cstring>
#include <string>

namespace oxasimu {

/* The control of the simulated plug-in this process has loaded (the core loads its plug-ins
 * when it is itself loaded), found by file name among the loaded libraries. Its calls are
 * valid while the core keeps the plug-in; it holds no reference of its own, so that unloading
 * behaves as without it. */
class Control {
 public:
  Control() {
    std::string path;
    dl_iterate_phdr(&Control::Match, &path);
    if (path.empty()) return;
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr) return;
    use_ = reinterpret_cast<decltype(use_)>(dlsym(library, "OxaSimuUseManualClock"));
    advance_ = reinterpret_cast<decltype(advance_)>(dlsym(library, "OxaSimuAdvanceClock"));
    now_ = reinterpret_cast<decltype(now_)>(dlsym(library, "OxaSimuClockNow"));
    dlclose(library);
  }
  /* False when no simulated plug-in is loaded (or it has no control). */
  [[nodiscard]] bool Found() const { return use_ != nullptr && advance_ != nullptr && now_ != nullptr; }
  void UseManualClock(bool manual) const {
    if (Found()) use_(manual ? 1 : 0);
  }
  [[nodiscard]] bool AdvanceClock(std::chrono::nanoseconds step) const {
    return Found() && advance_(static_cast<long long>(step.count())) == 1;
  }
  [[nodiscard]] std::chrono::nanoseconds ClockNow() const {
    return std::chrono::nanoseconds(Found() ? now_() : 0);
  }

 private:
  static int Match(struct dl_phdr_info* info, size_t, void* found) {
    static constexpr char kFile[] = "OxaSimuDriver.cvd";
    const char* name = info->dlpi_name;
    if (name == nullptr) return 0;
    const char* slash = std::strrchr(name, '/');
    if (std::strcmp(slash != nullptr ? slash + 1 : name, kFile) != 0) return 0;
    *static_cast<std::string*>(found) = name;
    return 1;
  }

  void (*use_)(int) = nullptr;
  int (*advance_)(long long) = nullptr;
  long long (*now_)() = nullptr;
};

/* The manual clock for a scope (a test's fixture): on when made, real time again at its end. */
class ManualClock {
 public:
  ManualClock() { control_.UseManualClock(true); }
  ~ManualClock() { control_.UseManualClock(false); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
  [[nodiscard]] bool Found() const { return control_.Found(); }
  [[nodiscard]] bool Advance(std::chrono::nanoseconds step) const { return control_.AdvanceClock(step); }
  [[nodiscard]] std::chrono::nanoseconds Now() const { return control_.ClockNow(); }

 private:
  Control control_;
};

}  // namespace oxasimu

#endif /* __cplusplus */

#endif /* OXASIMU_OXASIMUCONTROL_H */
