// The two calling forms in one process: this program links the C form and loads the Windows
// form locally, as the framework's plug-in does. Each shared operation runs through both, on
// the same freshly configured boards and arguments, and must give the same result, the same
// outputs and the same requests to the driver.
#include <dlfcn.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "ops_list.h"
#include "win/wintypes.h"

namespace {

constexpr std::size_t kArgs = 10, kRoom = 1024;

// What the pointer arguments of one call point at: inputs shared by both forms, outputs per form.
struct Side {
  std::array<std::array<std::uint32_t, kRoom>, kArgs> out32{};
  std::array<std::array<std::uint16_t, kRoom>, kArgs> out16{};
};

const auto kIn32 = [] {
  std::array<std::uint32_t, kRoom> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint32_t>(i + 1);
  return a;
}();
const auto kIn16 = [] {
  std::array<std::uint16_t, kRoom> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint16_t>(0x100 + i);
  return a;
}();

// Argument i of type A: every word argument takes `value`, pointers take the buffers above.
template <class A>
A arg(std::size_t i, std::uint32_t value, Side& side) {
  if constexpr (std::is_same_v<A, std::uint32_t>) {
    return value;
  } else {
    using T = std::remove_pointer_t<A>;
    static_assert(std::is_pointer_v<A>);
    if constexpr (std::is_same_v<T, const std::uint32_t>)
      return kIn32.data();
    else if constexpr (std::is_same_v<T, const std::uint16_t>)
      return kIn16.data();
    else if constexpr (std::is_same_v<T, std::uint32_t>)
      return side.out32[i].data();
    else
      return side.out16[i].data();
  }
}

using Log = std::vector<cv::emu::LoggedRequest>;

struct Case {
  std::string name;
  std::function<int(int, std::uint32_t, Side&)> c_form;
  std::function<BOOL(void*, HANDLE, DWORD*, std::uint32_t, Side&)> windows_form;
  std::function<std::uint32_t(std::uint32_t)> kind;  // the subsystem the Windows form's call uses
};

template <class... A>
Case make_case(const char* name, int (*c_fn)(int, A...), std::uint32_t (*kind_fn)(int, A...)) {
  using Windows = BOOL (*)(HANDLE, DWORD*, A...);
  return Case{name,
              [c_fn](int h, std::uint32_t v, Side& s) {
                return [&]<std::size_t... I>(std::index_sequence<I...>) { return c_fn(h, arg<A>(I, v, s)...); }
                (std::index_sequence_for<A...>{});
              },
              [name](void* lib, HANDLE adapter, DWORD* error, std::uint32_t v, Side& s) {
                auto fn = reinterpret_cast<Windows>(dlsym(lib, name));
                if (fn == nullptr) return BOOL{-1};
                return [&]<std::size_t... I>(std::index_sequence<I...>) {
                  return fn(adapter, error, arg<A>(I, v, s)...);
                }
                (std::index_sequence_for<A...>{});
              },
              [kind_fn](std::uint32_t v) {
                Side scratch;
                return [&]<std::size_t... I>(std::index_sequence<I...>) { return kind_fn(0, arg<A>(I, v, scratch)...); }
                (std::index_sequence_for<A...>{});
              }};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define CV_CASE(name, kind, params, args) \
  make_case(                              \
      #name, &::name, +[](int CV_TAIL params) -> std::uint32_t { return kind; }),
#define CV_CASE_SAME_BODY(name, kind, params, args, body) CV_CASE(name, kind, params, args)
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {CV_OPS_BY_RULE(CV_CASE) CV_OPS_SAME_BODY(CV_CASE_SAME_BODY)};
  return all;
}
#undef CV_CASE
#undef CV_CASE_SAME_BODY
#pragma GCC diagnostic pop

// The same requests, but for the address of each form's own output buffer.
bool same_requests(const Log& a, const Log& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto words = [](const cv::emu::LoggedRequest& r) {
      auto w = r.words;
      if (r.code == static_cast<int>(cv::Request::AInGetSamples)) w[cv::kAddressWords] = w[cv::kAddressWords + 1] = 0;
      return w;
    };
    if (a[i].code != b[i].code || a[i].kind != b[i].kind || a[i].board != b[i].board || a[i].size != b[i].size ||
        words(a[i]) != words(b[i]) || a[i].result != b[i].result) {
      return false;
    }
  }
  return true;
}

class BothForms : public test_support::EmulatedBoards {
 protected:
  BothForms() : EmulatedBoards(test_support::EmulatorClock::Real) {}
  static void SetUpTestSuite() {
    library_ = dlopen(CORVANE32_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }

  template <class Fn>
  Fn windows(const char* name) {
    return reinterpret_cast<Fn>(dlsym(library_, name));
  }

  static void* library_;
};
void* BothForms::library_ = nullptr;

TEST_F(BothForms, EachLibraryReachesItsOwnFunctions) {
  // Loaded locally, the Windows form's names stay out of the global scope...
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "_CvAdapterOpen"), nullptr);
  // ...and its shared names are functions of its own, not the C form's.
  for (const Case& c : cases()) {
    void* own = dlsym(library_, c.name.c_str());
    ASSERT_NE(own, nullptr) << c.name;
    EXPECT_NE(own, dlsym(RTLD_DEFAULT, c.name.c_str())) << c.name;
  }
}

