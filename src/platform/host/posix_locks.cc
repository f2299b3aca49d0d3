#include "platform/host/posix_locks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace twitswat::posix_locks {

int LockWholeFile(int fd) {
  // flock belongs to the open file: it goes with the close or the process,
  // so a run that dies leaves no lock behind. It never waits.
  return ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
}

int SetRecordLock(int fd, int64_t offset, int64_t length, RecordLock lock) {
  struct flock fl {};
  fl.l_type = lock == RecordLock::kWrite ? F_WRLCK : lock == RecordLock::kRead ? F_RDLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // F_OFD_* requires it
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  // POSIX lets a held lock answer EACCES as well as EAGAIN: one meaning.
  return errno == EACCES ? EAGAIN : errno;
}

int ProbeRecordLock(int fd, int64_t offset, int64_t length, RecordLockHolder* holder) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return errno;
  holder->held = fl.l_type != F_UNLCK;
  holder->pid = holder->held ? fl.l_pid : 0;
  return 0;
}

}  // namespace twitswat::posix_locks
