// Every exit status twitswat ends with, in one place. Besides these, a run
// ended by a failed operation exits with that error's number, 2 to 203
// (the error numbers of platform/runtime/failure_report.h, which the failure
// report names). The companion tool's own statuses are in
// tools/basetool/tool_status.h.
#ifndef TWITSWAT_PLATFORM_VALUES_EXIT_STATUS_H_
#define TWITSWAT_PLATFORM_VALUES_EXIT_STATUS_H_

namespace twitswat {

// A run that ended normally, and each of the program's own stops (no
// board directory, no list, a duplicate name in the list).
inline constexpr int kStatusOk = 0;
// The answer to --help or --version could not be written whole.
inline constexpr int kStatusAnswerFailed = 1;
// Start-up could not hold descriptors 0 to 2 open (too many open files):
// before any run, so no failure report.
inline constexpr int kStatusNoStandardDescriptors = 4;
// A command line refused (EX_USAGE).
inline constexpr int kStatusUsage = 64;
// Another file was put in the base's place while it was read:
// EX_TEMPFAIL, "run again".
inline constexpr int kStatusRunAgain = 75;
// Started as root, the run refused a board directory (or a list in the
// working directory) that other users may write: EX_NOPERM
// (board/root_rule.h).
inline constexpr int kStatusRefused = 77;
// A user break (SIGINT, SIGTERM, SIGHUP) ended the run.
inline constexpr int kStatusBreak = 255;

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_VALUES_EXIT_STATUS_H_
