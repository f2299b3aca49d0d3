#include "platform/host/posix_locks.h"

#include <fcntl.h>

#include <cerrno>

namespace twitswat::posix_locks {

int LockWholeFile(int fd) {
  // An open file description's lock belongs to the open file: it goes with
  // the close or the process, so a run that dies leaves no lock behind,
  // and no other descriptor of this process drops it. F_OFD_SETLK never
  // waits. Unlike flock, a write lock needs a descriptor open for writing,
  // and the kernel's table answers F_OFD_GETLK about it.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return 0;
  return errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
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
