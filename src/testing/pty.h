// For tests: a pseudo-terminal of 80x25 for a program to run on. The test
// keeps the master end (and may leave it unread, as a stalled terminal);
// the other end becomes the program's controlling terminal through
// ProcessOptions::terminal (testing/process.h).
#ifndef TWITSWAT_TESTING_PTY_H_
#define TWITSWAT_TESTING_PTY_H_

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace twitswat {

// Whether the terminal on descriptor `fd` echoes typed keys now.
inline bool TerminalEchoes(int fd) {
  termios modes{};
  return ::tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

class TestPty {
 public:
  TestPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name == nullptr) return;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (slave_ >= 0) ::ioctl(slave_, TIOCSWINSZ, &size);
  }
  ~TestPty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  TestPty(const TestPty&) = delete;
  TestPty& operator=(const TestPty&) = delete;

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int slave() const { return slave_; }
  // The program's end as the file system names it (/dev/pts/N).
  std::string SlaveName() const {
    char name[128];
    return ::ptsname_r(master_, name, sizeof name) == 0 ? std::string(name) : std::string();
  }
  // Ctrl-S stops the terminal's output and Ctrl-Q resumes it, as a user at
  // a terminal with flow control types them.
  void FlowControlOn() {
    termios modes{};
    if (::tcgetattr(slave_, &modes) != 0) return;
    modes.c_iflag |= IXON;
    modes.c_iflag &= ~static_cast<tcflag_t>(IXANY);
    ::tcsetattr(slave_, TCSANOW, &modes);
  }
  // Keys typed at the terminal.
  bool Type(const std::string& keys) {
    return ::write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }

  // Whether the terminal echoes typed keys now.
  bool Echoes() const { return TerminalEchoes(slave_); }
  // Everything the program sent that is waiting at the master end.
  std::string Drain() {
    std::string all;
    const int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master_, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    ::fcntl(master_, F_SETFL, flags);
    return all;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Reads `pty` on a thread of its own until `ended` says the program is
// gone, so that only a stop the test makes (Ctrl-S) ever holds the
// program's drawing; what was read is in shown() afterwards. Going before
// that (a test that gave up), it stops reading at once.
class PtyReader {
 public:
  PtyReader(TestPty& pty, std::function<bool()> ended)
      : thread_([this, &pty, ended = std::move(ended)] {
          while (!done_ && !ended()) {
            shown_ += pty.Drain();
            ::usleep(1000);
          }
        }) {}
  ~PtyReader() {
    Stop();
    Join();
  }
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;

  // Waits for the program's end, then for the thread.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Stops reading at once, ended or not.
  void Stop() { done_ = true; }
  const std::string& shown() const { return shown_; }

 private:
  std::atomic<bool> done_{false};
  std::string shown_;
  std::thread thread_;
};

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_PTY_H_
