// Buffered transfers through engines and circular buffers, on the emulator's manual clock.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "netvane_fixture.h"

namespace ntvn::test {
namespace {

using namespace std::chrono_literals;

// Drives timed input and output transfers against an emulated module and checks events, copied
// scans and error codes. A Plan describes one transfer; the fixture's start() turns it into an
// open handle, a buffer on the test's one shared engine, an event mask and, unless told otherwise,
// a running transfer. Tests then move the emulator's clock by hand, so a frame is due at a known
// instant: the defaults give 10 scans at 1000 a second, 10 ms a frame, and room for 40 scans.
// Input is compared with single reads of a fresh twin module, output with the module's own
// history.
struct Plan {
  int slot = 0;
  int direction = 0;
  std::vector<std::uint32_t> list{0};
  float rate = 1000;
  int scans_per_frame = 10;
  int frames = 4;
  std::uint32_t mode = 2;  // continuous
  std::uint32_t config = 0x25403;
  std::uint32_t mask = 0x3FFE;
};

// Records each handle, buffer and engine as soon as it exists, so a test that stops early at an
// ASSERT still has them released in TearDown. A test that opens or creates something without
// start() has to add it to these members itself.
class TransferTest : public NetvaneTest {
 protected:
  // The manual clock is chosen before a test makes its module. Emulator time then stands still
  // until advance_clock, however slow the machine is.
  void SetUp() override {
    NetvaneTest::SetUp();
    emu::use_manual_clock(true);
  }
  // Releases in the reverse order of start(): buffers, which were created on an engine and a
  // handle, then the handles, then the engine. Results are ignored, and an engine_ of 0 means none
  // was started.
  void TearDown() override {
    for (std::uint32_t b : buffers_) api().NvAcbDestroy(b);
    for (int h : handles_) api().NvCloseIOM(h);
    if (engine_ != 0) api().NvStopNvEngine(engine_);
    NetvaneTest::TearDown();
  }
  // Open, create, initialise, select events; `enable` starts it. The buffer, or 0.
  std::uint32_t start(const emu::Module& m, const Plan& p, float* actual = nullptr, bool enable = true,
                      int connection_timeout_ms = 2000) {
    // Each failure below returns 0 without undoing earlier steps, because what was made is already
    // listed for TearDown. Callers check for 0 before they use the buffer.
    const int h = open(m, connection_timeout_ms);
    if (h <= 0) return 0;
    handles_.push_back(h);
    // Only the first start() of a test makes an engine; later ones put their buffers on the same
    // one, so an input and an output transfer can run side by side.
    if (engine_ == 0 && api().NvStartNvEngine(1000, &engine_, 0) != 0) return 0;
    std::uint32_t b = 0;
    if (api().NvAcbCreate(engine_, h, p.slot, p.direction, &b) != 0) return 0;
    buffers_.push_back(b);
    // The call reads words 2 to 7 as the shape of the transfer and writes the sample size in bytes
    // to word 0, which is picked up below. Word 7 must agree with the direction, or the set-up is
    // refused.
    std::uint32_t words[16] = {};
    words[2] = static_cast<std::uint32_t>(p.list.size());
    words[3] = static_cast<std::uint32_t>(p.scans_per_frame);
    words[4] = static_cast<std::uint32_t>(p.frames);
    words[6] = p.mode;
    words[7] = p.direction == 0 ? 0x300 : 0x301;
    std::uint32_t config = p.config;
    float list_clock = p.rate, conversion = p.rate;
    int n = static_cast<int>(p.list.size());
    // Rates go in and out through the same pointers: the caller gets back the rate the layer
    // really runs at. For output the list clock is null, so `actual` would merely repeat the
    // planned rate.
    if (api().NvAcbInitOps(b, &config, 0, 0, p.direction == 0 ? &list_clock : nullptr, &conversion, &n, p.list.data(), 0,
                           words) != 0)
      return 0;
    if (actual != nullptr) *actual = list_clock;
    sample_size_ = static_cast<int>(words[0]);
    // The mask is set before the buffer is enabled, so that the first frame's event is already
    // selected when it happens.
    if (api().NveSetEvent(b, p.mask) != 0) return 0;
    if (enable && api().NveEnable(1, &b, 1, 0) != 0) return 0;
    return b;
  }
  // A wait on another thread, once the module holds it.
  std::future<std::pair<int, std::uint32_t>> wait_async(const emu::Module& m, std::uint32_t b, int timeout_ms) {
    // The count is taken before the thread starts, so the wait below sees this request arrive even
    // when other waits are already held. Without that, a test could advance the clock before the
    // module had the wait, and the time-out would be counted from the wrong instant.
    const int before = m.waiting();
    // The buffer number is captured by value, as the thread may outlive this call. The future
    // comes from std::async, so destroying it blocks until the wait has ended.
    auto f = std::async(std::launch::async, [b, timeout_ms] {
      std::uint32_t events = 0;
      const int r = NtvnApi::get().NveWaitForEvent(&b, 1, 0, timeout_ms, &events);
      return std::make_pair(r, events);
    });
    EXPECT_TRUE(WaitUntil([&] { return m.waiting() > before; }));
    return f;
  }
  // Fetching also clears what is pending, so a test that calls this twice sees only what happened
  // in between.
  std::uint32_t take_events(std::uint32_t b) {
    std::uint32_t events = 0;
    EXPECT_EQ(api().NveGetEvent(b, &events), 0);
    return events;
  }
  // Looks at the module's first control block only, which suits tests with a single buffer. A
  // module without any gives a default probe instead of a read past the end.
  emu::ControlBlockProbe probe(const emu::Module& m) {
    const auto blocks = m.control_blocks();
    return blocks.empty() ? emu::ControlBlockProbe{} : blocks.front();
  }

