// The host services the program runs on, one small interface each. Every
// call the program makes to the operating system goes through these, so a
// whole run can be driven in-process against the test host
// (testing/test_host.h) or a failing wrapper (testing/faulty_files.h). The
// POSIX implementation is the posix_*.h beside this file, gathered by
// posix_host.h.
//
// The host wraps the system and reports what happened; it calls nothing
// above it. File operations return 0 or a host errno value. A call that a
// signal interrupts (a break, a wake-up) returns EINTR with what it moved
// so far, and the caller decides what follows: the run-time's retry and
// break policy is in platform/runtime/host_calls.h, and the run-time services
// (platform/runtime/services.h) turn errors into the program's error numbers
// and the failure report.
#ifndef TWITSWAT_PLATFORM_HOST_HOST_H_
#define TWITSWAT_PLATFORM_HOST_HOST_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace twitswat {

// Which file an open file or a path is: two names for one file have the
// same id, and a file put in place of another (a rename over it) another.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// What FileSystem::Open gives in kReadWriteRegular for anything but a
// regular file (a FIFO, a device, a directory): Linux's "wrong medium
// type", which no open of a regular file returns.
inline constexpr int kNotRegularFile = EMEDIUMTYPE;

// A record lock on a range of a file (File::LockRecord): the kinds asked
// for, and what a probe found (File::ProbeRecordLock).
enum class RecordLock { kWrite, kRead, kUnlock };
struct RecordLockHolder {
  bool held = false;
  // The holder's process id, -1 for an open file description's lock (which
  // no process owns), 0 for a holder outside this pid namespace.
  int64_t pid = 0;
};

// Work that the host runs under a guard (File::ReadMapped, StoreMapped), as
// a sort runs a comparator: the one way product code is called from the
// host, and only for the duration of that call. The guard may end it
// part-way by a jump, so nothing in it may need unwinding: no object with a
// destructor that does anything is made in Run, and Run throws nothing.
class GuardedWork {
 public:
  virtual void Run() = 0;

 protected:
  ~GuardedWork() = default;
};

// An open file, owned by whoever opened it: never copied, closed by its
// destructor (unchecked, as at the end of a run that stopped) unless Close,
// the checked close, came first. File operations return 0 or a host errno
// value.
class File {
 public:
  File() = default;
  virtual ~File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to `n` bytes at the file's position, going on after short
  // reads; `*got` < n with 0 only at the end of the file. Interrupted by a
  // signal: EINTR, with `*got` the bytes that came before it.
  virtual int Read(uint8_t* buf, size_t n, size_t* got) = 0;
  // Writes all `n` bytes at the file's position, or fails (ENOSPC when the
  // device takes fewer); `*wrote` is how many went, also on a failure.
  // Interrupted by a signal: EINTR, and the caller goes on from `*wrote`,
  // so that no byte is written twice.
  virtual int Write(const uint8_t* buf, size_t n, size_t* wrote) = 0;
  // Read and Write at byte `offset` of the file, leaving the file's
  // position where it was.
  virtual int ReadAt(int64_t offset, uint8_t* buf, size_t n, size_t* got) = 0;
  virtual int WriteAt(int64_t offset, const uint8_t* buf, size_t n, size_t* wrote) = 0;
  virtual int Seek(int64_t offset) = 0;
  virtual int Size(int64_t* size) = 0;
  // The size and the number of names the file has: 0 once it was unlinked
  // or another file was renamed over it.
  virtual int SizeAndLinks(int64_t* size, uint64_t* links) = 0;
  virtual int Truncate(int64_t size) = 0;
  // Makes what was written durable. Regular files only; anything else
  // (a device, /dev/null) succeeds at once.
  virtual int Sync() = 0;
  // Takes a write lock on the whole open file without waiting (an
  // open-file-description lock, fcntl F_OFD_SETLK F_WRLCK), held until the
  // file is closed or the process ends; EWOULDBLOCK when another open of
  // the file holds any lock on it. A write lock needs the file open for
  // writing, and a read lock held by anyone who may read the file blocks
  // it too: who may stop a run by a lock is who may open the file. Regular
  // files only; anything else (a device, /dev/null) succeeds at once and
  // is not locked.
  virtual int Lock() = 0;
  // Gives the open file `owner` and `group`, then the permission bits
  // `mode`, on the descriptor, never by a path that someone may have
  // pointed elsewhere meanwhile. An owner or group the user may not give
  // is no failure (only root gives a file away); `*owner_now` and
  // `*group_now` say what the file has then. 0, or the errno of a failed
  // call.
  virtual int TakeOwnerAndMode(uint32_t owner, uint32_t group, uint32_t mode, uint32_t* owner_now,
                               uint32_t* group_now) = 0;
  // A record lock on bytes [offset, offset + length) as the board's other
  // programs keep it, belonging to this open file (never to the process:
  // closing another descriptor of the file keeps it), taken or given back
  // without waiting: EAGAIN while another program holds a lock that
  // conflicts, ENOLCK, EINVAL or EOPNOTSUPP where the file system keeps no
  // such locks. kWrite needs the file open for writing, kRead for reading.
  // Its traps are told in posix_locks.h.
  virtual int LockRecord(int64_t offset, int64_t length, RecordLock lock) = 0;
  // Whether another holds a lock on the range that a write lock would meet,
  // found without taking one.
  virtual int ProbeRecordLock(int64_t offset, int64_t length, RecordLockHolder* holder) = 0;
  // The checked close. The file is closed whatever it returns, EINTR
  // included: every later operation fails, and the destructor has nothing
  // left to close.
  virtual int Close() = 0;

