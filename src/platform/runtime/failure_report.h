// The program's error numbers, the one table that turns host errno values
// into them, and the failure report that ends a run after a failed check.
#ifndef TWITSWAT_PLATFORM_RUNTIME_FAILURE_REPORT_H_
#define TWITSWAT_PLATFORM_RUNTIME_FAILURE_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace twitswat {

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

// "Runtime error 002 at 0004:0001." and CR LF: the error number, then where
// it happened. Formatted on the stack: the report must still come out when
// the heap is used up (error 203).
class FailureReport {
 public:
  // Which file a checked operation works on, and which operation it is: the
  // two halves of the location ("0004:0003" is a read of the header file).
  // The table is in README.
  enum class Unit : uint16_t { kProgram = 1, kList = 3, kHeaders = 4, kLog = 5, kUndo = 6 };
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

  FailureReport(int number, Unit unit, Op op);

  std::string_view text() const { return std::string_view(text_, size_); }

 private:
  char text_[64];
  size_t size_;
};

// The report as a string.
std::string FailureReportText(int number, FailureReport::Unit unit, FailureReport::Op op);

// The plain words that go with a report, on standard error: "opening the
// log /srv/bbs/TWITSWAT.LOG: Permission denied", what was being done, the
// host path and why. The reasons the system's own words do not give:
namespace plain_reason {
// EWOULDBLOCK at the log's lock, told apart from every other error 5.
inline constexpr std::string_view kHeldByAnotherRun = "held by another run";
// A symbolic link whose target is missing, where a file is created.
inline constexpr std::string_view kLinkToMissingFile = "a link to a missing file";
// The header file's name taken by another file while the run read it.
inline constexpr std::string_view kReplaced = "replaced by another file; run again";
// Error 100: a last header cut short.
inline constexpr std::string_view kPartialHeader =
    "ends inside a header (its size is not a whole number of 187-byte headers)";
inline constexpr std::string_view kOutOfMemory = "out of memory";
// A FIFO, a device or a directory where the header file must be.
inline constexpr std::string_view kNotRegularFile = "not a regular file";
// The message base's lock held by another program for longer than a run
// waits.
inline constexpr std::string_view kBaseLocked = "locked by another program; run again";
// The header file unlinked, or another renamed over it, while it was marked.
inline constexpr std::string_view kUnlinked = "removed or replaced while it was marked; run again";
// ETIMEDOUT: a FIFO whose writer did not send all within the wait.
inline constexpr std::string_view kFifoTimedOut =
    "a FIFO whose writer did not send it whole within 30 seconds";
}  // namespace plain_reason

// "opening", "creating", "reading", ...: what the operation was doing.
std::string_view PlainOperation(FailureReport::Op op);
// "the list ", "the log ", or nothing for the header file, whose name says
// what it is: the words before a unit's path.
std::string_view PlainUnit(FailureReport::Unit unit);
// The system's reason for host error `err` (its strerror text), and for an
// error number the program gives without one (2, 3, 100, 203).
std::string_view PlainReasonOfErrno(int err);
std::string_view PlainReasonOfNumber(int number);

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_RUNTIME_FAILURE_REPORT_H_
