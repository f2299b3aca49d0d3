// For tests: the message base's lock (byte 407 of MSGINFO.BBS) held by the
// test process itself, as another program of the board would hold it:
// with a classic record lock (F_SETLK, the process's) or an open file
// description lock (F_OFD_SETLK). A run's own lock is an OFD lock, which
// conflicts with either even inside one process. A classic lock goes when
// the process closes any descriptor of the file, so a run that closes its
// own ends it: tests take it again where they need it after that.
#ifndef TWITSWAT_TESTING_BASE_LOCK_HOLDER_H_
#define TWITSWAT_TESTING_BASE_LOCK_HOLDER_H_

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace twitswat {

class BaseLockHolder {
 public:
  static constexpr off_t kLockByte = 407;

  BaseLockHolder(const std::string& msginfo, bool ofd)
      : fd_(::open(msginfo.c_str(), O_RDWR | O_CLOEXEC)), ofd_(ofd) {}
  ~BaseLockHolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  BaseLockHolder(const BaseLockHolder&) = delete;
  BaseLockHolder& operator=(const BaseLockHolder&) = delete;

  bool open() const { return fd_ >= 0; }
  // Takes the write lock without waiting: false while another holds it.
  bool Take() { return Set(F_WRLCK) && (held_ = true); }
  void Release() {
    Set(F_UNLCK);
    held_ = false;
  }
  bool held() const { return held_; }
  // Whether a write lock on the byte would meet another's lock now (as
  // F_OFD_GETLK tells it from this open file).
  bool HeldElsewhere() const {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockByte;
    fl.l_len = 1;
    return ::fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  }

 private:
  bool Set(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockByte;
    fl.l_len = 1;
    return ::fcntl(fd_, ofd_ ? F_OFD_SETLK : F_SETLK, &fl) == 0;
  }

  int fd_;
  bool ofd_;
  bool held_ = false;
};

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_BASE_LOCK_HOLDER_H_