  // Zero until the first engine is started; start() and TearDown both test for it.
  int engine_ = 0;
  int sample_size_ = 0;
  std::vector<int> handles_;
  std::vector<std::uint32_t> buffers_;
};

// The samples of `scans` single reads of a fresh layer: what scans 0.. of a transfer hold.
std::vector<std::uint8_t> single_reads(const std::string& model, const std::vector<std::uint32_t>& list, int flag,
                                       int scans) {
  // A new module begins at its first scan, so read k here matches scan k of a transfer that began
  // on another new module of the same model. Reading from the module under test would not give
  // that start.
  auto twin = make_module(model);
  const auto& api = NtvnApi::get();
  const int h = api.NvOpenIOM(twin->address().c_str(), twin->port(), 2000, 0);
  // The low byte of the flag is the sample size: with 0x8002 and three channels a scan takes 3 * 2
  // = 6 bytes, with 0x8004 and eight channels 32.
  const std::size_t scan_bytes = list.size() * static_cast<std::size_t>(flag & 0xFF);
  std::vector<std::uint8_t> out(scan_bytes * static_cast<std::size_t>(scans));
  for (int k = 0; k < scans; ++k)
    EXPECT_EQ(api.NvReadAIChannel(h, 0, flag, static_cast<int>(list.size()), list.data(), &out[k * scan_bytes]), 0);
  api.NvCloseIOM(h);
  return out;
}

TEST_F(TransferTest, ContinuousInputFillsFrameByFrameAndOverruns) {
  auto m = make_module("0x202");
  Plan p;
  p.list = {0, 5 | 1 << 8, 9};
  float actual = 0;
  // A rate the clock cannot make exactly: 1e7 / 3000.7 is about 3332.6, and the nearest whole
  // divider, 3333, gives about 3000.3 scans a second.
  p.rate = 3000.7f;
  const std::uint32_t b = start(*m, p, &actual);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(sample_size_, 2);
  EXPECT_NEAR(actual, 1e7 / 3333, 0.01) << "the rate the layer's clock makes";
  EXPECT_EQ(m->engines(), 1);

  auto waited = wait_async(*m, b, 5000);
  emu::advance_clock(3ms);
  EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout) << "a frame of 10 scans takes 3.33 ms";
  // The clock now stands at 3.4 ms, just past the 3.33 ms of the first frame.
  emu::advance_clock(400us);
  const auto [r, events] = waited.get();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(events, static_cast<std::uint32_t>(NV_EVENT_DATA));
  EXPECT_EQ(take_events(b), static_cast<std::uint32_t>(NV_EVENT_DATA));
  EXPECT_EQ(take_events(b), 0u) << "fetching clears";

