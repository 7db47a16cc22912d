/*
 * Plays a WAV clip from memory through a Qt audio sink and probes whether a sound server accepts
 * connections. Play parses the clip, maps its format, then chains a byte copy, a buffer and a
 * sink, each reading from the one before. Stop takes that chain down from the sink end, and Play
 * also uses it to clear the previous clip and a failed start.
 */
#include "QtClipPlayer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAudioSink>
#include <QMediaDevices>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

#include "WaveFile.h"

namespace quillon {
namespace {

bool Listening(const std::string& path) {
  sockaddr_un addr{};
  // The path must be shorter than the field, so that the zeroed address keeps a terminating null
  // after the copy.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  // A local connect answers at once: taken (or queued), or refused by a socket nobody holds.
  const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EINPROGRESS ||
                     errno == EAGAIN;
  ::close(fd);
  return taken;
}

std::optional<QAudioFormat> FormatOf(const PcmWave& w) {
  QAudioFormat f;
  f.setSampleRate(int(w.sampleRate));
  f.setChannelCount(w.channels);
  switch (w.bitsPerSample) {
    case 8: f.setSampleFormat(QAudioFormat::UInt8); break;
    case 16: f.setSampleFormat(QAudioFormat::Int16); break;
    case 32: f.setSampleFormat(QAudioFormat::Int32); break;
    default: return std::nullopt;  // 24-bit samples have no Qt format
  }
  return f;
}

}  // namespace

QtClipPlayer::QtClipPlayer(QAudioDevice device) : device_(std::move(device)) {}

QtClipPlayer::~QtClipPlayer() { Stop(); }

bool QtClipPlayer::Play(const std::vector<std::uint8_t>& wav) {
  // Comes before the parsing, so a clip that turns out unreadable still silences the one playing.
  Stop();
  const auto wave = ReadPcmWave(wav);
  if (!wave || wave->data.empty()) return false;
  const auto format = FormatOf(*wave);
  // A null device skips the format query; the check after the start then decides.
  if (!format || (!device_.isNull() && !device_.isFormatSupported(*format))) return false;
  // The parsed wave ends with this call while the sink reads on, so the samples must live in the
  // member the buffer points to.
  samples_ = QByteArray(reinterpret_cast<const char*>(wave->data.data()), qsizetype(wave->data.size()));
  source_ = std::make_unique<QBuffer>(&samples_);
  source_->open(QIODevice::ReadOnly);
  sink_ = std::make_unique<QAudioSink>(device_, *format);
  // Played out: the device is given back; the sink goes at the next clip or stop.
  QObject::connect(sink_.get(), &QAudioSink::stateChanged, sink_.get(), [sink = sink_.get()](QAudio::State s) {
    if (s == QAudio::IdleState) sink->stop();
  });
  sink_->start(source_.get());
  if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
    Stop();
    return false;
  }
  return true;
}

void QtClipPlayer::Stop() {
  if (sink_) sink_->stop();
  sink_.reset();
  source_.reset();
  samples_.clear();
}

bool QtClipPlayer::Playing() const { return sink_ && sink_->state() == QAudio::ActiveState; }

bool SoundServerAnswers() {
  // A non-empty PULSE_SERVER decides alone, without trying the default sockets. With "unix:/tmp/a
  // tcp:host", a refused /tmp/a leads on to the second entry, which returns true unprobed because
  // it doesn't start with a slash.
  if (const char* named = std::getenv("PULSE_SERVER"); named && *named) {
    std::istringstream servers(named);
    for (std::string s; servers >> s;) {
      if (s.rfind("unix:", 0) == 0) s.erase(0, 5);
      if (s.front() != '/') return true;
      if (Listening(s)) return true;
    }
    return false;
  }
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && Listening(std::string(run) + "/pulse/native"))
    return true;
  return Listening("/run/pulse/native");
}

SoundOutput QtSoundOutput() {
  return {
      SoundServerAnswers,
      [] { return !QMediaDevices::audioOutputs().isEmpty(); },
      []() -> std::unique_ptr<ClipPlayer> { return std::make_unique<QtClipPlayer>(QMediaDevices::defaultAudioOutput()); },
  };
}

}  // namespace quillon
