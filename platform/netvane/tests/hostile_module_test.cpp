// The module library against modules of the test's own that send what a broken or hostile
// module would: each call ends with a clear error within the caller's time-out, and nothing the
// bad reply says reaches the caller.
#include <climits>
#include <cstring>

#include "netvane_fixture.h"
#include "scripted_module.h"

namespace ntvn::test {
namespace {

using wire::Op;
using Answer = ScriptedModule::Answer;

constexpr int kTimeoutMs = 500;  // the connection's: short, so a dropped reply ends soon

bool is(const wire::Header& h, Op op) { return h.op == static_cast<std::uint16_t>(op); }

class HostileModuleTest : public NetvaneTest {
 protected:
  int open(const ScriptedModule& m) { return api().NvOpenIOM("127.0.0.2", m.port(), kTimeoutMs, 0); }

  // A buffer made on the module, its handle in `buffer`.
  void make_buffer(int h, std::uint32_t& buffer) {
    ASSERT_EQ(api().NvStartNvEngine(1000, &engine_, 0), 0);
    ASSERT_EQ(api().NvAcbCreate(engine_, h, 0, 0, &buffer), 0);
  }
  // Sets the buffer up for `n` channels of a continuous input; the module's sample size lands in word 0.
  int initialise(std::uint32_t buffer, int n, std::uint32_t (&words)[16]) {
    std::uint32_t config = 0;
    const std::vector<std::uint32_t> list(static_cast<std::size_t>(n));
    float clock = 1000;
    words[2] = static_cast<std::uint32_t>(n);
    words[3] = 10;
    words[4] = 4;
    words[6] = 2;
    words[7] = 0x300;
    return api().NvAcbInitOps(buffer, &config, 0, 0, &clock, &clock, &n, list.data(), 0, words);
  }
  void TearDown() override {
    if (engine_ != 0) (void)api().NvStopNvEngine(engine_);
    NetvaneTest::TearDown();
  }
  int engine_ = 0;
};

// Answers AcbCreate with a buffer and the rest with `answer`.
ScriptedModule::Script with_buffer(std::function<Answer(const wire::Header&)> answer) {
  return [answer](const wire::Header& h, std::span<const std::uint8_t>) -> Answer {
    if (is(h, Op::AcbCreate)) return ScriptedModule::answer({ScriptedModule::reply(h, 7)});
    if (is(h, Op::EngineStop) || is(h, Op::Close)) return ScriptedModule::answer({ScriptedModule::reply(h, 0)});
    return answer(h);
  };
}

TEST_F(HostileModuleTest, ASampleSizeWhoseScanCannotFitADatagramIsDropped) {
  struct Case {
    const char* what;
    std::uint32_t sample_size;
  };
  // 128 channels: 300 bytes a sample make a scan larger than a datagram's copy.
  for (const Case c : {Case{"overflows n x size", 0x40000000u}, Case{"one scan past a datagram", 300}, Case{"none", 0}}) {
    SCOPED_TRACE(c.what);
    ScriptedModule m(with_buffer([&](const wire::Header& h) -> Answer {
      wire::Payload p;
      if (is(h, Op::AcbInit)) return ScriptedModule::answer({ScriptedModule::reply(h, 0, p.f32(1000).u32(c.sample_size))});
      if (is(h, Op::GetScans)) return ScriptedModule::answer({ScriptedModule::reply(h, 0, p.u32(0).u32(0))});
      return {};
    }));
    const int h = open(m);
    ASSERT_GT(h, 0);
    std::uint32_t b = 0;
    make_buffer(h, b);
    std::uint32_t config = 0, words[16] = {0, 0, 128, 10, 4, 0, 2, 0x300};
    std::vector<std::uint32_t> list(128);
    float clock = 1000;
    int n = 128;
    EXPECT_EQ(api().NvAcbInitOps(b, &config, 0, 0, &clock, &clock, &n, list.data(), 0, words), NV_ERR_NO_REPLY);
    EXPECT_EQ(words[0], 0u) << "nothing of the bad reply is written";
    std::vector<std::uint8_t> scans(1024);
    int valid = -1, available = -1;
    EXPECT_EQ(api().NvAcbGetScansCopy(b, scans.data(), 4, 4, &valid, &available), NV_ERR_REFUSED) << "not initialised";
    EXPECT_EQ(api().NvCloseIOM(h), 0);
    EXPECT_EQ(api().NvStopNvEngine(engine_), 0);
    engine_ = 0;
  }
}

TEST_F(HostileModuleTest, AWaitIsBoundedByItsTimeOutWhateverTheModuleSays) {
  // A time-out as long as an int holds, answered at once.
  {
    ScriptedModule m(with_buffer([](const wire::Header& h) -> Answer {
      wire::Payload p;
      return is(h, Op::Wait) ? ScriptedModule::answer({ScriptedModule::reply(h, 0, p.u32(NV_EVENT_DATA))}) : Answer{};
    }));
    const int h = open(m);
    ASSERT_GT(h, 0);
    std::uint32_t b = 0, events = 0;
    make_buffer(h, b);
    EXPECT_EQ(api().NveWaitForEvent(&b, 1, 0, INT_MAX, &events), 0);
    EXPECT_EQ(events, std::uint32_t(NV_EVENT_DATA));
    api().NvCloseIOM(h);
  }
  // Interim replies that never end: the wait ends after its time-out and the connection's, while
  // the module is still talking.
  ScriptedModule m(with_buffer([](const wire::Header& h) -> Answer {
    if (!is(h, Op::Wait)) return {};
    Answer a;
    a.now = {ScriptedModule::interim(h)};
    a.repeat = ScriptedModule::interim(h);
    a.every = std::chrono::milliseconds(50);
    a.times = 600;  // half a minute
    return a;
  }));
  const int h = open(m);
  ASSERT_GT(h, 0);
  std::uint32_t b = 0, events = 0;
  make_buffer(h, b);
  EXPECT_EQ(api().NveWaitForEvent(&b, 1, 0, 100, &events), NV_ERR_NO_REPLY);
  EXPECT_TRUE(m.repeating()) << "the wait ended on its own time, not on the module's";
}

// Scans a wait brought and scans the module says it holds are summed for a copy's count of what
// is left: the sum stays within an int, however many the module claims.
TEST_F(HostileModuleTest, ScansLeftStayWithinAnIntWhenScansCameAlong) {
  ScriptedModule m(with_buffer([](const wire::Header& h) -> Answer {
    wire::Payload p;
    if (is(h, Op::AcbInit)) return ScriptedModule::answer({ScriptedModule::reply(h, 0, p.f32(1000).u32(2))});
    if (is(h, Op::Wait)) {
      const std::uint16_t scans[4] = {1, 2, 3, 4};
      p.u32(NV_EVENT_DATA).u32(wire::kWaitTakesEvents | wire::kWaitTakesScans).u32(4).u32(INT_MAX);
      return ScriptedModule::answer({ScriptedModule::reply(h, 0, p.bytes(scans, sizeof scans))});
    }
    if (is(h, Op::GetScans)) return ScriptedModule::answer({ScriptedModule::reply(h, 0, p.u32(0).u32(INT_MAX))});
    return {};
  }));
  const int h = open(m);
  ASSERT_GT(h, 0);
  std::uint32_t b = 0;
  make_buffer(h, b);
  std::uint32_t words[16] = {};
  ASSERT_EQ(initialise(b, 1, words), 0);
  std::uint32_t events = 0;
  ASSERT_EQ(api().NveWaitForEvent(&b, 1, 0, 0, &events), 0);
  std::uint16_t got[4] = {};
  int valid = -1, available = -1;
  ASSERT_EQ(api().NvAcbGetScansCopy(b, got, 1, 1, &valid, &available), 0) << "from what came along";
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(available, INT_MAX);
  ASSERT_EQ(api().NvAcbGetScansCopy(b, got, 0, 4, &valid, &available), 0) << "a copy of none asks the module";
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(available, INT_MAX);
  ASSERT_EQ(api().NvAcbGetScansCopy(b, got, 4, 4, &valid, &available), 0) << "more than came along";
  EXPECT_EQ(valid, 3);
  EXPECT_EQ(got[0], 2);
  EXPECT_EQ(available, INT_MAX);
  api().NvCloseIOM(h);
}

TEST_F(HostileModuleTest, OnlyTheReplyOfTheRequestsOwnSessionCounts) {
  ScriptedModule m([](const wire::Header& h, std::span<const std::uint8_t>) -> Answer {
    if (!is(h, Op::Echo)) return {};
    auto echo = [&](std::uint16_t model, std::uint32_t session) {
      std::uint8_t bytes[wire::kEchoSize] = {};
      wire::put16(&bytes[20], model);
      wire::Header other = h;
      other.session = session;
      wire::Payload p;
      return ScriptedModule::reply(other, 0, p.bytes(bytes, sizeof bytes));
    };
    return ScriptedModule::answer({echo(0x999, h.session + 1), echo(0x999, 0), echo(0x201, h.session)});
  });
  const int h = open(m);
  ASSERT_GT(h, 0);
  unsigned char echo[530] = {};
  ASSERT_EQ(api().NvCmdEcho(h, echo), 0);
  std::uint16_t model = 0;
  std::memcpy(&model, echo + 20, 2);
  EXPECT_EQ(model, 0x201) << "the replies of other sessions were dropped";
  api().NvCloseIOM(h);
}

}  // namespace
}  // namespace ntvn::test