  // Which device and inode the open file is.
  virtual int Id(FileId* id) = 0;

  // A view of bytes [offset, offset + n) of the file, shared with it: a
  // byte stored there (`writable`) is the file's byte, a byte loaded there
  // is the file's byte as it is now, and no store ever changes the file's
  // size. The view may reach past the file's end; a page wholly past it
  // faults. `*view` points at byte `offset`. Fails (ENODEV, EACCES, ...)
  // where the file system refuses a shared mapping, ENOMEM or EAGAIN when
  // it cannot be had now; the caller then reads and writes instead. Every
  // view is given back (Unmap) before the file closes.
  virtual int Map(int64_t offset, size_t n, bool writable, uint8_t** view) = 0;
  // Gives back a view that Map made, with the `n` it was made for.
  virtual int Unmap(uint8_t* view, size_t n) = 0;
  // Asks for bytes [offset, offset + n) to be brought into the file's cache
  // without waiting for them, each page a cache entry of its own (a store
  // into one then dirties that page alone, not a large run of pages around
  // it). Pages already cached stay as they are. Only a hint: the caller
  // goes on whatever it returns.
  virtual int ReadAhead(int64_t offset, size_t n) = 0;
  // Whether the file's pages live in memory only (tmpfs, ramfs): nothing
  // writes them back, so nothing tracks which were written, and a store
  // into a page mapped for reading costs no fault of its own.
  virtual int MemoryOnly(bool* memory_only) = 0;
  // Makes the pages under bytes [at, at + n) of a writable view present
  // and writable now, so that a store there takes no fault of its own:
  // 0; EINVAL where the kernel cannot (before Linux 5.14, or a view that is
  // not writable), and the caller goes without; EFAULT when a page cannot
  // be had (cut away, or no room for it on a full disk).
  virtual int PrepareStore(uint8_t* at, size_t n) = 0;
  // Runs `work`, which loads from this file's views, guarded, so that a
  // fault in a view (the file cut under it, or a read error under a page)
  // ends the work at once and the call returns EFAULT; 0 when it returned.
  // No system call is made on the way in or out.
  virtual int ReadMapped(GuardedWork& work) = 0;
  // The same for `work` that stores into a view (a mark): between the
  // work's first load and its store no system call is made.
  virtual int StoreMapped(GuardedWork& work) = 0;
};