  std::vector<std::uint8_t> scans(30 * 2 * 3);
  int valid = 0, available = 0;
  ASSERT_EQ(api().NvAcbGetScansCopy(b, scans.data(), 30, 30, &valid, &available), 0);
  EXPECT_EQ(valid, 10);
  EXPECT_EQ(available, 0);
  // Thirty scans were asked for and ten came, so the vector is cut to the 10 * 6 bytes that were
  // filled before the comparison.
  scans.resize(10 * 6);
  EXPECT_EQ(scans, single_reads("0x202", p.list, 0x8002, 10)) << "scan k holds what the k-th single read shows";

  // Four frames fit; six more frame times without a read overrun.
  emu::advance_clock(20ms);
  // At 23.4 ms seven frames have gone by, one of them already copied out. Of the other six the
  // buffer keeps four, 40 scans, and loses two, yet goes on running.
  EXPECT_EQ(take_events(b), static_cast<std::uint32_t>(NV_EVENT_DATA | NV_EVENT_XRUN));
  const auto probe_now = probe(*m);
  EXPECT_EQ(probe_now.buffered, 40);
  EXPECT_EQ(probe_now.frames_lost, 2u);
  EXPECT_TRUE(probe_now.running);
}

TEST_F(TransferTest, RealClockMovesFramesAsTimePasses) {
  emu::use_manual_clock(false);
  auto m = make_module("0x202");
  Plan p;
  // At 20000 scans a second a frame of 100 takes 5 ms, and the 100 frames of room last half a
  // second. A loaded machine may be that late before an overrun spoils the test.
  p.rate = 20000;
  p.scans_per_frame = 100;
  p.frames = 100;
  const std::uint32_t b = start(*m, p);
  ASSERT_NE(b, 0u);
  int total = 0;
  std::vector<std::uint16_t> scans(100);
  for (int frame = 0; frame < 20; ++frame) {
    std::uint32_t events = 0;
    ASSERT_EQ(api().NveWaitForEvent(&b, 1, 0, 10000, &events), 0);
    ASSERT_EQ(take_events(b) & NV_EVENT_XRUN, 0u);
    int valid = 0, available = 0;
    ASSERT_EQ(api().NvAcbGetScansCopy(b, scans.data(), 100, 100, &valid, &available), 0);
    total += valid;
  }
  // A copy brings at most 100 scans, so this total is reached only if each of the 20 waits was
  // followed by a full frame.
  EXPECT_GE(total, 20 * 100);
}

TEST_F(TransferTest, ToleratedOverrunKeepsTheNewestScans) {
  auto m = make_module("0x202");
  Plan p;
  // The added bit 4 makes an overrun tolerated: old scans give way to new ones and no overrun
  // event is reported.
  p.mode = 2 | 4;
  p.scans_per_frame = 5;
  p.frames = 2;
  const std::uint32_t b = start(*m, p);
  ASSERT_NE(b, 0u);
  emu::advance_clock(20ms);  // four frames into room for two
  EXPECT_EQ(take_events(b), static_cast<std::uint32_t>(NV_EVENT_DATA));
  std::uint16_t got[10];
  int valid = 0, available = 0;
  ASSERT_EQ(api().NvAcbGetScansCopy(b, got, 10, 10, &valid, &available), 0);
  ASSERT_EQ(valid, 10);
  // All 20 scans of the 20 ms are read from the twin; the comparison skips the first ten, 20 bytes
  // at one 2-byte channel.
  const auto all = single_reads("0x202", p.list, 0x8002, 20);
  EXPECT_EQ(std::memcmp(got, all.data() + 10 * 2, sizeof got), 0) << "scans 10..19";
}

TEST_F(TransferTest, WaitsTimeOutInEmulatorTimeWithEachDirectionsCode) {
  auto m = make_module("0x202,0x301");
  Plan in;
  in.mask = 0;  // nothing reported: only the time-out ends the wait
  const std::uint32_t bi = start(*m, in);
  Plan out;
  out.slot = 1;
  out.direction = 1;
  out.mask = 0;
  const std::uint32_t bo = start(*m, out);
  ASSERT_NE(bi, 0u);
  ASSERT_NE(bo, 0u);
  // Both waits are held before the clock moves, so both 50 ms time-outs run from the same emulator
  // instant and end on the same step.
  auto input = wait_async(*m, bi, 50);
  auto output = wait_async(*m, bo, 50);
  emu::advance_clock(49ms);
  EXPECT_EQ(input.wait_for(0s), std::future_status::timeout);
  emu::advance_clock(1ms);
  EXPECT_EQ(input.get().first, NV_ERR_WAIT_TIMEOUT);
  EXPECT_EQ(output.get().first, NV_WAIT_TIMEOUT_OUT);

  m->inject_fault(emu::Function::WaitForEvent, NV_WAIT_TIMEOUT_OUT, 1);
  // Starts at 1 so that the check below shows the call wrote a zero and did not just leave the
  // variable alone.
  std::uint32_t events = 1;
  EXPECT_EQ(api().NveWaitForEvent(&bo, 1, 0, 60000, &events), NV_WAIT_TIMEOUT_OUT) << "a time-out made at once";
  EXPECT_EQ(events, 0u);
}

// A wait longer than the connection's time-out is kept alive by the module's interim replies (up
// to its own time-out and the connection's, in real time).
TEST_F(TransferTest, LongWaitOutlastsTheConnectionTimeOut) {
  auto m = make_module("0x202");
  Plan p;
  p.mask = NV_EVENT_DATA;
  // The connection allows only 100 ms, far less than the 1.5 s of real time for which the wait is
  // held below.
  const std::uint32_t b = start(*m, p, nullptr, true, 100);
  ASSERT_NE(b, 0u);
  // 5 s of emulator time, which the manual clock holds while real time passes.
  auto waited = wait_async(*m, b, 5000);
  std::this_thread::sleep_for(1500ms);  // real time well past what the connection allows
  EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout) << "still held";
  emu::advance_clock(10ms);
  EXPECT_EQ(waited.get(), std::make_pair(0, static_cast<std::uint32_t>(NV_EVENT_DATA)));
}

