// The assistant: clip lengths, the hint rules, the timers, the speak toggle and the first run.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "Assistant.h"
#include "WaveFile.h"

namespace quillon::testing {
namespace {

std::vector<std::uint8_t> Wave(std::uint32_t chunk, std::uint32_t byteRate) {
  std::vector<std::uint8_t> w(44, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  };
  put(4, chunk);
  put(28, byteRate);
  return w;
}

struct RecordingPlayer : ClipPlayer {
  std::vector<std::vector<std::uint8_t>>* played;
  int* stops;
  RecordingPlayer(std::vector<std::vector<std::uint8_t>>* p, int* s) : played(p), stops(s) {}
  bool Play(const std::vector<std::uint8_t>& wav) override {
    played->push_back(wav);
    return true;
  }
  void Stop() override { ++*stops; }
};

TEST(Assistant, HintHidePauseFromTheClipsHeader) {
  EXPECT_EQ(HintHidePause(Wave(88200, 44100)), 2100u);
  EXPECT_EQ(HintHidePause(Wave(1000, 3000)), 433u);  // 333.3 rounds to 333
  EXPECT_FALSE(HintHidePause(Wave(88200, 0)));
  EXPECT_FALSE(HintHidePause(std::vector<std::uint8_t>(31, 0)));
}

class AssistantTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder = std::filesystem::path(::testing::TempDir()) / "quillon-cvspeech";
    std::filesystem::create_directories(folder);
    const auto w = Wave(88200, 44100);
    std::ofstream(folder / "15.wav", std::ios::binary).write(reinterpret_cast<const char*>(w.data()), std::streamsize(w.size()));
    std::filesystem::remove(folder / "16.wav");
    Make(SpeechLibrary(folder));
  }
  void Make(std::optional<SpeechLibrary> library) {
    played.clear();
    a = std::make_unique<TAssistant>(std::make_unique<RecordingPlayer>(&played, &stops), std::move(library),
                                     [this](std::int32_t n) { return std::min(next, n - 1); });
    a->FirstShowPending = true;  // as the form sets it once made
    a->FormShow();
    a->SpeakButtonClick();  // speech on
  }
  std::filesystem::path folder;
  std::vector<std::vector<std::uint8_t>> played;
  int stops = 0;
  std::int32_t next = 0;
  std::unique_ptr<TAssistant> a;
};

TEST_F(AssistantTest, HintsSpeakTheirTagsClipOrStaySilent) {
  EXPECT_EQ(a->SpeakCaption, " Silence");
  EXPECT_TRUE(a->HelpCursor);
  ASSERT_TRUE(a->ShowHintHandler("The first worksheet row.", 15));
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(a->HintHidePauseMs, 2100u);
  EXPECT_FALSE(a->AnimTimer.enabled);
  EXPECT_TRUE(a->SpeechAnimTimer.enabled);
  EXPECT_TRUE(a->MouthPlaying);

  EXPECT_TRUE(a->ShowHintHandler("12345", 16));  // no such clip: 100 ms a character
  EXPECT_EQ(a->HintHidePauseMs, 500u);
  EXPECT_EQ(played.size(), 1u);

  EXPECT_FALSE(a->ShowHintHandler("Never spoken.", 0));  // tag 0: no bubble
  EXPECT_FALSE(a->ShowHintHandler("", 15));
  EXPECT_TRUE(a->AnimTimer.enabled);
  EXPECT_FALSE(a->MouthPlaying);
  EXPECT_GE(stops, 1);

  a->AnimTimerTimer();  // a body animation runs: no bubble meanwhile
  EXPECT_FALSE(a->ShowHintHandler("Busy.", 15));
  a->AnimStop(a->CurrentAnim);
  EXPECT_TRUE(a->ShowHintHandler("Free.", 15));

  Make(std::nullopt);  // no speech folder: bubbles stay silent
  EXPECT_TRUE(a->ShowHintHandler("Silent.", 15));
  EXPECT_TRUE(played.empty());
  EXPECT_EQ(a->HintHidePauseMs, 700u);
  a->SpeakButtonClick();
  EXPECT_EQ(a->SpeakCaption, "Tell me ...");
  EXPECT_FALSE(a->ShowHints);
}

TEST_F(AssistantTest, TimersPickTheirIntervals) {
  for (std::int32_t r : {0, 9}) {
    next = r;
    a->SpeechAnimTimerTimer();
    EXPECT_EQ(a->SpeechAnimTimer.interval, std::uint32_t(200 + 30 * r));
  }
  a->StopSpeech();
  next = 4;
  a->AnimTimerTimer();
  EXPECT_EQ(a->CurrentAnim, 4);
  EXPECT_EQ(a->AnimTimer.interval, 14000u);
  next = 0;
  a->AnimTimerTimer();
  EXPECT_EQ(a->CurrentAnim, 1);
  EXPECT_EQ(a->AnimTimer.interval, 10000u);
}