// Files, named by host paths ('/' separators). Relative paths are taken from
// the implementation's current directory.
class FileSystem {
 public:
  enum class Kind { kMissing, kFile, kDirectory, kOther };
  // A file that is made gets its mode here, never from the umask alone:
  // kCreateNew makes it 0600, then gives it the group of its directory
  // (where the user may) and mode 0640, both on the descriptor; kCreate and
  // kOpenOrCreate make it 0640. Links are followed where a file exists and
  // is opened; a name is never created through one.
  enum class Mode {
    kRead,          // existing file, read only
    kReadWrite,     // existing file, read and write; never created or truncated
    kCreate,        // read and write; created, or truncated to 0 bytes
    kCreateNew,     // read and write; created, failing with EEXIST if anything
                    // (a link too, never followed) has the name
    kOpenOrCreate,  // read and write; created when missing, else opened as it
                    // is: never truncated, so nothing another run just made is lost
    kReadBounded,   // existing file, read only, opened without waiting: a FIFO
                    // is waited on (the open for its writer, each read for its
                    // bytes), and so is a terminal, only until kMostFifoWaitMs
                    // after the open, then ETIMEDOUT
    kReadRegular,   // existing regular file, read only, opened without waiting:
                    // anything else (a FIFO, a device) fails with EINVAL at once
    // An existing regular file, read and write, opened without waiting
    // (O_NONBLOCK: a FIFO or a device never holds the open); anything else
    // fails with kNotRegularFile.
    kReadWriteRegular,
  };
  // How long a FIFO opened kReadBounded is waited on, from its open.
  static constexpr int kMostFifoWaitMs = 30 * 1000;

  virtual ~FileSystem() = default;

  // Which file `path` names now, its links followed (stat): ENOENT or
  // ENOTDIR when it names none.
  virtual int IdOf(const std::string& path, FileId* id) = 0;
  // What `path` names; a path that does not exist is kMissing with result 0.
  // kOther is anything that is neither a regular file nor a directory
  // (a device, a FIFO): it counts as a file for the program's searches.
  virtual int Stat(const std::string& path, Kind* kind) = 0;
  // The entry names of a directory, in no particular order.
  virtual int ListDir(const std::string& dir, std::vector<std::string>* names) = 0;

  // Opens `path`; on success `*file` is the open file, the caller's to
  // own. On failure `*file` is left as it was.
  virtual int Open(const std::string& path, Mode mode, std::unique_ptr<File>* file) = 0;
  // Standard input as it is, for reading: the descriptor the program was
  // given, never a path reopened (a pipe another user owns cannot be
  // opened again by name, though it can be read).
  virtual int OpenStandardInput(std::unique_ptr<File>* file) = 0;
  // Makes the entries of directory `dir` durable (a file just created in
  // it, a name just given by Rename), so a crash cannot lose them. The
  // host's errno as it comes: EACCES when the directory cannot be opened
  // for reading, EINVAL or EROFS when its file system does not sync
  // directories; callers decide which of those matter.
  virtual int SyncDirectory(const std::string& dir) = 0;
  // Gives the file `from` the name `to` in one step, on one file system.
  // An existing `to` is replaced when `replace` is true; otherwise the
  // call fails with EEXIST and nothing changes. (The companion tool
  // replaces files this way; a run never renames.)
  virtual int Rename(const std::string& from, const std::string& to, bool replace) = 0;
  // Takes the name `path` away.
  virtual int Remove(const std::string& path) = 0;
  // The path of the file `path` names, every symbolic link in it followed,
  // so that the file itself can be replaced and a link to it stays a link.
  virtual int RealPath(const std::string& path, std::string* real) = 0;

  // The directory relative paths are taken from, as an absolute path: the
  // plain-words line of a list not found names it.
  virtual int CurrentDirectory(std::string* dir) = 0;

