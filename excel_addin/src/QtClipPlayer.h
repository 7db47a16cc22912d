// The assistant's clips through Qt Multimedia, where the machine has a sound output; the player
// is chosen when the dialog is made, never at the library's load.
#pragma once

#include <QAudioDevice>
#include <QBuffer>
#include <QByteArray>
#include <memory>

#include "Assistant.h"

class QAudioSink;

namespace quillon {

// Plays on the thread that made it, which runs an event loop (the dialog's). A clip replaces
// the one playing; a device that cannot be opened (busy) is not waited for: Play says false.
class QtClipPlayer final : public ClipPlayer {
 public:
  explicit QtClipPlayer(QAudioDevice device);
  ~QtClipPlayer() override;
  bool Play(const std::vector<std::uint8_t>& wav) override;
  void Stop() override;
  bool Playing() const;

 private:
  QAudioDevice device_;
  QByteArray samples_;
  std::unique_ptr<QBuffer> source_;
  std::unique_ptr<QAudioSink> sink_;  // goes before the source it reads
};

// Whether a sound server takes a connection: the socket the server named by PULSE_SERVER
// listens on, else the user's or the system's (a server named by address is taken on trust).
bool SoundServerAnswers();

// This machine's sound output through Qt Multimedia.
SoundOutput QtSoundOutput();

}  // namespace quillon
