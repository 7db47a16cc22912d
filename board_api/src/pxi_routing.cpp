// PXI trigger routing: which trigger line each of a PXI board's five signals drives or takes,
// counted per line for the whole process, written into the board through DIO command 0xAFFFF0
// and kept in EEPROM words 86 to 90.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "corvane/cv_lib.h"
#include "cv_model_table.h"
#include "request.h"

using namespace cv::lib;

namespace {

enum class Group { Multifunction, DigitalIo, AnalogOut };

constexpr CvPxiSignalTable kTables[] = {
    {0x8F, {"Conv CLK In", "Chan CLK In", "Conv CLK Out", "Chan CLK Out", "Trig In"}, {1, 1, 10, 10, 1}},
    {0x20, {"Conv CLK In", "Conv CLK Out", "Update In", "Ext CLK", "Ext Update In"}, {100, 100, 1, 1, 1}},
    {0x10, {"Conv CLK In", "Conv CLK Out", "Update In", "Ext CLK", "Ext Update In"}, {100, 100, 1, 1, 1}},
};

struct GroupRange {
  std::uint32_t first, last;  // class ids
  Group group;
};
constexpr GroupRange kGroups[] = {
    {273, 300, Group::Multifunction}, {301, 330, Group::Multifunction}, {361, 366, Group::Multifunction},
    {367, 386, Group::Multifunction}, {331, 333, Group::DigitalIo},     {345, 360, Group::DigitalIo},
    {391, 394, Group::DigitalIo},     {334, 344, Group::AnalogOut},
};

constexpr std::uint8_t kUnrouted = CV_PXI_UNROUTED;
constexpr std::uint32_t kLastLine = CvPxiLines - 1;
constexpr std::uint32_t kLastSignal = CvPxiSignals - 1;
constexpr std::uint32_t kInputWeight = 1;
constexpr std::uint32_t kBusy = 10;        // a line that carries an output
constexpr std::uint32_t kLineBit = 0x8;    // signals 1 to 3 are stored as line | 8
constexpr std::uint32_t kRoutingCommand = 0xAFFFF0;
constexpr std::size_t kRoutingWord = 86;   // words 86 to 90, one signal each
constexpr std::size_t kWordsNeeded = kRoutingWord + CvPxiSignals;

constexpr bool shifted(std::uint32_t signal) { return signal >= 1 && signal <= 3; }
constexpr std::uint8_t encode(std::uint32_t signal, std::uint32_t line) {
  return static_cast<std::uint8_t>(shifted(signal) ? line | kLineBit : line);
}
constexpr std::uint32_t decode(std::uint32_t signal, std::uint8_t byte) {
  if (byte == kUnrouted) return kUnrouted;
  return shifted(signal) ? byte ^ kLineBit : byte;
}
static_assert(encode(2, 5) == 13 && decode(2, 13) == 5 && decode(4, 8) == 8);

struct Board {
  CvAdapterInfo info;
  bool pxi = false;
  const CvPxiSignalTable* table = nullptr;
  Group group = Group::Multifunction;
};

// The process's routing: the boards' records and the line-use counters, under one lock.
class Routing {
 public:
  static Routing& instance() {
    static Routing routing;
    return routing;
  }

  // Runs fn(Board&) under the lock on the board's record; `none` when it has none.
  template <class Fn>
  int with_board(int board, int none, Fn fn) {
    if (!described(board)) return none;
    std::lock_guard guard(mutex_);
    Board& b = *boards_.at(board);
    if (!b.pxi) return none;
    return fn(b);
  }

  // Connects, giving back the line the signal leaves. Refusals return 0 and change nothing.
  int connect(Board& b, std::uint32_t signal, std::uint32_t line) {
    if (b.table == nullptr || signal > kLastSignal || line > kLastLine) return CvBadArgument;
    // Line 8 | 8 would read back as line 0.
    if (shifted(signal) && line == kLastLine) return 0;
    const std::uint32_t use = line_use_[line];
    if (b.group == Group::Multifunction) {
      if (b.table->weights[signal] != kInputWeight && (use >= kBusy || line == kLastLine)) return 0;
    } else if (signal == 1 && (b.info.pxi_routing[0] & kLineBit) != 0 && use >= kBusy) {
      return 0;
    }
    release(b, signal);
    line_use_[line] += counted(b, signal);
    b.info.pxi_routing[signal] = encode(signal, line);
    return 0;
  }

  int disconnect(Board& b, std::uint32_t signal) {
    if (b.table == nullptr || signal > kLastSignal) return CvBadArgument;
    release(b, signal);
    b.info.pxi_routing[signal] = kUnrouted;
    return 0;
  }

 private:
  // What a connection of the signal adds to its line's counter (and its disconnection takes
  // back): the weight on multifunction boards; on the others only signal 2 counts, by 1.
  static std::uint32_t counted(const Board& b, std::uint32_t signal) {
    if (b.group == Group::Multifunction) return b.table->weights[signal];
    return signal == 2 ? 1 : 0;
  }