TEST_F(TransferTest, DisablingEndsAHeldWait) {
  auto m = make_module("0x202");
  const std::uint32_t b = start(*m, Plan{});
  ASSERT_NE(b, 0u);
  auto waited = wait_async(*m, b, 60000);
  // The clock never moves here, so neither data nor the 60 s time-out can end the wait; only the
  // disabling can. It ends as a success with no events.
  ASSERT_EQ(api().NveEnable(0, &b, 1, 0), 0);
  EXPECT_EQ(waited.get(), std::make_pair(0, 0u));
  std::uint32_t events = 0;
  EXPECT_EQ(api().NveWaitForEvent(&b, 1, 0, 10, &events), NV_ERR_REFUSED) << "nothing to wait for";

  // What a wait brought before the buffer was disabled is still fetched, but a wait is refused.
  ASSERT_EQ(api().NveEnable(1, &b, 1, 0), 0);
  emu::advance_clock(10ms);
  // A time-out of 0 suffices, as the frame is already complete. This wait carries the events and
  // the frame to the library, where they survive the disabling that follows.
  ASSERT_EQ(api().NveWaitForEvent(&b, 1, 0, 0, &events), 0);
  ASSERT_EQ(api().NveEnable(0, &b, 1, 0), 0);
  EXPECT_EQ(api().NveWaitForEvent(&b, 1, 0, 10, &events), NV_ERR_REFUSED) << "events came along";
  EXPECT_EQ(take_events(b), static_cast<std::uint32_t>(NV_EVENT_DATA));
  std::uint16_t scans[10];
  int valid = 0, available = 0;
  ASSERT_EQ(api().NvAcbGetScansCopy(b, scans, 10, 10, &valid, &available), 0);
  EXPECT_EQ(valid, 10);
}

TEST_F(TransferTest, SingleShotMovesOneFrameAndEnds) {
  auto m = make_module("0x202");
  Plan p;
  p.mode = 0;
  const std::uint32_t b = start(*m, p);
  ASSERT_NE(b, 0u);
  // Ten frame times pass, but mode 0 stops after the first frame, so there is no overrun, and the
  // end is reported together with the data.
  emu::advance_clock(100ms);
  EXPECT_EQ(take_events(b), static_cast<std::uint32_t>(NV_EVENT_DATA | NV_EVENT_DONE));
  const auto probe_now = probe(*m);
  EXPECT_EQ(probe_now.frames_moved, 1u);
  EXPECT_EQ(probe_now.buffered, 10);
  EXPECT_FALSE(probe_now.running);
}

