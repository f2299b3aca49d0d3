// The command line. A run takes no argument: the board directory comes
// from RA or QBBS. `--help` (or `-h`) and `--version` answer on standard
// output and end the program before anything is opened or drawn; any
// other argument is refused, so that a request for help or a guessed board
// argument never turns into a run that changes the base.
#ifndef TWITSWAT_RUN_ARGUMENTS_H_
#define TWITSWAT_RUN_ARGUMENTS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"
#include "platform/values/exit_status.h"

namespace twitswat {

// The package's version, as the build gives it ("2.1.0").
std::string_view PackageVersion();

// The usage text, several lines, each ended by a line end.
std::string UsageText();

// What the command line after the program's name asks for: nothing when
// it is empty, and the run goes ahead; otherwise the exit status, after the
// answer on `out` (--help, -h, --version: 0; kStatusAnswerFailed, with a
// line on `err`, when `out` takes not all of it) or a one-line error and
// "Try 'twitswat --help'" on `err` (anything else: kStatusUsage).
std::optional<int> AnswerArguments(const std::vector<std::string>& args, Output& out, Output& err);

}  // namespace twitswat

#endif  // TWITSWAT_RUN_ARGUMENTS_H_