  void release(Board& b, std::uint32_t signal) {
    const std::uint32_t line = decode(signal, b.info.pxi_routing[signal]);
    if (line > kLastLine) return;
    std::uint32_t& use = line_use_[line];
    use -= std::min(use, counted(b, signal));
  }

  // Describes the board once (outside the lock: it talks to the driver).
  bool described(int board) {
    if (board < 0 || board >= board_count_at_load()) return false;
    {
      std::lock_guard guard(mutex_);
      if (boards_.count(board) != 0) return true;
    }
    auto b = std::make_unique<Board>();
    if (__CvGetAdapterInfo(board, &b->info) < 0) return false;
    // Nothing is routed until someone routes it: 0 would be line 0.
    std::fill(std::begin(b->info.pxi_routing), std::end(b->info.pxi_routing), kUnrouted);
    b->pxi = b->info.board_class != CvClassNone && (b->info.model_id & cv::kPxiModelBit) != 0;
    const std::uint32_t class_id = cv::class_id_of(b->info.model_id);
    for (const GroupRange& g : kGroups) {
      if (class_id >= g.first && class_id <= g.last) {
        b->group = g.group;
        b->table = &kTables[static_cast<int>(g.group)];
      }
    }
    std::lock_guard guard(mutex_);
    boards_.emplace(board, std::move(b));  // a racing first use keeps the record it made
    return true;
  }

  std::mutex mutex_;
  std::array<std::uint32_t, CvPxiLines> line_use_{};
  std::map<int, std::unique_ptr<Board>> boards_;
};

struct Bytes {
  std::array<std::uint8_t, CvPxiSignals> b;
  Group group;
};

// A copy of the board's routing; false without a routing board.
bool routing_of(int board, Bytes& out) {
  return Routing::instance().with_board(board, 0, [&](Board& b) {
    std::copy(std::begin(b.info.pxi_routing), std::end(b.info.pxi_routing), out.b.begin());
    out.group = b.group;
    return 1;
  }) == 1;
}

bool has_record(int board) {
  return Routing::instance().with_board(board, 0, [](Board&) { return 1; }) == 1;
}

void say(const char* text) { std::fputs(text, stderr); }

// Nothing throws across the exports: a failure to allocate or lock gives `fallback`.
template <class R, class Fn>
R guarded(R fallback, Fn fn) noexcept {
  try {
    return fn();
  } catch (...) {
    return fallback;
  }
}

void release_channel(int handle, std::uint32_t kind) { (void)CvAcquireSubsystem(handle, kind, 0); }

// Acquires `kind` of the board; a failure is announced with `text` and returned.
int open_channel(int board, std::uint32_t kind, const char* text) {
  const int handle = CvAcquireSubsystem(board, kind, 1);
  if (handle < 0) say(text);
  return handle;
}

// The command read on DigitalIn that resets the routing register.
int reset_register(int in) {
  std::uint32_t ignored = 0;
  const int rc = _CvDIO256CmdRead(in, kRoutingCommand, &ignored);
  if (rc < 0) say("Error Reseting connections\n");
  return rc;
}

// The five values the routing register takes, in order.
std::array<std::uint32_t, CvPxiSignals> register_values(const Bytes& r) {
  const auto& b = r.b;
  if (r.group == Group::Multifunction) {
    std::array<std::uint32_t, CvPxiSignals> v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = b[i] == kUnrouted ? 0 : b[i];
    return v;
  }
  std::uint32_t first = b[0] ^ kLineBit;
  if (b[2] == kUnrouted) first &= ~0x2u;
  const bool routed1 = b[1] != kUnrouted;
  return {first, (first & kLineBit) != 0 && routed1 ? b[1] : 0u, (first & kLineBit) == 0 && routed1 ? b[1] : 0u,
          b[2], b[4]};
}

// Reads the EEPROM on a CalDiag handle; fewer words than the routing needs is a failure,
// since what the driver did not place in the buffer can be neither saved nor restored.
int read_routing_words(int handle, std::uint16_t (&words)[cv::kEepromWordsPerRecord], std::size_t& count) {
  int rc = read_eeprom(handle, words, count);
  if (rc >= 0 && count < kWordsNeeded) rc = CvBadArgument;
  if (rc < 0) say("Error reading EEPROM\n");
  return rc;
}

}  // namespace

