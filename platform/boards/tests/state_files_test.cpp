// The state folder as another local user or an unlucky machine leaves it: links planted as
// images, locks or temporaries, FIFOs, folders open to others, no home. Nothing is followed,
// nothing blocks, and the cause is said.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "state_fixture.h"

namespace {

namespace fs = std::filesystem;
using cv::Request;
using StateFiles = cv::test::StateTest;

constexpr const char* kImage = "111-273001.eeprom";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int write_eeprom_start(std::uint32_t board, std::uint16_t value) {
  CvIoContext ctx{BoardLevel, board};
  if (cv_io_open(&ctx) != 0) return -1;
  cv::IoRecord r{};
  r.w[0] = r.w[1] = 1;
  reinterpret_cast<std::uint8_t*>(&r)[cv::kEepromDataByte] = static_cast<std::uint8_t>(value);
  reinterpret_cast<std::uint8_t*>(&r)[cv::kEepromDataByte + 1] = static_cast<std::uint8_t>(value >> 8);
  const int result = cv_io_devctl(&ctx, static_cast<int>(Request::EepromWrite), &r, sizeof r);
  (void)cv_io_close(&ctx);
  return result;
}

int reserve(CvIoContext& ctx) {
  cv::IoRecord r{};
  r.w[0] = 1;
  r.w[1] = ctx.kind;
  return cv_io_devctl(&ctx, static_cast<int>(Request::AcquireSubsystem), &r, sizeof r);
}

TEST_F(StateFiles, LinksPlantedAsImageOrLockAreNeverFollowed) {
  const fs::path dir = dir_;
  const std::string victim_text(1024, '\xAA');
  { std::ofstream(dir / "victim", std::ios::binary) << victim_text; }
  struct Case {
    const char* planted;  // a link to the victim (or to a file that must not appear)
    const char* target;
    std::string message;
    bool read_refused;  // a read takes no lock: only the write meets a planted one
  } cases[] = {
      {kImage, "victim", (dir / kImage).string() + " is a symbolic link", true},
      {"111-273001.lock", "new-file", (dir / "111-273001.lock").string() + " is a symbolic link", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted);
    UseBoards(kBoards);  // fresh boards: each says its cause once
    fs::remove(dir / kImage);
    fs::remove(dir / "111-273001.lock");
    fs::create_symlink(dir / c.target, dir / c.planted);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cv::emu::eeprom_image(0)[0], 0x0404);  // the factory image, in memory
    EXPECT_EQ(write_eeprom_start(0, 0x1234), cv::kDrvIoError);
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.find("corvane: board 0 cannot keep its EEPROM (" + c.message + "); it lives in memory only\n") !=
                  std::string::npos,
              c.read_refused)
        << error;
    EXPECT_NE(error.find("corvane: board 0: EEPROM not written: " + c.message + "\n"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(dir / c.planted));
  }
  EXPECT_EQ(read_all(dir / "victim"), victim_text);
  EXPECT_FALSE(fs::exists(dir / "new-file"));
  EXPECT_EQ(write_eeprom_start(1, 0x0001), 0);  // other boards keep their files
  EXPECT_TRUE(fs::is_regular_file(dir / "24b-587002.eeprom"));
}

TEST_F(StateFiles, ALinkPlantedAsASubsystemLockIsRefusedAsAnAccessError) {
  fs::create_symlink(fs::path(dir_) / "new-file", fs::path(dir_) / "111-273001.kind1.lock");
  CvIoContext ctx{AnalogIn, 0};
  ASSERT_EQ(cv_io_open(&ctx), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(reserve(ctx), cv::kDrvIoError);
  EXPECT_EQ(reserve(ctx), cv::kDrvIoError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvane: board 0: no reservation across processes: " + dir_ +
                                                        "/111-273001.kind1.lock is a symbolic link\n");  // once
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "new-file"));
  CvIoContext other{AnalogIn, 1};
  ASSERT_EQ(cv_io_open(&other), 0);
  EXPECT_EQ(reserve(other), 0);  // another board's lock is sound
  EXPECT_EQ(cv_io_close(&other), 0);
  EXPECT_EQ(cv_io_close(&ctx), 0);
}