  // What a file is, as the companion tool's check reports it; nothing is
  // opened. `path`'s links are followed.
  struct Facts {
    Kind kind = Kind::kMissing;
    uint64_t device = 0;  // the file system's device number
    uint64_t inode = 0;
    uint32_t owner = 0;  // the owner's user id
    uint32_t group = 0;
    uint32_t mode = 0;  // the permission bits
    int64_t size = 0;
    bool link = false;        // `path` itself is a symbolic link (to what the rest describe)
    uint32_t link_owner = 0;  // the link's own owner
    // The owner's and group's names, "" where the system names none.
    std::string owner_name, group_name;
  };
  virtual int FactsOf(const std::string& path, Facts* facts) = 0;
  // A user account as the system's user database gives it.
  struct Account {
    std::string name;
    uint32_t uid = 0;
    uint32_t gid = 0;              // the primary group
    std::vector<uint32_t> groups;  // every group the account is in, the primary one too
  };
  // The account named `name`, or the one of user id `uid`: ENOENT when
  // there is none.
  virtual int AccountNamed(const std::string& name, Account* account) = 0;
  virtual int AccountOf(uint32_t uid, Account* account) = 0;
  // The user id this process acts as (its effective one).
  virtual uint32_t EffectiveUser() = 0;
  // WriteAccess as `who` would meet it, asked by a child process that
  // takes who's user, group and supplementary groups: root only, EPERM
  // for anyone else. Nothing is opened.
  virtual int WriteAccessAs(const std::string& path, const Account& who) = 0;
  // 0 when the user running the program may open `path` for writing, as an
  // open would decide it (the effective ids); otherwise the errno an open
  // would meet (EACCES, EROFS, ...). Nothing is opened.
  virtual int WriteAccess(const std::string& path) = 0;
  // Whether anyone holds a lock now that would stop a File::Lock (or any
  // write lock) on bytes [start, start + length) of the regular file at
  // `path` (`length` 0: to the end of the file, however long), asked of
  // the kernel's lock table (fcntl F_OFD_GETLK) on a descriptor opened
  // read only without waiting; no lock is taken and nothing is changed.
  // The answer holds in a container and on overlayfs alike. kUnknown when
  // the file cannot be opened or asked; kFree for anything that is not a
  // regular file, which is never locked.
  enum class LockState { kFree, kHeld, kUnknown };
  virtual LockState LockOf(const std::string& path, int64_t start, int64_t length) = 0;
};

// Who the program runs as, and the one change of it that a root run on a
// board other users may write makes (board/root_rule.h says when).
class Users {
 public:
  virtual ~Users() = default;
  // The effective user id: 0 for root.
  virtual uint32_t EffectiveUser() = 0;
  // Becomes user `uid` for the rest of the process, with no way back: the
  // user's supplementary groups from the user database (just `gid` when
  // it has no entry there), then its group (the database's, else `gid`)
  // as real, effective and saved group id, then `uid` as real, effective
  // and saved user id. 0, or the errno of the step that failed; the
  // caller must not go on after a failure.
  virtual int BecomeUser(uint32_t uid, uint32_t gid) = 0;
  // The names of a user and a group, as messages give them; the number
  // itself where the database has no name.
  virtual std::string UserName(uint32_t uid) = 0;
  virtual std::string GroupName(uint32_t gid) = 0;
};

// The host's path operations on paths as strings, beside the file system
// they go with.
//
// The directory that holds the entry of host path `path`: "." for a bare
// name, "/" for one at the root.
inline std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
// Whether a failed FileSystem::SyncDirectory is passed over: the directory
// cannot be opened for reading (EACCES), or its file system does not sync
// directories (EINVAL, EROFS).
inline bool SyncDirectoryPassedOver(int err) {
  return err == EACCES || err == EINVAL || err == EROFS;
}