TEST_F(TransferTest, ExternalStartTriggerHoldsTheTransfer) {
  auto m = make_module("0x202");
  Plan p;
  // This bit makes an enabled transfer wait for the external trigger.
  p.config |= 0x40;
  const std::uint32_t b = start(*m, p);
  ASSERT_NE(b, 0u);
  emu::advance_clock(100ms);
  EXPECT_TRUE(probe(*m).awaiting_trigger);
  EXPECT_EQ(probe(*m).buffered, 0);
  EXPECT_TRUE(m->fire_trigger(0));
  EXPECT_FALSE(m->fire_trigger(0)) << "already started";
  // Scans are counted from the trigger and not from the enabling: 10 ms later there are ten,
  // although 110 ms have passed since the start.
  emu::advance_clock(10ms);
  EXPECT_EQ(probe(*m).buffered, 10);
}

TEST_F(TransferTest, RaisedEventsReachOnlyWhenSelected) {
  auto m = make_module("0x202");
  Plan p;
  p.mask = NV_EVENT_DATA | NV_EVENT_LAYER_FAULT;
  const std::uint32_t b = start(*m, p);
  ASSERT_NE(b, 0u);
  auto waited = wait_async(*m, b, 60000);
  // Two events are raised, but the mask selects only the layer's fault, so the link's must not
  // show up in the answer.
  ASSERT_TRUE(m->raise_events(0, NV_EVENT_LAYER_FAULT | NV_EVENT_LINK_FAULT));
  EXPECT_EQ(waited.get(), std::make_pair(0, static_cast<std::uint32_t>(NV_EVENT_LAYER_FAULT)));
}

TEST_F(TransferTest, OutputTakesPrimedScansInOrderAndUnderruns) {
  auto m = make_module("0x301");
  Plan p;
  p.direction = 1;
  p.list = {0, 3};
  p.scans_per_frame = 4;
  p.frames = 2;
  // Left disabled so that the buffer can be filled first; an output started empty would have
  // nothing to put out for its first frame.
  const std::uint32_t b = start(*m, p, nullptr, false);
  ASSERT_NE(b, 0u);
  std::vector<std::uint16_t> ring(16);
  // Values 100 to 115, two channels a scan: scan 0 is 100 and 101, scan 3 is 106 and 107. After
  // the first frame of four scans channel 3 therefore shows 107.
  for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<std::uint16_t>(100 + i);
  int valid = 0, room = 0;
  ASSERT_EQ(api().NvAcbPutScansCopy(b, ring.data(), 8, 8, &valid, &room), 0);
  EXPECT_EQ(valid, 8);
  EXPECT_EQ(room, 0);
  ASSERT_EQ(api().NvAcbPutScansCopy(b, ring.data(), 8, 8, &valid, &room), 0);
  EXPECT_EQ(valid, 0) << "full";
  ASSERT_EQ(api().NveEnable(1, &b, 1, 0), 0);

  emu::advance_clock(4ms);
  EXPECT_EQ(take_events(b), static_cast<std::uint32_t>(NV_EVENT_DATA));
  EXPECT_EQ(m->output_history(0), std::vector<std::uint16_t>(ring.begin(), ring.begin() + 8));
  EXPECT_EQ(m->analog_outputs(0)[3], 107);
  emu::advance_clock(8ms);  // the second frame, then nothing to put out
  EXPECT_EQ(take_events(b), static_cast<std::uint32_t>(NV_EVENT_DATA | NV_EVENT_XRUN));
  // The underrun adds nothing to the history: it still holds the 16 values once each.
  EXPECT_EQ(m->output_history(0), ring);
}

