// Any bytes as the DASYLab extension's oxadaqdl.ini: read or refused as damaged, never a crash.
// The extension reads its Netvane addresses from a file that was read ("iom0", "iom1", ... of
// section "Netvane", each cut to its 64-character buffer); an address it adds is written back
// into a file that reads again, with that address and every other value as they were.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "OxaDlabProfile.h"
#include "fuzz_support.h"

using fuzz::Check;
using oxadl::ProfileFile;

namespace {

constexpr char kSection[] = "Netvane";
constexpr char kEnd[] = "done";
constexpr std::size_t kValueRoom = 64;

std::vector<std::string> Addresses(const ProfileFile& ini) {
  std::vector<std::string> values;
  for (std::size_t n = 0;; ++n) {
    std::string value = ini.Get(kSection, "iom" + std::to_string(n), kEnd, kValueRoom);
    Check(value.size() < kValueRoom);
    if (value == kEnd) return values;
    values.push_back(std::move(value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::ScratchDir() + "/oxadaqdl.ini";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Check(file.good());
  }
  ProfileFile ini;
  std::string why;
  const ProfileFile::Status status = ini.Load(path, why);
  Check(status != ProfileFile::Status::Missing);
  if (status == ProfileFile::Status::Damaged) {
    Check(!why.empty());
    return 0;
  }
  const std::vector<std::string> before = Addresses(ini);
  const std::string other = ini.Get("Other", "key", "none", 4096);

  const std::string added = "ntvn://10.0.0." + std::to_string(before.size() % 250 + 1);
  ini.Set(kSection, "iom" + std::to_string(before.size()), added);
  Check(ini.Save(path, why));
  ProfileFile again;
  Check(again.Load(path, why) == ProfileFile::Status::Read || size + added.size() + 32 > ProfileFile::kMaxFileSize);
  if (!why.empty()) return 0;
  // Keys behind the first gap are read now too.
  const std::vector<std::string> after = Addresses(again);
  Check(after.size() > before.size() && after[before.size()] == added);
  Check(std::equal(before.begin(), before.end(), after.begin()));
  Check(again.Get("Other", "key", "none", 4096) == other);
  return 0;
}
