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

void HeaderFile::Open(std::string_view dos_path) {
  file_.Open(dos_path, FileSystem::Mode::kReadWrite);
}

void HeaderFile::ReadAhead(int64_t at) {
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

bool HeaderFile::ReadCurrent(int64_t record, MSGHDRRECORD& out) {
  return file_.ReadAt(ByteAt(record), out.bytes.data(), msghdr::kSize) == msghdr::kSize;
}

void HeaderFile::MarkDeleted(int64_t record) {
  static constexpr uint8_t kMark = msghdr::kDeleted;
  file_.WriteAt(ByteAt(record) + static_cast<int64_t>(msghdr::kMSGATTR), &kMark, 1);
  written_ = true;
}

void HeaderFile::Close() {
  if (written_) file_.Sync();
  file_.Close();
}

}  // namespace twitswat
