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

class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_.valid() && ::flock(fd_.get(), LOCK_EX) != 0) fd_.reset();
  }
  [[nodiscard]] bool held() const { return fd_.valid(); }

 private:
  UniqueFd fd_;  // closing it drops the lock
};

enum class ReadResult { Ok, Missing, WrongSize, Failed };

ReadResult read_image(const std::string& path, EepromImage& image) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  std::uint8_t bytes[kImageBytes + 1];
  std::size_t total = 0;
  while (total < sizeof bytes) {
    ssize_t n = ::read(fd.get(), bytes + total, sizeof bytes - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::Failed;
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  if (total != kImageBytes) return ReadResult::WrongSize;
  for (std::size_t i = 0; i < kEepromWords; ++i) {
    image[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return ReadResult::Ok;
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

bool EepromFile::store(const EepromImage& image) const {
  const std::string target = image_path();
  const std::string temp = target + ".tmp." + std::to_string(::getpid());
  std::uint8_t bytes[kImageBytes];
  for (std::size_t i = 0; i < kEepromWords; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(image[i]);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(image[i] >> 8);
  }
  bool ok = false;
  {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.valid()) {
      std::size_t done = 0;
      while (done < sizeof bytes) {
        ssize_t n = ::write(fd.get(), bytes + done, sizeof bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ok = done == sizeof bytes && ::fsync(fd.get()) == 0;
    }
  }
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool EepromFile::load(const EepromImage& factory, EepromImage& image) const {
  image = factory;
  if (!make_state_dir(dir_)) return false;
  FileLock lock(lock_path());
  if (!lock.held()) return false;
  EepromImage stored{};
  switch (read_image(image_path(), stored)) {
    case ReadResult::Ok:
      image = stored;
      return true;
    case ReadResult::WrongSize:
      // Keep what was there for whoever wants to look at it; the board starts afresh.
      ::rename(image_path().c_str(), (image_path() + ".bad").c_str());
      return store(factory);
    case ReadResult::Missing:
      return store(factory);
    case ReadResult::Failed:
      break;
  }
  return false;
}

bool EepromFile::write(std::span<const std::uint16_t> words, EepromImage& image) const {
  if (words.size() > kEepromWords) return false;
  if (!make_state_dir(dir_)) return false;
  FileLock lock(lock_path());
  if (!lock.held()) return false;
  // Start from the stored image: another process may have written since we last read it.
  EepromImage next = image;
  if (read_image(image_path(), next) == ReadResult::Failed) return false;
  std::copy(words.begin(), words.end(), next.begin());
  if (!store(next)) return false;
  image = next;
  return true;
}

}  // namespace cv::lvrt
