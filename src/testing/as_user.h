// For tests run as root: a second user, and work done as that user in a
// child process: a lock held on a file as the user could hold it.
#ifndef TWITSWAT_TESTING_AS_USER_H_
#define TWITSWAT_TESTING_AS_USER_H_

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testing/held_lock.h"

namespace twitswat {

// The second user of the root-run tests: nobody, whose group is nogroup
// (65534); no account of the machine's is needed.
inline constexpr uid_t kSecondUser = 65534;
inline constexpr gid_t kSecondGroup = 65534;

// A lock of `kind` on `path`, held by a child process running as user
// `uid` (group `gid`, no other groups) until the holder goes.
class LockHeldAs {
 public:
  LockHeldAs(uid_t uid, gid_t gid, const std::string& path, HeldLock::Kind kind) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(1);
      HeldLock lock(path, kind);
      const char said = lock.held() ? 'y' : 'n';
      if (::write(ready[1], &said, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char said = 'n';
    if (pid_ > 0 && ::read(ready[0], &said, 1) == 1) held_ = said == 'y';
    ::close(ready[0]);
  }
  ~LockHeldAs() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  LockHeldAs(const LockHeldAs&) = delete;
  LockHeldAs& operator=(const LockHeldAs&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_AS_USER_H_
