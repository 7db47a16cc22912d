/*
 * Checks recordings on disk through driver functions fetched by name, comparing what is read back
 * with values computed from a known formula. OpenStreamFile turns a path into an information
 * array, and that container is then handed to the reads, the seek and the close. All reads of one
 * recording share a single position, so the expected values depend on the order of the calls. The
 * test owns the containers it gets and frees them, the information array last, since closing still
 * needs its elements. The last test lets the driver write the recording itself, under a manual
 * clock, before reading it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "corvane/emulator_control.h"
#include "driver_fixture.h"

namespace {

using OpenFn = VeeContainer* (*)(const VeeContainer*);
using ReadDataFn = VeeContainer* (*)(VeeContainer*, std::int32_t, double*);
using ReadWaveFn = VeeContainer* (*)(VeeContainer*, std::int32_t, std::int32_t);
using SeekFn = void (*)(VeeContainer*, std::int32_t);
using CloseFn = void (*)(VeeContainer*);
using UsageFn = std::int32_t (*)(std::int32_t);
using InitStreamFn = void (*)(std::int32_t, const VeeContainer*);
using AInInitFn = void (*)(std::int32_t, const VeeContainer*, const VeeContainer*, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, std::int32_t);

// A text container as a host would pass it. Its pointers lead into this same object, so it must
// outlive the call that uses it, and a copy's container would still point at the original's
// members.
struct HostText {
  std::string text;
  std::int32_t size;
  VeeContainer c{};
  // The length comes from the member, because the parameter has been moved from by then. This
  // relies on text being declared before size.
  explicit HostText(std::string t) : text(std::move(t)), size(std::int32_t(text.size())) {
    c.type = kVeeText;
    c.dimensions = 1;
    c.sizes = &size;
    c.data = text.data();
  }
};

// The directory must already exist, since opening an output stream does not create it. Files stay
// behind after a test, so each test uses names of its own.
std::string Scratch(const std::string& name) {
  const char* dir = std::getenv("TEST_SCRATCH_DIR");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

// A recording of `channels` channels of `scans` scans, sample (scan, c) = scan * 4 + c,
// with 12-bit coding: raw = code XOR 2048.
void WriteRecording(const std::string& path, std::uint32_t channels, std::uint32_t scans, std::size_t extraBytes = 0,
                    const char* marker = "Corvanex Data Stream") {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Exactly 20 bytes without a terminator, so a marker passed in must have at least 20 characters.
  out.write(marker, 20);
  const std::uint32_t rate = 1000, continuous = 0;
  const std::uint16_t sign = 2048, mask = 0x0FFF;
  out.write(reinterpret_cast<const char*>(&channels), 4);
  out.write(reinterpret_cast<const char*>(&rate), 4);
  out.write(reinterpret_cast<const char*>(&sign), 2);
  out.write(reinterpret_cast<const char*>(&mask), 2);
  out.write(reinterpret_cast<const char*>(&continuous), 4);
  for (std::uint32_t c = 0; c < channels; ++c) {
    // Each channel gets its own offset, -10 for channel 0 and -20 for channel 1, so a value scaled
    // with the wrong channel's entry shows up.
    const double offset = -10.0 * (c + 1), vpc = 0.005;
    out.write(reinterpret_cast<const char*>(&offset), 8);
    out.write(reinterpret_cast<const char*>(&vpc), 8);
  }
  for (std::uint32_t s = 0; s < scans; ++s)
    for (std::uint32_t c = 0; c < channels; ++c) {
      // Flipping bit 11 gives the stored form: scan 3 of channel 1 has code 13 and is written as
      // 2061. Codes wrap at 4096, which is scan 1024.
      const std::uint16_t raw = std::uint16_t(((s * 4 + c) & 0x0FFF) ^ 2048);
      out.write(reinterpret_cast<const char*>(&raw), 2);
    }
  // Fewer bytes than a scan needs leave the file ending in an incomplete scan.
  for (std::size_t i = 0; i < extraBytes; ++i) out.put('\0');
}

// The volts a read should give: code times 0.005 plus the channel's offset. Scan 3 of channel 1 is
// 13 * 0.005 - 20 = -19.935.
double Expected(std::uint32_t scan, std::uint32_t c) { return double((scan * 4 + c) & 0x0FFF) * 0.005 - 10.0 * (c + 1); }

using StreamFileTest = DriverTest;

TEST_F(StreamFileTest, ReadsWholeScansSeeksAndCloses) {
  const std::string path = Scratch("two.cvs");
  WriteRecording(path, 2, 1000);
  // 20 bytes of marker, 16 of fixed fields and 16 for each of two channels make 68; 1000 scans of
  // two 2-byte samples add 4000.
  EXPECT_EQ(std::filesystem::file_size(path), 4068u);
  HostText name(path);
  VeeContainer* info = Get<OpenFn>("OpenStreamFile")(&name.c);
  ASSERT_NE(info, nullptr) << (Errors().empty() ? 0 : Errors()[0]);
  ASSERT_EQ(info->sizes[0], 13);
  auto* e = static_cast<double*>(info->data);
  EXPECT_EQ(e[0], 1234567.89);
  // Element 7 is the number of scans and element 2 the rate; both are 1000 here, so the other
  // tests use values that tell them apart.
  EXPECT_EQ(e[7], 1000.0);
  EXPECT_EQ(e[2], 1000.0);

  double span = 0;
  VeeContainer* d = Get<ReadDataFn>("ReadAnalogData")(info, 10, &span);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->sizes[0], 2);
  EXPECT_EQ(d->sizes[1], 10);
  EXPECT_DOUBLE_EQ(span, 0.01);
  const auto* v = static_cast<const double*>(d->data);
  EXPECT_DOUBLE_EQ(v[3], Expected(3, 0));
  // The samples lie channel by channel: with 10 scans read, channel 1 begins at index 10.
  EXPECT_DOUBLE_EQ(v[10 + 3], Expected(3, 1));
  vee::FreeContainer(d);

  // A waveform of channel 1 runs on in time; a channel outside the scan reads channel 0.
  VeeContainer* w = Get<ReadWaveFn>("ReadAnalogWave")(info, 1, 5);
  ASSERT_NE(w, nullptr);
  // The first read took scans 0 to 9, so the wave starts at scan 10.
  EXPECT_DOUBLE_EQ(static_cast<const double*>(w->data)[0], Expected(10, 1));
  EXPECT_DOUBLE_EQ(w->mapping->end, 0.005);
  // The array itself is updated by a read: element 5 now holds the span of the last one, 5 scans
  // at 1000 Hz.
  EXPECT_DOUBLE_EQ(e[5], 0.005);
  vee::FreeContainer(w);
  w = Get<ReadWaveFn>("ReadAnalogWave")(info, 7, 5);
  ASSERT_NE(w, nullptr);
  // A wave of one channel moves the position for all of them, so this one starts at scan 15.
  EXPECT_DOUBLE_EQ(static_cast<const double*>(w->data)[0], Expected(15, 0));
  vee::FreeContainer(w);

  // The rest, then nothing at the end; after a seek to 0 the first scans again.
  d = Get<ReadDataFn>("ReadAnalogData")(info, 5000, &span);
  ASSERT_NE(d, nullptr);
  // 1000 scans less the 10, 5 and 5 already taken; asking for more than is left shortens the
  // result.
  EXPECT_EQ(d->sizes[1], 980);
  vee::FreeContainer(d);
  // The end of the recording is a null result without an error, as the check of Errors() below
  // confirms.
  EXPECT_EQ(Get<ReadDataFn>("ReadAnalogData")(info, 10, &span), nullptr);
  Get<SeekFn>("SeekStreamFile")(info, 0);
  d = Get<ReadDataFn>("ReadAnalogData")(info, 1, &span);
  ASSERT_NE(d, nullptr);
  EXPECT_DOUBLE_EQ(static_cast<const double*>(d->data)[0], Expected(0, 0));
  vee::FreeContainer(d);
  EXPECT_TRUE(Errors().empty());

  Get<CloseFn>("CloseStreamFile")(info);
  // Closing writes -1 over the handle in the array but leaves the container to the test, so a
  // later read fails with 2041 instead of reaching a closed recording.
  EXPECT_EQ(e[1], -1);
  EXPECT_EQ(Get<ReadDataFn>("ReadAnalogData")(info, 1, &span), nullptr);
  EXPECT_EQ(Errors(), std::vector<std::int32_t>{2041});
  vee::FreeContainer(info);
}

// A host whose memory service calls the driver again (here GetNumAdapters) gets every result as
// before: the containers are made once the driver's lock is let go, where the first such call
// hung on it.
TEST_F(StreamFileTest, AHostMemoryServiceMayCallTheDriver) {
  const std::string path = Scratch("reentered.cvs");
  WriteRecording(path, 2, 100);
  const auto count = Get<Fn0>("GetNumAdapters");
  const auto open = Get<OpenFn>("OpenStreamFile");
  const auto readData = Get<ReadDataFn>("ReadAnalogData");
  const auto readWave = Get<ReadWaveFn>("ReadAnalogWave");
  const auto close = Get<CloseFn>("CloseStreamFile");
  // The outcome travels as a return code, one number for each kind of failure, which the check
  // after the call spells out.
  const int code = AsHostInChild([&] {
    HostText name(path);
    int adapters = 0, calls = 0;
    vee::OnAllocate([&] {
      adapters = count();
      ++calls;
    });
    VeeContainer* info = open(&name.c);
    double span = 0;
    VeeContainer* data = info ? readData(info, 10, &span) : nullptr;
    VeeContainer* wave = info ? readWave(info, 1, 5) : nullptr;
    // The callback refers to locals of this lambda and would count further blocks, so it is taken
    // off before the results are judged.
    vee::OnAllocate(nullptr);
    if (!info || !data || !wave) return 1;
    const auto* v = static_cast<const double*>(data->data);
    const auto near = [](double a, double b) { return std::abs(a - b) < 1e-9; };
    const bool right =
        info->sizes[0] == 13 && data->sizes[1] == 10 && near(v[3], Expected(3, 0)) && near(v[10 + 3], Expected(3, 1)) &&
        near(static_cast<const double*>(wave->data)[0], Expected(10, 1)) && near(wave->mapping->end, 0.005);
    close(info);
    for (VeeContainer* c : {info, data, wave}) vee::FreeContainer(c);
    if (!right) return 2;
    return adapters == 3 && calls == 10 && Errors().empty() ? 0 : 3;  // 3 + 3 + 4 blocks
  });
  EXPECT_EQ(code, 0) << "1: no result; 2: wrong values; 3: not called or errors; -1: hung";
}

// Reading the directory opens a descriptor too. It is counted each time, so only differences
// between two calls mean anything.
std::size_t OpenDescriptors() {
  return std::size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// The host's memory running out for any block of the information array: 2021, the blocks it gave
// go back to it, and the recording opened for the array is closed again.
TEST_F(StreamFileTest, MemoryRunningOutForTheInformationArrayClosesTheRecording) {
  const std::string path = Scratch("no_memory.cvs");
  WriteRecording(path, 2, 10);
  HostText name(path);
  // Taken once the recording is written and its stream closed, so that only descriptors left by
  // the driver can raise the count.
  const std::size_t descriptors = OpenDescriptors();
  // The array takes three blocks, so granting 0, 1 or 2 of them makes each one in turn the block
  // that fails.
  for (std::size_t given : {0, 1, 2}) {
    SCOPED_TRACE(given);
    vee::ClearRecord();
    vee::FailAllocations(1, given);
    EXPECT_EQ(Get<OpenFn>("OpenStreamFile")(&name.c), nullptr);
    EXPECT_EQ(Errors(), std::vector<std::int32_t>{2021});
    EXPECT_EQ(vee::Counts().live, 0u);
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
  // With memory available again the same file must open normally, so the failures left nothing
  // behind that blocks it.
  vee::ClearRecord();
  VeeContainer* info = Get<OpenFn>("OpenStreamFile")(&name.c);
  ASSERT_NE(info, nullptr);
  Get<CloseFn>("CloseStreamFile")(info);
  vee::FreeContainer(info);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(StreamFileTest, DamagedFilesAndArrays) {
  // Half a scan left over: a fractional count, and only whole scans are read.
  const std::string partial = Scratch("four.cvs");
  WriteRecording(partial, 4, 3, 4);
  HostText partialName(partial);
  VeeContainer* info = Get<OpenFn>("OpenStreamFile")(&partialName.c);
  ASSERT_NE(info, nullptr);
  auto* e = static_cast<double*>(info->data);
  // Four 2-byte samples make a scan of 8 bytes; 3 * 8 + 4 = 28 bytes of data are 3.5 scans.
  EXPECT_DOUBLE_EQ(e[7], 3.5);
  double span = 0;
  VeeContainer* d = Get<ReadDataFn>("ReadAnalogData")(info, 10, &span);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->sizes[1], 3);
  vee::FreeContainer(d);
  // The half scan is not delivered, and the position counts as the end.
  EXPECT_EQ(Get<ReadDataFn>("ReadAnalogData")(info, 10, &span), nullptr);

  struct Case {
    const char* what;
    double element0;
    std::int32_t error;
  };
  for (const auto& c : {Case{"validity mark 1234567.0", 1234567.0, 2042}}) {
    vee::ClearRecord();
    // The true mark goes back afterwards, because the same array is still needed for the close.
    const double kept = e[0];
    // Only the fraction differs from the real mark 1234567.89, so a comparison of whole numbers
    // would miss it.
    e[0] = c.element0;
    EXPECT_EQ(Get<ReadDataFn>("ReadAnalogData")(info, 1, &span), nullptr);
    EXPECT_EQ(Errors(), std::vector<std::int32_t>{c.error}) << c.what;
    e[0] = kept;
  }
  // A handle no recording holds.
  vee::ClearRecord();
  const double id = e[1];
  e[1] = 99999;
  // The seek returns nothing, so the reported error is the only sign that the handle was refused.
  Get<SeekFn>("SeekStreamFile")(info, 0);
  EXPECT_EQ(Errors(), std::vector<std::int32_t>{2041});
  e[1] = id;
  Get<CloseFn>("CloseStreamFile")(info);
  vee::FreeContainer(info);

  const std::string foreign = Scratch("foreign.cvs");
  // Only the last of the 20 characters differs, so the whole marker has to be compared.
  WriteRecording(foreign, 2, 10, 0, "Corvanex Data Strean");
  // The marker is right but the file ends there, before the channel count and the other fields.
  const std::string truncated = Scratch("short.cvs");
  { std::ofstream(truncated, std::ios::binary) << "Corvanex Data Stream"; }
  struct NameCase {
    const char* what;
    std::string path;
    std::int32_t error;
  };
  // A file that opens but is no recording gives 2041, one that cannot be found 2040.
  for (const auto& c : {NameCase{"one character differs", foreign, 2041}, NameCase{"header cut short", truncated, 2041},
                        NameCase{"no such file", Scratch("missing.cvs"), 2040}}) {
    vee::ClearRecord();
    HostText name(c.path);
    EXPECT_EQ(Get<OpenFn>("OpenStreamFile")(&name.c), nullptr) << c.what;
    EXPECT_EQ(Errors(), std::vector<std::int32_t>{c.error}) << c.what;
  }
  vee::ClearRecord();
  VeeContainer notText = HostText("x").c;
  notText.type = kVeeReal;
  EXPECT_EQ(Get<OpenFn>("OpenStreamFile")(&notText), nullptr);
  EXPECT_EQ(Errors(), std::vector<std::int32_t>{2035});
}

TEST_F(StreamFileTest, RecordsTheDecimatedAcquisition) {
  // From here emulator time moves only by advance_clock, which fixes the number of scans produced.
  cv::emu::use_manual_clock(true);
  const std::int32_t h = Open(0);
  // One channel at 100 Hz runs 5000 scans/s with decimation 50: the file keeps scans 0, 50, ...
  std::int32_t ch = 1, gn = 0, one = 1;
  VeeContainer channels{kVeeInteger, 1, &one, 0, nullptr, 0, &ch};
  VeeContainer gains{kVeeInteger, 1, &one, 0, nullptr, 0, &gn};
  Get<AInInitFn>("AInInit")(h, &channels, &gains, 100, 100, 0, 1, 1, 0, 0, 0, 0, 0, 0);
  const std::string path = Scratch("recorded.cvs");
  HostText name(path);
  Get<InitStreamFn>("InitStreamToDisk")(h, &name.c);
  // The message is evaluated only when the check fails, and then there is a first error to show.
  ASSERT_TRUE(Errors().empty()) << Errors()[0];
  // 36 bytes of fixed header and 16 for the channel, present before the measurement starts.
  EXPECT_EQ(std::filesystem::file_size(path), 52u) << "header of one channel";
  Get<FnV>("StartMeas")(h);
  // Four frames of 500 scans: 40 kept scans.
  for (int i = 0; i < 20000 && std::filesystem::file_size(path) < 52u + 40 * 2; ++i) {
    // Time moves at i = 0, 50, 100 and 150 only. Each 100 ms is 500 scans at 5000 scans/s, of
    // which 10 are kept.
    if (i % 50 == 0 && i < 200) cv::emu::advance_clock(std::chrono::milliseconds(100));
    (void)Get<UsageFn>("GetInputBufferUsage")(h);  // keeps the watchdog off and lets the worker run
  }
  Get<FnV>("StopMeas")(h);
  Get<FnV>("CloseAdapter")(h);
  handles_[0] = -1;
  cv::emu::use_manual_clock(false);
  // The loop ends at this size or above, so equality here also rules out extra samples.
  ASSERT_EQ(std::filesystem::file_size(path), 52u + 40 * 2);

  VeeContainer* info = Get<OpenFn>("OpenStreamFile")(&name.c);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(static_cast<double*>(info->data)[7], 40.0);
  EXPECT_EQ(static_cast<double*>(info->data)[2], 100.0) << "the requested rate";
  double span = 0;
  VeeContainer* d = Get<ReadDataFn>("ReadAnalogData")(info, 40, &span);
  ASSERT_NE(d, nullptr);
  // Kept sample k is scan 50 * k of the signal: k = 3 is scan 150. The tolerance allows for the
  // integer coding.
  for (int k = 0; k < 40; ++k)
    EXPECT_NEAR(static_cast<const double*>(d->data)[k], cv::emu::analog_signal_volts(0, 1, std::uint64_t(50 * k)), 0.01)
        << k;
  vee::FreeContainer(d);
  Get<CloseFn>("CloseStreamFile")(info);
  vee::FreeContainer(info);
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
