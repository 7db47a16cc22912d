// The command line as every program of the suite answers it: --help or -h prints the program's
// usage on standard output and it ends with 0, having done nothing else; an unknown option, or an
// option without its value, prints what was wrong and then the usage on standard error, and it
// ends with 2. A long option's value comes as the next word or after "=" (--quit-after=300), as on
// GNU command lines. Each program reads its own arguments through it:
//
//   vcl::CommandLine line(argc, argv, "tool", kUsage);
//   while (line.Next()) {
//     if (line.Is("--info")) info = true;
//     else if (line.IsOption()) line.Refuse();
//     else files.push_back(line.Arg());
//   }
//   if (const std::optional<int> end = line.End()) return *end;
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vcl {

class CommandLine {
 public:
  // `usage`: the whole text, ending with a newline; `name`: the program's, for its messages.
  CommandLine(int argc, char** argv, std::string_view name, std::string_view usage);

  // Steps to the next argument: false at the end, and once help is asked for or the line is
  // refused.
  [[nodiscard]] bool Next();
  [[nodiscard]] const char* Arg() const { return argv_[index_]; }
  // Whether the argument is `option`, or for a long option "OPTION=VALUE", whose value Value and
  // Number then give; a value given to an option that reads none refuses the line.
  [[nodiscard]] bool Is(std::string_view option);
  // Whether the argument looks like an option: "--" and whatever follows, or "-" and one character
  // that is no digit. Anything else ("-", "-5", "/c", "-notes.txt") is an argument like any other.
  [[nodiscard]] bool IsOption() const;

  // The value of the option just read, after its "=" or else the next argument; null, with the
  // line refused, when there is none (an "=" with nothing after it gives none).
  [[nodiscard]] const char* Value();
  // That value as a whole decimal number from `low` to `high`; none, with the line refused,
  // otherwise.
  [[nodiscard]] std::optional<int> Number(int low, int high);

  // Refuses the line, saying "NAME: unknown option ARG", or "NAME: " and `why`. The first
  // refusal is the one told.
  void Refuse(std::string_view why = {});

  // Once read: the exit code to end with now (the usage printed), or none to go on.
  [[nodiscard]] std::optional<int> End() const;

  [[nodiscard]] const std::string& Name() const { return name_; }

 private:
  [[nodiscard]] std::string OptionName() const { return option_.empty() ? std::string(Arg()) : option_; }
  [[nodiscard]] const char* TakeValue();

  int argc_;
  char** argv_;
  int index_ = 0;
  std::string name_;
  std::string usage_;
  bool help_ = false;
  std::optional<std::string> refusal_;
  std::string option_;              // the option `Is` matched in this argument
  const char* attached_ = nullptr;  // its "=VALUE", until read
};

}  // namespace vcl