extern "C" {

CV_LIB_API const CvPxiSignalTable* _CvPXIGetAdapterInfo(int board) {
  return guarded<const CvPxiSignalTable*>(nullptr, [&]() -> const CvPxiSignalTable* {
    const CvPxiSignalTable* table = nullptr;
    (void)Routing::instance().with_board(board, 0, [&](Board& b) {
      table = b.table;
      return 0;
    });
    return table;
  });
}

CV_LIB_API CvApiResult _CvPXIConnectLine(int board, std::uint32_t signal, std::uint32_t line) {
  return guarded<int>(CvBadArgument, [&]() -> int {
    Routing& r = Routing::instance();
    return r.with_board(board, CvBadArgument, [&](Board& b) { return r.connect(b, signal, line); });
  });
}

CV_LIB_API CvApiResult _CvPXIDisconnectLine(int board, std::uint32_t signal) {
  if (signal > kLastSignal) return CvBadArgument;
  return guarded<int>(CvBadArgument, [&]() -> int {
    Routing& r = Routing::instance();
    return r.with_board(board, CvBadArgument, [&](Board& b) { return r.disconnect(b, signal); });
  });
}

CV_LIB_API CvApiResult _CvPXIGetLineState(int board, std::uint32_t signal) {
  if (signal > kLastSignal) return kUnrouted;
  return guarded<int>(kUnrouted, [&]() -> int {
    return Routing::instance().with_board(board, kUnrouted, [&](Board& b) {
      return static_cast<int>(decode(signal, b.info.pxi_routing[signal]));
    });
  });
}

CV_LIB_API CvApiResult _CvPXIConnect(int board) {
  return guarded<int>(CvBadArgument, [&]() -> int {
    Bytes routing{};
    if (!routing_of(board, routing)) return CvBadArgument;
    const int in = open_channel(board, DigitalIn, "Error opening DigitalIn subsys\n");
    if (in < 0) return in;
    const int out = open_channel(board, DigitalOut, "Error opening DigitalOut subsys\n");
    if (out < 0) {
      release_channel(in, DigitalIn);
      return out;
    }
    int rc = reset_register(in);
    for (std::uint32_t value : register_values(routing)) {
      if (rc < 0) break;
      rc = _CvDIO256CmdWrite(out, kRoutingCommand, value);
      if (rc < 0) say("Error writing connections\n");
    }
    release_channel(out, DigitalOut);
    release_channel(in, DigitalIn);
    return rc < 0 ? rc : 0;
  });
}

CV_LIB_API CvApiResult _CvPXIDisconnect(int board) {
  return guarded<int>(CvBadArgument, [&]() -> int {
    if (!has_record(board)) return CvBadArgument;
    const int in = open_channel(board, DigitalIn, "Error opening DigitalIn subsys\n");
    if (in < 0) return in;
    const int rc = reset_register(in);
    release_channel(in, DigitalIn);
    return rc < 0 ? rc : 0;
  });
}

CV_LIB_API CvApiResult _CvPXISaveSettings(int board) {
  return guarded<int>(CvBadArgument, [&]() -> int {
    Bytes routing{};
    if (!routing_of(board, routing)) return CvBadArgument;
    const int cal = open_channel(board, CalDiag, "Error opening CalDiag subsys\n");
    if (cal < 0) return cal;
    std::uint16_t words[cv::kEepromWordsPerRecord] = {};
    std::size_t count = 0;
    int rc = read_routing_words(cal, words, count);
    if (rc >= 0) {
      for (std::size_t i = 0; i < CvPxiSignals; ++i) words[kRoutingWord + i] = routing.b[i];
      // Exactly the words read go back: the rest of the EEPROM is not this library's.
      rc = _CvAdapterEepromWrite(cal, words, static_cast<std::uint32_t>(count));
      if (rc < 0) say("Error writing EEPROM\n");
    }
    if (rc < 0) {
      release_channel(cal, CalDiag);
      return rc;
    }
    const int released = CvAcquireSubsystem(cal, CalDiag, 0);
    if (released < 0) say("Error Closing CalDiag subsystem\n");
    return released;
  });
}

CV_LIB_API CvApiResult _CvPXIRestoreSettings(int board) {
  return guarded<int>(CvBadArgument, [&]() -> int {
    if (!has_record(board)) return CvBadArgument;
    const int cal = open_channel(board, CalDiag, "Error opening CalDiag subsys\n");
    if (cal < 0) return cal;
    Routing& r = Routing::instance();
    (void)r.with_board(board, 0, [&](Board& b) {
      for (std::uint32_t s = 0; s <= kLastSignal; ++s) (void)r.disconnect(b, s);
      return 0;
    });
    std::uint16_t words[cv::kEepromWordsPerRecord] = {};
    std::size_t count = 0;
    const int rc = read_routing_words(cal, words, count);
    if (rc < 0) {
      release_channel(cal, CalDiag);
      return rc;
    }
    const int released = CvAcquireSubsystem(cal, CalDiag, 0);
    if (released < 0) {
      say("Error Closing CalDiag subsystem\n");
      return released;
    }
    // Each saved connection is made again, so that its line is counted; one that is refused
    // now (its line taken meanwhile, or a byte that names no line) stays unrouted rather than
    // drive a line the counters do not know of.
    (void)r.with_board(board, 0, [&](Board& b) {
      for (std::uint32_t s = 0; s <= kLastSignal; ++s) {
        const auto saved = static_cast<std::uint8_t>(words[kRoutingWord + s]);
        if (saved != kUnrouted) (void)r.connect(b, s, decode(s, saved));
      }
      return 0;
    });
    return _CvPXIConnect(board);
  });
}

}  // extern "C"
