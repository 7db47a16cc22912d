// The per-board adapter reference and the base of every task: the subsystem it holds, how it is
// acquired and released, and the three event operations that only some tasks answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "CCorvaneLvAPI.h"
#include "corvane/cv_adapter_info.h"

namespace cvlv {

// Kind flags of task handles (the board index sits in the low bits, an ESSI port in bit 4).
inline constexpr std::uint32_t kHandleAnalogIn = 0x1000000;
inline constexpr std::uint32_t kHandleAnalogOut = 0x2000000;
inline constexpr std::uint32_t kHandleDigitalIn = 0x4000000;
inline constexpr std::uint32_t kHandleDigitalOut = 0x8000000;
inline constexpr std::uint32_t kHandleSequence = 0x80000;
inline constexpr std::uint32_t kHandleDspCounter = 0x800000;
inline constexpr std::uint32_t kHandleEssiTransmit = 0x100000;
inline constexpr std::uint32_t kHandleEssiReceive = 0x200000;
inline constexpr std::uint32_t kHandleEssiRegisters = 0x400000;
inline constexpr std::uint32_t kHandleEssiPortStep = 16;

inline constexpr std::int32_t kNoHandle = -1;

// One board's adapter, counted by all tasks of the board (which may run on different threads).
class CLvAdapterHandle {
 public:
  CLvAdapterHandle(std::uint32_t board, const CCorvaneLvAPI& api) : board_(board), api_(api) {}

  // The adapter handle, or -1 when the adapter cannot be opened.
  std::int32_t Acquire();
  void Release();
  std::uint32_t UseCount() const;

 private:
  const std::uint32_t board_;
  const CCorvaneLvAPI& api_;
  mutable std::mutex lock_;
  std::int32_t handle_ = kNoHandle;
  std::uint32_t uses_ = 0;
};

class CLvTask {
 public:
  CLvTask(std::uint32_t board, CvSubsystem kind, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter);
  CLvTask(const CLvTask&) = delete;
  CLvTask& operator=(const CLvTask&) = delete;
  // Releases whatever the task still holds.
  virtual ~CLvTask();

  // Tasks that serve the board-level event exports override these; the others do not support
  // events (-10403).
  virtual std::int32_t EnableEvent(std::uint32_t mask, std::int32_t flag);
  virtual std::int32_t WaitForEvent(std::uint32_t mask, float timeout_seconds);
  virtual std::int32_t DisableEvent(std::uint32_t mask);

  // Ends the task's worker, if any. The board calls it on every task before it destroys the
  // first one, so that no worker still runs while a task it uses goes away.
  virtual void StopWorker() {}
  // Ends the task's calls in flight on other threads that wait on the board, for good: the
  // driver calls it before it lets go of the task.
  virtual void EndCalls() {}

  // Each task takes from the board description what its family needs.
  virtual void TakeDescription(const CvAdapterInfo& info) = 0;

  // True when the subsystem is held afterwards.
  [[nodiscard]] bool Acquire();
  // A second subsystem of another kind for the same task; its handle serves every later request,
  // while the first is still the one given back at release.
  [[nodiscard]] bool AcquireExtra(CvSubsystem kind);
  // True when nothing is held afterwards.
  [[nodiscard]] bool Release();
  [[nodiscard]] bool ReleaseExtra();

  std::uint32_t Board() const { return board_; }
  CvSubsystem TaskKind() const { return kind_; }
  // The handle every request of the task uses.
  std::int32_t SubsystemHandle() const { return extra_acquired_ ? extra_handle_ : handle_; }
  bool Acquired() const { return acquired_; }
  bool ExtraAcquired() const { return extra_acquired_; }

  // The task handle LabVIEW holds; 0 while the task is not configured. Read by the handle
  // look-up from any thread.
  std::uint32_t TaskHandle() const { return task_handle_.load(std::memory_order_acquire); }
  // Set by the family's configuration, back to 0 by its clear.
  void SetTaskHandle(std::uint32_t handle) { task_handle_.store(handle, std::memory_order_release); }

  // The task's latest failure, as the board-API wrapper's exception carries one: the code thrown
  // with it and "Error <code>  in <what failed>". None before the first and after a clear that
  // succeeds. Workers record theirs from their own threads.
  [[nodiscard]] std::optional<ECorvane> LastFailure() const;

 protected:
  // Records `code` with `text` as the latest failure; gives back `code`.
  std::int32_t Fail(std::int32_t code, const char* text);
  // Records a board request's own failure.
  void Fail(const ECorvane& failure);
  void ForgetFailure();
  const CCorvaneLvAPI& Api() const { return api_; }
  // The one event wait of the tasks that answer the event exports: waits on `event_handle` for
  // one of `mask` on the task's kind, takes the events that arrived and arms `mask` again. False,
  // with nothing armed, when the wait ended without one of them. Throws ECorvane.
  [[nodiscard]] bool TakeEvent(std::int32_t event_handle, std::uint32_t mask, float timeout_seconds) const;
  CLvAdapterHandle& Adapter() const { return adapter_; }

 private:
  const std::uint32_t board_;
  const CvSubsystem kind_;
  CvSubsystem extra_kind_ = CvSubsystem::BoardLevel;
  std::int32_t handle_ = kNoHandle;
  std::int32_t extra_handle_ = kNoHandle;
  bool acquired_ = false;
  bool extra_acquired_ = false;
  bool holds_adapter_ = false;
  const CCorvaneLvAPI& api_;
  CLvAdapterHandle& adapter_;
  std::atomic<std::uint32_t> task_handle_{0};
  mutable std::mutex failure_lock_;
  std::optional<ECorvane> last_failure_;
};

}  // namespace cvlv
