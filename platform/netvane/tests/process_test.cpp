// ntvn-sim as a process of its own, and two processes sharing one of its modules.
#include <future>
#include <regex>

#include "child_process.h"
#include "netvane_fixture.h"
#include "raw_peer.h"

namespace ntvn::test {
namespace {

TEST(NtvnSim, HelpDocumentsItself) {
  const auto help = cv::test::run({NTVN_SIM, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: ntvn-sim [--port N] ADDRESS MODELS"), std::string::npos);
  EXPECT_NE(help.out.find("0x403"), std::string::npos);
  // The exit code tells two kinds of failure apart: 2 for a command line it cannot use, such as
  // missing or unknown models, and 1 for an address it will not serve.
  EXPECT_EQ(cv::test::run({NTVN_SIM, "127.0.0.2"}).exit_code, 2);
  EXPECT_EQ(cv::test::run({NTVN_SIM, "127.0.0.2", "0x999"}).exit_code, 2);
  EXPECT_EQ(cv::test::run({NTVN_SIM, "--port", "0", "10.0.0.1", "0x201"}).exit_code, 1) << "loopback only";
}

TEST_F(NetvaneTest, TwoProcessesShareOneModule) {
  auto sim = std::make_unique<cv::test::Child>(std::vector<std::string>{NTVN_SIM, "--port", "0", "127.0.0.2", "0x404,0x202"});
  const std::string announced = sim->read_line();
  std::smatch found;
  // The simulator picks its own port, so the announcement is the only way to learn it. `found`
  // points into `announced`, which must therefore stay alive until the port is taken out below.
  ASSERT_TRUE(std::regex_match(announced, found, std::regex(R"(module 127\.0\.0\.2:(\d+) 0x404,0x202)"))) << announced;
  ASSERT_EQ(sim->read_line(), "ready");
  const int port = std::stoi(found[1]);

  cv::test::Child peer({NTVN_PEER});
  peer.write("open 127.0.0.2 " + std::to_string(port) + "\n");
  ASSERT_GT(std::stoi(peer.read_line()), 0);
  const int h = api().NvOpenIOM("127.0.0.2", port, 2000, 0);
  ASSERT_GT(h, 0);

  // The peer reads and prints decimal: 4660 is 0x1234, and 22136 below is 0x5678. It answers each
  // command with one line, and reading that line before going on is what keeps the steps of the
  // two processes in order.
  peer.write("write40x 0 4660\n");
  EXPECT_EQ(peer.read_line(), "0");
  std::uint32_t lines = 0;
  ASSERT_EQ(api().NvAdv40xRead(h, 0, &lines), 0);
  EXPECT_EQ(lines, 4660u) << "what the other process wrote";
  ASSERT_EQ(api().NvAdv40xWrite(h, 0, 0x5678), 0);
  peer.write("read40x 0\n");
  EXPECT_EQ(peer.read_line(), "0 22136");

  // Both read at once.
  peer.write("readai 1 300\n");
  auto ours = std::async(std::launch::async, [h] {
    int failures = 0;
    const std::uint32_t list[] = {0, 1};
    for (int i = 0; i < 300; ++i) {
      std::uint16_t scan[2];
      failures += NtvnApi::get().NvReadAIChannel(h, 1, 0x8002, 2, list, scan) < 0 ? 1 : 0;
    }
    return failures;
  });
  EXPECT_EQ(peer.read_line(), "0");
  EXPECT_EQ(ours.get(), 0);

  peer.write("close\n");
  EXPECT_EQ(peer.read_line(), "0");
  ASSERT_EQ(api().NvAdv40xRead(h, 0, &lines), 0) << "the other's close leaves ours open";
  peer.write("open 127.0.0.2 " + std::to_string(port) + "\n");
  ASSERT_GT(std::stoi(peer.read_line()), 0);
  // The end of its input makes the peer leave its loop and unload the library; it exits with 0
  // only if the unloading succeeded.
  peer.close_input();
  EXPECT_EQ(peer.wait().exit_code, 0) << "unloaded with a connection still open";

  // The module's process ends while `h` is open. Calls must then say that it is unreachable, which
  // is a different error from a module that stays silent.
  sim.reset();
  unsigned char echo[530];
  EXPECT_EQ(api().NvCmdEcho(h, echo), NV_ERR_UNREACHABLE) << "the module has gone";
  EXPECT_EQ(api().NvCloseIOM(h), NV_ERR_UNREACHABLE);
}

// Another local process that guesses the sessions next to its own cannot reach, read or close the
// one another process holds: ids are not handed out in sequence, and each answers its own peer only.
TEST_F(NetvaneTest, AnotherProcessCannotTakeASession) {
  auto m = make_module("0x404");
  cv::test::Child victim({NTVN_PEER});
  victim.write("open " + m->address() + " " + std::to_string(m->port()) + "\n");
  ASSERT_GT(std::stoi(victim.read_line()), 0);
  victim.write("write40x 0 4660\n");
  ASSERT_EQ(victim.read_line(), "0");

  // The raw peer puts whatever session it likes into a request, which callers of the library
  // cannot do.
  RawPeer thief(*m);
  const std::int32_t own = thief.open();
  ASSERT_GT(own, 0);
  int answered = 0;
  // The range is cut off at 1 because sessions are positive: an own session of 50 gives guesses
  // from 1 to 250. The own session is skipped, as its close would succeed and be counted.
  for (std::int32_t guess = std::max(1, own - 200); guess <= own + 200; ++guess) {
    if (guess == own) continue;
    wire::Payload slot;
    slot.u32(0);
    answered += thief.call(wire::Op::Read40x, static_cast<std::uint32_t>(guess), slot) == 0 ? 1 : 0;
    answered += thief.call(wire::Op::Close, static_cast<std::uint32_t>(guess)) == 0 ? 1 : 0;
  }
  EXPECT_EQ(answered, 0) << "no guessed session answered";
  // The two are the victim's and the thief's own; a close that had worked on either would lower
  // the count.
  EXPECT_EQ(m->connections(), 2);
  victim.write("read40x 0\n");
  EXPECT_EQ(victim.read_line(), "0 4660") << "the victim's session is its own still";
  victim.write("close\n");
  EXPECT_EQ(victim.read_line(), "0");
  victim.close_input();
  EXPECT_EQ(victim.wait().exit_code, 0);
}

}  // namespace
}  // namespace ntvn::test
