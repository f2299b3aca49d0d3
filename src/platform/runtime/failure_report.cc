/*
 * Turns host errors into the program's error numbers and words failures in two ways: the fixed
 * report line and the plain reason beside it. The number comes from one table, and FailureReport
 * formats it with the unit and operation into its own buffer. The plain words are picked
 * separately, by switches or the C library, and handed out as views.
 */
#include "platform/runtime/failure_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/host.h"

namespace twitswat {

namespace {

// The one errno table: each host error the program can meet, with the DOS
// error it is reported as.
struct ErrnoRow {
  int err;
  int dos;
};
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, dos_error::kFileNotFound},       {ENOTDIR, dos_error::kPathNotFound},
    {ENAMETOOLONG, dos_error::kPathNotFound}, {ELOOP, dos_error::kPathNotFound},
    {EMFILE, dos_error::kTooManyOpenFiles},   {ENFILE, dos_error::kTooManyOpenFiles},
    {EACCES, dos_error::kAccessDenied},       {EPERM, dos_error::kAccessDenied},
    {EWOULDBLOCK, dos_error::kAccessDenied},  // a lock held by another run
    {EISDIR, dos_error::kAccessDenied},       {ETXTBSY, dos_error::kAccessDenied},
    {EBUSY, dos_error::kAccessDenied},        {EBADF, dos_error::kInvalidHandle},
    {ENOSPC, dos_error::kDiskWrite},          {EDQUOT, dos_error::kDiskWrite},
    {EFBIG, dos_error::kDiskWrite},           {EROFS, dos_error::kWriteProtected},
    {ENXIO, dos_error::kDriveNotReady},       {ENODEV, dos_error::kDriveNotReady},
    {ENOMEDIUM, dos_error::kDriveNotReady},   {ENOMEM, dos_error::kHeapOverflow},
};

}  // namespace

int DosErrorFromErrno(int err) {
  // Zero has no row either and would come out as 162, so ask only after a call has failed.
  for (const ErrnoRow& row : kErrnoTable)
    if (row.err == err) return row.dos;
  return dos_error::kGeneralFailure;  // EIO and anything the table does not name
}

FailureReport::FailureReport(int number, Unit unit, Op op) {
  // The remainder keeps a positive number to three digits, and a 16-bit unit or operation takes at
  // most four hex digits. Such a line is 33 bytes, well inside the 64 of text_.
  int size = std::snprintf(text_, sizeof text_, "Runtime error %03d at %04X:%04X.\r\n",
                           number % 1000, static_cast<unsigned>(unit), static_cast<unsigned>(op));
  // snprintf's count leaves out the terminating NUL, so text() ends right after CR LF.
  size_ = static_cast<size_t>(size);
}

std::string FailureReportText(int number, FailureReport::Unit unit, FailureReport::Op op) {
  // The copy is needed because the view points into a temporary that is gone after this statement.
  return std::string(FailureReport(number, unit, op).text());
}

std::string_view PlainOperation(FailureReport::Op op) {
  using Op = FailureReport::Op;
  // With no default here, a compiler can warn about an operation added without its words.
  switch (op) {
    case Op::kOpen: return "opening";
    case Op::kCreate: return "creating";
    case Op::kRead: return "reading";
    case Op::kWrite: return "writing";
    case Op::kSeek: return "seeking in";
    case Op::kSize: return "taking the size of";
    case Op::kTruncate: return "cutting";
    case Op::kSync: return "syncing";
    case Op::kClose: return "closing";
    case Op::kAllocate: return "loading";
  }
  return "using";
}

// The words end in a space because the path follows directly; the empty string adds no stray one.
std::string_view PlainUnit(FailureReport::Unit unit) {
  switch (unit) {
    case FailureReport::Unit::kList: return "the list ";
    case FailureReport::Unit::kLog: return "the log ";
    case FailureReport::Unit::kUndo: return "the undo record ";
    case FailureReport::Unit::kHeaders:
    case FailureReport::Unit::kProgram: break;
  }
  return "";
}

static_assert(FileSystem::kMostFifoWaitMs == 30 * 1000, "kFifoTimedOut says 30 seconds");

// strerror may reuse its buffer, so copy the view before another call if it has to last.
std::string_view PlainReasonOfErrno(int err) {
  // The one wait that ends by a timeout: a list that is a FIFO.
  if (err == ETIMEDOUT) return plain_reason::kFifoTimedOut;
  // The program sets no locale: these are the C library's English words.
  return std::strerror(err);
}

// For numbers that come without an errno. A number with no words of its own, such as 5, gives
// "failed".
std::string_view PlainReasonOfNumber(int number) {
  switch (number) {
    case dos_error::kFileNotFound: return PlainReasonOfErrno(ENOENT);
    case dos_error::kPathNotFound: return "no such directory";
    case dos_error::kDiskRead: return plain_reason::kPartialHeader;
    case dos_error::kHeapOverflow: return plain_reason::kOutOfMemory;
    default: break;
  }
  return "failed";
}

}  // namespace twitswat
