/*
 * Runs the acquisition from settings to screen, log and chart. Run copies the channels' settings,
 * gain codes and log name; Tick then configures, starts, reads and clears one library task and
 * averages the scans into means_. Those means feed the shown bank's displays, the log line and the
 * four chart series. Run has to succeed before Tick does anything, and a tick that fails shows its
 * error and calls Stop, so later ticks return NotRunning until the next Run.
 */
#include "Logger.h"

#include <unistd.h>

#include <algorithm>

#include "TCouple.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"
#include "vcl/Notifier.h"

namespace kelvra {

namespace {

constexpr const char* kReadError = "Error - analog input read error";

std::string LogWriteError(const std::string& file) { return "Unable to write to the log file " + file; }

}  // namespace

Logger::Logger(LvAnalogIn* library, SettingsModel& settings) : library_(library), settings_(settings) {
  useFlags_.fill(1);
  for (int k = 0; k < kBankSize; ++k) {
    displays_[static_cast<std::size_t>(k)].SetINIname(settings_.IniName());
    displays_[static_cast<std::size_t>(k)].SetChannel(k);
  }
}

// A bank needs at least one channel of its own: 17 channels enable bank 1, 16 do not.
bool Logger::BankEnabled(int bank) const { return bank == 0 || settings_.ChannelCount() > kBankSize * bank; }

// The clamp keeps bank_ * kBankSize + k inside means_, which Tick relies on. BankEnabled is not
// asked here, so a bank beyond the board's channels can be chosen and gets means of 0.
void Logger::SetBank(int bank) {
  bank_ = std::clamp(bank, 0, kMaxChannels / kBankSize - 1);
  for (int k = 0; k < kBankSize; ++k) {
    ChannelDisplay& display = displays_[static_cast<std::size_t>(k)];
    display.SetINIname(settings_.IniName());
    const int channel = bank_ * kBankSize + k;
    // A display already on this channel is told to load again, so choosing the current bank once
    // more rereads its settings.
    if (display.Channel() == channel) {
      display.LoadChannel();
    } else {
      display.SetChannel(channel);
    }
  }
}

bool Logger::Run(const Moment& now) {
  if (!settings_.Usable() || running_ || library_ == nullptr) return false;
  channelCount_ = settings_.ChannelCount();
  const std::int32_t gainSet = settings_.Capabilities().gainSet;
  const vcl::IniFile ini(settings_.IniName());
  header_ = HeaderLists{};
  anyLogged_ = false;
  gainCodes_.fill(0);
  for (int i = 0; i < channelCount_; ++i) {
    // Tick logs and charts with this copy, so settings changed in the file during a run reach the
    // log and chart at the next Run, and the log stays in step with its header.
    const ChannelSettings s = ReadChannelSettings(ini, i);
    channels_[static_cast<std::size_t>(i)] = s;
    gainCodes_[static_cast<std::size_t>(i)] = GainCodeOf(s.range, gainSet);
    // An unlogged channel is still acquired, displayed and charted; it is just left out of the
    // header and the log lines.
    if (!s.logged) continue;
    anyLogged_ = true;
    header_.numbers += "," + std::to_string(i);
    header_.types += s.type == kTypeK ? ",K" : ",J";
    header_.modes += s.mode == kModeCelsius ? ",C" : s.mode == kModeFahrenheit ? ",F" : ",V";
    static constexpr const char* kRangeTexts[] = {",100", ",200", ",400", ",all"};
    // The index needs no check here because ReadChannelSettings returns ranges 0 to 3.
    header_.ranges += kRangeTexts[s.range];
  }
  logName_ = settings_.global.logName;
  // With no channel logged, an existing log is left alone even when appending is off.
  if (anyLogged_) {
    // Only a file in the log's place goes (unlink never removes a folder).
    if (!settings_.global.appendExist) (void)::unlink(logName_.c_str());
    if (settings_.global.includeHeader) {
      for (const std::string& line : HeaderLines(header_, now)) {
        // Returning here leaves running_ false, so a header that cannot be written means no
        // acquisition.
        if (!AppendLogLine(logName_, line, now)) {
          ShowError(LogWriteError(logName_));
          return false;
        }
      }
    }
  }
  displaysEnabled_ = changesEnabled_;
  const int steps = ResolutionSteps(settings_.global.resolution);
  for (ChannelDisplay& display : displays_) {
    display.SetResolution(steps);
    display.UpdateCaption();
  }
  running_ = true;
  return true;
}

// Also the exit for failed ticks, where it clears a task that Tick configured but did not get to
// clear itself.
void Logger::Stop() {
  running_ = false;
  displaysEnabled_ = true;
  if (library_ != nullptr) (void)library_->CVAIClear(&task_);
  task_ = 0;
}

Logger::TickOutcome Logger::Tick(const Moment& now) {
  if (!running_) return TickOutcome::NotRunning;
  std::int32_t count = 0;
  task_ = 0;
  const std::int32_t configured =
      library_->CVAIConfig(static_cast<std::int16_t>(settings_.BoardNumber()), kLibraryBuffer, &task_, &count,
                           kUnipolar10V, gainCodes_.data(), 0, useFlags_.data(), 0,
                           static_cast<std::uint32_t>(channelCount_));
  // The read writes 125 scans of `count` values: a count beyond the flags we gave is refused.
  if (configured != 0 || count < 1 || count > channelCount_) {
    ShowError(kConfigError);
    Stop();
    return TickOutcome::ConfigFailed;
  }
  float rate = kScanRate;
  if (library_->CVAIStart(static_cast<std::uint32_t>(task_), 0, 1, &rate, 4, 0.0f) != 0) {
    ShowError(kStartError);
    Stop();
    return TickOutcome::StartFailed;
  }
  std::vector<float>& volts = settings_.Volts();
  std::vector<std::uint16_t>& raw = settings_.Raw();
  const auto values = static_cast<std::size_t>(kScansPerTick) * static_cast<std::size_t>(count);
  // The library writes through bare pointers, so both buffers must hold all scans before the read.
  // They grow when the channel count needs it and are not shrunk.
  if (volts.size() < values) volts.resize(values);
  if (raw.size() < values) raw.resize(values);
  std::uint32_t scans = kScansPerTick;
  std::uint8_t reached = 0;
  std::int32_t surplus = 0;
  if (library_->CVAIRead(static_cast<std::uint32_t>(task_), &scans, 0.0f, &reached, &surplus, volts.data(), raw.data(),
                         0) != 0) {
    ShowError(kReadError);
    Stop();
    return TickOutcome::ReadFailed;
  }
  (void)library_->CVAIClear(&task_);
  // The mean of what was read: a short read is averaged over its own scans.
  scans = std::min<std::uint32_t>(scans, kScansPerTick);
  // Leaves before the division by scans. The run goes on; displays, log and chart get nothing from
  // this tick.
  if (scans == 0) return TickOutcome::NoScans;

  const float scale = scaledByTen_ ? 10.0f : 1.0f;
  means_.fill(0.0f);
  for (std::int32_t c = 0; c < count; ++c) {
    double sum = 0.0;
    // Values lie scan by scan: with 16 channels, channel 3 of scan 2 is at 2 * 16 + 3 = 35.
    for (std::uint32_t s = 0; s < scans; ++s) sum += volts[s * static_cast<std::size_t>(count) + static_cast<std::size_t>(c)] * scale;
    means_[static_cast<std::size_t>(c)] = static_cast<float>(sum / scans);
  }
  for (int k = 0; k < kBankSize; ++k)
    displays_[static_cast<std::size_t>(k)].SetTemperature(means_[static_cast<std::size_t>(bank_ * kBankSize + k)]);

  bool logFailed = false;
  if (anyLogged_) {
    std::string text;
    for (int i = 0; i < channelCount_; ++i) {
      const ChannelSettings& s = channels_[static_cast<std::size_t>(i)];
      if (!s.logged) continue;
      // Channels go in ascending order, as in the header lists, so columns match. Values 25 and 77
      // give ",25 ,77 ".
      text += "," + vcl::FloatToStr(ConvertChannel(s.mode, s.range, s.type, means_[static_cast<std::size_t>(i)])) + " ";
    }
    lastLogText_ = text;
    // The failure is acted on after the chart loop, so this tick's points are still drawn.
    logFailed = !AppendLogLine(logName_, text, now);
  }
  for (int series = 1; series <= ChartModel::kSeries; ++series) {
    // SetDisplayChannel clamps these, which keeps both lookups in bounds. A channel past the
    // board's count is plotted from a mean of 0.
    const int c = displayChannels_[static_cast<std::size_t>(series - 1)];
    const ChannelSettings& s = channels_[static_cast<std::size_t>(c)];
    chart_.AddPoint(series, now.days, ConvertChannel(s.mode, s.range, s.type, means_[static_cast<std::size_t>(c)]));
  }
  if (logFailed) {
    ShowError(LogWriteError(logName_));
    Stop();
    return TickOutcome::LogFailed;
  }
  return anyLogged_ ? TickOutcome::Logged : TickOutcome::Shown;
}

void Logger::SetChangesEnabled(bool enabled) {
  changesEnabled_ = enabled;
  displaysEnabled_ = enabled;
}

void Logger::SetRate(int index) {
  // A bad index changes neither the chart nor the file.
  if (index < 0 || index >= static_cast<int>(kRates.size())) return;
  rate_ = index;
  chart_.SetRate(index);
  WriteSetting("Rate", index);
}

void Logger::SetDisplayChannel(int series, int channel) {
  if (series < 1 || series > ChartModel::kSeries) return;
  displayChannels_[static_cast<std::size_t>(series - 1)] = std::clamp(channel, 0, kMaxChannels - 1);
  WriteSetting("DisplayChannel" + std::to_string(series), displayChannels_[static_cast<std::size_t>(series - 1)]);
}

// Going through the setters also writes the values back to the settings file.
void Logger::TakeSettings() {
  for (int series = 1; series <= ChartModel::kSeries; ++series)
    SetDisplayChannel(series, settings_.global.displayChannels[static_cast<std::size_t>(series - 1)]);
  SetRate(settings_.global.rate);
}

// When the write fails the user is told, but the new value stays in force in memory.
void Logger::WriteSetting(const std::string& key, int value) {
  try {
    vcl::IniFile ini(settings_.IniName());
    ini.WriteInteger(kSettingsSection, key, value);
  } catch (const vcl::Exception& e) {
    ShowError(e.Message());
  }
}

void Logger::ShowError(const std::string& text) { vcl::ShowMessage(vcl::MessageKind::Error, "Error", text); }

// Reads the modes copied by Run, so a unit changes at Run or when the series gets another channel.
// A series outside 1 to 4 throws from at().
const char* Logger::ChartUnit(int series) const {
  const int channel = displayChannels_.at(static_cast<std::size_t>(series - 1));
  switch (channels_.at(static_cast<std::size_t>(channel)).mode) {
    case kModeCelsius: return "°C";
    case kModeFahrenheit: return "°F";
    default: return "mV";
  }
}

}  // namespace kelvra
