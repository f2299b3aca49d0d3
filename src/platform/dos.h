// The run-time services every stage relies on: environment lookup, the file
// search, the date, checked file operations, the failure report and the
// orderly stop. DOS paths (backslashes, drive letters, any letter case of a
// file name) are mapped onto the host's file system here and nowhere else.
#ifndef TWITSWAT_PLATFORM_DOS_H_
#define TWITSWAT_PLATFORM_DOS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/short_string.h"

namespace twitswat {

// Which file a checked operation works on, and which operation it is: the
// two halves of the location in the failure report ("0004:0003" is a read
// of the header file). The table is in README.
enum class Unit : uint16_t { kProgram = 1, kList = 3, kHeaders = 4, kLog = 5 };
enum class Op : uint16_t {
  kOpen = 1,
  kCreate = 2,
  kRead = 3,
  kWrite = 4,
  kSeek = 5,
  kSize = 6,
  kTruncate = 7,
  kSync = 8,
  kClose = 9,
  kAllocate = 10,
};

// The program's error numbers (the failure report's, and the exit status).
namespace dos_error {
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kDiskRead = 100;
constexpr int kDiskWrite = 101;
constexpr int kWriteProtected = 150;
constexpr int kDriveNotReady = 152;
constexpr int kGeneralFailure = 162;
constexpr int kHeapOverflow = 203;
}  // namespace dos_error

// The one place host errno values become error numbers. ENOENT is 2 here;
// a checked open turns it into 3 when the directory itself is missing.
int DosErrorFromErrno(int err);

// "Runtime error 002 at 0004:0001." and CR LF.
std::string FailureReportText(int number, Unit unit, Op op);

// A DOS path as a host path: backslashes become '/', a leading drive letter
// ("C:") is dropped, so "C:\RA" names "/RA". No case folding happens here.
std::string HostPathOf(std::string_view dos_path);

class Services {
 public:
  Services(Host& host, Console& console);

  // The value of environment variable `name` (upper-cased, letters a to z
  // only, then matched exactly; first entry wins), whole however long: a
  // board directory cut short would name another one. Empty when not set.
  std::string GetEnv(std::string_view name);

  // Tries `file_name` alone, then each entry of the ';'-separated
  // `dir_list` followed by '\' (left out after ':' or '\') and the name;
  // returns the first candidate, exactly as tried, that names a file
  // (not a directory), or "" when none does.
  std::string FSearch(std::string_view file_name, std::string_view dir_list);

  Date Today() { return host_.clock->Today(); }

  // Ends the run at once with `status`, no report.
  [[noreturn]] void Halt(int status);
  // Writes the failure report to standard output and ends the run with the
  // error number as exit status.
  [[noreturn]] void RunError(int number, Unit unit, Op op);

  // The host path for a DOS path; when no entry of the exact name exists,
  // an entry of the same name in another letter case is taken instead
  // (boards copied from DOS often hold lower-case names).
  std::string Resolve(std::string_view dos_path);
  // What a DOS path names, after Resolve; kMissing also when it cannot be
  // told (a search just goes on).
  FileSystem::Kind KindOf(std::string_view dos_path);
  // The same for a file about to be opened or created: a check that fails
  // ends the run with the failure report, so an existing file is never
  // taken for a missing one and created afresh.
  FileSystem::Kind CheckedKindOf(std::string_view dos_path, Unit unit);

  FileSystem& files() { return *host_.files; }
  Host& host() { return host_; }
  Console& console() { return console_; }

 private:
  // Resolve, also telling what the resolved path names (kMissing when it
  // cannot be told, with the host's error in `*err`).
  std::string ResolveWithKind(std::string_view dos_path, FileSystem::Kind* kind, int* err);

  Host& host_;
  Console& console_;
};

// A file worked on only through checked operations: any failure ends the
// run with the failure report, so callers never see one.
class DosFile {
 public:
  DosFile(Services& dos, Unit unit) : dos_(dos), unit_(unit) {}
  ~DosFile();  // an open file left by a stop is closed unchecked
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  void Open(std::string_view dos_path, FileSystem::Mode mode);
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
  // The exclusive lock of a regular file (FileSystem::Lock); held
  // elsewhere, it ends the run with error 5 at the file's open.
  void Lock();
  void Seek(int64_t offset);
  int64_t Size();
  void Truncate(int64_t size);
  // Makes what was written durable; any failure is error 101. Devices
  // (a log linked to /dev/null) have nothing to sync and succeed at once.
  void Sync();
  void Close();

  bool is_open() const { return handle_ >= 0; }
  // The handle, for an unchecked last write when the run has already ended.
  int handle() const { return handle_; }
  Services& dos() { return dos_; }
  // Ends the run with the failure report for host error `err` at `op`.
  [[noreturn]] void Fail(int err, Op op);

 private:
  void Check(int err, Op op) {
    if (err != 0) Fail(err, op);
  }

  Services& dos_;
  Unit unit_;
  int handle_ = -1;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_DOS_H_
