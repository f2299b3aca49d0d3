#include "msgbase/header_file.h"

#include <cstdlib>
#include <new>

namespace twitswat {
namespace {

// The read-ahead block sits on a page boundary: the kernel copies into an
// aligned buffer at full speed, into a misaligned one at about half of it.
constexpr size_t kPage = 4096;
constexpr size_t kBlockBytes = HeaderFile::kBlockRecords * msghdr::kSize;

// The records lie back to back in the block exactly as in the file.
static_assert(sizeof(MSGHDRRECORD) == msghdr::kSize && alignof(MSGHDRRECORD) == 1);

MSGHDRRECORD* NewBlock() {
  void* p = std::aligned_alloc(kPage, (kBlockBytes + kPage - 1) / kPage * kPage);
  if (p == nullptr) throw std::bad_alloc();
  return new (p) MSGHDRRECORD[HeaderFile::kBlockRecords];
}

}  // namespace

void HeaderFile::FreeBlock::operator()(MSGHDRRECORD* p) const { std::free(p); }

HeaderFile::HeaderFile(Services& services)
    : file_(services, FailureReport::Unit::kHeaders), block_(NewBlock()) {}

HeaderFile::~HeaderFile() { Unmap(); }

void HeaderFile::Open(std::string_view dos_path) {
  file_.Open(dos_path, FileSystem::Mode::kReadWrite);
}

void HeaderFile::ReadAhead(int64_t at) {
  // A scan without hits, or a base on a device, writes nothing to the
  // console for a long time: the break is taken here too.
  file_.services().BreakCheck();
  Unmap();
  // The headers before a failed read's failing one were all used: now the
  // failure.
  if (failed_ != 0) file_.Fail(failed_, FailureReport::Op::kRead);
  if (file_pos_ != at) file_.Seek(at);
  block_start_ = block_end_ = file_pos_ = at;
  const size_t got = file_.ReadUpTo(block_[0].bytes.data(), kBlockBytes, &failed_);
  file_pos_ = at + static_cast<int64_t>(got);
  // After a failure only whole headers count; the one it cut into is the
  // failing one.
  const size_t usable = failed_ != 0 ? got / msghdr::kSize * msghdr::kSize : got;
  block_end_ = at + static_cast<int64_t>(usable);
  if (usable < msghdr::kSize) {
    if (failed_ != 0) file_.Fail(failed_, FailureReport::Op::kRead);
    file_.services().RunError(dos_error::kDiskRead, FailureReport::Unit::kHeaders,
                              FailureReport::Op::kRead);
  }
}

bool HeaderFile::SizeSaysAtEnd(int64_t at) {
  const int64_t size = file_.Size();
  if (size > at) return false;
  // Cut behind the scan: through a record is what a partial last record is.
  if (size % kRecordBytes != 0)
    file_.services().RunError(dos_error::kDiskRead, FailureReport::Unit::kHeaders,
                              FailureReport::Op::kRead);
  return true;
}

bool HeaderFile::ReadCurrent(int64_t record, MSGHDRRECORD& out) {
  return file_.ReadAt(ByteAt(record), out.bytes.data(), msghdr::kSize) == msghdr::kSize;
}

uint8_t* HeaderFile::ViewOf(int64_t at) {
  if (view_ == nullptr && !maps_refused_ && at >= block_start_ && at < block_end_) {
    view_bytes_ = static_cast<size_t>(block_end_ - block_start_);
    view_start_ = block_start_;
    view_ = file_.Map(view_start_, view_bytes_);
    maps_refused_ = view_ == nullptr;
  }
  if (view_ == nullptr || at < view_start_ || at >= view_start_ + static_cast<int64_t>(view_bytes_))
    return nullptr;
  return view_ + (at - view_start_);
}

void HeaderFile::Unmap() {
  if (view_ == nullptr) return;
  file_.Unmap(view_, view_bytes_);
  view_ = nullptr;
}

bool HeaderFile::MarkDeleted(int64_t record, uint8_t was) {
  static constexpr uint8_t kMark = msghdr::kDeleted;
  const int64_t end = ByteAt(record) + kRecordBytes;
  const int64_t at = ByteAt(record) + static_cast<int64_t>(msghdr::kMSGATTR);
  written_ = true;
  uint8_t* byte = ViewOf(at);
  if (byte == nullptr) {
    // No mapping: the byte is written, which a cut at this very moment
    // could turn into a write past the end.
    file_.WriteAtFinishing(at, &kMark, 1);
    return true;
  }
  if (!file_.Store(byte, kMark)) {
    // The page is gone with a cut, or the file system had no block to give
    // it (a full disk under a hole): the size tells which. A header still
    // held whole gets its byte written, and a write that fails says why.
    if (file_.Size() < end) return false;
    file_.WriteAtFinishing(at, &kMark, 1);
    return true;
  }
  const int64_t size = file_.Size();
  if (size >= end) return true;
  // Cut inside the header's page since the fresh read: the store landed in
  // the page's tail past the end, where a later write past it would show
  // it as file data, or in what is left of a partial header.
  file_.Store(byte, size <= at ? 0 : was);
  return false;
}

void HeaderFile::Close() {
  // A page stored into through the mapping is dirty in the file's cache:
  // the sync writes it like any written page.
  Unmap();
  if (written_) file_.Sync();
  file_.Close();
}

}  // namespace twitswat
