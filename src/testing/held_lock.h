// For tests: another program's hold on a file, as a run takes it or as
// anyone who may open the file could: an open of its own and a lock of the
// kind asked for, given up when the holder goes.
#ifndef TWITSWAT_TESTING_HELD_LOCK_H_
#define TWITSWAT_TESTING_HELD_LOCK_H_

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace twitswat {

class HeldLock {
 public:
  enum class Kind {
    kRunsLock,     // F_OFD_SETLK F_WRLCK, opened for writing: another run's
    kReadLock,     // F_OFD_SETLK F_RDLCK, opened read only: any reader's
    kProcessLock,  // F_SETLK F_WRLCK (a process-owned fcntl lock), opened for writing
    kFlock,        // flock LOCK_EX, opened read only: what any reader could take
  };
  explicit HeldLock(const std::string& path, Kind kind = Kind::kRunsLock, int64_t start = 0,
                    int64_t length = 0) {
    const bool writes = kind == Kind::kRunsLock || kind == Kind::kProcessLock;
    fd_ = ::open(path.c_str(), (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    if (kind == Kind::kFlock) {
      held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    } else {
      struct flock range = {};
      range.l_type = kind == Kind::kReadLock ? F_RDLCK : F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = start;
      range.l_len = length;
      held_ = ::fcntl(fd_, kind == Kind::kProcessLock ? F_SETLK : F_OFD_SETLK, &range) == 0;
    }
    if (!held_) error_ = errno;
  }
  ~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool held() const { return held_; }
  // The errno of the open or the lock that failed.
  int error() const { return error_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  int error_ = 0;
};

// Another run's lock on `path`, as a bare descriptor for a test to close:
// the descriptor, or -1 when the open or the lock failed.
inline int HoldRunsLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return fd;
  ::close(fd);
  return -1;
}

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_HELD_LOCK_H_
