/*
 * Turns a layer's key=value capability text into the device record and ties the six subsystems to
 * the module that serves them. CCapabilityText splits the text into a map once, and
 * ParseCapabilities then looks up numbered entries in it, from SS0 up to the count under NumberSS.
 * Counts, resolutions and rates are held to limits on the way in, so that odd text cannot overflow
 * a field. Binding comes last because each subsystem receives the resolution the entries left in
 * the record.
 */
#include "OxaNtvnDevice.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string_view>

#include <oxaplugin/OxaOs.h>

#include "OxaNtvnLibrary.h"

using namespace OxaDaq;

namespace {

// The text can name no more entries or ranges than it has characters for.
constexpr long kMaxEntries = static_cast<long>(COxaNtvnDevice::kTextLimit);

// key=value lines; the first occurrence of a key wins, nothing is trimmed.
class CCapabilityText {
 public:
  // A line ends at LF, and the CR of a plain CR LF pair is dropped, so both line endings work. The
  // last line needs no LF, and the empty piece after a final LF has no '=', so Add ignores it.
  explicit CCapabilityText(std::string_view text) {
    std::size_t at = 0;
    while (true) {
      const std::size_t lf = text.find('\n', at);
      const std::size_t cr = text.find('\r', at);
      std::size_t end = text.size();
      std::size_t next = std::string_view::npos;
      if (lf != std::string_view::npos) {
        end = (cr != std::string_view::npos && cr + 1 == lf) ? cr : lf;
        next = lf + 1;
      }
      Add(text.substr(at, end - at));
      if (next == std::string_view::npos) break;
      at = next;
    }
  }

  // A missing key reads the same as an empty value, so Integer and Real give 0 for it.
  [[nodiscard]] std::string Text(const std::string& key) const {
    const auto found = values_.find(key);
    return found == values_.end() ? std::string() : found->second;
  }
  // C-library reading (leading spaces, a sign, up to the first other character; no digits
  // gives 0), held within int so that no text overflows a field.
  [[nodiscard]] std::int32_t Integer(const std::string& key) const {
    const std::string value = Text(key);
    errno = 0;
    const long n = std::strtol(value.c_str(), nullptr, 10);
    // These tests matter where long is 64 bits wide. Where it is 32, strtol has already saturated.
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(n);
  }
  [[nodiscard]] double Real(const std::string& key) const { return std::strtod(Text(key).c_str(), nullptr); }

 private:
  // The cut is at the first '=', so a value may contain more of them: a=b=c stores b=c under a.
  void Add(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    values_.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));  // first wins
  }

  std::map<std::string, std::string> values_;
};

// Key(0, "Type") is SS0.Type, and RangeKey(0, 1, "min") is SS0.R1.min.
std::string Key(int entry, const char* field) { return "SS" + std::to_string(entry) + "." + field; }
std::string RangeKey(int entry, int range, const char* end) {
  return "SS" + std::to_string(entry) + ".R" + std::to_string(range) + "." + end;
}

// A rate truncated toward zero; a value int cannot hold (or no number) saturates or gives 0.
std::int32_t Rate(double rate) {
  // Written as a negation so that NaN, for which the comparison is false, also gives 0.
  if (!(rate > 0)) return 0;
  if (rate >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<std::int32_t>(rate);
}

// What a layer can claim: channel numbers take 8 bits of a channel-list entry, and a sample holds
// at most 32 bits. A text claiming more is held to that, so that no sum or size made from it
// overflows; below 0 means nothing to the core.
constexpr std::int32_t kMaxLayerChannels = 256;
constexpr std::int32_t kMaxResolution = 32;
std::int32_t Bounded(std::int32_t n, std::int32_t most) { return std::clamp(n, 0, most); }

}  // namespace

COxaNtvnDevice::COxaNtvnDevice(std::uint32_t address)
    : address_(address), ci_(OxaSubsystemKindCI), co_(OxaSubsystemKindCO) {
  SetSubsystems({&ai_, &ao_, &di_, &do_, &ci_, &co_});
  OxaOsTrace("Size of COxaNtvnDevice = %d\n", static_cast<int>(sizeof(COxaNtvnDevice)));
  OxaOsTrace("Size of COxaNtvnAISubsystem = %d\n", static_cast<int>(sizeof(COxaNtvnAISubsystem)));
  OxaOsTrace("Size of COxaNtvnAOSubsystem = %d\n", static_cast<int>(sizeof(COxaNtvnAOSubsystem)));
  OxaOsTrace("Size of COxaNtvnDISubsystem = %d\n", static_cast<int>(sizeof(COxaNtvnDISubsystem)));
  OxaOsTrace("Size of COxaNtvnDOSubsystem = %d\n", static_cast<int>(sizeof(COxaNtvnDOSubsystem)));
  OxaOsTrace("Size of COxaNtvnCISubsystem = %d\n", static_cast<int>(sizeof(COxaNtvnSubsystem)));
  OxaOsTrace("Size of COxaNtvnCOSubsystem = %d\n", static_cast<int>(sizeof(COxaNtvnSubsystem)));
}

