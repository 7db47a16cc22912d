/*
 * Decides what an animated figure shows and says, and keeps that state whether or not a window is
 * attached. Hints go through ShowHintHandler, which starts the mouth, plays the clip for the
 * hint's tag and sets how long the bubble stays; StopSpeech reverses this. Body animations and
 * speech take turns: each is held back while the other runs. The introduction and credits borrow
 * the figure's own hint through StartSpriteHint, and BubbleHint1StopHint puts it back.
 */
#include "Assistant.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

namespace quillon {

namespace {
class SilentPlayer final : public ClipPlayer {
public:
  // Reporting success matters: PlayClip then keeps the stay worked out from the clip, so bubbles
  // last as long as they would with sound.
  bool Play(const std::vector<std::uint8_t>&) override { return true; }
  void Stop() override {}
};

// Reads four bytes, lowest first, without a bounds check: the caller makes sure that at + 3 lies
// inside the vector.
std::uint32_t Word(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
}
}  // namespace

std::unique_ptr<ClipPlayer> MakeSilentPlayer() { return std::make_unique<SilentPlayer>(); }

std::unique_ptr<ClipPlayer> ChooseClipPlayer(const SoundOutput& output) {
  try {
    // An unset function counts as a no, and a null player also falls through to the silent one.
    if (output.serverAnswers && output.serverAnswers() && output.hasOutputDevice && output.hasOutputDevice() &&
        output.makePlayer)
      if (auto player = output.makePlayer()) return player;
  } catch (...) {
    // A sound library that fails to start leaves the assistant silent, not the dialog unshown.
  }
  return MakeSilentPlayer();
}

std::optional<std::vector<std::uint8_t>> SpeechLibrary::Clip(std::int32_t n) const {
  std::ifstream in(folder_ / (std::to_string(n) + ".wav"), std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  // In one read: a clip of speech is hundreds of kilobytes, and a byte at a time through the
  // stream took seconds for the clips of a dialog in the sanitizer builds.
  const std::streamoff size = in.tellg();
  if (size < 0 || !in.seekg(0)) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  // Cuts the vector to what was really read, should the read come up short. An empty file gives an
  // empty clip, which HintHidePause turns down.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::optional<std::uint32_t> HintHidePause(const std::vector<std::uint8_t>& wav) {
  // The last byte read is number 31, so 32 bytes are just enough.
  if (wav.size() < 32) return std::nullopt;
  const std::uint32_t size = Word(wav, 4), rate = Word(wav, 28);
  if (rate == 0) return std::nullopt;
  // A size of 44036 at 22050 bytes a second gives 1997 ms, and 2097 with the margin.
  return std::uint32_t(std::nearbyint(double(size) * 1000.0 / rate)) + 100;
}

TAssistant::TAssistant(std::unique_ptr<ClipPlayer> player, std::optional<SpeechLibrary> library,
                       std::function<std::int32_t(std::int32_t)> random)
    : player_(std::move(player)), library_(std::move(library)), random_(std::move(random)) {
  if (!random_)
    random_ = [engine = std::minstd_rand(std::random_device{}())](std::int32_t n) mutable {
      // The range includes both ends, so n has to be at least 1.
      return std::uniform_int_distribution<std::int32_t>(0, n - 1)(engine);
    };
}

void TAssistant::SetView(AssistantView* view) {
  view_ = view;
  // The flags describe what a window is showing, and a new one shows nothing yet. A leftover
  // AnimPlaying would block spoken hints until an AnimStop that may not come.
  AnimPlaying = MouthPlaying = false;
}

void TAssistant::SetVoice(std::unique_ptr<ClipPlayer> player, std::optional<SpeechLibrary> library) {
  // Stopped before it is replaced, so the old clip does not run on beside the new voice.
  if (player_) player_->Stop();
  player_ = std::move(player);
  library_ = std::move(library);
}

bool TAssistant::PlayClip(std::int32_t n) {
  if (!library_ || !player_) return false;
  try {
    const auto clip = library_->Clip(n);
    if (!clip) return false;
    const auto pause = HintHidePause(*clip);
    if (!pause) return false;
    // Set before playing; if Play then refuses, the caller overwrites it with a stay based on the
    // text.
    HintHidePauseMs = *pause;
    return player_->Play(*clip);
  } catch (...) {
    return false;
  }
}

void TAssistant::StopSpeech() {
  if (player_) player_->Stop();
  SpeechAnimTimer.enabled = false;
  AnimTimer.enabled = true;
  MouthPlaying = false;  // its first frame shows
  if (view_) view_->StopMouth();
}

bool TAssistant::ShowHintHandler(const std::string& hint, std::int32_t tag) {
  // With speech off this is an ordinary hint: any text shows, and neither mouth nor timers are
  // touched.
  if (!SpeechOn) return !hint.empty();
  // A spoken hint needs a figure at rest: one animation picked and none running. Tag 0 means no
  // clip belongs to the control.
  const bool canShow = !hint.empty() && tag != 0 && CurrentAnim != 0 && !AnimPlaying;
  if (!canShow) {
    StopSpeech();
    return false;
  }
  AnimTimer.enabled = false;
  SpeechAnimTimer.enabled = true;
  MouthPlaying = true;
  if (view_) view_->StartMouth();
  // Without a clip the stay follows the text, 100 ms a byte: 20 bytes give 2000 ms.
  if (!PlayClip(tag)) HintHidePauseMs = std::uint32_t(100 * hint.size());
  return true;
}

void TAssistant::SpeechAnimTimerTimer() {
  MouthPlaying = true;
  if (view_) {
    view_->StopMouth();
    view_->StartMouth();
  }
  // A varying pause keeps the mouth from looking mechanical: a draw of 4 gives 320 ms.
  SpeechAnimTimer.interval = std::uint32_t(200 + 30 * random_(10));
}

void TAssistant::AnimTimerTimer() {
  // Both timers can be on at once, since FormShow enables AnimTimer without looking at the speech
  // timer.
  if (SpeechAnimTimer.enabled) return;
  if (view_) view_->MouthToBack();
  CurrentAnim = 1 + random_(4);
  AnimPlaying = true;
  if (view_) view_->StartAnim(CurrentAnim);
  // The next change comes after 10 to 14 seconds; a draw of 3 gives 13000 ms.
  AnimTimer.interval = std::uint32_t((10 + random_(5)) * 1000);
}

void TAssistant::AnimStop(std::int32_t anim) {
  // A late stop from an earlier animation must not mark the current one as finished.
  if (anim == CurrentAnim) AnimPlaying = false;
  if (view_) view_->AnimToBack(anim);
}

void TAssistant::SpeakButtonClick() {
  SpeechOn = !SpeechOn;
  SpeakCaption = SpeechOn ? " Silence" : "Tell me ...";
  HelpCursor = SpeechOn;
  ShowHints = SpeechOn;
}

void TAssistant::FormShow() {
  // Flipped here and flipped back by the click handler, so speech stays as it was while caption,
  // cursor and hint display are set to match it.
  SpeechOn = !SpeechOn;
  SpeakButtonClick();
  AnimTimer.enabled = true;
  CurrentAnim = 1 + random_(4);
}

// The figure's own hint is kept only once: a click during the introduction or the credits must
// not keep their text as the figure's.
void TAssistant::StartSpriteHint(std::string hint, std::int32_t tag) {
  if (view_) view_->PointAtFigure();
  if (SpriteTag > 1 && SpriteTag != kCreditsClip) {
    SavedHint = SpriteHint;
    SavedTag = SpriteTag;
  }
  SpriteHint = std::move(hint);
  SpriteTag = tag;
  if (!view_) ShowHintHandler(SpriteHint, SpriteTag);
  else (void)view_->ShowFigureHint();
}

bool TAssistant::FormResize(const corvane::registry::Store& store) {
  if (!FirstShowPending) return false;
  try {
    corvane::registry::Key key;
    std::uint32_t first = 0;
    if (store.OpenKey(corvane::registry::Root::CurrentUser, "SOFTWARE\\Quillon", key) != corvane::registry::Status::Ok ||
        key.GetDword("FirstTime", first) != corvane::registry::Status::Ok)
      return false;
    if (first != 1) {
      FirstShowPending = false;
      return false;
    }
    (void)key.SetDword("FirstTime", 0);
    ShowHints = true;
    SpeechOn = true;
    SpeakCaption = " Silence";
    // FirstShowPending stays set here; it is cleared when the bubble closes, or by a later call
    // that reads the 0 just written.
    StartSpriteHint(std::string(kWelcomeText), kWelcomeClip);
    return true;
  } catch (...) {
    return false;
  }
}

void TAssistant::MouthClick() {
  if (!ShowHints) return;
  StartSpriteHint(std::string(kCreditsText), kCreditsClip);
}

void TAssistant::BubbleHint1StopHint() {
  StopSpeech();
  // Only the two borrowed texts are undone; after a hint of the figure's own the saved values may
  // be stale or empty.
  if (SpriteTag == kWelcomeClip || SpriteTag == kCreditsClip) {
    SpriteHint = SavedHint;
    SpriteTag = SavedTag;
    FirstShowPending = false;
  }
}

}  // namespace quillon
