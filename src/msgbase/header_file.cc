#include "msgbase/header_file.h"

#include <cstring>

namespace twitswat {

HeaderFile::HeaderFile(Services& dos)
    : file_(dos, Unit::kHeaders), block_(new uint8_t[kBlockRecords * msghdr::kSize]) {}

void HeaderFile::Open(std::string_view dos_path) {
  file_.Open(dos_path, FileSystem::Mode::kReadWrite);
}

bool HeaderFile::AtEnd() {
  int64_t at = pos_ * static_cast<int64_t>(msghdr::kSize);
  if (at >= block_start_ && at < block_start_ + static_cast<int64_t>(block_len_)) return false;
  return at >= file_.Size();
}

void HeaderFile::Read(MSGHDRRECORD& record) {
  const int64_t at = pos_ * static_cast<int64_t>(msghdr::kSize);
  const int64_t block_end = block_start_ + static_cast<int64_t>(block_len_);
  if (at < block_start_ || at + static_cast<int64_t>(msghdr::kSize) > block_end) {
    if (file_pos_ != at) file_.Seek(at);
    block_start_ = at;
    block_len_ = 0;
    block_len_ = file_.Read(block_.get(), kBlockRecords * msghdr::kSize);
    file_pos_ = at + static_cast<int64_t>(block_len_);
    if (block_len_ < msghdr::kSize)
      file_.dos().RunError(dos_error::kDiskRead, Unit::kHeaders, Op::kRead);
  }
  std::memcpy(record.bytes.data(), &block_[static_cast<size_t>(at - block_start_)], msghdr::kSize);
  ++pos_;
}

void HeaderFile::Seek(int64_t record) {
  int64_t at = record * static_cast<int64_t>(msghdr::kSize);
  file_.Seek(at);
  file_pos_ = at;
  pos_ = record;
}

void HeaderFile::Write(const MSGHDRRECORD& record) {
  const int64_t at = pos_ * static_cast<int64_t>(msghdr::kSize);
  file_.Write(record.bytes.data(), msghdr::kSize);
  written_ = true;
  file_pos_ = at + static_cast<int64_t>(msghdr::kSize);
  // Keep the read-ahead copy equal to the file.
  if (at >= block_start_ && at + static_cast<int64_t>(msghdr::kSize) <=
                                block_start_ + static_cast<int64_t>(block_len_))
    std::memcpy(&block_[static_cast<size_t>(at - block_start_)], record.bytes.data(), msghdr::kSize);
  ++pos_;
}

void HeaderFile::Close() {
  // Marked headers that cannot be made durable are a disk write error,
  // whatever reason the host gives.
  if (written_ && file_.dos().files().Sync(file_.handle()) != 0)
    file_.dos().RunError(dos_error::kDiskWrite, Unit::kHeaders, Op::kSync);
  file_.Close();
}

}  // namespace twitswat
