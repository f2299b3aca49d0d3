/*
 * Maps host errno values to DOS error numbers and formats the one-line failure report into the
 * report object's own buffer.
 */
#include "platform/failure_report.h"

#include <cerrno>
#include <cstdio>

namespace twitswat {

// Expects a real failure: 0 has no case and would come out as kGeneralFailure.
int DosErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EWOULDBLOCK:  // a lock held by another run
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return dos_error::kAccessDenied;
    case EBADF:
      return dos_error::kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kDiskWrite;
    case EROFS:
      return dos_error::kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return dos_error::kDriveNotReady;
    case ENOMEM:
      return dos_error::kHeapOverflow;
    default:  // EIO and anything the table does not name
      return dos_error::kGeneralFailure;
  }
}

FailureReport::FailureReport(int number, Unit unit, Op op) {
  // The remainder keeps the number to three digits, so 1003 prints as 003. With four hex digits
  // each for unit and op, the line is 33 characters and its closing null, which size_ leaves out.
  int size = std::snprintf(text_, sizeof text_, "Runtime error %03d at %04X:%04X.\r\n", number % 1000,
                           static_cast<unsigned>(unit), static_cast<unsigned>(op));
  size_ = static_cast<size_t>(size);
}

std::string FailureReportText(int number, FailureReport::Unit unit, FailureReport::Op op) {
  // Copied into a string because the report object ends with this statement.
  return std::string(FailureReport(number, unit, op).text());
}

}  // namespace twitswat
