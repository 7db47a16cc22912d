/*
 * Walks the arguments one at a time and keeps the first complaint and any request for help until
 * the end. The caller loops on Next, matches with Is, then fetches a value with Value or Number,
 * which take the text after "=" or else the next argument. Once help or a refusal is recorded,
 * Next stops the loop, and End turns it into output and an exit code.
 */
#include "vcl/CommandLine.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace vcl {

CommandLine::CommandLine(int argc, char** argv, std::string_view name, std::string_view usage)
    : argc_(argc), argv_(argv), name_(name), usage_(usage) {}

bool CommandLine::Next() {
  // Text after "=" that is still here was never fetched: the option matched takes no value, so
  // "--flag=1" is refused one step later.
  if (attached_ != nullptr) Refuse(option_ + " takes no value");
  attached_ = nullptr;
  option_.clear();
  if (help_ || refusal_ || index_ + 1 >= argc_) return false;
  ++index_;
  if (const std::string_view arg = Arg(); arg == "--help" || arg == "-h") {
    help_ = true;
    return false;
  }
  return true;
}

bool CommandLine::Is(std::string_view option) {
  const std::string_view arg = Arg();
  if (arg == option) {
    option_ = option;
    return true;
  }
  // Equality was handled above, so an argument with this prefix is longer and the index is in
  // range; "--snapshot" is not taken for "--snap".
  if (!option.starts_with("--") || !arg.starts_with(option) || arg[option.size()] != '=') return false;
  option_ = option;
  attached_ = Arg() + option.size() + 1;
  return true;
}

// The option's value: what followed its "=", else the next argument, else null.
const char* CommandLine::TakeValue() {
  if (const char* value = attached_) {
    attached_ = nullptr;
    return value;
  }
  if (index_ + 1 >= argc_) return nullptr;
  return argv_[++index_];
}

bool CommandLine::IsOption() const {
  const char* arg = Arg();
  // "-" alone is no option; below, "-q" is one, while "-5" and "-12" are not and so can be plain
  // arguments.
  if (arg[0] != '-' || arg[1] == '\0') return false;
  if (arg[1] == '-') return true;
  return arg[2] == '\0' && std::isdigit(static_cast<unsigned char>(arg[1])) == 0;
}

const char* CommandLine::Value() {
  // Taken before TakeValue, which may move index_ on to the value.
  const std::string option = OptionName();
  const bool attached = attached_ != nullptr;
  const char* value = TakeValue();
  // "--snap=" has said nothing: refused as the bare option is, not taken for an empty value.
  if (value == nullptr || (attached && *value == '\0')) {
    Refuse(option + " needs a value");
    return nullptr;
  }
  return value;
}

std::optional<int> CommandLine::Number(int low, int high) {
  const std::string range =
      OptionName() + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  const char* text = TakeValue();
  if (text == nullptr) {
    Refuse(range);
    return std::nullopt;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
  // The whole text must be the number: "12x" stops at the x, and an empty text or a leading "+"
  // fails in from_chars.
  if (error != std::errc{} || *end != '\0' || value < low || value > high) {
    Refuse(range + ", not \"" + text + "\"");
    return std::nullopt;
  }
  return value;
}

void CommandLine::Refuse(std::string_view why) {
  // The first refusal stands; later ones would often only follow from it.
  if (refusal_) return;
  refusal_ = why.empty() ? "unknown option " + std::string(index_ > 0 ? Arg() : "") : std::string(why);
}

std::optional<int> CommandLine::End() const {
  // Help goes to standard output with code 0 and wins over a refusal; a refusal goes to standard
  // error with code 2.
  if (help_) {
    std::fputs(usage_.c_str(), stdout);
    std::fflush(stdout);
    return 0;
  }
  if (!refusal_) return std::nullopt;
  std::fprintf(stderr, "%s: %s\n%s", name_.c_str(), refusal_->c_str(), usage_.c_str());
  return 2;
}

}  // namespace vcl