// Each operation through the C form, then through the Windows form, each on a freshly
// configured board, with every word argument `value`.
TEST_F(BothForms, SharedOperationsAgreeInResultsOutputsAndRequests) {
  auto open = windows<BOOL (*)(DWORD, DWORD*, HANDLE*)>("_CvAdapterOpen");
  auto close = windows<BOOL (*)(HANDLE, DWORD*)>("_CvAdapterClose");
  auto acquire = windows<BOOL (*)(HANDLE, DWORD*, DWORD, DWORD)>("CvAdapterAcquireSubsystem");
  ASSERT_TRUE(open && close && acquire);

  // Multifunction, digital and analog-output boards; in-range and out-of-range words.
  for (const char* boards : {"0x111", "0x14B", "0x14E"}) {
    // The EEPROM writes among the operations change the stored image: it is put back after.
    UseBoards(boards);
    const std::vector<std::uint16_t> image = cv::emu::eeprom_image(0);
    ASSERT_GE(image.size(), cv::kEepromWordsPerRecord);
    for (std::uint32_t value : {1u, 200u}) {
      for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(boards) + " " + c.name + " value " + std::to_string(value));
        const std::uint32_t kind = c.kind(value);
        const std::uint32_t held = kind <= cv::kLastSubsystem ? kind : BoardLevel;

        UseBoards(boards);
        Side c_side;
        const int h = CvAcquireSubsystem(0, held, 1);
        ASSERT_GT(h, 0);
        cv::emu::clear_request_log();
        const int rc = c.c_form(h, value, c_side);
        const Log c_log = cv::emu::request_log();
        EXPECT_GE(CvAcquireSubsystem(h, held, 0), 0);

        UseBoards(boards);
        Side w_side;
        HANDLE adapter = nullptr;
        DWORD error = 0;
        ASSERT_TRUE(open(0, &error, &adapter));
        ASSERT_TRUE(acquire(adapter, &error, held, 1));
        cv::emu::clear_request_log();
        const BOOL ok = c.windows_form(library_, adapter, &error, value, w_side);
        const Log w_log = cv::emu::request_log();
        EXPECT_TRUE(close(adapter, &error));

        EXPECT_EQ(ok, rc >= 0 ? TRUE : FALSE) << "C form " << rc;
        if (rc < 0) {
          EXPECT_EQ(static_cast<int>(error), rc);
        }
        EXPECT_TRUE(same_requests(c_log, w_log)) << c_log.size() << " requests against " << w_log.size();
        EXPECT_EQ(c_side.out32, w_side.out32);
        EXPECT_EQ(c_side.out16, w_side.out16);
      }
    }
    UseBoards(boards);
    const int h = CvAcquireSubsystem(0, BoardLevel, 1);
    EXPECT_EQ(_CvAdapterEepromWrite(h, image.data(), cv::kEepromWordsPerRecord), 0);
    EXPECT_GE(CvAcquireSubsystem(h, BoardLevel, 0), 0);
    EXPECT_EQ(cv::emu::eeprom_image(0), image);
  }
}

