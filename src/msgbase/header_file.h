// The header file as a file of 187-byte records: record position, at end,
// the scan's read, a header read afresh, the delete mark and close, each a
// checked operation. Reads go ahead in large blocks so a scan costs a system
// call per block, not per record; at end is taken from the file's current
// size whenever the blocks read so far are used up. The read-ahead copy is
// only for finding hits: a header to be marked is read again at its place,
// and the mark is its attribute byte alone, written at once, so whatever
// else another program changes in the file meanwhile stays as it made it.
#ifndef TWITSWAT_MSGBASE_HEADER_FILE_H_
#define TWITSWAT_MSGBASE_HEADER_FILE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "msgbase/msghdr_record.h"
#include "platform/dos.h"
#include "platform/dos_file.h"

namespace twitswat {

class HeaderFile {
 public:
  static constexpr size_t kBlockRecords = 1024;

  explicit HeaderFile(Services& services);

  // For reading and writing; never created, truncated or extended.
  void Open(std::string_view dos_path);
  int64_t Position() const { return pos_; }
  bool AtEnd() {
    const int64_t at = ByteAt(pos_);
    if (at >= block_start_ && at < block_end_) return false;
    return at >= file_.Size();
  }
  // The record at the position, in place in the read-ahead block: the
  // reference holds until the next Next. Fewer than 187 bytes left ends the
  // run with error 100; a read that fails part-way through a block ends it
  // only when the scan comes to the header the failure is in.
  const MSGHDRRECORD& Next() {
    const int64_t at = ByteAt(pos_);
    if (at < block_start_ || at + kRecordBytes > block_end_) ReadAhead(at);
    ++pos_;
    return block_[static_cast<size_t>((at - block_start_) / kRecordBytes)];
  }
  // Record `record` as the file holds it now, read afresh; false when the
  // file no longer holds all of it (another program cut it short).
  bool ReadCurrent(int64_t record, MSGHDRRECORD& out);
  // Sets the attribute byte of record `record` to the deleted value: one
  // byte written at its place, nothing else of the file touched.
  void MarkDeleted(int64_t record);
  // Makes the marks durable (when any were written; a failure there is a
  // disk write error), then closes.
  void Close();

 private:
  static constexpr int64_t kRecordBytes = static_cast<int64_t>(msghdr::kSize);
  static int64_t ByteAt(int64_t record) { return record * kRecordBytes; }
  // Fills the block from byte `at` on.
  void ReadAhead(int64_t at);

  struct FreeBlock {
    void operator()(MSGHDRRECORD* p) const;
  };

  DosFile file_;
  std::unique_ptr<MSGHDRRECORD[], FreeBlock> block_;  // kBlockRecords records
  int64_t block_start_ = 0;  // byte offset of block_[0]
  int64_t block_end_ = 0;    // byte offset just past the block's last byte
  int64_t file_pos_ = 0;     // where the host's file position is
  int64_t pos_ = 0;          // record position
  int failed_ = 0;           // the host error of a read that failed past block_end_
  bool written_ = false;
};

}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_HEADER_FILE_H_
