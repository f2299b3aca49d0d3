// For tests: a call made on a thread of its own while it blocks in a system
// call (a read of a pipe nobody writes, a write to a full one), and signals
// sent to that thread there, as a break or a wake-up comes to a run.
#ifndef TWITSWAT_TESTING_BLOCKED_CALL_H_
#define TWITSWAT_TESTING_BLOCKED_CALL_H_

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace twitswat {

// Whether thread `tid` of this process sleeps in system call `number`, as
// far as /proc can tell.
inline bool ThreadBlockedIn(pid_t tid, long number) {
  const std::string dir = "/proc/self/task/" + std::to_string(tid);
  std::ifstream stat_file(dir + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'S')
    return false;
  std::ifstream syscall_file(dir + "/syscall");
  long now = -1;
  if (!(syscall_file >> now)) return true;  // no syscall file: sleeping is all we know
  return now == number;
}

// The path that opens what descriptor `fd` has open (a pipe's end) as a
// file of its own.
inline std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Runs `call` on a thread of its own. Once the thread sleeps in system call
// `number`, `sig` goes to it: once, or (`signals` > 1) that many times 10
// ms apart while the call has not returned. Then, when the call has not
// returned within 200 ms, `unblock` runs (it writes the byte the read
// waits for, or reads what the write waits to put); `call`'s result.
inline int CallBlockedWhenSignalled(long number, int sig, int signals,
                                    const std::function<int()>& call,
                                    const std::function<void()>& unblock) {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  int result = -1;
  std::thread caller([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    result = call();
    done = true;
  });
  while (tid == 0) std::this_thread::yield();
  // Wait (with no time limit of its own) until the call sleeps; a signal
  // that comes earlier leaves the call to see it at once.
  for (int tries = 0; tries < 200000 && !ThreadBlockedIn(tid, number); ++tries)
    std::this_thread::yield();
  for (int sent = 0; sent < signals && !done; ++sent) {
    if (sent > 0) ::usleep(10 * 1000);
    for (int tries = 0; tries < 2000 && !done && !ThreadBlockedIn(tid, number); ++tries)
      ::usleep(100);
    if (!done) ::pthread_kill(caller.native_handle(), sig);
  }
  // Give the call the chance to give up before it is unblocked.
  for (int tries = 0; tries < 2000 && !done; ++tries) ::usleep(100);
  if (!done) unblock();
  caller.join();
  return result;
}

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_BLOCKED_CALL_H_
