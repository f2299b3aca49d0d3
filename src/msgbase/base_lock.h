// The message base's lock, as the board's other programs keep it: a record
// lock on byte 407 of MSGINFO.BBS, one past its 406-byte record, held by a
// program while it changes the base (the lock's calls and their traps are
// in platform/host/posix_locks.h). MSGINFO.BBS is opened for the lock
// only, never read or written.
//
// The run holds the lock only while one block's candidates are taken as
// they are now, judged and marked; it makes no console write, log write or
// sync while it holds it. While another program holds it the run waits as
// it waits on a slow read: the screen is drawn and the break taken; a
// single wait longer than kWaitMs gives up, and the run stops.
//
// MBUNLOCK.NOW, by which some programs ask a holder to let go, is left
// alone: the run creates nothing in the board directory.
#ifndef TWITSWAT_MSGBASE_BASE_LOCK_H_
#define TWITSWAT_MSGBASE_BASE_LOCK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/services.h"
#include "platform/host/host.h"

namespace twitswat {

class BaseLock {
 public:
  // The byte the lock is on.
  static constexpr int64_t kLockByte = 407;
  // The longest single wait: a packer or a mail tosser holds the lock for
  // its whole pass over a large base, which on a slow disk takes tens of
  // seconds; a minute lets that finish, and is still short enough for a
  // nightly run started by cron or a timer to stop and be run again.
  static constexpr int64_t kWaitMs = 60'000;
  // How often a held lock is asked for again while waiting.
  static constexpr int kPollMs = 100;

  explicit BaseLock(Services& services) : services_(services) {}
  BaseLock(const BaseLock&) = delete;
  BaseLock& operator=(const BaseLock&) = delete;

  // Opens MSGINFO.BBS in the board directory `ra_path` (a DOS path) for its
  // lock: read and write, or, where it can only be read, read only, taking
  // the read lock (which still keeps out every writer), which is said. A
  // base with no such regular file, or one that cannot be opened, has no
  // lock: that is said, and the marks go without it.
  void Open(std::string_view ra_path);
  bool present() const { return file_ != nullptr; }

  // Takes the lock, waiting while another program holds it; false when a
  // single wait went past kWaitMs. `*waited` says whether it had to wait
  // (the screen may have been drawn meanwhile). Without a lock file:
  // true at once.
  bool Take(bool* waited);
  // Gives it back (when held).
  void Release();
  bool held() const { return held_; }
  // Gives the lock back and closes the file.
  void Close();

 private:
  // The one way the lock's notices go out.
  void Notice(std::string_view words);
  // Said once: the base is marked without the lock.
  void NoLock(std::string_view why);

  Services& services_;
  std::unique_ptr<File> file_;  // null without a lock file
  RecordLock kind_ = RecordLock::kWrite;
  bool held_ = false;
};

}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_BASE_LOCK_H_
