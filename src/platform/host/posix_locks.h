// Every file lock the program takes on Linux, and the traps that come with
// each, told here once (as SQLite's os_unix.c tells its own).
//
// Two locks, always taken in this order and given back in the reverse:
//
// 1. The run's own lock, on the activity log (File::Lock): one run at a
//    time per board. An OFD write lock on the whole file (F_OFD_SETLK),
//    held from OPEN_LOG to the end of the run.
// 2. The message base's lock, as RemoteAccess, QuickBBS and the mail
//    readers that write Hudson bases keep it (File::LockRecord): a record
//    lock on byte 407 of MSGINFO.BBS, one past the 406-byte record, which
//    is never read or written for it. A writer holds F_WRLCK there while
//    it changes the base. The run takes it for the marks of one block of
//    headers at a time, and makes no console write, log write or sync
//    while it holds it, so that a stalled terminal or disk never holds
//    off the board's nodes.
//
// The traps, and what is done about each:
//
// - A classic record lock (F_SETLK) belongs to the process and is lost
//   when the process closes any descriptor of the file, however it got it.
//   The run takes an open file description lock instead (F_OFD_SETLK,
//   Linux 3.15), which goes only with its own open file. Both kinds
//   conflict with each other on Linux, even inside one process, so every
//   program that keeps the classic lock is kept out, and a test process
//   can hold either against a run it drives.
// - flock(2) locks and record locks do not see each other on Linux: a
//   program that locks MSGINFO.BBS with flock is not kept out.
// - F_WRLCK needs a descriptor open for writing and F_RDLCK one open for
//   reading (EBADF otherwise). Where MSGINFO.BBS can only be opened for
//   reading, the run takes F_RDLCK: it still keeps out every writer's
//   F_WRLCK, and lets other readers in.
// - Anyone who can open MSGINFO.BBS, even for reading only, can hold byte
//   407 and so hold off every run and every node: the file must not be
//   readable by others (msgbase check says so).
// - The lock is never waited for in the kernel (F_OFD_SETLKW would sleep
//   where no frame is drawn and no deadline is kept): F_OFD_SETLK answers
//   at once, EAGAIN or EACCES while another holds it, and the caller tries
//   again after a pause, drawing the screen and taking the break meanwhile.
// - MSGINFO.BBS is opened O_NONBLOCK, so that a FIFO put in its place
//   never holds the open, and then checked with fstat: anything but a
//   regular file counts as no lock file.
// - Network and layered file systems: NFS passes record locks to the
//   server (lockd), where a server restart may drop them; overlayfs locks
//   the upper file. Where the file system keeps no record locks at all
//   (ENOLCK, EINVAL, EOPNOTSUPP) the base counts as having no lock.
// - F_OFD_GETLK reports l_pid -1 for a holder that is an open file
//   description (its process cannot be told), and 0 for a holder in
//   another pid namespace.
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_LOCKS_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_LOCKS_H_

#include <cstdint>

#include "platform/host/host.h"

namespace twitswat::posix_locks {

// The whole-file lock of the run's own (1 above): 0 or EWOULDBLOCK.
int LockWholeFile(int fd);
// The base's lock (2 above) on descriptor `fd`, taken or given back
// without waiting: 0 or the errno (EAGAIN while another holds it).
int SetRecordLock(int fd, int64_t offset, int64_t length, RecordLock lock);
// Whether a write lock on the range would meet another's lock.
int ProbeRecordLock(int fd, int64_t offset, int64_t length, RecordLockHolder* holder);

}  // namespace twitswat::posix_locks

#endif  // TWITSWAT_PLATFORM_HOST_POSIX_LOCKS_H_
