// The module library against emulated modules: connections, enumeration, handles, single-scan
// I/O, faults and malformed traffic.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "netvane_fixture.h"
#include "protocol.h"

namespace ntvn::test {
namespace {

using namespace std::chrono_literals;

// The bytes are copied out with memcpy because `byte` need not leave the pointer aligned for a
// 16-bit read. The word is taken in the host's byte order. In an echo reply the model of slot n
// sits at byte 20 + 2n, so slot 3 is read at byte 26.
std::uint16_t word_at(const unsigned char* reply, int byte) {
  std::uint16_t w;
  std::memcpy(&w, reply + byte, 2);
  return w;
}

// The capability text of a slot as the plug-in collects it: piece after piece while "more".
std::string collect(int h, int slot, std::vector<std::size_t>* sizes = nullptr) {
  // `more` starts at 1 so that the first request is always made; after that the library's own
  // answer decides. The guard ends the loop after 100 pieces if `more` is never cleared, and the
  // text gathered so far then fails the caller's comparison instead of hanging the test.
  std::string text;
  int more = 1;
  for (int guard = 0; more != 0 && guard < 100; ++guard) {
    char piece[514];
    // Filling the piece with 'x' leaves no zero byte in it, so the end that strlen finds below
    // must have been written by the library. The array holds 513 characters and their terminator.
    std::memset(piece, 'x', sizeof piece);
    // A failed call gives a text that no expected capability text equals, so callers need no
    // separate error check.
    if (NtvnApi::get().NvCmdGetCapabilities(h, static_cast<unsigned char>(slot), &more, piece) < 0) return "<failed>";
    if (sizes != nullptr) sizes->push_back(std::strlen(piece));
    text += piece;
  }
  return text;
}

// A free port on an address where nothing listens.
int unused_port(const char* address) {
  // The port in `a` stays 0, which makes bind pick a free one; getsockname then tells which it
  // was. The socket is closed before returning, so that nothing is bound to the port when the
  // caller tries it.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, address, &a.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

TEST_F(NetvaneTest, EnumerationSeesEachSlotAndItsCapabilityText) {
  auto m = make_module("0x201,0x301,-,0x403");
  const int h = open(*m);
  ASSERT_GT(h, 0);
  EXPECT_EQ(m->connections(), 1);
  unsigned char echo[530];
  ASSERT_EQ(api().NvCmdEcho(h, echo), 0);
  EXPECT_EQ(word_at(echo, 20), 0x201);
  EXPECT_EQ(word_at(echo, 22), 0x301);
  // The "-" in the layer list keeps its place as an empty slot: its word is 0 and 0x403 stays at
  // slot 3 instead of moving up.
  EXPECT_EQ(word_at(echo, 24), 0);
  EXPECT_EQ(word_at(echo, 26), 0x403);
  // The echo has a word for each of 16 slots, and those past the end of the layer list must read
  // as empty too.
  for (int slot = 4; slot < 16; ++slot) EXPECT_EQ(word_at(echo, 20 + 2 * slot), 0) << slot;

  const std::string text = collect(h, 0);
  EXPECT_EQ(text, emu::preset_capabilities(0x201, "200"));
  EXPECT_NE(text.find("SS0.Chnls=24\r\n"), std::string::npos);
  EXPECT_EQ(collect(h, 0), text) << "a second enumeration starts at the first piece again";
  int more = 0;
  char piece[514];
  EXPECT_EQ(api().NvCmdGetCapabilities(h, 2, &more, piece), NV_ERR_REFUSED) << "an empty slot has no text";

  EXPECT_EQ(api().NvCloseIOM(h), 0);
  EXPECT_TRUE(WaitUntil([&] { return m->connections() == 0; }));
}

TEST_F(NetvaneTest, LongCapabilityTextComesInPiecesOfAtMost513) {
  auto m = make_module("0x202");
  std::string text = "DevName=Long\r\nSerial=9\nNumberSS=1\r\n";
  // The lines end in "\r\n" and "\n" by turns, so a library that tidied line ends would fail the
  // comparison. The loop stops at the first length of 2600 or more, which takes six pieces: five
  // full ones hold only 2565 characters.
  for (int i = 0; text.size() < 2600; ++i) text += "Pad" + std::to_string(i) + "=" + std::string(40, 'a' + i % 26) + (i % 2 ? "\n" : "\r\n");
  ASSERT_TRUE(m->set_capabilities(0, text));
  const int h = open(*m);
  ASSERT_GT(h, 0);
  std::vector<std::size_t> sizes;
  EXPECT_EQ(collect(h, 0, &sizes), text);
  // The division rounds up: 2600 characters give 3112 / 513 = 6 pieces. A text that is an exact
  // multiple of 513 must not be followed by an extra empty piece.
  ASSERT_EQ(sizes.size(), (text.size() + 512) / 513);
  // Every piece but the last must be full. The bound is written as i + 1 < size so that it does
  // not wrap around when there are no pieces.
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 513u);

  ASSERT_TRUE(m->set_capabilities(0, ""));
  EXPECT_EQ(collect(h, 0), "") << "an empty text is one empty piece";
  EXPECT_EQ(api().NvCloseIOM(h), 0);
}

TEST_F(NetvaneTest, StaleAndUnknownHandlesAreRefused) {
  auto m = make_module("0x201");
  const int h = open(*m);
  ASSERT_GT(h, 0);
  unsigned char echo[530];
  int engine = 0;
  ASSERT_EQ(api().NvStartNvEngine(1000, &engine, 0), 0);
  std::uint32_t b = 0;
  ASSERT_EQ(api().NvAcbCreate(engine, h, 0, 0, &b), 0);
  EXPECT_EQ(api().NvAcbCreate(0, h, 0, 0, &b), NV_ERR_HANDLE) << "engine 0";
  EXPECT_EQ(api().NvAcbCreate(engine, h + 1000, 0, 0, &b), NV_ERR_HANDLE);
  // The fourth argument asks for an output buffer, which the input layer 0x201 cannot give. The
  // handles are both valid here, so the error differs from the two above.
  EXPECT_EQ(api().NvAcbCreate(engine, h, 0, 1, &b), NV_ERR_REFUSED) << "output on an input layer";
  EXPECT_EQ(m->engines(), 1);

  // The order matters from here on: the connection is closed while its buffer and the engine still
  // exist. The close ends the buffer with it, but the engine is not tied to the connection and has
  // to be stopped by its own call.
  ASSERT_EQ(api().NvCloseIOM(h), 0);
  EXPECT_EQ(api().NvCloseIOM(h), NV_ERR_HANDLE);
  EXPECT_EQ(api().NvCmdEcho(h, echo), NV_ERR_HANDLE);
  std::uint32_t events = 0;
  EXPECT_EQ(api().NveGetEvent(b, &events), NV_ERR_HANDLE) << "a closed connection takes its buffers";
  EXPECT_EQ(api().NvAcbDestroy(b), NV_ERR_HANDLE);
  EXPECT_EQ(api().NvAcbDestroy(0xDEAD), NV_ERR_HANDLE);
  EXPECT_EQ(api().NvStopNvEngine(engine), 0);
  EXPECT_EQ(api().NvStopNvEngine(engine), NV_ERR_HANDLE);
  EXPECT_EQ(m->engines(), 0);
  EXPECT_EQ(m->control_blocks().size(), 0u);
  EXPECT_EQ(api().NvCmdEcho(-1, echo), NV_ERR_HANDLE);
  // The handle is closed by now and the pointer is null; the argument error shows that the pointer
  // is checked ahead of the handle.
  EXPECT_EQ(api().NvCmdEcho(h, nullptr), NV_ERR_ARGUMENT);
}

TEST_F(NetvaneTest, MissingModuleIsReportedAtOnce) {
  const char* address = "127.0.0.3";
  const auto start = std::chrono::steady_clock::now();
  // NvOpenIOM reports failure as 0, not as a negative code. The time-out is 10 s and the limit
  // below 5 s, so a library that merely waited for an answer would fail.
  EXPECT_EQ(api().NvOpenIOM(address, unused_port(address), 10000, 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "refused, not timed out";
  EXPECT_EQ(api().NvOpenIOM("192.168.0.10", 6334, 100, 0), 0) << "only loopback";
  EXPECT_EQ(api().NvOpenIOM("not an address", 6334, 100, 0), 0);
  EXPECT_EQ(api().NvOpenIOM(nullptr, 6334, 100, 0), 0);
  // 70000 does not fit a 16-bit port. Cut down to 16 bits it would become 4464, so it has to be
  // refused before any such conversion.
  EXPECT_EQ(api().NvOpenIOM("127.0.0.2", 70000, 100, 0), 0);
}

TEST_F(NetvaneTest, MuteModuleTimesOut) {
  auto m = make_module("0x201");
  const int h = open(*m, 300);
  ASSERT_GT(h, 0);
  // The module goes mute only after the first open, since opening needs a reply itself. That
  // leaves one working connection to try alongside the new open that must fail.
  m->set_mute(true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(open(*m, 300), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  unsigned char echo[530];
  EXPECT_EQ(api().NvCmdEcho(h, echo), NV_ERR_NO_REPLY) << "an open connection times out too";
  m->set_mute(false);
  EXPECT_EQ(api().NvCmdEcho(h, echo), 0) << "and works again when the module speaks";
  EXPECT_EQ(api().NvCloseIOM(h), 0);
}

// The socket's receive time-out is set in steps and kept across calls: a call must still wait
// its whole time-out, whatever the step, the first time and when the time-out is reused.
TEST_F(NetvaneTest, AMuteModuleIsGivenTheWholeTimeOutOnEveryCall) {
  auto m = make_module("0x201");
  // A new connection is made for each time-out, so that each starts with a socket whose time-out
  // has not been set by the other. Neither value is a round number, so rounding down to a coarser
  // step would end a call early and show.
  for (const int timeout : {137, 251}) {
    const int h = open(*m, timeout);
    ASSERT_GT(h, 0);
    m->set_mute(true);
    unsigned char echo[530];
    for (int call = 0; call < 3; ++call) {
      // The clock is restarted for each call; otherwise a short second or third wait would be
      // hidden by the time already spent. Call 0 is the first wait on this connection, calls 1 and
      // 2 reuse what it set.
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(api().NvCmdEcho(h, echo), NV_ERR_NO_REPLY);
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeout)) << timeout << " ms, call " << call;
    }
    m->set_mute(false);
    EXPECT_EQ(api().NvCmdEcho(h, echo), 0);
    EXPECT_EQ(api().NvCloseIOM(h), 0);
  }
}

TEST_F(NetvaneTest, AnalogInputCodesFollowTheModelsCoding) {
  auto m = make_module("0x201,0x205,0x225");
  // The same 0.5 V goes to channel 1 of all three layers, so the three decodings below differ only
  // in the model's coding and range.
  for (int slot = 0; slot < 3; ++slot) ASSERT_TRUE(m->set_analog_signal(slot, 1, {emu::Waveform::Dc, 0, 0.5, 1}));
  ASSERT_TRUE(m->set_cold_junction(0, 21.85));
  const int h = open(*m);
  ASSERT_GT(h, 0);

  // 0x201, range index 1 (+-1.5 V): 0.5 V is code 43690, sent XOR 0x8000.
  const std::uint32_t list201[] = {1 | 1 << 8, 24 | 1 << 8 | 0x8000};
  std::uint16_t s16[2];
  ASSERT_EQ(api().NvReadAIChannel(h, 0, 0x8002, 2, list201, s16), 0);
  EXPECT_EQ(s16[0] ^ 0x8000, 43690);
  // This turns the code back into volts on the +-1.5 V range. At 0.00295 V per kelvin, 21.85
  // degrees Celsius is 295.0 K or 0.87025 V. One code step is about 0.016 K, so the tolerance
  // allows about three steps.
  const double cjc_volts = (s16[1] ^ 0x8000) * 3.0 / 65535 - 1.5;
  EXPECT_NEAR(cjc_volts / 0.00295, 295.0, 0.05) << "the cold junction in kelvin";

  // 0x205, index 1 (+-10 V), 32-bit: 18-bit code with the list position in the top bits.
  const std::uint32_t list205[] = {0, 1 | 1 << 8};
  std::uint32_t s32[2];
  ASSERT_EQ(api().NvReadAIChannel(h, 1, 0x8004, 2, list205, s32), 0);
  EXPECT_EQ(s32[1] >> 28, 1u);
  // The mask removes the list position before scaling. One step of the 18-bit code is 20 / 262143,
  // about 0.00008 V, so the tolerance is little more than one step.
  EXPECT_NEAR((s32[1] & 0x3FFFF) * 20.0 / 262143 - 10, 0.5, 1e-4);

  // 0x225, 32-bit: ((raw >> 5) & 0xFFFFFF) ^ 0x800000.
  const std::uint32_t list225[] = {1};
  ASSERT_EQ(api().NvReadAIChannel(h, 2, 0x8004, 1, list225, s32), 0);
  EXPECT_NEAR((((s32[0] >> 5) & 0xFFFFFF) ^ 0x800000) * 2.5 / 16777215 - 1.25, 0.5, 1e-6);

  const std::uint32_t bad_channel[] = {30};
  EXPECT_EQ(api().NvReadAIChannel(h, 0, 0x8002, 1, bad_channel, s16), NV_ERR_REFUSED);
  const std::uint32_t bad_range[] = {1 | 5 << 8};
  EXPECT_EQ(api().NvReadAIChannel(h, 0, 0x8002, 1, bad_range, s16), NV_ERR_REFUSED);
  // The low byte of the format is the sample size in bytes: 2 and 4 are used above, and 3 is
  // neither.
  EXPECT_EQ(api().NvReadAIChannel(h, 0, 0x8003, 1, list225, s16), NV_ERR_ARGUMENT);
  // The list holds two entries while the count says 129, so the count must be rejected before the
  // list is read. 128 is the most that one call takes.
  EXPECT_EQ(api().NvReadAIChannel(h, 0, 0x8002, 129, list201, s16), NV_ERR_ARGUMENT);
  EXPECT_EQ(api().NvReadAIChannel(h, 5, 0x8002, 1, list225, s16), NV_ERR_REFUSED) << "empty slot";
  EXPECT_EQ(api().NvCloseIOM(h), 0);
}

TEST_F(NetvaneTest, SingleScanInputIsAFunctionOfChannelAndScanIndex) {
  auto first = make_module("0x202");
  auto second = make_module("0x202");
  const int a = open(*first), b = open(*second);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  const std::uint32_t list[] = {0, 3, 7};
  // Both modules get the same calls in step, so each round compares the same scan index on both.
  // Their ports and handles differ, and a value that depended on either, or on the time of the
  // call, could not be relied on to match.
  for (int scan = 0; scan < 5; ++scan) {
    std::uint16_t x[3], y[3];
    ASSERT_EQ(api().NvReadAIChannel(a, 0, 0x8002, 3, list, x), 0);
    ASSERT_EQ(api().NvReadAIChannel(b, 0, 0x8002, 3, list, y), 0);
    EXPECT_EQ(std::memcmp(x, y, sizeof x), 0) << scan;
  }
  api().NvCloseIOM(a);
  api().NvCloseIOM(b);
}

TEST_F(NetvaneTest, OutputsAreRecordedAndLoopedBack) {
  auto m = make_module("0x202,0x301,0x403,0x404,0x205");
  ASSERT_TRUE(m->set_loopback(0, 1));
  const int h = open(*m);
  ASSERT_GT(h, 0);

  const std::uint32_t ao_list[] = {2, 0};
  const std::uint16_t codes[] = {65535, 0};
  ASSERT_EQ(api().NvWriteAOChannel(h, 1, 2, 2, ao_list, codes), 0);
  const std::uint32_t wide[] = {49152};
  ASSERT_EQ(api().NvWriteAOChannel(h, 1, 0x8004, 1, ao_list + 1, wide), 0);
  // Channels 1 and 3 were never written and stay at mid-scale, 32768. Channel 0 was first set to 0
  // and then to 49152 through the 32-bit form, so the outputs show only the last value while the
  // history keeps all three in the order they were written.
  EXPECT_EQ(m->analog_outputs(1), (std::vector<std::uint16_t>{49152, 32768, 65535, 32768}));
  EXPECT_EQ(m->output_history(1), (std::vector<std::uint16_t>{65535, 0, 49152}));
  const std::uint32_t ai_list[] = {2};
  std::uint16_t in;
  ASSERT_EQ(api().NvReadAIChannel(h, 0, 0x8002, 1, ai_list, &in), 0);
  // Code 65535 is +10 V at the output, but the input reads on a +-15 V range, where it is (10 +
  // 15) * 65535 / 30, about 54612. The loopback must carry volts, not codes.
  EXPECT_NEAR((in ^ 0x8000) * 30.0 / 65535 - 15, 10.0, 0.001) << "AI 2 reads AO 2";
  const std::uint32_t bad[] = {4};
  EXPECT_EQ(api().NvWriteAOChannel(h, 1, 2, 1, bad, codes), NV_ERR_REFUSED);
  EXPECT_EQ(api().NvWriteAOChannel(h, 0, 2, 1, ao_list, codes), NV_ERR_REFUSED) << "not an output layer";

  // 0x403: ports 0 and 2 out; the others show the pins.
  ASSERT_TRUE(m->set_digital_input(2, 0x665544332211ull));
  ASSERT_EQ(api().NvAdv403SetIo(h, 2, 0x800000 | 0x2000000 | 0x8000), 0);
  const unsigned char out[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  ASSERT_EQ(api().NvAdv403Write(h, 2, out), 0);
  unsigned char ports[6];
  ASSERT_EQ(api().NvAdv403Read(h, 2, ports), 0);
  EXPECT_EQ(std::vector<unsigned char>(ports, ports + 6), (std::vector<unsigned char>{0xA0, 0x22, 0xA2, 0x44, 0x55, 0x66}));
  EXPECT_EQ(m->digital(2)->directions, 0x2808000u);
  std::uint32_t lines = 0;
  ASSERT_EQ(api().NvAdv40xRead(h, 2, &lines), 0);
  EXPECT_EQ(lines, 0x44A222A0u) << "the 32-bit form of ports 0..3";

  ASSERT_EQ(api().NvAdv40xWrite(h, 3, 0x00020001), 0);
  ASSERT_EQ(api().NvAdv40xRead(h, 3, &lines), 0);
  EXPECT_EQ(lines, 0x00020001u);
  EXPECT_EQ(m->digital(3)->lines, 0x00020001u);
  EXPECT_EQ(api().NvAdv403Read(h, 3, ports), NV_ERR_REFUSED) << "no ports on a 40x layer";
  EXPECT_EQ(api().NvAdv40xRead(h, 0, &lines), NV_ERR_REFUSED) << "no lines on an analog layer";

  const double taps[] = {0.25, 0.5, 0.25};
  ASSERT_EQ(api().NvAdv205LoadCoeff(h, 4, 2, 5, 4, 3, taps), 0);
  const auto loads = m->coefficients(4);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].stage, 2);
  EXPECT_EQ(loads[0].channel, 5);
  EXPECT_EQ(loads[0].decimation, 4);
  EXPECT_EQ(loads[0].coefficients, (std::vector<double>{0.25, 0.5, 0.25}));
  EXPECT_EQ(api().NvAdv205LoadCoeff(h, 4, 3, 5, 4, 3, taps), NV_ERR_ARGUMENT) << "stage 3";
  // The count is over the limit and `taps` has only three values, so it must be rejected before
  // they are read. The call after this one also passes a decimation of 0 and gets as far as the
  // layer check, so the count is what fails here.
  EXPECT_EQ(api().NvAdv205LoadCoeff(h, 4, 0, 0, 0, 129, taps), NV_ERR_ARGUMENT);
  EXPECT_EQ(api().NvAdv205LoadCoeff(h, 0, 0, 0, 0, 3, taps), NV_ERR_REFUSED) << "not a 0x205";
  api().NvCloseIOM(h);
}

TEST_F(NetvaneTest, InjectedFaultsAnswerInsteadOfTheFunction) {
  auto m = make_module("0x201");
  const int h = open(*m);
  ASSERT_GT(h, 0);
  unsigned char echo[530];
  m->inject_fault(emu::Function::CmdEcho, -9, 1);
  EXPECT_EQ(api().NvCmdEcho(h, echo), -9);
  EXPECT_EQ(api().NvCmdEcho(h, echo), 0) << "once only";
  // With no count given the fault stays until it is cleared. The injected -1 reaches the caller as
  // 0, since an open returns either a handle or 0.
  m->inject_fault(emu::Function::OpenIOM, -1);
  EXPECT_EQ(open(*m), 0);
  m->clear_faults();
  m->inject_fault(emu::Function::CloseIOM, -3);
  EXPECT_EQ(api().NvCloseIOM(h), -3);
  EXPECT_EQ(m->connections(), 0) << "a failed close still closes";
  // The faulted echo counts as a request as well as the one that succeeded.
  EXPECT_EQ(m->requests(emu::Function::CmdEcho), 2u);
}

// Datagrams that fail a check on the module's side: each is dropped and counted, and nothing
// the module holds changes.
TEST_F(NetvaneTest, ModuleDropsMalformedDatagrams) {
  auto m = make_module("0x201");
  const int h = open(*m);
  ASSERT_GT(h, 0);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(m->port()));
  inet_pton(AF_INET, "127.0.0.2", &to.sin_addr);
  // This builds a datagram that is well formed, and each case below then spoils one thing in it,
  // so that a drop can be put down to that one check. The session is 0 by default, which no
  // connection here has.
  auto good = [](wire::Op op, std::vector<std::uint8_t> payload, std::uint32_t session = 0) {
    wire::Header hd;
    hd.op = static_cast<std::uint16_t>(op);
    hd.request = 7;
    hd.session = session;
    return *wire::datagram(hd, payload);
  };
  std::vector<std::vector<std::uint8_t>> bad;
  bad.push_back({1, 2, 3});
  auto d = good(wire::Op::Open, {});
  d[0] ^= 1;
  bad.push_back(d);  // magic
  d = good(wire::Op::Open, {});
  d[4] = 2;
  bad.push_back(d);  // version
  d = good(wire::Op::Open, {});
  d[6] = 99;
  bad.push_back(d);  // unknown function
  d = good(wire::Op::Open, {});
  d[20] = 1;
  bad.push_back(d);  // a reply sent to the module
  d = good(wire::Op::Open, {});
  d.push_back(0);
  bad.push_back(d);  // longer than its length field
  bad.push_back(good(wire::Op::Open, {1, 2, 3, 4}));                 // open carries nothing
  bad.push_back(good(wire::Op::Capabilities, {0, 0, 0}, 0));        // session check first: refused, not dropped
  bad.push_back(good(wire::Op::AcbInit, {1, 0, 0, 0, 0xFF}, 0));    // unknown session too
  std::vector<std::uint8_t> huge(wire::kMaxDatagram + 10, 0);
  bad.push_back(huge);
  for (const auto& b : bad) sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
  // Sending a datagram tells nothing about when the module handles it, so the count is polled
  // first. The exact comparison that follows then catches a module that drops too many: 8 of the
  // 10 sent.
  EXPECT_TRUE(WaitUntil([&] { return m->dropped() >= bad.size() - 2; }));
  EXPECT_EQ(m->dropped(), bad.size() - 2) << "all but the two of an unknown session (answered with the handle error)";
  EXPECT_EQ(m->connections(), 1);
  unsigned char echo[530];
  EXPECT_EQ(api().NvCmdEcho(h, echo), 0);
  api().NvCloseIOM(h);
}

// Datagrams that fail a check on the library's side arrive before each true reply: the calls
// still return the true results.
TEST_F(NetvaneTest, LibraryDropsMalformedReplies) {
  auto m = make_module("0x201,0x301");
  ASSERT_TRUE(m->set_analog_signal(0, 0, {emu::Waveform::Dc, 0, 1.0, 1}));
  const int h = open(*m);
  ASSERT_GT(h, 0);
  // Switched on only after the open, so the connection itself is made without interference.
  m->send_malformed_before_replies(100);
  unsigned char echo[530];
  ASSERT_EQ(api().NvCmdEcho(h, echo), 0);
  EXPECT_EQ(word_at(echo, 20), 0x201);
  EXPECT_EQ(collect(h, 0), emu::preset_capabilities(0x201, "200"));
  const std::uint32_t list[] = {0};
  std::uint16_t raw = 0;
  ASSERT_EQ(api().NvReadAIChannel(h, 0, 0x8002, 1, list, &raw), 0);
  // 1 V on the +-15 V range is 16 * 65535 / 30 = 34952 exactly, so the code can be compared
  // without a tolerance.
  EXPECT_EQ(raw ^ 0x8000, std::lround(16.0 * 65535 / 30));
  const std::uint16_t code = 1234;
  EXPECT_EQ(api().NvWriteAOChannel(h, 1, 2, 1, list, &code), 0);
  // Slot 5 is empty. A refusal is a true reply too and must get through the bad ones as a refusal,
  // not end as a time-out.
  EXPECT_EQ(api().NvAdv403SetIo(h, 5, 0), NV_ERR_REFUSED);
  EXPECT_EQ(m->analog_outputs(1)[0], 1234);
  api().NvCloseIOM(h);
}

// A request's words live in the payload itself until they outgrow it; the bytes, in order, must
// not change at that step or through a copy.
TEST(PayloadTest, BytesSurviveGrowingPastTheInlineStoreAndCopies) {
  // The counts crowd around 16 words, or 64 bytes, with the smallest and some far larger ones
  // beside them. With 0 words the payload is just the single byte added after the loop.
  for (const std::size_t words : {0u, 1u, 15u, 16u, 17u, 40u, 300u}) {
    wire::Payload p;
    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i < words; ++i) {
      // The multiplication wraps in unsigned arithmetic for the later words, yet no two words in a
      // run are equal, so a lost, repeated or swapped word shows. The first word is expected as
      // the bytes 04 03 02 01, lowest first.
      const auto w = static_cast<std::uint32_t>(0x01020304u * (i + 1));
      p.u32(w);
      for (int b = 0; b < 4; ++b) expected.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
    }
    // The odd byte at the end leaves a length that is no multiple of four, and it must land right
    // after the last word.
    p.u8(0xAB);
    expected.push_back(0xAB);
    const auto same = [&](const wire::Payload& q) {
      return std::vector<std::uint8_t>(q.view().begin(), q.view().end()) == expected && q.size() == expected.size();
    };
    EXPECT_TRUE(same(p)) << words << " words";
    const wire::Payload copied(p);
    EXPECT_TRUE(same(copied)) << words << " words, copied";
    const std::vector<std::uint8_t> filler(70, 0x5A);
    wire::Payload assigned;
    assigned.u64(~0ull).bytes(filler.data(), filler.size());  // already grown, then replaced
    // The target held 78 bytes before. For the shorter cases the assignment has to shrink it, down
    // to 1 byte when there are no words, and nothing of the old content may remain.
    assigned = p;
    EXPECT_TRUE(same(assigned)) << words << " words, assigned";
  }
}

}  // namespace
}  // namespace ntvn::test
