// What the module emulator grants a peer: sessions known only to the address and port that
// opened them, limits of each peer's own, a bounded record of coefficient loads, and idle
// sessions that expire.
#include <vector>

#include "netvane_fixture.h"
#include "raw_peer.h"

namespace ntvn::test {
namespace {

using namespace std::chrono_literals;
using wire::Op;

// The stranger uses the owner's real session number, so only the sender's address and port can
// tell the two apart. The owner's echo comes after the foreign close to show that the session
// still works, not just that it is still counted.
TEST_F(NetvaneTest, ASessionAnswersOnlyThePeerThatOpenedIt) {
  auto m = make_module("0x201");
  RawPeer owner(*m), other(*m);
  const std::int32_t session = owner.open();
  ASSERT_GT(session, 0);
  EXPECT_EQ(other.call(Op::Echo, static_cast<std::uint32_t>(session)), NV_ERR_HANDLE);
  EXPECT_EQ(other.call(Op::Close, static_cast<std::uint32_t>(session)), NV_ERR_HANDLE);
  EXPECT_EQ(m->connections(), 1) << "another peer's close left it open";
  EXPECT_EQ(owner.call(Op::Echo, static_cast<std::uint32_t>(session)), 0);
  EXPECT_EQ(owner.call(Op::Close, static_cast<std::uint32_t>(session)), 0);
  EXPECT_EQ(m->connections(), 0);
}

// Each limit is first used up by one peer and then tried by another, which shows that it is
// counted per peer or session and not over the whole module. Sessions come first, through raw
// peers, then buffer count and buffer memory through the library.
TEST_F(NetvaneTest, EachPeerHasSessionsAndBuffersOfItsOwn) {
  emu::ModuleSetup setup{"127.0.0.2", 0, *emu::parse_layers("0x202")};
  setup.buffer_bytes_per_session = 1 << 20;  // small, so that the test allocates little
  auto m = std::make_unique<emu::Module>(setup);
  {
    RawPeer greedy(*m), next(*m);
    for (int i = 0; i < emu::kSessionsPerPeer; ++i) ASSERT_GT(greedy.open(), 0) << i;
    EXPECT_EQ(greedy.call(Op::Open, 0), NV_ERR_REFUSED) << "one peer's sessions are bounded";
    EXPECT_GT(next.open(), 0) << "and leave room for the next peer";
  }
  // Each handle of the library is a peer of its own.
  const int greedy = open(*m), next = open(*m);
  ASSERT_GT(greedy, 0);
  ASSERT_GT(next, 0);
  int engine = 0;
  ASSERT_EQ(api().NvStartNvEngine(1000, &engine, 0), 0);
  // Sized to the limit exactly, so that the loop must succeed throughout and the very next create
  // is the first one over.
  std::vector<std::uint32_t> buffers(emu::kBuffersPerSession);
  for (auto& b : buffers) ASSERT_EQ(api().NvAcbCreate(engine, greedy, 0, 0, &b), 0);
  std::uint32_t more = 0, theirs = 0;
  EXPECT_EQ(api().NvAcbCreate(engine, greedy, 0, 0, &more), NV_ERR_NO_MEMORY);
  ASSERT_EQ(api().NvAcbCreate(engine, next, 0, 0, &theirs), 0);

  // Buffers of 16 channels x 2 bytes x 20,000 scans (640 kB): a session of 1 MiB holds one.
  auto init = [](std::uint32_t b) {
    std::uint32_t config = 0, words[16] = {0, 0, 16, 1000, 20, 0, 2, 0x300};
    std::uint32_t list[16] = {};
    float clock = 1000;
    int n = 16;
    return NtvnApi::get().NvAcbInitOps(b, &config, 0, 0, &clock, &clock, &n, list, 0, words);
  };
  ASSERT_EQ(init(buffers[0]), 0);
  // One buffer takes 16 x 2 x 20,000 = 640,000 bytes of the 1,048,576 allowed; a second would
  // bring the session to 1,280,000.
  EXPECT_EQ(init(buffers[1]), NV_ERR_NO_MEMORY) << "one session's buffer memory is bounded";
  // This passes only if the buffer's old 640,000 bytes are given back before the new ones are
  // counted; added together they would break the limit just as the second buffer did.
  EXPECT_EQ(init(buffers[0]), 0) << "a buffer set up again replaces its own memory";
  EXPECT_EQ(init(theirs), 0) << "and leaves room for the next peer";
  api().NvCloseIOM(greedy);
  api().NvCloseIOM(next);
  api().NvStopNvEngine(engine);
}

TEST_F(NetvaneTest, CoefficientLoadsKeepTheLatestOnly) {
  auto m = make_module("0x205");
  const int h = open(*m);
  ASSERT_GT(h, 0);
  const double taps[] = {0.5, 0.5};
  const int loads = 1500;
  // The loop index goes in as the decimation, which gives every load a serial number to recognise
  // it by in the record.
  for (int i = 0; i < loads; ++i) ASSERT_EQ(api().NvAdv205LoadCoeff(h, 0, i % 3, 0, i, 2, taps), 0);
  const auto kept = m->coefficients(0);
  ASSERT_EQ(kept.size(), 1024u);
  // With 1500 loads and 1024 kept, the oldest survivor is number 476 and the newest 1499, so the
  // record drops from the front and keeps the order of loading.
  EXPECT_EQ(kept.front().decimation, loads - 1024);
  EXPECT_EQ(kept.back().decimation, loads - 1);
  api().NvCloseIOM(h);
}

TEST_F(NetvaneTest, IdleSessionsExpireWithTheirBuffers) {
  // Manual time is switched on before the module and its sessions exist, so that their idle times
  // are measured on the clock the test moves, and no real waiting is needed.
  emu::use_manual_clock(true);
  auto layers = *emu::parse_layers("0x202");
  emu::ModuleSetup setup{"127.0.0.2", 0, layers};
  setup.idle_timeout = 10s;
  emu::Module m(setup);
  const int idle = open(m), busy = open(m);
  ASSERT_GT(idle, 0);
  ASSERT_GT(busy, 0);
  int engine = 0;
  ASSERT_EQ(api().NvStartNvEngine(1000, &engine, 0), 0);
  std::uint32_t b = 0;
  ASSERT_EQ(api().NvAcbCreate(engine, idle, 0, 0, &b), 0);
  unsigned char echo[530];
  for (int i = 0; i < 3; ++i) {
    // Steps of 6 s stay under the 10 s time-out, so the echo after each one renews the busy
    // session in time. The idle session was last used at the buffer's creation and has gone 12 s
    // without a call by the second step. A single jump of 18 s would put both sessions past the
    // limit.
    emu::advance_clock(6s);
    ASSERT_EQ(api().NvCmdEcho(busy, echo), 0) << "a session in use stays";
  }
  EXPECT_EQ(m.connections(), 1);
  EXPECT_TRUE(m.control_blocks().empty()) << "the idle session's buffer went with it";
  EXPECT_EQ(api().NvCmdEcho(idle, echo), NV_ERR_HANDLE);
  api().NvCloseIOM(busy);
  api().NvCloseIOM(idle);
  api().NvStopNvEngine(engine);
}

}  // namespace
}  // namespace ntvn::test
