// The checked file: every operation on it is checked at once, and a failure
// ends the run with the failure report naming the file and the operation.
#ifndef TWITSWAT_PLATFORM_RUNTIME_DOS_FILE_H_
#define TWITSWAT_PLATFORM_RUNTIME_DOS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/services.h"
#include "platform/runtime/failure_report.h"
#include "platform/host/host.h"

namespace twitswat {

// A file worked on only through checked operations: any failure ends the
// run with the failure report, so callers never see one.
class DosFile {
 public:
  DosFile(Services& services, FailureReport::Unit unit) : services_(services), unit_(unit) {}
  // An open file left by a stop is closed unchecked, by the host file's
  // own destructor (file_).
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  void Open(std::string_view dos_path, FileSystem::Mode mode);
  // Creates the file at a host path Services has resolved already, for
  // reading and writing, never through a symbolic link: a new name is made
  // exclusively (kCreateNew). A file that exists by then (another run made
  // it a moment ago) is opened as it is, never emptied; one that went again
  // before that open (rotated away) is made once more. A name that exists but opens nothing
  // is a link to a missing file: error 5 at the create, the host's error
  // reported as EEXIST, and nothing made anywhere.
  void CreateOrContinue(std::string host_path);
  // Creates a new file at host path `host_path` (kCreateNew, never through
  // a link): false, with nothing open, when the name is taken. A failure
  // names `shown`, the file it is made for.
  bool CreateNew(std::string host_path, const std::string& shown);
  // Gives the open file, made by CreateNew under a name of its own, the
  // name `host_path` in one step, never replacing what is there
  // (FileSystem::Rename without replace): true then. False when a file is
  // there already (another run made it first): that file is opened in
  // this one's place, for reading and writing, and this one's name is
  // taken away again. A name that exists but opens nothing is a link to a
  // missing file: error 5, as at CreateOrContinue.
  bool MoveInPlaceOrOpen(std::string host_path);
  // At an end of the run: takes the name of a file CreateNew made away
  // again and closes it, unchecked.
  void RemoveUnchecked();
  // Open, for a host path Services has resolved already.
  void OpenResolved(std::string host_path, FileSystem::Mode mode);
  // Up to `n` bytes; fewer only at the end of the file.
  size_t Read(uint8_t* buf, size_t n);
  // Read, except that a failure after some bytes came is not reported: the
  // bytes are returned and the host's error is left in `*failed` (0 when
  // none), for the caller to report with Fail once it has used them.
  size_t ReadUpTo(uint8_t* buf, size_t n, int* failed);
  // Up to `n` bytes at byte `offset`; the file position stays where it is.
  size_t ReadAt(int64_t offset, uint8_t* buf, size_t n);
  void Write(const uint8_t* buf, size_t n);
  // All `n` bytes at byte `offset`; the file position stays where it is.
  void WriteAt(int64_t offset, const uint8_t* buf, size_t n);
  // Write for what must finish once begun (a marked hit's log text): a
  // pending break never makes it give up (it is taken at the next check).
  // The one difference from Write, as host_calls.h tells.
  void WriteFinishing(const uint8_t* buf, size_t n);
  // A view of bytes [offset, offset + n) shared with the file (File::Map):
  // 0, or the host's error where it cannot be had, which is no failure:
  // the caller reads and writes instead.
  int Map(int64_t offset, size_t n, bool writable, uint8_t** view);
  // Gives a view back, unchecked: it is gone whatever the host says.
  void Unmap(uint8_t* view, size_t n);
  // File::ReadAhead, unchecked: only a hint.
  void ReadAhead(int64_t offset, size_t n) { file_->ReadAhead(offset, n); }
  // File::MemoryOnly, unchecked: false when it cannot be told.
  bool MemoryOnly() {
    bool memory_only = false;
    return file_->MemoryOnly(&memory_only) == 0 && memory_only;
  }
  // File::ReadMapped and File::StoreMapped: 0, or EFAULT when a fault in a
  // view ended the work. Any other error of a block read through the views
  // is a read failure.
  int ReadMapped(GuardedWork& work);
  int StoreMapped(GuardedWork& work);
  // ReadMapped for a mark's copy, made while the base's lock is held: no
  // frame is drawn first.
  int CopyMapped(GuardedWork& work);
  // Whether the host path the file was opened by still names it: false
  // when another file was put there or the name is gone; a failure to
  // tell ends the run with the failure report.
  bool StillAtItsPath();
  // The exclusive lock of a regular file (File::Lock); held
  // elsewhere, it ends the run with error 5 at the file's open.
  void Lock();
  void Seek(int64_t offset);
  int64_t Size();
  // The calls made while the base's lock is held: made again when a
  // signal cut them short, with no frame drawn and no break taken, and
  // returned unchecked (0 or the host's error), so that the caller gives
  // the lock back before a failure is reported. The size comes with the
  // file's number of names (File::SizeAndLinks); PrepareStore is
  // File::PrepareStore. A write a break interrupts returns EINTR, with
  // nothing written when it came before the byte.
  int ReadAtHeld(int64_t offset, uint8_t* buf, size_t n, size_t* got);
  int WriteAtHeld(int64_t offset, const uint8_t* buf, size_t n);
  int SizeAndLinksHeld(int64_t* size, uint64_t* links);
  int PrepareStore(uint8_t* at, size_t n);
  void Truncate(int64_t size);
  // Makes what was written durable; any failure is error 101. Devices
  // (a log linked to /dev/null) have nothing to sync and succeed at once.
  void Sync();
  // Sync, unchecked: the host's error, for an end of the run where a
  // failure has nowhere left to be reported.
  int SyncUnchecked();
  // Makes the file's entry in its directory durable (a file this run
  // created): any failure is error 101 at the sync, except a directory
  // that cannot be opened for reading or whose file system does not sync
  // directories, which is passed over.
  void SyncDirectory();
  void Close();

  bool is_open() const { return file_ != nullptr; }
  // Write, unchecked: the last write of a run that has already ended, when
  // a failure has nowhere left to be reported. Whether all of it went.
  bool WriteUnchecked(const uint8_t* buf, size_t n);
  Services& services() { return services_; }
  // Ends the run for host error `err` at `op`: the failure report, or the
  // end by the break when a break interrupted the operation.
  [[noreturn]] void Fail(int err, FailureReport::Op op);

 private:
  using Op = FailureReport::Op;

  static constexpr int64_t kAtPosition = -1;
  // Opens `path` into file_: 0 or the host's error.
  int OpenAs(const std::string& path, FileSystem::Mode mode);
  // All of a read or write at `offset` (kAtPosition: the file's position),
  // made again from where an interrupted try stopped.
  int ReadFrom(int64_t offset, uint8_t* buf, size_t n, size_t* got);
  int WriteFrom(int64_t offset, const uint8_t* buf, size_t n, HostCalls::OnBreak on_break);
  // Ends the run for a failed open of host path `path` in `mode`.
  [[noreturn]] void FailOpen(int err, const std::string& path, FileSystem::Mode mode);
  void Check(int err, Op op) {
    if (err != 0) Fail(err, op);
  }

  Services& services_;
  FailureReport::Unit unit_;
  std::unique_ptr<File> file_;  // null while closed
  std::string path_;            // the host path of the open file
  FileId id_;                   // which file it is, taken at the open
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_RUNTIME_DOS_FILE_H_