TEST_F(StateFiles, TemporariesAreNeverPlantedAndKilledWritersLeftoversGo) {
  const fs::path dir = dir_;
  ASSERT_EQ(write_eeprom_start(0, 0x0404), 0);  // the image exists
  { std::ofstream(dir / "victim") << "keep"; }
  // The name writers once used (pid-numbered), and what a killed writer leaves now.
  fs::create_symlink(dir / "victim", dir / (std::string(kImage) + ".tmp." + std::to_string(::getpid())));
  fs::create_symlink(dir / "victim", dir / (std::string(kImage) + ".tmp.k3Xq9Z"));
  { std::ofstream(dir / (std::string(kImage) + ".tmp.half")) << "half"; }
  ASSERT_EQ(write_eeprom_start(0, 0xBEEF), 0);
  EXPECT_EQ(cv::emu::eeprom_image(0)[0], 0xBEEF);
  EXPECT_EQ(read_all(dir / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / kImage));
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// A FIFO in place of an image would hold the board's power-on (and the host) for ever.
TEST_F(StateFiles, AFifoAsImageFailsAtOnceWithItsCause) {
  ASSERT_EQ(::mkfifo((dir_ + "/" + kImage).c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  CvIoContext ctx{AnalogIn, 0};
  ASSERT_EQ(cv_io_open(&ctx), 0);
  cv::IoRecord r{};
  EXPECT_EQ(cv_io_devctl(&ctx, static_cast<int>(Request::AInGetStatus), &r, sizeof r), 0);  // powered on
  EXPECT_EQ(cv_io_close(&ctx), 0);
  EXPECT_EQ(write_eeprom_start(0, 1), cv::kDrvIoError);
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("corvane: board 0 cannot keep its EEPROM (" + dir_ + "/" + kImage +
                       " is not a regular file); it lives in memory only\n"),
            std::string::npos)
      << error;
  struct stat st {};
  ASSERT_EQ(::lstat((dir_ + "/" + kImage).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The folder itself: open to others, or no folder at all. The state is never kept where someone
// else could plant it, nor below the current directory.
TEST(StateFolder, FoldersOthersCanWriteOrNoHomeAreRefused) {
  const fs::path scratch = fs::path(std::getenv("TEST_SCRATCH_DIR")) / "state-folders";
  fs::remove_all(scratch);
  fs::create_directories(scratch / "open");
  fs::permissions(scratch / "open", fs::perms::all);
  const std::string saved = std::getenv("CORVANE_STATE_DIR");
  const char* home = std::getenv("HOME");
  const std::string saved_home = home != nullptr ? home : "";
  const fs::path cwd = fs::current_path();
  fs::current_path(scratch);

  ::setenv("CORVANE_BOARDS", "0x111", 1);
  struct Case {
    std::string state, message;
  } cases[] = {
      {(scratch / "open").string(),
       "state folder unusable: folder " + (scratch / "open").string() + " can be written by other users (mode 0777)"},
      {"relative/state", "state folder unusable: \"relative/state\" is not an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ::setenv("CORVANE_STATE_DIR", c.state.c_str(), 1);
    cv::emu::reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(cv::emu::eeprom_image(0)[0], 0x0404);
    EXPECT_EQ(write_eeprom_start(0, 1), cv::kDrvIoError);
    CvIoContext ctx{AnalogIn, 0};
    ASSERT_EQ(cv_io_open(&ctx), 0);
    EXPECT_EQ(reserve(ctx), cv::kDrvIoError);
    EXPECT_EQ(cv_io_close(&ctx), 0);
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("(" + c.message + "); it lives in memory only"), std::string::npos) << error;
    EXPECT_NE(error.find("corvane: board 0: no reservation across processes: " + c.message), std::string::npos) << error;
  }
  EXPECT_TRUE(fs::is_empty(scratch / "open"));
  EXPECT_FALSE(fs::exists(scratch / "relative"));

  // Without HOME, and with a relative XDG_STATE_HOME, the user database says where home is.
  ::unsetenv("CORVANE_STATE_DIR");
  ::setenv("XDG_STATE_HOME", "relative-xdg", 1);
  ::unsetenv("HOME");
  cv::emu::reset();
  const std::string chosen = cv::emu::state_dir();
  EXPECT_EQ(chosen.front(), '/') << chosen;
  EXPECT_TRUE(chosen.ends_with("/.local/state/corvane")) << chosen;
  ::unsetenv("XDG_STATE_HOME");

  if (!saved_home.empty()) ::setenv("HOME", saved_home.c_str(), 1);
  ::setenv("CORVANE_STATE_DIR", saved.c_str(), 1);
  ::unsetenv("CORVANE_BOARDS");
  fs::current_path(cwd);
  cv::emu::reset();
}

TEST(BoardSetEcho, ControlCharactersFromTheEnvironmentAreEscaped) {
  testing::internal::CaptureStderr();
  cv::emu::configure_boards("0x111,\x1B[2J\x1B[31mfake\nline,0x111:colour\r=red");
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error,
            "corvane: CORVANE_BOARDS entry \"\\x1B[2J\\x1B[31mfake\\nline\" skipped: not a model id\n"
            "corvane: CORVANE_BOARDS entry \"0x111:colour\\r=red\" skipped: unknown option \"colour\\r\"\n");
  EXPECT_EQ(cv::emu::board_count(), 1);
  cv::emu::reset();
}

}  // namespace
