// The header file as a file of 187-byte records: record position, at end,
// the scan's read, a header read afresh, the delete mark and close, each a
// checked operation. Reads go ahead in large blocks so a scan costs a system
// call per block, not per record; at end is taken from the file's current
// size whenever the blocks read so far are used up. The read-ahead copy is
// only for finding hits: a header to be marked is read again at its place,
// and the mark is its attribute byte alone, stored at once, so whatever
// else another program changes in the file meanwhile stays as it made it.
//
// The mark is stored through a shared mapping of the read-ahead block's
// range (made at the block's first hit, given back when the scan leaves the
// block), never written: a write past the end of a file that another
// program cut meanwhile would extend it again, a store into a mapping never
// changes its size. Where the file system refuses the mapping, the byte is
// written at its place instead.
#ifndef TWITSWAT_MSGBASE_HEADER_FILE_H_
#define TWITSWAT_MSGBASE_HEADER_FILE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "msgbase/msghdr_record.h"
#include "platform/dos/services.h"
#include "platform/dos/dos_file.h"

namespace twitswat {

class HeaderFile {
 public:
  static constexpr size_t kBlockRecords = 1024;

  explicit HeaderFile(Services& services);
  ~HeaderFile();  // a mapping left by a stop is given back
  HeaderFile(const HeaderFile&) = delete;
  HeaderFile& operator=(const HeaderFile&) = delete;

  // For reading and writing; never created, truncated or extended.
  void Open(std::string_view dos_path);
  int64_t Position() const { return pos_; }
  // A file cut since into a partial record at or before the position
  // ends the run with error 100, as its incomplete last record would.
  bool AtEnd() {
    const int64_t at = ByteAt(pos_);
    if (at >= block_start_ && at < block_end_) return false;
    return SizeSaysAtEnd(at);
  }
  // The record at the position, in place in the read-ahead block: the
  // reference holds until the next Next. Fewer than 187 bytes left ends the
  // run with error 100; a read that fails part-way through a block ends it
  // only when the scan comes to the header the failure is in. A pending
  // break is taken before each block read, which may come a long way from
  // any console write.
  const MSGHDRRECORD& Next() {
    const int64_t at = ByteAt(pos_);
    if (at < block_start_ || at + kRecordBytes > block_end_) ReadAhead(at);
    ++pos_;
    return block_[static_cast<size_t>((at - block_start_) / kRecordBytes)];
  }
  // Record `record` as the file holds it now, read afresh; false when the
  // file no longer holds all of it (another program cut it short).
  bool ReadCurrent(int64_t record, MSGHDRRECORD& out);
  // Sets the attribute byte of record `record` (of the current block) to
  // the deleted value: one byte stored at its place, nothing else of the
  // file touched, the file's size never changed. `was` is the byte the
  // fresh read found there. False when the header turned out to be gone:
  // the page under it was cut away (the store faulted), or the file now
  // ends before the header's end, and then the byte is put back as a read
  // shows it (0 past the end, else `was`). A store that faults on a header
  // the file still holds (no block for a hole on a full disk) is written
  // instead, so the failure is reported. A pending break does not stop
  // the mark.
  bool MarkDeleted(int64_t record, uint8_t was);
  // Gives the mapping back and makes the marks durable (when any were
  // made; a failure there is a disk write error), then closes.
  void Close();

 private:
  static constexpr int64_t kRecordBytes = static_cast<int64_t>(msghdr::kSize);
  static int64_t ByteAt(int64_t record) { return record * kRecordBytes; }
  // Fills the block from byte `at` on.
  void ReadAhead(int64_t at);
  // At end from the file's size, taken now; error 100 for a partial record
  // at or before `at`.
  bool SizeSaysAtEnd(int64_t at);
  // The byte at file offset `at` (in the block) inside the block's mapping,
  // mapped at the first call; null where mapping is refused.
  uint8_t* ViewOf(int64_t at);
  void Unmap();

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
  uint8_t* view_ = nullptr;    // the block's range mapped, or null
  int64_t view_start_ = 0;     // file offset of view_[0]
  size_t view_bytes_ = 0;
  bool maps_refused_ = false;  // the file system gave no mapping: marks are written
};

}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_HEADER_FILE_H_
