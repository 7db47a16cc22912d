// WAV clips read whatever chunks they carry and written in the canonical form.
#include <gtest/gtest.h>

#include <string>

#include "WaveFile.h"

namespace quillon::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low bytes of v, least significant first, as RIFF stores its numbers: 22050 (0x5622)
// in two bytes becomes 0x22, 0x56.
void Put(Bytes& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
// The declared size is written as given and never checked against body, so a case can announce
// more or fewer bytes than follow. No pad byte is added; an odd-sized chunk must bring its own in
// body.
void Chunk(Bytes& b, const char* id, std::uint32_t size, const Bytes& body) {
  b.insert(b.end(), id, id + 4);
  Put(b, size, 4);
  b.insert(b.end(), body.begin(), body.end());
}
// Builds the 16-byte format body. Byte rate and frame size are derived from the other values: 8000
// Hz, 2 channels and 16 bits give 32000 and 4.
Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes f;
  Put(f, tag, 2);
  Put(f, channels, 2);
  Put(f, rate, 4);
  Put(f, rate * channels * bits / 8, 4);
  Put(f, channels * bits / 8, 2);
  Put(f, bits, 2);
  return f;
}
Bytes Riff(const Bytes& chunks, std::uint32_t size) {
  Bytes b{'R', 'I', 'F', 'F'};
  Put(b, size, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

TEST(WaveFile, ReadsThePcmSamplesWhateverTheChunksAround) {
  const Bytes samples{1, 2, 3, 4, 5, 6};
  struct Case {
    std::string what;
    Bytes file;
    std::size_t samples;  // bytes read; 0: refused
  };
  Bytes plain, streamed, odd, partFrame, floats, dataFirst, noData, notWave, eight;
  Chunk(plain, "fmt ", 16, Fmt(1, 1, 22050, 16));
  Chunk(plain, "data", 6, samples);
  // A synthesiser writing to a pipe cannot go back to set the sizes.
  Chunk(streamed, "fmt ", 16, Fmt(1, 1, 22050, 16));
  Chunk(streamed, "data", 0x7FFFF000, samples);
  Chunk(odd, "fmt ", 16, Fmt(1, 2, 8000, 16));
  Chunk(odd, "LIST", 3, {'a', 'b', 'c', 0});  // padded to an even size
  Chunk(odd, "data", 4, {1, 2, 3, 4});
  Chunk(partFrame, "fmt ", 16, Fmt(1, 2, 8000, 16));
  // A stereo 16-bit frame takes 4 bytes, so of these 6 only the first 4 are expected back.
  Chunk(partFrame, "data", 6, samples);
  Chunk(floats, "fmt ", 16, Fmt(3, 1, 22050, 32));
  Chunk(floats, "data", 4, {0, 0, 0, 0});
  Chunk(dataFirst, "data", 6, samples);
  Chunk(dataFirst, "fmt ", 16, Fmt(1, 1, 22050, 16));
  Chunk(noData, "fmt ", 16, Fmt(1, 1, 22050, 16));
  Chunk(eight, "fmt ", 16, Fmt(1, 1, 11025, 8));
  // The fourth byte is padding outside the declared size and must not be read as a sample.
  Chunk(eight, "data", 3, {1, 2, 3, 0});
  notWave = Riff(plain, 38);
  notWave[8] = 'X';
  const Case cases[] = {
      {"canonical", Riff(plain, 36 + 6), 6},
      {"streamed, sizes unknown", Riff(streamed, 0x7FFFFFFF), 6},
      {"odd chunk before the data", Riff(odd, 0), 4},
      {"a part frame at the end", Riff(partFrame, 0), 4},
      {"8-bit, odd data size", Riff(eight, 0), 3},
      {"float samples", Riff(floats, 0), 0},
      {"data before its format", Riff(dataFirst, 0), 0},
      {"no data chunk", Riff(noData, 0), 0},
      {"not WAVE", notWave, 0},
      {"header cut short", Bytes(plain.begin(), plain.begin() + 10), 0},
  };
  for (const Case& c : cases) {
    const auto w = ReadPcmWave(c.file);
    // A count of 0 stands for refusal, so the reader must return nothing there, not an empty clip.
    ASSERT_EQ(bool(w), c.samples != 0) << c.what;
    if (w) {
      EXPECT_EQ(w->data.size(), c.samples) << c.what;
    }
  }
}

TEST(WaveFile, WritesHeaderWordsThatGiveTheTrueLength) {
  PcmWave w;
  w.sampleRate = 22050;
  w.data.assign(44100, 0);  // one second
  const Bytes file = WritePcmWave(w);
  // 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header come before the
  // samples.
  ASSERT_EQ(file.size(), 44u + 44100u);
  const auto le32_at = [&](std::size_t at) {
    // The top byte is widened to unsigned before the shift by 24, which could otherwise reach an
    // int's sign bit.
    return std::uint32_t(file[at]) | file[at + 1] << 8 | file[at + 2] << 16 | std::uint32_t(file[at + 3]) << 24;
  };
  EXPECT_EQ(le32_at(4), file.size() - 8);
  // Offset 28 holds the byte rate and offset 40 the data size; equal values mean one second.
  EXPECT_EQ(le32_at(28), 44100u);
  EXPECT_EQ(le32_at(40), 44100u);
  const auto back = ReadPcmWave(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sampleRate, 22050u);
  EXPECT_EQ(back->data, w.data);
}

}  // namespace
}  // namespace quillon::testing
