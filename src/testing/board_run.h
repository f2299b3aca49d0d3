// For tests that spawn a built program on a test board: the options of a
// run there, and the strace prefix that injects faults into its calls.
#ifndef TWITSWAT_TESTING_BOARD_RUN_H_
#define TWITSWAT_TESTING_BOARD_RUN_H_

#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/process.h"

namespace twitswat {

// A run on board `t`: RA names its board directory, and it starts in the
// board's current directory, with nothing else in its environment.
inline ProcessOptions BoardRunOptions(const TestBoard& t) {
  ProcessOptions options;
  options.env = {"RA=" + t.board};
  options.cwd = t.cwd;
  return options;
}

// The environment entry that turns off a sanitized build's leak check: it
// cannot run under a tracer, nor in a program a test ends by a signal, and
// would change the exit status.
inline const std::string kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

// The prefix that runs a program under `strace` with each of `injections`
// (an "inject=..." expression), following its children, with strace's own
// words off; only on calls on `path` when it is given. With
// `signals_ignored`, strace itself ignores the terminal's signals (-I4), so
// that a Ctrl-C reaches the program alone.
inline std::vector<std::string> StracePrefix(const std::vector<std::string>& injections,
                                             const std::string& path = "",
                                             const std::string& strace = "strace",
                                             bool signals_ignored = false) {
  std::vector<std::string> prefix = {strace};
  if (signals_ignored) prefix.push_back("-I4");
  for (const char* word : {"-f", "-qq", "-o", "/dev/null"}) prefix.push_back(word);
  if (!path.empty()) prefix.insert(prefix.end(), {"-P", path});
  for (const std::string& injection : injections) prefix.insert(prefix.end(), {"-e", injection});
  return prefix;
}

// `words` as one shell command line, each word in single quotes (none may
// hold one).
inline std::string ShellWords(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "'" : " '") + word + "'";
  return line;
}

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_BOARD_RUN_H_