// The controlling terminal, where the console's renderer draws.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // False when the terminal went away; the console then goes headless.
  virtual bool Write(std::string_view bytes) = 0;
  // Throws away keys typed but not yet read.
  virtual void DiscardInput() = 0;
  // The terminal's size in cells; false when it cannot tell.
  virtual bool GetSize(int* cols, int* rows) = 0;
  // Keys typed while the program draws are not echoed by the terminal
  // itself: EchoOff() from set-up, RestoreEcho() at every end. While the
  // program is suspended (job control) the terminal has its echo back.
  virtual void EchoOff() = 0;
  virtual void RestoreEcho() = 0;
  // The renderer turns autowrap off (said before it sends the sequence)
  // and on again (said once it was sent), so that an end the program does
  // not reach in order (a fatal signal) can turn it on.
  virtual void NoteAutowrap(bool on) = 0;
  // True once after what the terminal showed may have been lost (the
  // program was suspended and continued) and the program is in the
  // terminal's foreground: the next frame redraws it all.
  virtual bool TakePictureLost() = 0;
  // True while the picture is lost and the program runs in the background
  // (continued there after a suspension): nothing is drawn and the modes
  // are left as the suspension gave them back, until it comes to the
  // foreground again and TakePictureLost says so.
  virtual bool PictureHeld() = 0;
  // Whether standard error is this terminal: a plain-words line written
  // there would land in the middle of the screen, which already says it.
  virtual bool IsStandardError() = 0;
};

// The process environment, as "NAME=value" entries in their order.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::vector<std::string> Entries() const = 0;
};

struct Date {
  uint16_t year;   // all digits
  uint16_t month;  // 1 to 12
  uint16_t day;    // 1 to 31
  // The local time of day the date was taken at (the undo record names
  // its runs by it).
  uint8_t hour = 0;  // 0 to 23
  uint8_t minute = 0;
  uint8_t second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date Today() = 0;           // the local date and time of day
  virtual int64_t MonotonicMs() = 0;  // for pacing frames
  // Sleeps `milliseconds`, or less when a signal (a break, a wake-up)
  // cuts the sleep short: the milliseconds still to sleep then, else 0.
  virtual int SleepMs(int milliseconds) = 0;
  // Frame pacing. A wake-up comes `milliseconds` after WakeAfterMs (one at
  // a time: a request while one is pending is dropped) and when the
  // terminal changes its size or the program is continued; it interrupts a
  // call that blocks then (EINTR) and is noted until TakeWakeUp, which is
  // true once after it. What a wake-up is for is the caller's to do.
  virtual void WakeAfterMs(int milliseconds) = 0;
  virtual bool TakeWakeUp() = 0;
};

// The user break: raised asynchronously (SIGINT, SIGTERM, SIGHUP on the
// host), examined by the console after every write and before every read
// of the list and of a header block. A file operation that blocks when the
// break comes returns EINTR; the run-time gives it up then (but for the
// writes that must finish).
class BreakSignal {
 public:
  virtual ~BreakSignal() = default;
  // From now on a break counts: one that came before is forgotten. The
  // handlers themselves are installed once, when the host is made.
  virtual void Install() = 0;
  virtual bool Raised() = 0;
  virtual void Lower() = 0;
  // The signal that raised the last break (SIGINT, SIGTERM, SIGHUP), 0 when
  // it cannot be told: the plain-words line of a break names it.
  virtual int LastSignal() = 0;
};

// Standard output: only the failure report goes there. Standard error: the
// line in plain words of each stop and failure.
class Output {
 public:
  virtual ~Output() = default;
  // False when not all of `bytes` could be written.
  virtual bool Write(std::string_view bytes) = 0;
  // The host's errno of the last write that failed.
  virtual int LastError() = 0;
  // Whether it is a terminal: someone reads it now, as it is written.
  virtual bool IsTerminal() = 0;
  // What the stream is: the journal (systemd's JOURNAL_STREAM names the
  // device and inode of this very descriptor; a value naming another file
  // is stale and counts for nothing), a terminal, or anything else (a
  // pipe to cron's mail, a file). Found once, when first asked.
  enum class Kind { kOther, kTerminal, kJournal };
  virtual Kind KindOf() = 0;
};

// The services of one run. `terminal` is null when there is none (cron, CI).
struct Host {
  FileSystem* files;
  Terminal* terminal;
  Environment* environment;
  Clock* clock;
  BreakSignal* break_signal;
  Output* standard_output;
  Output* standard_error;
  Users* users;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_HOST_H_
