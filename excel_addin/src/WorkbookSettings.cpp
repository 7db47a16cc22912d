/*
 * Moves the dialog's settings between the form and the workbook's custom properties. One table of
 * rules ties each key to a getter and, for most keys, a setter; saving walks the whole table in
 * order, while loading looks rules up by name in an order of its own. The board number, the two
 * channel lists and the column numbers are loaded by separate steps, since a malformed list must
 * end the load, while a plain setting that can't be read just keeps its control's value. The grids
 * must be copied into the entry arrays before the list getters run.
 */
#include "WorkbookSettings.h"

#include <charconv>
#include <functional>
#include <stdexcept>

namespace quillon {
namespace {

using com::Variant;
using Get = std::function<Variant(const TMain&)>;
using Set = std::function<void(TMain&, const Variant&)>;

// Ties one property to the form. The functions hold member pointers or indexes and get the form on
// each call, so one static table serves whichever form is passed in.
struct Rule {
  SettingKey key;
  Get get;
  Set set;  // null for the three lists, which the load parses itself
};

// `real` affects only the load, where it picks the conversion of the stored value; the save writes
// a whole number either way.
Rule Spin(const char* name, SpinEdit SetupControls::*field, bool real = false) {
  return {{name, PropertyType::Number},
          [field](const TMain& m) { return Variant::I4((m.Controls.*field).value); },
          [field, real](TMain& m, const Variant& v) { (m.Controls.*field).Set(real ? ToReal(v) : ToInt(v)); }};
}

// Saves the control's value but loads through the form's change method instead of the control's
// Set, so that whatever the form does on a new rate also happens on a load.
Rule Rate(const char* name, SpinEdit SetupControls::*field, void (TMain::*change)(double)) {
  return {{name, PropertyType::Number},
          [field](const TMain& m) { return Variant::I4((m.Controls.*field).value); },
          [change](TMain& m, const Variant& v) { (m.*change)(ToInt(v)); }};
}

Rule Radio(const char* name, RadioGroup SetupControls::*field) {
  return {{name, PropertyType::Number},
          [field](const TMain& m) { return Variant::I4((m.Controls.*field).index); },
          [field](TMain& m, const Variant& v) { (m.Controls.*field).Set(ToInt(v)); }};
}

Rule Check(const char* name, bool SetupControls::*field) {
  return {{name, PropertyType::Boolean},
          [field](const TMain& m) { return Variant::Bool(m.Controls.*field); },
          [field](TMain& m, const Variant& v) { m.Controls.*field = ToBool(v); }};
}

// `selector` counts from 1 and StartCol from 0: selector 3, the digital input's, uses StartCol[2].
Rule Column(const char* name, int selector) {
  const std::size_t i = std::size_t(selector - 1);
  return {{name, PropertyType::String},
          [i](const TMain& m) { return Variant::Str(m.Controls.StartCol[i]); },
          [i](TMain& m, const Variant& v) { m.Controls.StartCol[i] = ToText(v); }};
}

Rule List(const char* name, Get get) { return {{name, PropertyType::String}, std::move(get), nullptr}; }

// `input` picks the row of names, false being row 0 with the DOut keys. Loading goes through the
// form's port setters, not straight to the boxes, and yields only checked or unchecked, so a
// grayed box comes back unchecked.
void AddPorts(std::vector<Rule>& rules, bool input) {
  static const char* const kNames[2][kPorts] = {
      {"DOutPort0", "DOutPort1", "DOutPort2", "DOutPort3", "DOutPort4", "DOutPort5", "DOutPort6", "DOutPort7"},
      {"DInPort0", "DInPort1", "DInPort2", "DInPort3", "DInPort4", "DInPort5", "DInPort6", "DInPort7"}};
  for (int p = 0; p < kPorts; ++p)
    rules.push_back({{kNames[input][p], PropertyType::Boolean},
                     [p, input](const TMain& m) {
                       // A grayed box counts as not checked.
                       return Variant::Bool((input ? m.Controls.DInPort : m.Controls.DOutPort)[std::size_t(p)].Checked());
                     },
                     [p, input](TMain& m, const Variant& v) {
                       const CheckState state = ToBool(v) ? CheckState::Checked : CheckState::Unchecked;
                       if (input) m.SetDInPort(p, state);
                       else m.SetDOutPort(p, state);
                     }});
}

// Every key, in the order of saving.
const std::vector<Rule>& Rules() {
  // Built once, on the first call, and unchanged afterwards, so references to its rules and spans
  // over keys copied from it stay good. The key names are string literals, which the table only
  // points to.
  static const std::vector<Rule> rules = [] {
    using C = SetupControls;
    std::vector<Rule> r;
    // Has no setter either: LoadSettings reads it first and by itself, because a board must be
    // selected before the other settings are applied.
    r.push_back({{"ActiveAdapter", PropertyType::Number}, [](const TMain& m) { return Variant::I4(m.ActiveAdapter); },
                 nullptr});
    r.push_back(Check("AInEnabled", &C::AInEnabled));
    r.push_back(Spin("AInStartRow", &C::AInStartRow, true));
    r.push_back(Column("AInStartCol", 1));
    r.push_back(Spin("AInPoints", &C::AInPoints));
    r.push_back(Rate("AInUpdateRate", &C::AInUpdateRate, &TMain::SetAInUpdateRate));
    r.push_back(Radio("AInUpdateMode", &C::AInUpdateMode));
    r.push_back(Rate("AInSampRate", &C::AInSampRate, &TMain::SetAInSampRate));
    r.push_back(Radio("ModesGroup", &C::ModesGroup));
    r.push_back(Radio("RangesGroup", &C::RangesGroup));
    r.push_back(Radio("TypesGroup", &C::TypesGroup));
    r.push_back(Radio("StartTrgGroup", &C::StartTrgGroup));
    r.push_back(Radio("StopTrgGroup", &C::StopTrgGroup));
    r.push_back(List("AInChannelList", [](const TMain& m) {
      return Variant::Str(EncodeAInList({m.AInEntries.data(), std::size_t(m.AInChannels)}));
    }));
    // ColumnIndex is used from element 1 on, so the text starts with selector 1; the load copies
    // back with the same shift.
    r.push_back(List("Columns", [](const TMain& m) {
      return Variant::Str(EncodeColumns(std::span<const std::int32_t, kSelectors>(m.ColumnIndex.data() + 1, kSelectors)));
    }));
    r.push_back(Check("AOutEnabled", &C::AOutEnabled));
    r.push_back(Spin("AOutStartRow", &C::AOutStartRow, true));
    r.push_back(Column("AOutStartCol", 2));
    r.push_back(Spin("AOutPoints", &C::AOutPoints));
    r.push_back(Rate("AOutUpdateRate", &C::AOutUpdateRate, &TMain::SetAOutUpdateRate));
    r.push_back(Radio("AOutUpdateMode", &C::AOutUpdateMode));
    r.push_back(Rate("AOutSampRate", &C::AOutSampRate, &TMain::SetAOutSampRate));
    r.push_back(List("AOutChannelList", [](const TMain& m) {
      return Variant::Str(EncodeAOutList({m.AOutEntries.data(), std::size_t(m.AOutChannels)}));
    }));
    r.push_back(Check("DInEnabled", &C::DInEnabled));
    r.push_back(Spin("DInPoints", &C::DInPoints));
    r.push_back(Spin("DInStartRow", &C::DInStartRow, true));
    r.push_back(Column("DInStartCol", 3));
    r.push_back(Rate("DInUpdateRate", &C::DInUpdateRate, &TMain::SetDInUpdateRate));
    r.push_back(Radio("DInUpdateMode", &C::DInUpdateMode));
    r.push_back(Radio("DInPortCfg", &C::DInPortCfg));
    AddPorts(r, true);
    r.push_back(Check("DOutEnabled", &C::DOutEnabled));
    r.push_back(Spin("DOutPoints", &C::DOutPoints));
    r.push_back(Spin("DOutStartRow", &C::DOutStartRow, true));
    r.push_back(Column("DOutStartCol", 4));
    r.push_back(Rate("DOutUpdateRate", &C::DOutUpdateRate, &TMain::SetDOutUpdateRate));
    r.push_back(Radio("DOutUpdateMode", &C::DOutUpdateMode));
    r.push_back(Radio("DOutPortCfg", &C::DOutPortCfg));
    AddPorts(r, false);
    r.push_back(Check("CntEnabled", &C::CntEnabled));
    static const char* const kRows[] = {"Cnt0Row", "Cnt1Row", "Cnt2Row"};
    static const char* const kCols[] = {"Cnt0Col", "Cnt1Col", "Cnt2Col"};
    for (std::size_t n = 0; n < 3; ++n) {
      r.push_back({{kRows[n], PropertyType::Number}, [n](const TMain& m) { return Variant::I4(m.Controls.CntRow[n].value); },
                   [n](TMain& m, const Variant& v) { m.Controls.CntRow[n].Set(ToInt(v)); }});
      // The counters' columns follow the four start columns: n = 0, 1, 2 give selectors 5, 6 and
      // 7.
      r.push_back(Column(kCols[n], int(5 + n)));
    }
    r.push_back(Rate("CntUpdateRate", &C::CntUpdateRate, &TMain::SetCntUpdateRate));
    static const char* const kCounterKeys[3][4] = {{"Timer0Mode", "ExtClk0", "ExtGate0", "Timer0Type"},
                                                   {"Timer1Mode", "ExtClk1", "ExtGate1", "Timer1Type"},
                                                   {"Timer2Mode", "ExtClk2", "ExtGate2", "Timer2Type"}};
    for (std::size_t n = 0; n < 3; ++n) {
      const auto& k = kCounterKeys[n];
      r.push_back({{k[0], PropertyType::Number}, [n](const TMain& m) { return Variant::I4(m.Controls.TimerMode[n].index); },
                   [n](TMain& m, const Variant& v) { m.Controls.TimerMode[n].Set(ToInt(v)); }});
      r.push_back({{k[1], PropertyType::Boolean}, [n](const TMain& m) { return Variant::Bool(m.Controls.ExtClk[n]); },
                   [n](TMain& m, const Variant& v) { m.Controls.ExtClk[n] = ToBool(v); }});
      r.push_back({{k[2], PropertyType::Boolean}, [n](const TMain& m) { return Variant::Bool(m.Controls.ExtGate[n]); },
                   [n](TMain& m, const Variant& v) { m.Controls.ExtGate[n] = ToBool(v); }});
      r.push_back({{k[3], PropertyType::Number}, [n](const TMain& m) { return Variant::I4(m.Controls.TimerType[n].index); },
                   [n](TMain& m, const Variant& v) { m.Controls.TimerType[n].Set(ToInt(v)); }});
    }
    // Adds up as board 1, analog input 12 + 2 texts, analog output 7 + 1, digital input 7 + 8,
    // digital output 7 + 8, counters 1 + 6 + 1 + 12 = 73. A key added or removed must change this
    // number, or the first use of the table throws.
    if (r.size() != 73) throw std::logic_error("the settings table lost a key");
    return r;
  }();
  return rules;
}

// An unknown name throws logic_error, which the load's per-setting handler does not catch, so a
// misspelled key in LoadSettings ends the whole load at board 0.
const Rule& RuleOf(const std::string& name) {
  for (const Rule& r : Rules())
    if (name == r.key.name) return r;
  throw std::logic_error("no setting " + name);
}

// ---- the list texts ----

// The integer before the next `separator`, from `at` on; `at` moves past the separator.
std::optional<std::int32_t> Before(const std::string& text, std::size_t& at, char separator) {
  const std::size_t end = text.find(separator, at);
  if (end == std::string::npos) return std::nullopt;
  const char* first = text.data() + at;
  const char* last = text.data() + end;
  // from_chars accepts a minus sign but no plus sign, so a plus is stepped over here.
  if (first != last && *first == '+') ++first;
  std::int32_t v = 0;
  auto [p, ec] = std::from_chars(first, last, v);
  // The number must fill the whole stretch up to the separator: "12&" gives 12, while "12x&", "
  // 12&" and "&" are refused. On a refusal `at` stays where it was.
  if (ec != std::errc() || p != last || first == last) return std::nullopt;
  at = end + 1;
  return v;
}

// Takes the count and then that many entries. "2&0!1@0#3!0@6#" gives channel 0, range 1, type 0
// and then channel 3, range 0, type 6. A negative count gives an empty list, and text after the
// last counted entry is ignored.
std::optional<DecodedList> DecodeList(const std::string& text, bool ranged) {
  std::size_t at = 0;
  const auto count = Before(text, at, '&');
  if (!count) return std::nullopt;
  DecodedList list{std::clamp<std::int32_t>(*count, 0, std::int32_t(kMaxEntries)), {}};
  // Runs to the count as written, not the clamped one, so a count of 200 still needs 200
  // well-formed entries although only the first kMaxEntries are kept. The returned count thus
  // equals the number of entries.
  for (std::int32_t i = 0; i < *count; ++i) {
    ChannelEntry e;
    const auto channel = Before(text, at, '!');
    if (!channel) return std::nullopt;
    // Wraps to 16 bits instead of refusing: 65537 becomes 1.
    e.Channel = static_cast<std::uint16_t>(*channel);
    if (ranged) {
      const auto range = Before(text, at, '@');
      const auto type = range ? Before(text, at, '#') : std::nullopt;
      if (!type) return std::nullopt;
      e.Range = static_cast<std::uint16_t>(*range);
      e.Type = static_cast<std::uint16_t>(*type);
    }
    if (list.entries.size() < kMaxEntries) list.entries.push_back(e);
  }
  return list;
}

}  // namespace

std::span<const SettingKey> SettingKeys() {
  static const std::vector<SettingKey> keys = [] {
    std::vector<SettingKey> k;
    for (const Rule& r : Rules()) k.push_back(r.key);
    return k;
  }();
  return keys;
}

// Each number, the last included, is followed by its separator, because the decoder finds a
// number's end only by that. An empty list gives "0&".
std::string EncodeAInList(std::span<const ChannelEntry> entries) {
  std::string s = std::to_string(entries.size()) + "&";
  for (const ChannelEntry& e : entries)
    s += std::to_string(e.Channel) + "!" + std::to_string(e.Range) + "@" + std::to_string(e.Type) + "#";
  return s;
}

std::string EncodeAOutList(std::span<const ChannelEntry> entries) {
  std::string s = std::to_string(entries.size()) + "&";
  for (const ChannelEntry& e : entries) s += std::to_string(e.Channel) + "!";
  return s;
}

std::string EncodeColumns(std::span<const std::int32_t, kSelectors> columns) {
  std::string s;
  for (std::int32_t c : columns) s += std::to_string(c) + ":";
  return s;
}

std::optional<DecodedList> DecodeAInList(const std::string& text) { return DecodeList(text, true); }
std::optional<DecodedList> DecodeAOutList(const std::string& text) { return DecodeList(text, false); }

// There is no count in this text, so all kSelectors numbers must be present; their values are not
// checked here.
std::optional<std::array<std::int32_t, kSelectors>> DecodeColumns(const std::string& text) {
  std::array<std::int32_t, kSelectors> columns{};
  std::size_t at = 0;
  for (auto& c : columns) {
    const auto v = Before(text, at, ':');
    if (!v) return std::nullopt;
    c = *v;
  }
  return columns;
}

// Only the first AInChannels and AOutChannels entries are refreshed; those behind them keep their
// old contents and are not saved.
void TMain::SaveEntriesFromGrids() {
  for (std::size_t i = 0; i < std::size_t(AInChannels); ++i) AInEntries[i] = AInEntryShown(i);
  for (std::size_t i = 0; i < std::size_t(AOutChannels); ++i) AOutEntries[i] = AOutEntryShown(i);
}

// Writes every rule's value in table order. A failure other than an add that the put makes good
// stops the writing, and the properties already written stay; the workbook is still notified, and
// only then does the caller get the exception.
void TMain::SaveSettings() {
  std::exception_ptr failure;
  try {
    SaveEntriesFromGrids();
    const Automation properties = CustomProperties(Excel);
    for (const Rule& rule : Rules()) {
      const Variant value = rule.get(*this);
      try {
        AddProperty(properties, rule.key.name, std::int32_t(rule.key.type), value);
      } catch (const AutomationError&) {
        // A put that fails as well leaves this handler for the outer one and ends the saving.
        PutProperty(properties, rule.key.name, value);  // the property exists
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    SettingsChanged(Excel);
  } catch (...) {
    // A workbook without the method.
  }
  if (failure) std::rethrow_exception(failure);
}

// Applies settings as they are read, without rollback: a load that breaks off leaves the controls
// set so far as they are.
void TMain::LoadSettings() {
  // The host may start a run from inside one of the load's gets: the load then ends there, as no
  // load runs while a run goes on, and the run keeps the board and the lists it started with.
  struct RunStartedInside {};
  try {
    const Automation properties = CustomProperties(Excel);
    // Fetching the property collection also calls the host, so a run may have started by now.
    if (IsRunning()) throw RunStartedInside{};
    auto value = [&](const char* name) {
      com::Variant v = GetPropertyValue(properties, name);
      // Checked after the get and before the value is handed on, so nothing more is written to the
      // form once a run goes on. The type is no AutomationError, so it passes the per-setting
      // handlers and reaches the outer catch.
      if (IsRunning()) throw RunStartedInside{};
      return v;
    };
    // For keys whose rule has a setter; calling the empty one of a list or of ActiveAdapter would
    // throw bad_function_call and end the load.
    auto read = [&](const char* name) {
      try {
        RuleOf(name).set(*this, value(name));
      } catch (const AutomationError&) {
        // missing or not convertible: the control keeps its value
      }
    };
    auto readAll = [&](std::initializer_list<const char*> names) {
      for (const char* n : names) read(n);
    };
    auto text = [&](const char* name) {
      try {
        return ToText(value(name));
      } catch (const AutomationError&) {
        return std::string();  // a failed read leaves the text empty, which the parse refuses
      }
    };
    auto malformed = [](const char* name) { return std::invalid_argument(std::string("bad ") + name); };

    try {
      ActiveAdapter = ToInt(value("ActiveAdapter"));
    } catch (const AutomationError&) {
      ActiveAdapter = 0;
    }
    Controls.SelectBoard(ActiveAdapter);
    readAll({"AInEnabled", "AInStartRow", "AInStartCol", "AInPoints", "AInUpdateRate", "AInUpdateMode", "AInSampRate",
             "ModesGroup", "RangesGroup", "TypesGroup", "StartTrgGroup", "StopTrgGroup"});
    // A list is taken whole or not at all, so that its count always matches its entries.
    const auto ain = DecodeAInList(text("AInChannelList"));
    // Thrown before the count or any entry is changed; the outer catch then falls back to board 0.
    if (!ain) throw malformed("AInChannelList");
    AInChannels = ain->count;
    // The decoder keeps at most kMaxEntries, so the copy stays within the lists' room; elements
    // past the new count keep old values.
    std::copy(ain->entries.begin(), ain->entries.end(), AInEntries.begin());
    const auto columns = DecodeColumns(text("Columns"));
    if (!columns) throw malformed("Columns");
    std::copy(columns->begin(), columns->end(), ColumnIndex.begin() + 1);
    readAll({"AOutEnabled", "AOutStartRow", "AOutStartCol", "AOutPoints", "AOutUpdateRate", "AOutUpdateMode",
             "AOutSampRate"});
    const auto aout = DecodeAOutList(text("AOutChannelList"));
    if (!aout) throw malformed("AOutChannelList");
    AOutChannels = aout->count;
    std::copy(aout->entries.begin(), aout->entries.end(), AOutEntries.begin());
    readAll({"DInEnabled", "DInStartRow", "DInStartCol", "DInPoints", "DInUpdateRate", "DInUpdateMode", "DInPortCfg",
             "DInPort0", "DInPort1", "DInPort2", "DInPort3", "DInPort4", "DInPort5", "DInPort6", "DInPort7"});
    readAll({"DOutEnabled", "DOutStartRow", "DOutStartCol", "DOutPoints", "DOutUpdateRate", "DOutUpdateMode",
             "DOutPortCfg", "DOutPort0", "DOutPort1", "DOutPort2", "DOutPort3", "DOutPort4", "DOutPort5", "DOutPort6",
             "DOutPort7"});
    readAll({"CntEnabled", "Cnt0Row", "Cnt0Col", "Cnt1Row", "Cnt1Col", "Cnt2Row", "Cnt2Col", "CntUpdateRate",
             "Timer0Mode", "ExtClk0", "ExtGate0", "Timer0Type", "Timer1Mode", "ExtClk1", "ExtGate1", "Timer1Type",
             "Timer2Mode", "ExtClk2", "ExtGate2", "Timer2Type"});
    // Reached only after every list was parsed and no run intervened. An exception from here also
    // falls back to board 0.
    BoardChange();
  } catch (const RunStartedInside&) {
  } catch (...) {
    // Also the normal end for a workbook that was never saved: board 0, not opened.
    ActiveAdapter = 0;
    Controls.SelectBoard(0);
  }
}

}  // namespace quillon