COxaNtvnDevice::~COxaNtvnDevice() = default;

// Ranges are appended to the record, so a second call on the same device would add to the list of
// the first.
void COxaNtvnDevice::ParseCapabilities(int model, int slot, const std::string& text, COxaNtvnIOModule* module) {
  model_ = model;
  const CCapabilityText keys(text);
  COxaDeviceImpl& record = *GetImpl();
  record.deviceName = keys.Text("DevName");
  record.serialNumber = keys.Text("Serial");
  record.index = slot;
  record.resourceName = "ntvn://" + OxaNtvnDottedAddress(address_) + "/Dev" + std::to_string(slot);

  // Indexed by the OxaSubsystemKind values, so the order has to follow them.
  COxaNtvnSubsystem* const ownerOf[] = {&ai_, &ao_, &di_, &do_};
  const long entries = std::min<long>(keys.Integer("NumberSS"), kMaxEntries);
  for (int i = 0; i < entries; ++i) {
    const std::string type = keys.Text(Key(i, "Type"));
    const std::int32_t channels = Bounded(keys.Integer(Key(i, "Chnls")), kMaxLayerChannels);
    const std::int32_t resolution = Bounded(keys.Integer(Key(i, "Res")), kMaxResolution);
    COxaNtvnSubsystem* receiver = nullptr;
    if (type == "AI") {
      // These two models report one channel more than the text gives, for the cold junction: 16
      // becomes 17.
      const bool coldJunction = model == kModelAI201 || model == kModelAI202;
      record.numberOfChannels[OxaSubsystemKindAI] = channels + (coldJunction ? 1 : 0);
      record.maxRate[OxaSubsystemKindAI] = Rate(keys.Real(Key(i, "MaxRate")));
      record.resolution[OxaSubsystemKindAI] = resolution;
      const long ranges = std::min<long>(keys.Integer(Key(i, "Ranges")), kMaxEntries);
      // The position in this list is the index ChooseRange returns and Start packs into a channel
      // entry, so the order of the text matters.
      for (int j = 0; j < ranges; ++j)
        record.aiRanges.emplace_back(keys.Real(RangeKey(i, j, "min")), keys.Real(RangeKey(i, j, "max")));
      receiver = ownerOf[OxaSubsystemKindAI];
    } else if (type == "AO") {
      record.numberOfChannels[OxaSubsystemKindAO] = channels;
      record.maxRate[OxaSubsystemKindAO] = Rate(keys.Real(Key(i, "MaxRate")));
      record.resolution[OxaSubsystemKindAO] = resolution;
      receiver = ownerOf[OxaSubsystemKindAO];
    } else if (type == "DI" || type == "DO" || type == "DIO") {
      // A DIO entry describes both directions and fills both records.
      const bool in = type != "DO";
      const bool out = type != "DI";
      for (const int kind : {OxaSubsystemKindDI, OxaSubsystemKindDO}) {
        if ((kind == OxaSubsystemKindDI && !in) || (kind == OxaSubsystemKindDO && !out)) continue;
        record.numberOfChannels[kind] = channels;
        record.maxRate[kind] = 0;
        record.resolution[kind] = resolution;
      }
      receiver = ownerOf[type == "DI" ? OxaSubsystemKindDI : OxaSubsystemKindDO];
    } else {
      // An unknown or missing type skips this entry only; the loop goes on with the next number.
      continue;
    }
    receiver->SetCapabilityWords(keys.Integer(Key(i, "Coding")), keys.Integer(Key(i, "Align")),
                                 keys.Integer(Key(i, "Simult")));
  }

  // All six are bound, including kinds the text does not mention and the counters, which no entry
  // type describes.
  COxaNtvnSubsystem* const all[] = {&ai_, &ao_, &di_, &do_, &ci_, &co_};
  for (int kind = 0; kind < OxaSubsystemKindCount; ++kind)
    all[kind]->Bind(this, module, kind, record.resolution[kind]);
}
