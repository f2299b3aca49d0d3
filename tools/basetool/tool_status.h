// Every exit status of the companion tool `msgbase`, in one place: each
// command returns one of these, and every failure is one line on its
// error output.
#ifndef TWITSWAT_TOOLS_BASETOOL_TOOL_STATUS_H_
#define TWITSWAT_TOOLS_BASETOOL_TOOL_STATUS_H_

namespace twitswat {

inline constexpr int kToolOk = 0;
// Bad input.
inline constexpr int kToolBadInput = 1;
// An I/O error, or memory ran out.
inline constexpr int kToolIoError = 2;
// check: a run from here would stop or fail (nothing filtered).
inline constexpr int kToolRunWouldNotFilter = 3;
// unmark: some of what was asked was put back, not all (gone or changed
// since).
inline constexpr int kToolPartlyPutBack = 4;
// unmark: a lock stayed held: "run again" (EX_TEMPFAIL).
inline constexpr int kToolLocked = 75;
// make, make-list as root: refused, the directory being other users' to
// write (board/root_rule.h): EX_NOPERM, as a refused root run.
inline constexpr int kToolRefused = 77;
// A command line the tool does not take (EX_USAGE, as twitswat's).
inline constexpr int kToolUsage = 64;

}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_TOOL_STATUS_H_
