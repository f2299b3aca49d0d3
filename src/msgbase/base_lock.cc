#include "msgbase/base_lock.h"

#include <cerrno>
#include <string>
#include <utility>

namespace twitswat {
namespace {
using Before = HostCalls::Before;

// Whether a lock call's error means the file system keeps no record locks.
bool NoLocksHere(int err) { return err != 0 && err != EAGAIN; }
}  // namespace

void BaseLock::Open(std::string_view ra_path) {
  const std::string path = services_.paths().Resolve(std::string(ra_path) + "\\MSGINFO.BBS");
  FileSystem& files = services_.files();
  int err = services_.calls().Make(Before::kLongWait, [&] {
    return files.Open(path, FileSystem::Mode::kReadWriteRegular, &file_);
  });
  if (err == EACCES || err == EROFS || err == EPERM) {
    err = services_.calls().Make(Before::kLongWait, [&] {
      return files.Open(path, FileSystem::Mode::kReadRegular, &file_);
    });
    if (err == 0) {
      kind_ = RecordLock::kRead;
      Notice(
          "MSGINFO.BBS can only be read: the message base's lock is taken for reading, which "
          "still keeps out every program that writes the base");
    }
  }
  if (err == 0) return;
  file_.reset();
  NoLock(err == ENOENT            ? "there is no MSGINFO.BBS"
         : err == kNotRegularFile ? "MSGINFO.BBS is not a regular file"
                                  : "MSGINFO.BBS cannot be opened");
}

void BaseLock::Notice(std::string_view words) {
  // A notice, not a failure: kept with the run's other notices, said at
  // the end where someone reads standard error (Services::ShowNotice).
  services_.Notice(words);
}

void BaseLock::NoLock(std::string_view why) {
  Notice(std::string("the message base has no lock file (") + std::string(why) +
         "): headers are marked without the lock the board's other programs keep");
}

bool BaseLock::Take(bool* waited) {
  *waited = false;
  if (file_ == nullptr || held_) return true;
  Clock& clock = *services_.host().clock;
  int64_t started = 0;
  for (;;) {
    const int err = file_->LockRecord(kLockByte, 1, kind_);
    if (err == 0) {
      held_ = true;
      return true;
    }
    if (err == EINTR) continue;
    if (NoLocksHere(err)) {
      // A file system that keeps no record locks: as if there were no
      // lock file.
      file_.reset();
      NoLock("its file system keeps no record locks");
      return true;
    }
    const int64_t now = clock.MonotonicMs();
    if (!*waited) started = now;
    *waited = true;
    if (now - started >= kWaitMs) return false;
    // Waiting, as on a slow read: what a wake-up made due is drawn, a frame
    // held back goes out, and a break ends the run.
    services_.calls().Prepare(Before::kLongWait);
    services_.BreakCheck();
    clock.SleepMs(kPollMs);
    services_.calls().Resume(HostCalls::OnBreak::kGiveUp);
  }
}

void BaseLock::Release() {
  if (!held_) return;
  held_ = false;
  // A lock that cannot be given back goes with the close at the end.
  file_->LockRecord(kLockByte, 1, RecordLock::kUnlock);
}

void BaseLock::Close() {
  Release();
  if (file_ == nullptr) return;
  const std::unique_ptr<File> file = std::move(file_);
  file->Close();  // opened for the lock only: nothing was written
}

}  // namespace twitswat
