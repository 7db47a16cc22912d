/*
 * Opens the driver, looks briefly at each adapter for its model facts and EEPROM, and closes it
 * again. After that an adapter is opened by the first reservation and closed when the last held
 * kind is released; the lock table decides both. A reading works on the selected adapter's open
 * handle, so a reservation must come before it. Readings bring the raw samples to straight codes
 * and average part of the scans. The last driver error is shared by the calls in one member.
 */
#include "TensixBoard.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "PackedModelTable.h"
#include "vcl/Notifier.h"

namespace tensix {
namespace {

constexpr int kSerialByte = 2;
constexpr int kSerialBytes = 10;
constexpr int kSamples = kChannels * kScans;

// Text beyond 127 characters is cut off; the result is terminated either way.
std::string Formatted(const char* format, int value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void ShowError(const char* caption, const std::string& text) { vcl::ShowMessage(vcl::MessageKind::Error, caption, text); }

constexpr char kInUse[] = "Cannot open adapter %d.\nIt's probably in use by another application\n";

}  // namespace

void CTensixBoard::DefaultSleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

CTensixBoard::CTensixBoard(Sleeper sleep) : sleep_(std::move(sleep)) {
  if (!CvDriverOpen(&driver_, &error_, &adapterCount_)) {
    vcl::ShowMessage(vcl::MessageKind::Error, "Driver error",
                     "Can't open driver CORVANE.SYS\nMake sure that this driver is loaded");
    // With a count of 0, Probed gives 0 and callers looping over the adapters find none.
    adapterCount_ = 0;
    return;
  }
  driverOpen_ = true;
  CvVersionInfo version{};
  if (CvGetVersion(driver_, &error_, &version) && version.major < 1)
    vcl::ShowMessage(vcl::MessageKind::Warning, "Driver error",
                     Formatted("Wrong driver version.\nPlease make sure you are using version v.%d.xx", 1));
  for (int adapter = 0; adapter < Probed(); ++adapter) Probe(adapter);
}

// Adapters go before the driver: releasing each kind also closes a handle whose last lock is gone.
// Release ignores adapters that are not open.
CTensixBoard::~CTensixBoard() {
  for (int adapter = 0; adapter < kAdapters; ++adapter)
    for (DWORD kind = 1; kind <= kKinds; ++kind) Release(adapter, kind);
  if (driverOpen_) CvDriverClose(driver_, &error_);
}

int CTensixBoard::Probed() const { return static_cast<int>(std::min<DWORD>(adapterCount_, kAdapters)); }

// Leaves the handle null on each path, since nothing is reserved yet; what stays behind is the
// facts and the EEPROM copy. An adapter without a row in the model table keeps its default facts
// and so counts as having no analog input.
void CTensixBoard::Probe(int adapter) {
  auto& handle = handles_[static_cast<std::size_t>(adapter)];
  if (!_CvAdapterOpen(static_cast<DWORD>(adapter), &error_, &handle)) {
    handle = nullptr;
    ShowError("Adapter error 01", Formatted(kInUse, adapter));
    return;
  }
  CvPciConfig24 config{};
  if (CvGetPciConfiguration(handle, &error_, &config)) {
    const std::uint32_t id = config.subsystem_id & 0x3FFu;
    const apps::PackedModelTable& table = apps::BoardModelTable();
    if (const apps::PackedModelRow* row = table.RowAtIdIndex(id)) {
      AdapterFacts& f = facts_[static_cast<std::size_t>(adapter)];
      f.modelId = config.subsystem_id;
      f.aiBits = static_cast<std::uint16_t>(table.ReadCapability(id, apps::kCapsAI, apps::kCapsBits));
      f.signCode = row->data_sign;
      f.dataMask = row->data_mask;
      f.maxRate = row->ai_rate;
      // The table gives the number of the last channel, so 15 means 16 channels.
      f.aiChannels = static_cast<std::uint32_t>(table.ReadCapability(id, apps::kCapsAI, apps::kCapsLast) + 1);
      // Without this, a board with no analog input could appear to have channels, because of the
      // added one.
      if (f.aiBits == 0) f.aiChannels = 0;
      f.modelName = std::string(table.Text(row->model_name).substr(0, 39));
      f.gains = std::string(table.Text(row->gains).substr(0, 19));
    }
  }
  DWORD read = 0;
  auto& words = eeprom_[static_cast<std::size_t>(adapter)];
  // After a failed read the words are zero, and Serial then returns an empty text.
  if (!_CvAdapterEepromRead(handle, &error_, kEepromWords, words.data(), &read)) words.fill(0);
  _CvAdapterClose(handle, &error_);
  handle = nullptr;
}

std::string CTensixBoard::Serial(int adapter) const {
  const auto& words = Eeprom(adapter);
  const char* bytes = reinterpret_cast<const char*>(words.data()) + kSerialByte;
  // The field may be filled to its end without a terminator, so the search stops after ten bytes.
  return std::string(bytes, strnlen(bytes, kSerialBytes));
}

// A kind outside 1 to 6 is simply not locked, while an adapter outside the table throws.
bool CTensixBoard::IsLocked(int adapter, DWORD kind) const {
  return kind >= 1 && kind <= kKinds && locks_.at(static_cast<std::size_t>(adapter))[kind];
}

bool CTensixBoard::Reserve(int adapter, DWORD kind) {
  if (adapter < 0 || adapter >= kAdapters || kind < 1 || kind > kKinds) return false;
  auto& handle = handles_[static_cast<std::size_t>(adapter)];
  if (handle == nullptr && !_CvAdapterOpen(static_cast<DWORD>(adapter), &error_, &handle)) {
    handle = nullptr;
    ShowError("Adapter error 02", Formatted(kInUse, adapter));
    return false;
  }
  auto& locks = locks_[static_cast<std::size_t>(adapter)];
  // Reservations are not counted: a second one succeeds at once, and a single Release gives the
  // kind up.
  if (locks[kind]) return true;
  if (!CvAdapterAcquireSubsystem(handle, &error_, kind, 1)) {
    ShowError("Adapter error 03",
              Formatted("Cannot lock subsystem %d.\nIt's probably in use by another application\n", static_cast<int>(kind)));
    return false;
  }
  locks[kind] = true;
  return true;
}

void CTensixBoard::Release(int adapter, DWORD kind) {
  if (adapter < 0 || adapter >= kAdapters || kind < 1 || kind > kKinds) return;
  auto& handle = handles_[static_cast<std::size_t>(adapter)];
  if (handle == nullptr) return;
  auto& locks = locks_[static_cast<std::size_t>(adapter)];
  if (locks[kind]) {
    CvAdapterAcquireSubsystem(handle, &error_, kind, 0);
    locks[kind] = false;
  }
  // Entry 0 belongs to no kind and stays false, so the whole row can be searched.
  if (std::none_of(locks.begin(), locks.end(), [](bool held) { return held; })) {
    _CvAdapterClose(handle, &error_);
    handle = nullptr;
  }
}

void CTensixBoard::RefreshEeprom() {
  // Remembers whether the kind was held before, so that a caller's own reservation survives the
  // release at the end.
  const bool held = IsLocked(selected, kCalibrationKind);
  if (!Reserve(selected, kCalibrationKind)) return;
  DWORD read = 0;
  auto& words = eeprom_[static_cast<std::size_t>(selected)];
  // Read into a separate array first: a failed call leaves the old words in place, and a short one
  // replaces only the words it delivered.
  std::array<WORD, kEepromWords> fresh{};
  if (_CvAdapterEepromRead(handles_[static_cast<std::size_t>(selected)], &error_, kEepromWords, fresh.data(), &read))
    std::copy(fresh.begin(), fresh.begin() + std::min<DWORD>(read, kEepromWords), words.begin());
  if (!held) Release(selected, kCalibrationKind);
}

// Needs the adapter open and its analog input reserved by the caller. Collects 16 scans of 16
// channels, 256 samples, one software-started scan at a time, and returns at the first failing
// call with that call's name.
Reading CTensixBoard::Read(DWORD flags, int offset) {
  Reading reading;
  const HANDLE h = handles_.at(static_cast<std::size_t>(selected));
  auto failed = [&](const char* call) {
    reading.failedCall = call;
    reading.error = error_;
    return reading;
  };
  if (h == nullptr) return failed("CvAdapterOpen");
  std::array<DWORD, kChannels> list{};
  // The offset moves the whole list: with offset 16 the entries run from 0x110 to 0x11F.
  for (int i = 0; i < kChannels; ++i) list[static_cast<std::size_t>(i)] = 0x100u + static_cast<DWORD>(offset + i);
  if (!_CvAInReset(h, &error_)) return failed("CvAInReset");
  if (!_CvAInSetCfg(h, &error_, flags | 0x18, 0, 0)) return failed("CvAInSetCfg");
  if (!_CvAInSetChList(h, &error_, kChannels, list.data())) return failed("CvAInSetChList");
  sleep_(std::chrono::milliseconds(100));
  if (!_CvAInEnableConv(h, &error_, 1)) return failed("CvAInEnableConv");
  if (!_CvAInSwStartTrig(h, &error_)) return failed("CvAInSwStartTrig");
  std::array<WORD, kSamples> samples{};
  DWORD total = 0;
  for (int scan = 0; scan < kScans; ++scan) {
    if (!_CvAInSwClStart(h, &error_)) return failed("CvAInSwClStart");
    // Gives the scan time to convert before its samples are fetched.
    sleep_(std::chrono::milliseconds(2));
    DWORD got = 0;
    if (!_CvAInGetSamples(h, &error_, kSamples - total, samples.data() + total, &got)) return failed("CvAInGetSamples");
    // A call may return fewer samples than a scan holds; the next one continues behind them. The
    // limit keeps the total, and with it the write position, inside the array.
    total += std::min<DWORD>(got, kSamples - total);
  }
  // The mask drops bits outside the sample and the exclusive or moves its zero point. With mask
  // 0x0FFF and sign code 0x800, 0x0800 becomes 0 and 0x07FF becomes 0xFFF.
  const AdapterFacts& f = Facts(selected);
  // Both forms of a board (its PCI id 0x1xx and its PXI id 0x2xx) deliver the same coding.
  if ((f.modelId & 0x300) != 0)
    for (WORD& s : samples) s = static_cast<WORD>((s & f.dataMask) ^ f.signCode);
  // Averages the eight scans 7 to 14, leaving out the earlier ones and the last. Samples lie scan
  // by scan, so channel 3 of scan 7 is at 7 * 16 + 3 = 115. Eight 16-bit values fit the sum
  // easily, and the shift by 3 divides by eight, rounding down.
  for (int ch = 0; ch < kChannels; ++ch) {
    std::uint32_t sum = 0;
    for (int scan = 7; scan <= 14; ++scan) sum += samples[static_cast<std::size_t>(scan * kChannels + ch)];
    reading.averages[static_cast<std::size_t>(ch)] = sum >> 3;
  }
  // An incomplete set would have shifted or zero samples in the averages, so it is reported as a
  // failure.
  reading.ok = total == kSamples;
  if (!reading.ok) return failed("CvAInGetSamples");
  return reading;
}

}  // namespace tensix