// The operations of the Windows form's own shape that stand on the C form's bodies: the board
// description by number and the conversions on the adapter's board.
TEST_F(BothForms, DescriptionAndConversionsAgree) {
  auto open = windows<BOOL (*)(DWORD, DWORD*, HANDLE*)>("_CvAdapterOpen");
  auto close = windows<BOOL (*)(HANDLE, DWORD*)>("_CvAdapterClose");
  auto info_of = windows<BOOL (*)(DWORD, DWORD*, CvAdapterInfo*)>("_CvGetAdapterInfo");
  auto raw_to_volts = windows<BOOL (*)(HANDLE, DWORD, const WORD*, double*, DWORD)>("CvAInRawToVolts");
  auto volts_to_raw = windows<BOOL (*)(HANDLE, DWORD, const double*, DWORD*, DWORD)>("CvAOutVoltsToRaw");
  ASSERT_TRUE(open && close && info_of && raw_to_volts && volts_to_raw);
  UseBoards("0x111,0x14E,0x24B");
  for (int board = 0; board < 3; ++board) {
    CvAdapterInfo c_info{}, w_info{};
    DWORD error = 0;
    ASSERT_EQ(__CvGetAdapterInfo(board, &c_info), 0);
    ASSERT_TRUE(info_of(static_cast<DWORD>(board), &error, &w_info));
    EXPECT_EQ(std::memcmp(&c_info, &w_info, sizeof c_info), 0) << board;

    HANDLE adapter = nullptr;
    ASSERT_TRUE(open(static_cast<DWORD>(board), &error, &adapter));
    for (std::uint32_t mode : {0x0u, 0x2u, 0x6u}) {
      double c_volts[8] = {}, w_volts[8] = {};
      const int rc = CvAInRawToVolts(board, mode, kIn16.data(), c_volts, 8);
      EXPECT_EQ(raw_to_volts(adapter, mode, kIn16.data(), w_volts, 8), rc >= 0 ? TRUE : FALSE) << mode;
      EXPECT_EQ(std::memcmp(c_volts, w_volts, sizeof c_volts), 0) << mode;
    }
    const double volts[] = {-12.0, -10.0, 0.0, 4.5, 10.0, 12.0};
    std::uint32_t c_codes[6] = {}, w_codes[6] = {};
    const int rc = CvAOutVoltsToRaw(board, 0, volts, c_codes, 6);
    EXPECT_EQ(volts_to_raw(adapter, 0, volts, w_codes, 6), rc >= 0 ? TRUE : FALSE);
    EXPECT_EQ(std::memcmp(c_codes, w_codes, sizeof c_codes), 0);
    EXPECT_TRUE(close(adapter, &error));
  }
}

TEST_F(BothForms, StatusAddressLookupAnswersZeroAboveCounterTwo) {
  auto status_addr = windows<std::int32_t (*)(DWORD)>("_CvDspCtGetStatusAddr");
  auto count_addr = windows<std::int32_t (*)(DWORD)>("_CvDspCtGetCountAddr");
  ASSERT_TRUE(status_addr && count_addr);
  EXPECT_EQ(status_addr(2), 0xFFFF87);
  EXPECT_EQ(status_addr(3), 0);
  EXPECT_EQ(_CvDspCtGetStatusAddr(3), 0);
  EXPECT_EQ(count_addr(3), -1);
}

}  // namespace
