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

HeaderFile::HeaderFile(Services& dos)
    : file_(dos, FailureReport::Unit::kHeaders), block_(NewBlock()) {}

void HeaderFile::Open(std::string_view dos_path) {
  file_.Open(dos_path, FileSystem::Mode::kReadWrite);
}

void HeaderFile::ReadAhead(int64_t at) {
  if (file_pos_ != at) file_.Seek(at);
  block_start_ = block_end_ = file_pos_ = at;
  const size_t got = file_.Read(block_[0].bytes.data(), kBlockBytes);
  block_end_ = file_pos_ = at + static_cast<int64_t>(got);
  if (got < msghdr::kSize) file_.dos().RunError(dos_error::kDiskRead, FailureReport::Unit::kHeaders,
                                              FailureReport::Op::kRead);
}

void HeaderFile::Seek(int64_t record) {
  const int64_t at = ByteAt(record);
  file_.Seek(at);
  file_pos_ = at;
  pos_ = record;
}

void HeaderFile::Write(const MSGHDRRECORD& record) {
  const int64_t at = ByteAt(pos_);
  file_.Write(record.bytes.data(), msghdr::kSize);
  written_ = true;
  file_pos_ = at + kRecordBytes;
  // Keep the read-ahead copy equal to the file.
  if (at >= block_start_ && at + kRecordBytes <= block_end_)
    block_[static_cast<size_t>((at - block_start_) / kRecordBytes)] = record;
  ++pos_;
}

void HeaderFile::Close() {
  if (written_) file_.Sync();
  file_.Close();
}

}  // namespace twitswat