TEST_F(TransferTest, CopiesLargerThanADatagramAreSplit) {
  auto m = make_module("0x205,0x302");
  Plan in;
  in.list = {0, 1, 2, 3, 4, 5, 6, 7};
  in.scans_per_frame = 2048;  // 64 KiB a frame
  in.frames = 2;
  in.rate = 2000;
  const std::uint32_t bi = start(*m, in);
  ASSERT_NE(bi, 0u);
  EXPECT_EQ(sample_size_, 4);
  // A frame of 2048 scans at 2000 a second takes exactly 1024 ms.
  emu::advance_clock(1024ms);
  std::vector<std::uint8_t> scans(2048 * 32);
  int valid = 0, available = 0;
  const auto before = m->requests(emu::Function::GetScansCopy);
  ASSERT_EQ(api().NvAcbGetScansCopy(bi, scans.data(), 2048, 2048, &valid, &available), 0);
  EXPECT_EQ(valid, 2048);
  EXPECT_EQ(available, 0);
  EXPECT_GE(m->requests(emu::Function::GetScansCopy) - before, 3u);
  EXPECT_EQ(scans, single_reads("0x205", in.list, 0x8004, 2048));

  Plan out;
  out.slot = 1;
  out.direction = 1;
  out.list = in.list;
  out.scans_per_frame = 4096;
  out.frames = 1;
  const std::uint32_t bo = start(*m, out, nullptr, false);
  ASSERT_NE(bo, 0u);
  std::vector<std::uint16_t> codes(4096 * 8);
  // Multiplying by an odd number keeps all 32768 codes distinct even where the cast wraps, as at i
  // = 9363, where 65541 becomes 5. A piece put in the wrong place cannot go unnoticed.
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::uint16_t>(i * 7);
  ASSERT_EQ(api().NvAcbPutScansCopy(bo, codes.data(), 5000, 4096, &valid, &available), 0);
  EXPECT_EQ(valid, 4096) << "no more than the caller's capacity";
  EXPECT_EQ(available, 0);
  ASSERT_EQ(api().NveEnable(1, &bo, 1, 0), 0);
  // The output runs at the default 1000 scans a second, so its 4096 scans need 4.096 s.
  emu::advance_clock(5s);
  EXPECT_EQ(m->output_history(1), codes);
}

// A wait that ends with data brings the events and the frame along: the reader's next calls are
// answered without a request of their own, and what they return is what the module would have.
TEST_F(TransferTest, AWaitBringsTheEventsAndTheFrameAReaderFetchesNext) {
  auto m = make_module("0x202");
  Plan p;
  p.list = {0, 3};
  p.frames = 8;
  const std::uint32_t b = start(*m, p);
  ASSERT_NE(b, 0u);
  m->send_malformed_before_replies(4);  // the shapes of what a wait brings are checked too
  // Counts the requests the module received for the two fetching functions. An unchanged count
  // proves that the library answered from what the wait had brought.
  const auto asked = [&] { return m->requests(emu::Function::GetEvent) + m->requests(emu::Function::GetScansCopy); };
  const auto before = asked();
  auto waited = wait_async(*m, b, 5000);
  emu::advance_clock(10ms);  // one frame
  EXPECT_EQ(waited.get(), std::make_pair(0, static_cast<std::uint32_t>(NV_EVENT_DATA)));
  EXPECT_EQ(probe(*m).buffered, 0) << "the frame came along";
  EXPECT_EQ(take_events(b), static_cast<std::uint32_t>(NV_EVENT_DATA));
  std::vector<std::uint16_t> got(30 * 2);
  int valid = 0, available = 0;
  ASSERT_EQ(api().NvAcbGetScansCopy(b, got.data(), 10, 10, &valid, &available), 0);
  EXPECT_EQ(valid, 10);
  EXPECT_EQ(available, 0);
  EXPECT_EQ(asked(), before) << "nothing asked of the module";

  // Two frames wait in the module; one comes along, and a copy of more than it asks for the rest,
  // which goes out behind it.
  emu::advance_clock(20ms);
  std::uint32_t events = 0;
  ASSERT_EQ(api().NveWaitForEvent(&b, 1, 0, 5000, &events), 0);
  EXPECT_EQ(events, static_cast<std::uint32_t>(NV_EVENT_DATA));
  EXPECT_EQ(api().NveWaitForEvent(&b, 1, 0, 5000, &events), 0) << "events not yet fetched are still pending";
  EXPECT_EQ(take_events(b), static_cast<std::uint32_t>(NV_EVENT_DATA));
  // Written from value 20 on, behind the ten scans of two channels copied before, so that `got`
  // ends up as scans 0 to 29 without a gap.
  ASSERT_EQ(api().NvAcbGetScansCopy(b, got.data() + 20, 30, 30, &valid, &available), 0);
  EXPECT_EQ(valid, 20);
  EXPECT_EQ(available, 0);
  std::vector<std::uint8_t> bytes(got.size() * 2);
  std::memcpy(bytes.data(), got.data(), bytes.size());
  bytes.resize(30 * 4);
  EXPECT_EQ(bytes, single_reads("0x202", p.list, 0x8002, 30));
  EXPECT_EQ(m->dropped(), 0u);
}