TEST_F(AssistantTest, FirstRunIntroducesOnceByTheRegistry) {
  namespace reg = corvane::registry;
  const auto dir = std::filesystem::path(::testing::TempDir()) / "quillon-registry";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  const reg::Store store(dir);
  Make(SpeechLibrary(folder));
  a->SpeakButtonClick();  // speech off, as at creation
  EXPECT_FALSE(a->FormResize(store));  // no key: nothing, and the next showing asks again
  EXPECT_TRUE(a->FirstShowPending);

  reg::Key key;
  ASSERT_EQ(store.CreateKey(reg::Root::CurrentUser, "SOFTWARE\\Quillon", key), reg::Status::Ok);
  ASSERT_EQ(key.SetDword("FirstTime", 2), reg::Status::Ok);
  EXPECT_FALSE(a->FormResize(store));
  EXPECT_FALSE(a->FirstShowPending);
  std::uint32_t v = 0;
  ASSERT_EQ(key.GetDword("FirstTime", v), reg::Status::Ok);
  EXPECT_EQ(v, 2u);

  ASSERT_EQ(key.SetDword("FirstTime", 1), reg::Status::Ok);
  a->FirstShowPending = true;
  EXPECT_TRUE(a->FormResize(store));
  ASSERT_EQ(key.GetDword("FirstTime", v), reg::Status::Ok);
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(a->SpeechOn);
  EXPECT_EQ(a->SpriteTag, kWelcomeClip);
  EXPECT_EQ(a->SpriteHint, kWelcomeText);
  a->MouthClick();  // the credits during the welcome: the figure's own hint is still kept
  EXPECT_EQ(a->SpriteTag, kCreditsClip);
  a->BubbleHint1StopHint();
  EXPECT_EQ(a->SpriteTag, 3);
  EXPECT_NE(a->SpriteHint, kWelcomeText);
  EXPECT_FALSE(a->FirstShowPending);
}

// The sound server is asked first, each later question only on a yes: a sound library asked
// for devices where no server runs complains on the host's standard error.
TEST(Assistant, ThePlayerIsChosenByWhatTheMachineOffers) {
  struct Case {
    bool server, device, throws;
    int askedDevices, made;
    bool chosen;
  };
  const Case cases[] = {
      {false, true, false, 0, 0, false},
      {true, false, false, 1, 0, false},
      {true, true, false, 1, 1, true},
      {true, true, true, 1, 1, false},  // the sound library fails to start
  };
  for (const Case& c : cases) {
    int askedDevices = 0, made = 0, stops = 0;
    std::vector<std::vector<std::uint8_t>> played;
    const SoundOutput output{
        [&] { return c.server; },
        [&] {
          ++askedDevices;
          return c.device;
        },
        [&]() -> std::unique_ptr<ClipPlayer> {
          ++made;
          if (c.throws) throw std::runtime_error("no sound");
          return std::make_unique<RecordingPlayer>(&played, &stops);
        },
    };
    const auto player = ChooseClipPlayer(output);
    ASSERT_TRUE(player);
    EXPECT_EQ(askedDevices, c.askedDevices);
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(dynamic_cast<RecordingPlayer*>(player.get()) != nullptr, c.chosen);
  }
}

// The clips the build made beside the library, one per hint: canonical PCM whose header words
// keep the bubble up for the clip's length plus 100 ms.
TEST(Assistant, TheBuiltClipsKeepTheBubbleForTheirLength) {
  const auto folder = std::filesystem::path(QUILLON_LIBRARY).parent_path() / "cvspeech";
  std::vector<std::vector<std::uint8_t>> played;
  int stops = 0;
  TAssistant a(std::make_unique<RecordingPlayer>(&played, &stops), SpeechLibrary(folder), [](std::int32_t) { return 0; });
  a.FormShow();
  a.SpeakButtonClick();
  std::map<std::int32_t, double> seconds;
  for (const Hint& hint : kHints) {
    SCOPED_TRACE(hint.clip);
    // Whole, not a byte at a time: the clips are megabytes together.
    const auto path = folder / (std::to_string(hint.clip) + ".wav");
    std::vector<std::uint8_t> file(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(file.data()), std::streamsize(file.size()));
    const auto wave = ReadPcmWave(file);
    ASSERT_TRUE(wave);
    ASSERT_EQ(file.size(), 44 + wave->data.size());  // nothing but the samples after the header
    EXPECT_EQ(HintHidePause(file), std::uint32_t(std::lround((file.size() - 8) * 1000.0 / wave->ByteRate())) + 100);
    const double length = double(wave->data.size()) / wave->ByteRate();
    seconds[hint.clip] = length;

    played.clear();
    a.AnimStop(a.CurrentAnim);
    ASSERT_TRUE(a.ShowHintHandler(std::string(hint.text), hint.clip));
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], file);
    // The chunk size counts 36 bytes of header (0.8 ms at 44,100 B/s), and the pause is rounded.
    EXPECT_NEAR(double(a.HintHidePauseMs), length * 1000 + 100, 36000.0 / wave->ByteRate() + 0.5);
    a.StopSpeech();
  }
#if QUILLON_CLIPS_SPOKEN
  // Spoken, the welcome's paragraph lasts longer than a control's few words.
  EXPECT_GT(seconds[kWelcomeClip], 2 * seconds[37]);
  for (const auto& [clip, length] : seconds) EXPECT_GT(length, 0.5) << clip;
#endif
}

}  // namespace
}  // namespace quillon::testing
