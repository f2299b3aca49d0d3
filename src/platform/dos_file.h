// The checked file: every operation on it is checked at once, and a failure
// ends the run with the failure report naming the file and the operation.
#ifndef TWITSWAT_PLATFORM_DOS_FILE_H_
#define TWITSWAT_PLATFORM_DOS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos.h"
#include "platform/failure_report.h"
#include "platform/host.h"

namespace twitswat {

// A file worked on only through checked operations: any failure ends the
// run with the failure report, so callers never see one.
class DosFile {
 public:
  DosFile(Services& dos, FailureReport::Unit unit) : dos_(dos), unit_(unit) {}
  ~DosFile();  // an open file left by a stop is closed unchecked
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  void Open(std::string_view dos_path, FileSystem::Mode mode);
  // Up to `n` bytes; fewer only at the end of the file.
  size_t Read(uint8_t* buf, size_t n);
  // Exactly `n` bytes, or the failure report with error 100.
  void ReadExact(uint8_t* buf, size_t n);
  void Write(const uint8_t* buf, size_t n);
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

 private:
  using Op = FailureReport::Op;

  void Check(int err, Op op);

  Services& dos_;
  FailureReport::Unit unit_;
  int handle_ = -1;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_DOS_FILE_H_