TEST_F(TransferTest, EveryWaitHeldOnABufferEndsWithItsEvents) {
  auto m = make_module("0x202");
  const std::uint32_t b = start(*m, Plan{});
  ASSERT_NE(b, 0u);
  auto first = wait_async(*m, b, 5000);
  // The helper's own count is 1 by now, so it returns only when the module holds both waits.
  auto second = wait_async(*m, b, 5000);
  emu::advance_clock(10ms);
  const auto data = std::make_pair(0, static_cast<std::uint32_t>(NV_EVENT_DATA));
  EXPECT_EQ(first.get(), data);
  EXPECT_EQ(second.get(), data);
}

// A function made to fail still meets its own request: a wait takes along nothing it would do.
TEST_F(TransferTest, AFaultedFetchIsNotTakenAlongByTheWait) {
  auto m = make_module("0x202");
  const std::uint32_t b = start(*m, Plan{});
  ASSERT_NE(b, 0u);
  // Each fault applies to one request. The first fetch of either kind must therefore fail and the
  // second succeed, which also shows that a failed fetch loses nothing.
  m->inject_fault(emu::Function::GetEvent, NV_ERR_REFUSED, 1);
  m->inject_fault(emu::Function::GetScansCopy, NV_ERR_REFUSED, 1);
  emu::advance_clock(10ms);
  std::uint32_t events = 0;
  ASSERT_EQ(api().NveWaitForEvent(&b, 1, 0, 5000, &events), 0);
  EXPECT_EQ(api().NveGetEvent(b, &events), NV_ERR_REFUSED);
  EXPECT_EQ(take_events(b), static_cast<std::uint32_t>(NV_EVENT_DATA)) << "still pending in the module";
  std::uint16_t scans[10];
  int valid = 0, available = 0;
  EXPECT_EQ(api().NvAcbGetScansCopy(b, scans, 10, 10, &valid, &available), NV_ERR_REFUSED);
  ASSERT_EQ(api().NvAcbGetScansCopy(b, scans, 10, 10, &valid, &available), 0);
  EXPECT_EQ(valid, 10);
}

// One thread waits and fetches events while another copies: each scan reaches the copier once,
// in the module's order, whichever reply brought it.
TEST_F(TransferTest, ScansBroughtByWaitsAndCopiedElsewhereKeepTheirOrder) {
  auto m = make_module("0x202");
  Plan p;
  // Room for 640 scans, more than the 400 the test produces, so no scan is lost even if the copier
  // does not run until the end.
  p.frames = 64;
  const std::uint32_t b = start(*m, p);
  ASSERT_NE(b, 0u);
  constexpr int kScans = 400;
  std::atomic<bool> copied{false};
  // Between here and the joins there must be no ASSERT: its early return would destroy a running
  // thread object, which ends the program.
  std::thread waiter([&] {
    while (!copied.load()) {
      std::uint32_t events = 0;
      if (NtvnApi::get().NveWaitForEvent(&b, 1, 0, 0, &events) == 0) (void)NtvnApi::get().NveGetEvent(b, &events);
      std::this_thread::sleep_for(100us);
    }
  });
  std::vector<std::uint16_t> got;
  std::thread copier([&] {
    // Seven does not divide the frame of ten, so copies keep crossing frame borders and can mix
    // scans a wait brought with scans still in the module.
    std::uint16_t piece[7];
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (got.size() < static_cast<std::size_t>(kScans) && std::chrono::steady_clock::now() < deadline) {
      int valid = 0, available = 0;
      if (NtvnApi::get().NvAcbGetScansCopy(b, piece, 7, 7, &valid, &available) != 0) break;
      got.insert(got.end(), piece, piece + valid);
      if (valid == 0) std::this_thread::sleep_for(100us);
    }
    // Set on every way out of the loop, also after an error or the deadline, or the waiter would
    // never stop.
    copied.store(true);
  });
  for (int frame = 0; frame < kScans / 10 && !copied.load(); ++frame) {
    emu::advance_clock(10ms);
    std::this_thread::sleep_for(1ms);
  }
  copier.join();
  waiter.join();
  // Cuts the result to at most kScans but never pads it, so a short result fails the comparison by
  // its size.
  got.resize(std::min<std::size_t>(got.size(), kScans));
  std::vector<std::uint8_t> bytes(got.size() * 2);
  std::memcpy(bytes.data(), got.data(), bytes.size());
  EXPECT_EQ(bytes, single_reads("0x202", p.list, 0x8002, kScans));
  EXPECT_EQ(probe(*m).frames_lost, 0u);
}

