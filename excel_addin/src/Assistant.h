// The dialog's animated assistant and its spoken hints, apart from any window: which animation
// runs, when the mouth moves, which clip plays and how long the bubble stays. The window shows
// what this holds; clips come from the speech folder and go to a player chosen at run time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hints.h"
#include "registry/registry.h"

namespace quillon {

// Plays WAV clips without waiting; a busy device is not waited for either.
class ClipPlayer {
 public:
  virtual ~ClipPlayer() = default;
  virtual bool Play(const std::vector<std::uint8_t>& wav) = 0;
  virtual void Stop() = 0;
};
// For hosts without a sound device: accepts every clip and plays nothing.
std::unique_ptr<ClipPlayer> MakeSilentPlayer();

// How this machine plays sound, asked in this order, each only when the one before says yes:
// whether a sound server answers (cheap; asking a sound library for devices without one makes
// it complain), whether it offers an output device, and the player over that device.
struct SoundOutput {
  std::function<bool()> serverAnswers;
  std::function<bool()> hasOutputDevice;
  std::function<std::unique_ptr<ClipPlayer>()> makePlayer;
};
// The output's player where the machine has a device, else the silent player.
std::unique_ptr<ClipPlayer> ChooseClipPlayer(const SoundOutput& output);

// The clips, one WAV file per number ("<n>.wav") in a folder.
class SpeechLibrary {
 public:
  explicit SpeechLibrary(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::optional<std::vector<std::uint8_t>> Clip(std::int32_t n) const;
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// The bubble's stay for a clip: its length from the header's chunk size (bytes 4 … 7) and byte
// rate (bytes 28 … 31), plus 100 ms; none for a clip too short to hold them or a rate of 0.
std::optional<std::uint32_t> HintHidePause(const std::vector<std::uint8_t>& wav);

// Frame intervals and counts of the body animations Anim1 … Anim4, and of the mouth.
inline constexpr std::int32_t kAnimInterval[4] = {105, 105, 115, 115};
inline constexpr std::int32_t kAnimFrames[4] = {7, 7, 10, 9};
inline constexpr std::int32_t kMouthInterval = 65, kMouthFrames = 9;
inline constexpr std::int32_t kWelcomeClip = 1, kCreditsClip = 100;

inline constexpr std::string_view kWelcomeText = HintText(kWelcomeClip);
inline constexpr std::string_view kCreditsText = HintText(kCreditsClip);
static_assert(!kWelcomeText.empty() && !kCreditsText.empty());

// The window side of the assistant, told at the steps where the figures, the mouth, the cursor
// or the bubble change; without a view the model runs alone.
class AssistantView {
 public:
  virtual ~AssistantView() = default;
  virtual void StartMouth() {}  // brought to the front and started
  virtual void StopMouth() {}   // stopped on its first frame
  virtual void MouthToBack() {}
  virtual void StartAnim(std::int32_t /*anim 1 … 4*/) {}  // brought to the front and started
  virtual void AnimToBack(std::int32_t /*anim*/) {}
  // The cursor put on the figure and any hint on display cancelled.
  virtual void PointAtFigure() {}
  // The figure's hint handed to the hint machinery, which runs ShowHintHandler; false: none.
  virtual bool ShowFigureHint() { return false; }
};

struct AssistantTimer {
  bool enabled = false;
  std::uint32_t interval = 0;
};

// The assistant's state belongs to the form, which outlives every window that shows it: a
// window attaches itself as the view and gives the player it speaks through while it shows.
class TAssistant {
 public:
  // random(n) gives 0 … n − 1 (by default a generator seeded at creation). No library: silent
  // bubbles.
  explicit TAssistant(std::unique_ptr<ClipPlayer> player = MakeSilentPlayer(), std::optional<SpeechLibrary> library = std::nullopt,
                      std::function<std::int32_t(std::int32_t)> random = {});

  bool PlayClip(std::int32_t n);
  void StopSpeech();
  // The application's show-hint event for a control's hint and tag; false: no bubble.
  bool ShowHintHandler(const std::string& hint, std::int32_t tag);
  void SpeechAnimTimerTimer();
  void AnimTimerTimer();
  void AnimStop(std::int32_t anim);  // 1 … 4
  void SpeakButtonClick();
  // First showing only: the introduction once per user, from the registry's "FirstTime".
  // True when the introduction's hint starts now.
  bool FormResize(const corvane::registry::Store& store);
  void MouthClick();
  void BubbleHint1StopHint();
  void FormShow();  // the speech state re-applied, AnimTimer on, a first animation picked
  void FormHide() { AnimTimer.enabled = false; }
  // A window coming shows no animation yet; none: the model runs alone.
  void SetView(AssistantView* view);
  [[nodiscard]] AssistantView* View() const { return view_; }
  void SetVoice(std::unique_ptr<ClipPlayer> player, std::optional<SpeechLibrary> library);

  // ---- state ----
  bool SpeechOn = false;
  bool ShowHints = false;  // the form's hint display
  bool FirstShowPending = false;  // set once the form is made
  std::int32_t CurrentAnim = 0;  // 1 … 4, 0 none
  bool AnimPlaying = false;      // CurrentAnim runs
  bool MouthPlaying = false;
  bool HelpCursor = false;
  std::string SpeakCaption = "Tell me ...";
  std::uint32_t HintHidePauseMs = 2500;
  AssistantTimer AnimTimer{false, 10000}, SpeechAnimTimer{false, 300};  // the mouth's first restart, then 200 … 470 ms
  // MainSprite's hint and tag (the still figure), and what they were before the introduction.
  std::int32_t SpriteTag = 3;
  std::string SpriteHint{HintText(SpriteTag)};
  std::string SavedHint;
  std::int32_t SavedTag = 0;

 private:
  void StartSpriteHint(std::string hint, std::int32_t tag);
  std::unique_ptr<ClipPlayer> player_;
  std::optional<SpeechLibrary> library_;
  std::function<std::int32_t(std::int32_t)> random_;
  AssistantView* view_ = nullptr;
};

}  // namespace quillon
