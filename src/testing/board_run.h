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

// A run under strace, which follows the program's children and says
// nothing of its own.
struct Strace {
  std::vector<std::string> injections{};  // each an "inject=..." expression
  std::string path{};                     // only the calls on this path, when given
  std::string program = "strace";
  // strace itself ignores the terminal's signals (-I4), so that a Ctrl-C
  // reaches the program alone.
  bool signals_ignored = false;
  std::string trace = "/dev/null";  // where each call is written
};
// The prefix that runs a program so.
inline std::vector<std::string> StracePrefix(const Strace& strace) {
  std::vector<std::string> prefix = {strace.program};
  if (strace.signals_ignored) prefix.push_back("-I4");
  prefix.insert(prefix.end(), {"-f", "-qq", "-o", strace.trace});
  if (!strace.path.empty()) prefix.insert(prefix.end(), {"-P", strace.path});
  for (const std::string& injection : strace.injections)
    prefix.insert(prefix.end(), {"-e", injection});
  return prefix;
}

// The calls a traced program made before the first signal `signal_name`
// ("SIGTERM") reached it, one line each as the trace `trace` shows them.
inline std::vector<std::string> CallsBeforeTheSignal(const std::string& trace,
                                                     const std::string& signal_name) {
  std::vector<std::string> calls;
  size_t from = 0;
  while (from < trace.size()) {
    size_t end = trace.find('\n', from);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(from, end - from);
    from = end + 1;
    if (line.find("--- " + signal_name + " ") != std::string::npos) break;
    calls.push_back(std::move(line));
  }
  return calls;
}

// The calls a traced program made after the first signal `signal_name`
// ("SIGTERM") reached it, one line each as the trace `trace` shows them:
// not a call that was under way then and resumed, nor the signals
// themselves or the end. Everything after the signal when the trace holds
// no such signal, so that a signal never received shows as calls.
inline std::vector<std::string> CallsAfterTheSignal(const std::string& trace,
                                                    const std::string& signal_name) {
  std::vector<std::string> calls;
  bool after = false;
  size_t from = 0;
  while (from < trace.size()) {
    size_t end = trace.find('\n', from);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(from, end - from);
    from = end + 1;
    if (!after) {
      after = line.find("--- " + signal_name + " ") != std::string::npos;
      continue;
    }
    if (line.find(" --- ") != std::string::npos || line.find(" +++ ") != std::string::npos ||
        line.find(" <... ") != std::string::npos)
      continue;
    calls.push_back(line);
  }
  return calls;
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
