#include "eeprom.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state_dir.h"

namespace cv::lvrt {
namespace {

constexpr std::size_t kImageBytes = kEepromWords * 2;

void put_byte(EepromImage& image, std::size_t index, std::uint8_t value) {
  std::uint16_t& w = image[index / 2];
  const unsigned shift = 8 * (index % 2);
  w = static_cast<std::uint16_t>((w & ~(0xFFu << shift)) | (static_cast<unsigned>(value) << shift));
}

void put_text(EepromImage& image, std::size_t first, std::size_t field, const std::string& text) {
  for (std::size_t i = 0; i + 1 < field; ++i) {
    put_byte(image, first + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  }
  put_byte(image, first + field - 1, 0);
}

// A small, stable spread of the calibration trims, so that two boards do not look identical.
std::uint32_t serial_hash(const std::string& serial) {
  std::uint32_t h = 2166136261u;
  for (char c : serial) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return h;
}

enum class ReadResult { Ok, Missing, WrongSize, Failed };

ReadResult read_image(const std::string& path, EepromImage& image, std::string& problem) {
  UniqueFd fd = corvane::files::open_regular(path, O_RDONLY, 0, problem);
  if (!fd.valid()) return problem.empty() ? ReadResult::Missing : ReadResult::Failed;
  std::uint8_t bytes[kImageBytes + 1];
  std::size_t total = 0;
  while (total < sizeof bytes) {
    ssize_t n = ::read(fd.get(), bytes + total, sizeof bytes - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = path + ": " + std::strerror(errno);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  if (total != kImageBytes) return ReadResult::WrongSize;
  for (std::size_t i = 0; i < kEepromWords; ++i) {
    image[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return ReadResult::Ok;
}

// The board's file lock, held while its image is read and replaced; "" or why it cannot be had.
[[nodiscard]] std::string lock_board(const std::string& dir, const std::string& lock_path, UniqueFd& lock) {
  if (std::string problem = prepare_state_dir(dir); !problem.empty()) return problem;
  std::string problem;
  lock = corvane::files::lock_file(lock_path, LOCK_EX, problem);
  return problem;
}

}  // namespace

EepromImage factory_image(const ModelTraits& traits, const std::string& serial) {
  EepromImage image{};
  put_byte(image, eeprom::kAiFifoByte, traits.ai_fifo_kilo);
  put_byte(image, eeprom::kSecondFifoByte, traits.second_fifo_quarter);
  put_text(image, eeprom::kSerialByte, eeprom::kSerialBytes, serial);
  put_text(image, eeprom::kManufactureByte, eeprom::kDateBytes, "2022-06-14");
  put_text(image, eeprom::kCalibrationDateByte, eeprom::kDateBytes, "2024-02-09");
  const std::uint32_t logic_revision = 0x00010004;
  for (std::size_t i = 0; i < 4; ++i) {
    put_byte(image, eeprom::kLogicRevisionByte + i, static_cast<std::uint8_t>(logic_revision >> (8 * i)));
  }
  if (traits.has_analog_in || traits.has_analog_out) {
    // Calibration trims sit around mid-scale of their 8-bit DACs.
    const std::uint32_t h = serial_hash(serial);
    for (std::size_t b = eeprom::kCalibrationFirstByte; b <= eeprom::kCalibrationLastByte; ++b) {
      put_byte(image, b, static_cast<std::uint8_t>(0x78 + (h >> (b % 24)) % 17));
    }
  } else {
    // Digital boards power up with every port as an input.
    image[eeprom::kDioDirectionWord] = 0xFFFF;
    image[eeprom::kDioDirectionWord + 1] = 0xFFFF;
  }
  for (std::size_t i = 0; i < eeprom::kPxiRoutingWords; ++i) image[eeprom::kPxiRoutingWord + i] = 0x00FF;
  if (traits.has_analog_out) {
    put_byte(image, eeprom::kDacFifoByte, 2);
    put_byte(image, eeprom::kPanelDacFifoByte, 2);
  }
  return image;
}

bool EepromFile::store(const EepromImage& image, std::string& problem) const {
  std::uint8_t bytes[kImageBytes];
  for (std::size_t i = 0; i < kEepromWords; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(image[i]);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(image[i] >> 8);
  }
  return corvane::files::replace_file(image_path(), bytes, 0600, problem);
}

bool EepromFile::load(const EepromImage& factory, EepromImage& image, std::string& problem) const {
  image = factory;
  // A reader takes no lock and makes no file: images are only ever replaced whole, and a board
  // without one reads as its factory image, which is the same in every process (the first write
  // stores it).
  if (problem = check_state_dir(dir_); !problem.empty()) return false;
  EepromImage stored{};
  ReadResult read = read_image(image_path(), stored, problem);
  UniqueFd lock;
  if (read == ReadResult::WrongSize) {
    // Mended under the lock, unless another process has mended it meanwhile.
    if (problem = lock_board(dir_, lock_path(), lock); !problem.empty()) return false;
    read = read_image(image_path(), stored, problem);
  }
  switch (read) {
    case ReadResult::Ok:
      image = stored;
      return true;
    case ReadResult::Missing:
      return true;
    case ReadResult::WrongSize:
      // Keep what was there for whoever wants to look at it; the board starts afresh.
      ::rename(image_path().c_str(), (image_path() + ".bad").c_str());
      return store(factory, problem);
    case ReadResult::Failed:
      break;
  }
  return false;
}

bool EepromFile::write(std::span<const std::uint16_t> words, EepromImage& image, std::string& problem) const {
  if (words.size() > kEepromWords) {
    problem = "more words than the EEPROM holds";
    return false;
  }
  UniqueFd lock;
  if (problem = lock_board(dir_, lock_path(), lock); !problem.empty()) return false;
  // Start from the stored image: another process may have written since we last read it.
  EepromImage next = image;
  if (read_image(image_path(), next, problem) == ReadResult::Failed) return false;
  problem.clear();
  std::copy(words.begin(), words.end(), next.begin());
  if (!store(next, problem)) return false;
  image = next;
  return true;
}

}  // namespace cv::lvrt
