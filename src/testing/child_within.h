// For tests of what must never wait for ever: work run in a child process
// of its own, given a few seconds. A child still running then is killed,
// so a call that blocks fails the test rather than hanging the suite.
#ifndef TWITSWAT_TESTING_CHILD_WITHIN_H_
#define TWITSWAT_TESTING_CHILD_WITHIN_H_

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace twitswat {

// Runs `work` in a child and returns the status it returned (its low 8
// bits), or nullopt when it had not ended after `seconds` and was killed,
// or ended by a signal.
inline std::optional<int> InChildWithin(int seconds, const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) ::_exit(work() & 0xFF);
  int status = 0;
  pid_t done = 0;
  for (int tries = 0; tries < seconds * 100 && done == 0; ++tries) {
    done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) ::usleep(10 * 1000);
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_CHILD_WITHIN_H_
