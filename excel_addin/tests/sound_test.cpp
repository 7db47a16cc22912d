// The assistant's player through Qt Multimedia: chosen only where a sound server answers, so a
// host without one never wakes the sound library; playback where this machine has a device.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QMediaDevices>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "QtClipPlayer.h"
#include "WaveFile.h"
#include "offscreen_app.h"
#include "wait_until.h"

namespace quillon::testing {
namespace {

// An environment variable set for one test, then put back.
class ScopedEnv {
public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
  const char* name_;
  std::optional<std::string> old_;
};

// A socket bound at path; listening, or left as a server that died leaves it.
int Bind(const std::filesystem::path& path, bool listening) {
  sockaddr_un addr{};
  if (path.native().size() >= sizeof addr.sun_path) {
    ADD_FAILURE() << path << " is too long for a socket's address";
    return -1;
  }
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::remove(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  if (listening) EXPECT_EQ(::listen(fd, 1), 0);
  else {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<std::uint8_t> Tone(std::uint32_t ms, std::uint16_t bits = 16) {
  PcmWave w;
  w.sampleRate = 22050;
  w.bitsPerSample = bits;
  const std::uint32_t n = w.sampleRate * ms / 1000;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto s = std::uint16_t(std::int16_t(3000 * std::sin(2 * M_PI * 440 * i / w.sampleRate)));
    for (int b = 0; b < bits / 8; ++b) w.data.push_back(b == 0 ? std::uint8_t(s) : std::uint8_t(s >> 8));
  }
  return WritePcmWave(w);
}

class SoundTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { MakeApplication(); }
  void TearDown() override {
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_);
  }
  // A runtime folder of the test's own, short whatever the build folder or TMPDIR: the sound
  // server's socket in it must fit a socket's address (108 bytes).
  std::filesystem::path Runtime() {
    std::string pattern = "/tmp/quillon-sound-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return runtime_ = pattern;
  }

 private:
  std::filesystem::path runtime_;
};

TEST_F(SoundTest, AServerAnswersOnlyWhereItsSocketTakesAConnection) {
  const auto run = Runtime();
  ScopedEnv runtime("XDG_RUNTIME_DIR", run.string());
  ScopedEnv pulse("PULSE_SERVER", std::nullopt);
  if (SoundServerAnswers()) GTEST_SKIP() << "the system's own sound server answers on this machine";
  Bind(run / "pulse" / "native", false);
  EXPECT_FALSE(SoundServerAnswers());  // a dead server's socket
  const int fd = Bind(run / "pulse" / "native", true);
  EXPECT_TRUE(SoundServerAnswers());
  {
    ScopedEnv named("PULSE_SERVER", "unix:" + (run / "none").string());
    EXPECT_FALSE(SoundServerAnswers());  // the named server, not the user's
  }
  ::close(fd);
  {
    ScopedEnv named("PULSE_SERVER", "tcp:sound.example:4713");
    EXPECT_TRUE(SoundServerAnswers());  // by address: taken on trust, never dialled here
  }
}

TEST_F(SoundTest, WithoutAServerTheSilentPlayerIsChosenBeforeQtIsAsked) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", Runtime().string());
  ScopedEnv pulse("PULSE_SERVER", std::nullopt);
  if (SoundServerAnswers()) GTEST_SKIP() << "the system's own sound server answers on this machine";
  static int messages = 0;
  messages = 0;
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) { ++messages; });
  const auto player = ChooseClipPlayer(QtSoundOutput());
  qInstallMessageHandler(previous);
  EXPECT_FALSE(dynamic_cast<QtClipPlayer*>(player.get()));
  EXPECT_EQ(messages, 0);
  EXPECT_TRUE(player->Play(Tone(50)));  // silent, and says it played
}

TEST_F(SoundTest, WithADeviceTheQtPlayerIsChosen) {
  const SoundOutput found{[] { return true; }, [] { return true; },
                          []() -> std::unique_ptr<ClipPlayer> { return std::make_unique<QtClipPlayer>(QAudioDevice()); }};
  const auto player = ChooseClipPlayer(found);
  auto* qt = dynamic_cast<QtClipPlayer*>(player.get());
  ASSERT_TRUE(qt);
  EXPECT_FALSE(qt->Playing());
  // Clips Qt cannot play are refused before any device is opened.
  EXPECT_FALSE(qt->Play({'R', 'I', 'F', 'F'}));
  EXPECT_FALSE(qt->Play(Tone(50, 24)));
  EXPECT_FALSE(qt->Playing());
  qt->Stop();
}

TEST_F(SoundTest, TheQtPlayerPlaysAClipToItsEndAndStopsOnRequest) {
  if (!SoundServerAnswers() || QMediaDevices::audioOutputs().isEmpty())
    GTEST_SKIP() << "no sound output device on this machine (no sound server answers): playback through Qt Multimedia "
                    "is not exercised here";
  EXPECT_TRUE(dynamic_cast<QtClipPlayer*>(ChooseClipPlayer(QtSoundOutput()).get()));
  QtClipPlayer player(QMediaDevices::defaultAudioOutput());
  ASSERT_TRUE(player.Play(Tone(200)));
  EXPECT_TRUE(test_support::WaitUntil(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !player.Playing();
      },
      std::chrono::seconds(5)))
      << "still playing a 200 ms clip after 5 s";
  ASSERT_TRUE(player.Play(Tone(3000)));
  EXPECT_TRUE(player.Playing());
  player.Stop();
  EXPECT_FALSE(player.Playing());
}

}  // namespace
}  // namespace quillon::testing
