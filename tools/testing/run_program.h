// Runs one of the tools as a user would: its own process, a working folder, an environment,
// standard input from a file (or nothing), standard output and error caught.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace tools::test {

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `environment` entries ("NAME=value") replace those of this process of the same name.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& folder, const std::vector<std::string>& environment = {},
                             const std::string& input = "") {
  const std::filesystem::path out = folder / ".run.out", err = folder / ".run.err", in = folder / ".run.in";
  std::ofstream(in, std::ios::binary) << input;
  std::vector<std::string> env = environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& mine : environment) replaced = replaced || mine.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  ProgramRun run;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << program;
  if (spawned != 0) return run;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadText(out);
  run.err = ReadText(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  std::filesystem::remove(in);
  return run;
}

// An empty folder `name` in the test's scratch folder.
inline std::filesystem::path ScratchFolder(const std::string& name) {
  const char* scratch = std::getenv("TEST_SCRATCH_DIR");
  const std::filesystem::path dir = std::filesystem::path(scratch != nullptr ? scratch : "/tmp") / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return std::filesystem::canonical(dir);
}

}  // namespace tools::test

namespace tools::test {

// A program `name` in `folder` that writes its arguments, one a line, into `record` (whole, at
// once, by a rename) and exits with `exitCode`; with `needsFile`, it exits 4 unless its first
// argument names an existing file, as an opener does, and like one it takes a first argument that
// begins with "-" for an option and answers 0 without opening anything.
inline void WriteStub(const std::filesystem::path& folder, const std::string& name, const std::filesystem::path& record,
                      int exitCode, bool needsFile = false) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / name;
  {
    std::ofstream out(path);
    out << "#!/bin/sh\n"
        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string() << ".tmp'\n"
        << "/bin/mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
    if (needsFile) out << "case \"$1\" in -*) exit 0;; esac\n[ -f \"$1\" ] || exit 4\n";
    out << "exit " << exitCode << "\n";
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The lines of a stub's record, once it is there (a started program may still be running).
inline std::vector<std::string> RecordedArguments(const std::filesystem::path& record) {
  for (int i = 0; i < 2000 && !std::filesystem::exists(record); ++i) {
    struct timespec pause {0, 5'000'000};
    nanosleep(&pause, nullptr);
  }
  std::vector<std::string> lines;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tools::test
