/*
 * Turns host errno values into DOS error numbers and DOS paths into host paths, and ends the run
 * with a report when a checked file operation fails. Such an operation hands its errno to Fail,
 * which translates it and calls Services::RunError; that flushes the console, writes the report
 * and throws Stop. Since the end is an exception, a DosFile that goes out of scope during
 * unwinding closes a handle it still holds. Path lookups meet in ResolveWithKind, which tries the
 * exact name before another letter case.
 */
#include "platform/dos.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/stop.h"

namespace twitswat {

// Many errno values share one number, so the report tells less than the host did. A plain I/O
// error has no case of its own: EIO on a read comes out as 162, not 100.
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

namespace {
// The report is formatted on the stack: it must still come out when the
// heap is used up (error 203).
struct ReportBuffer {
  char text[64];
  int size;
};

// The longest report for a number from 0 up is 33 characters, so 64 bytes hold it and snprintf's
// result is the true length. The remainder keeps the number to three digits, and both enums are 16
// bits wide, so four hex digits suffice. Error 2 for kHeaders at kOpen gives 0004:0001.
ReportBuffer FormatReport(int number, Unit unit, Op op) {
  ReportBuffer report;
  report.size = std::snprintf(report.text, sizeof report.text, "Runtime error %03d at %04X:%04X.\r\n",
                              number % 1000, static_cast<unsigned>(unit), static_cast<unsigned>(op));
  return report;
}
}  // namespace

std::string FailureReportText(int number, Unit unit, Op op) {
  ReportBuffer report = FormatReport(number, unit, op);
  return std::string(report.text, static_cast<size_t>(report.size));
}

std::string HostPathOf(std::string_view dos_path) {
  // Only a letter before the colon counts as a drive. "C:MSG\X" becomes the relative path "MSG/X",
  // while "1:\X" keeps its prefix.
  if (dos_path.size() >= 2 && dos_path[1] == ':' &&
      ((dos_path[0] >= 'A' && dos_path[0] <= 'Z') || (dos_path[0] >= 'a' && dos_path[0] <= 'z')))
    dos_path.remove_prefix(2);
  std::string path(dos_path);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

namespace {

// Independent of the locale: bytes outside a to z pass unchanged, so accented letters match only
// when their bytes are equal.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

}  // namespace

Services::Services(Host& host, Console& console) : host_(host), console_(console) {}

std::string Services::GetEnv(std::string_view name) {
  std::string wanted(name);
  for (char& c : wanted) c = UpperAscii(c);
  // Only the wanted name was upper-cased, so an entry whose own name holds lower-case letters is
  // not found.
  for (const std::string& entry : host_.environment->Entries()) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    if (std::string_view(entry).substr(0, eq) == wanted)
      return entry.substr(eq + 1);
  }
  return std::string();
}

std::string Services::Resolve(std::string_view dos_path) {
  FileSystem::Kind kind;
  int err;
  return ResolveWithKind(dos_path, &kind, &err);
}

// Only the last component is matched in another letter case; the directories before it must be
// spelled as on the host. With "msghdr.bbs" on disk, "\RA\MSGHDR.BBS" resolves to
// "/RA/msghdr.bbs".
std::string Services::ResolveWithKind(std::string_view dos_path, FileSystem::Kind* kind,
                                      int* err) {
  std::string path = HostPathOf(dos_path);
  *kind = FileSystem::Kind::kMissing;
  if ((*err = host_.files->Stat(path, kind)) != 0) {
    *kind = FileSystem::Kind::kMissing;  // a failed check: absent
    return path;
  }
  // Stat can succeed and still say kMissing; only then is the directory searched.
  if (*kind != FileSystem::Kind::kMissing) return path;
  size_t slash = path.rfind('/');
  // The slash stays on the directory so that "/X" lists "/" and not an empty name.
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return path;
  std::vector<std::string> entries;
  if (host_.files->ListDir(dir, &entries) != 0) return path;
  // Several spellings of one name: take the first in byte order, so the
  // choice does not depend on the directory's order.
  const std::string* best = nullptr;
  for (const std::string& entry : entries)
    if (SameIgnoringCase(entry, name) && (best == nullptr || entry < *best)) best = &entry;
  if (best == nullptr) return path;
  std::string found = path.substr(0, path.size() - name.size()) + *best;
  if ((*err = host_.files->Stat(found, kind)) != 0) *kind = FileSystem::Kind::kMissing;
  return found;
}

FileSystem::Kind Services::KindOf(std::string_view dos_path) {
  FileSystem::Kind kind;
  int err;
  ResolveWithKind(dos_path, &kind, &err);
  return kind;
}

FileSystem::Kind Services::CheckedKindOf(std::string_view dos_path, Unit unit) {
  FileSystem::Kind kind;
  int err;
  ResolveWithKind(dos_path, &kind, &err);
  if (err != 0) RunError(DosErrorFromErrno(err), unit, Op::kOpen);
  return kind;
}

// For "X" and the list "A:;C:\RA" the candidates are "X", "A:X" and "C:\RA\X". An empty entry
// gives "\X", in the root, but a ';' at the very end adds no candidate.
std::string Services::FSearch(std::string_view file_name, std::string_view dir_list) {
  auto is_file = [this](const std::string& candidate) {
    FileSystem::Kind kind = KindOf(candidate);
    // kOther counts as found too; only directories and missing names are passed over.
    return kind == FileSystem::Kind::kFile || kind == FileSystem::Kind::kOther;
  };
  std::string candidate(file_name);
  if (is_file(candidate)) return candidate;
  size_t start = 0;
  while (start < dir_list.size()) {
    size_t end = dir_list.find(';', start);
    if (end == std::string_view::npos) end = dir_list.size();
    std::string_view entry = dir_list.substr(start, end - start);
    candidate.assign(entry);
    if (entry.empty() || (entry.back() != ':' && entry.back() != '\\')) candidate += '\\';
    candidate += file_name;
    if (is_file(candidate)) return candidate;
    start = end + 1;
  }
  return std::string();
}

// Keeps the low eight bits of the status, so 256 ends as 0. The false marks a stop without a
// report.
void Services::Halt(int status) { throw Stop{status & 0xFF, false}; }

// Pending screen output is flushed before the report is written. Running out of memory in the
// flush is swallowed, or its exception would replace both the report and the Stop.
void Services::RunError(int number, Unit unit, Op op) {
  try {
    console_.Flush();
  } catch (const std::bad_alloc&) {
    // Out of memory: the screen stays as the terminal last showed it.
  }
  ReportBuffer report = FormatReport(number, unit, op);
  host_.standard_output->Write(std::string_view(report.text, static_cast<size_t>(report.size)));
  throw Stop{number & 0xFF, true};
}

DosFile::~DosFile() {
  if (handle_ >= 0) dos_.files().Close(handle_);
}

void DosFile::Fail(int err, Op op) { dos_.RunError(DosErrorFromErrno(err), unit_, op); }

void DosFile::Open(std::string_view dos_path, FileSystem::Mode mode) {
  std::string path = dos_.Resolve(dos_path);
  int err = dos_.files().Open(path, mode, &handle_);
  if (err == 0) return;
  // Reset before anything below can throw, so the destructor does not close a handle that was
  // never opened.
  handle_ = -1;
  Op op = mode == FileSystem::Mode::kRead || mode == FileSystem::Mode::kReadWrite ? Op::kOpen
                                                                                  : Op::kCreate;
  if (err == ENOENT) {
    // A missing directory is "path not found", a missing file in an
    // existing directory "file not found".
    size_t slash = path.rfind('/');
    // A path without a slash, or with its only slash in front, has no named directory to check and
    // keeps "file not found".
    if (slash != std::string::npos && slash != 0) {
      FileSystem::Kind kind;
      if (dos_.files().Stat(path.substr(0, slash), &kind) == 0 &&
          kind != FileSystem::Kind::kDirectory)
        dos_.RunError(dos_error::kPathNotFound, unit_, op);
    }
  }
  Fail(err, op);
}

size_t DosFile::Read(uint8_t* buf, size_t n) {
  size_t got = 0;
  Check(dos_.files().Read(handle_, buf, n, &got), Op::kRead);
  return got;
}

size_t DosFile::ReadUpTo(uint8_t* buf, size_t n, int* failed) {
  size_t got = 0;
  *failed = dos_.files().Read(handle_, buf, n, &got);
  // With no bytes to hand over there is nothing for the caller to use first, so the failure ends
  // the run here.
  if (*failed != 0 && got == 0) Fail(*failed, Op::kRead);
  return got;
}

size_t DosFile::ReadAt(int64_t offset, uint8_t* buf, size_t n) {
  size_t got = 0;
  Check(dos_.files().ReadAt(handle_, offset, buf, n, &got), Op::kRead);
  return got;
}

void DosFile::Write(const uint8_t* buf, size_t n) {
  Check(dos_.files().Write(handle_, buf, n), Op::kWrite);
}

void DosFile::WriteAt(int64_t offset, const uint8_t* buf, size_t n) {
  Check(dos_.files().WriteAt(handle_, offset, buf, n), Op::kWrite);
}

void DosFile::Lock() { Check(dos_.files().Lock(handle_), Op::kOpen); }

void DosFile::Seek(int64_t offset) { Check(dos_.files().Seek(handle_, offset), Op::kSeek); }

int64_t DosFile::Size() {
  int64_t size = 0;
  Check(dos_.files().Size(handle_, &size), Op::kSize);
  return size;
}

void DosFile::Truncate(int64_t size) {
  Check(dos_.files().Truncate(handle_, size), Op::kTruncate);
}

// Bypasses Fail because the errno table would turn EIO into 162 and EROFS into 150 instead of 101.
void DosFile::Sync() {
  // What was written but cannot be made durable failed to be written,
  // whatever the host's reason: a disk write error.
  if (dos_.files().Sync(handle_) != 0) dos_.RunError(dos_error::kDiskWrite, unit_, Op::kSync);
}

void DosFile::Close() {
  int handle = handle_;
  // Cleared before the check: a failed close throws, and the destructor would otherwise close the
  // same handle again.
  handle_ = -1;
  Check(dos_.files().Close(handle), Op::kClose);
}

}  // namespace twitswat
