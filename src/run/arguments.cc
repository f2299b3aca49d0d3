#include "run/arguments.h"

#include <cstring>

#include "platform/console/cp437.h"
#include "platform/values/version.h"

#ifndef TWITSWAT_PACKAGE_VERSION
#error "the build defines TWITSWAT_PACKAGE_VERSION from the project's version"
#endif

namespace twitswat {
namespace {

// An argument as the error line shows it: printable ASCII as it is, any
// other byte as \xHH, so that no argument drives the terminal.
std::string Shown(std::string_view arg) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : arg) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      text.push_back(c);
    } else {
      text += "\\x";
      text.push_back(kHex[b >> 4]);
      text.push_back(kHex[b & 0xF]);
    }
  }
  return text;
}

// The title line the screen shows first, as UTF-8, without its indent.
std::string VersionLine() {
  std::string title = std::string(kTitle) + std::string(kVersion);
  std::string text;
  for (char c : title.substr(title.find_first_not_of(' ')))
    text += Cp437ToUtf8(static_cast<uint8_t>(c));
  return text;
}

}  // namespace

std::string_view PackageVersion() { return TWITSWAT_PACKAGE_VERSION; }

std::string UsageText() {
  return "usage: twitswat [--help | --version]\n"
         "Marks as deleted every message in the board's MSGHDR.BBS whose sender is\n"
         "listed in TWITSWAT.LST, and records each one in TWITSWAT.LOG.\n"
         "The board directory comes from the environment variable RA, or QBBS when\n"
         "RA is empty; a run takes no argument.\n"
         "For a dry run, 'msgbase check' says what a run from here would do and\n"
         "'msgbase preview MSGHDR.BBS TWITSWAT.LST' which headers it would mark.\n"
         "The manual page is twitswat(1): man twitswat.\n";
}

namespace {

// The answer on standard output; one that could not be written is said on
// standard error and is status 1, so `twitswat --version >/dev/full` fails.
int Answer(const std::string& text, Output& out, Output& err) {
  if (out.Write(text)) return 0;
  err.Write("twitswat: writing standard output: " + std::string(std::strerror(out.LastError())) +
            "\n");
  return kStatusAnswerFailed;
}

}  // namespace

std::optional<int> AnswerArguments(const std::vector<std::string>& args, Output& out, Output& err) {
  if (args.empty()) return std::nullopt;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
    return Answer(UsageText(), out, err);
  if (args.size() == 1 && args[0] == "--version")
    return Answer("twitswat " + std::string(PackageVersion()) + "\n" + VersionLine() + "\n", out,
                  err);
  const std::string error =
      args.size() == 1 ? "twitswat: unknown argument '" + Shown(args[0]) + "'\n"
                       : "twitswat: too many arguments (" + std::to_string(args.size()) + ")\n";
  err.Write(error + "Try 'twitswat --help'\n");
  return kStatusUsage;
}

}  // namespace twitswat
