// The program's error numbers, the one table that turns host errno values
// into them, and the failure report that ends a run after a failed check.
#ifndef TWITSWAT_PLATFORM_DOS_FAILURE_REPORT_H_
#define TWITSWAT_PLATFORM_DOS_FAILURE_REPORT_H_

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

  FailureReport(int number, Unit unit, Op op);

  std::string_view text() const { return std::string_view(text_, size_); }

 private:
  char text_[64];
  size_t size_;
};

// The report as a string.
std::string FailureReportText(int number, FailureReport::Unit unit, FailureReport::Op op);

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_DOS_FAILURE_REPORT_H_