// A wait the library has given up on (its time-out and the connection's passed, or the module
// said nothing for the connection's) may still be held by the module: when data ends it, its
// answer takes nothing along, and the events and the frame are there for the calls that follow.
TEST_F(TransferTest, AWaitTheLibraryGaveUpOnTakesNothingAlong) {
  struct Case {
    const char* what;
    int timeout_ms;
    bool mute;
  };
  for (const Case c : {Case{"its time-out passed in real time", 1, false}, Case{"the module went mute", 60000, true}}) {
    SCOPED_TRACE(c.what);
    auto m = make_module("0x202");
    const std::uint32_t b = start(*m, Plan{}, nullptr, true, 1000);
    ASSERT_NE(b, 0u);
    auto waited = wait_async(*m, b, c.timeout_ms);
    // Muted only once the module holds the wait, so the request itself has arrived and just the
    // replies are missing.
    if (c.mute) m->set_mute(true);
    EXPECT_EQ(waited.get().first, NV_ERR_NO_REPLY);
    // Replies are let through again before the clock moves, so that the late answer to the
    // abandoned wait is really sent.
    m->set_mute(false);
    ASSERT_EQ(m->waiting(), 1) << "held in emulator time";
    emu::advance_clock(10ms);
    ASSERT_EQ(m->waiting(), 0);
    EXPECT_EQ(take_events(b), static_cast<std::uint32_t>(NV_EVENT_DATA));
    std::uint16_t scans[10];
    int valid = 0, available = 0;
    ASSERT_EQ(api().NvAcbGetScansCopy(b, scans, 10, 10, &valid, &available), 0);
    EXPECT_EQ(valid, 10);
  }
}

TEST_F(TransferTest, SetUpIsChecked) {
  auto m = make_module("0x202,0x301");
  const int h = open(*m);
  ASSERT_GT(h, 0);
  // The steps of start() are done by hand here because it turns every failure into 0, and this
  // test needs the codes.
  handles_.push_back(h);
  ASSERT_EQ(api().NvStartNvEngine(1000, &engine_, 0), 0);
  std::uint32_t b = 0;
  ASSERT_EQ(api().NvAcbCreate(engine_, h, 0, 0, &b), 0);
  buffers_.push_back(b);
  int valid = 0, available = 0;
  std::uint16_t scan[4];
  EXPECT_EQ(api().NvAcbGetScansCopy(b, scan, 1, 1, &valid, &available), NV_ERR_REFUSED) << "not initialised";
  EXPECT_EQ(api().NveEnable(1, &b, 1, 0), NV_ERR_REFUSED);
  std::uint32_t words[16] = {0, 0, 1, 10, 4, 2, 0x301};
  words[7] = 0x301;
  std::uint32_t config = 0, list[] = {0};
  float rate = 100;
  int n = 1;
  EXPECT_EQ(api().NvAcbInitOps(b, &config, 0, 0, &rate, &rate, &n, list, 0, words), NV_ERR_REFUSED) << "output word on input";
  // Each mistake is put right before the next is made, so that a code can be traced to one cause.
  // The same buffer still initialises in the end, after three failed attempts.
  words[7] = 0x300;
  words[3] = 0;
  EXPECT_EQ(api().NvAcbInitOps(b, &config, 0, 0, &rate, &rate, &n, list, 0, words), NV_ERR_ARGUMENT) << "no scans a frame";
  words[3] = 10;
  n = 0;
  EXPECT_EQ(api().NvAcbInitOps(b, &config, 0, 0, &rate, &rate, &n, list, 0, words), NV_ERR_ARGUMENT);
  n = 1;
  rate = 1e9f;
  EXPECT_EQ(api().NvAcbInitOps(b, &config, 0, 0, &rate, &rate, &n, list, 0, words), 0);
  EXPECT_EQ(rate, 20000.0f) << "at most the layer's maximum";
  std::uint32_t other = 0;
  EXPECT_EQ(api().NvAcbCreate(engine_, h, 1, 0, &other), NV_ERR_REFUSED) << "input on an output layer";
  // A direction that does not exist is a bad argument, while a valid one that does not fit the
  // layer is refused.
  EXPECT_EQ(api().NvAcbCreate(engine_, h, 1, 2, &other), NV_ERR_ARGUMENT);
}

}  // namespace
}  // namespace ntvn::test
