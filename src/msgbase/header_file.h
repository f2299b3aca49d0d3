// The header file as the scan works on it: 187-byte records judged one by
// one on the bytes the file holds now, and the delete mark of a header from
// a listed sender made first, before anything is shown or logged.
//
// The file is read through a shared mapping, so a header changed, cut or
// added by another program ahead of the scan is judged on its current
// bytes. The scan goes a block of 1,024 records at a time; at each block the
// break is taken, the file's size is taken again (bytes at or past it are
// never judged) and the path the file was opened by is asked whether it
// still names this file. A hit is marked on the spot: its 187 bytes are
// copied out of the mapping, its sender asked again, and its attribute
// byte stored through the mapping, with no system call between the copy
// and the store; only then is the size taken to see that the file still
// holds the whole header. A store into a mapping never changes the file's
// size, so a mark never grows the file, cuts it or rewrites a byte other
// than its own.
//
// Where the file system refuses a shared mapping, blocks are read into
// memory and a hit is read again at its place, asked, and its byte written
// at once: a window two system calls wide, and a write past an end that a
// cut moved meanwhile extends the file to that byte.
#ifndef TWITSWAT_MSGBASE_HEADER_FILE_H_
#define TWITSWAT_MSGBASE_HEADER_FILE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "msgbase/msghdr_record.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/services.h"
#include "twits/listed_senders.h"

namespace twitswat {

class HeaderFile {
 public:
  static constexpr size_t kBlockRecords = 1024;

  // A header just marked: its record number and its bytes as they were
  // judged, the attribute byte as it was before the mark.
  struct Hit {
    int64_t record = 0;
    MSGHDRRECORD header;
  };

  explicit HeaderFile(Services& services);
  ~HeaderFile();  // a mapping left by a stop is given back
  HeaderFile(const HeaderFile&) = delete;
  HeaderFile& operator=(const HeaderFile&) = delete;

  // For reading and writing; never created, truncated or extended.
  void Open(std::string_view dos_path);

  // Judges the headers from the scan's place on and marks the next one
  // from a listed sender, `listed` asked on its bytes at the mark: true,
  // with it in `*hit`. False at the end of the file, or when the path no
  // longer names the file the run opened (replaced() then). A pending break
  // ends the run before a header is marked. Error 100 ends the run when the
  // size taken ends inside a header at or before the scan's place; a file
  // cut at a header boundary just ends there.
  bool MarkNext(ListedSenders& listed, Hit* hit);
  // Another file was put at the path (a packer renamed a new base over
  // it), or the name is gone: the scan stopped there.
  bool replaced() const { return replaced_; }

  // Gives the mapping back and makes the marks durable (when any were
  // made; a failure there is a disk write error), then closes.
  void Close();
  // Makes the marks so far durable in the middle of the scan, when any
  // were made (a failure there is a disk write error); the scan goes on.
  void SyncMarks();
  // At an end already under way: the marks so far made durable,
  // unchecked. Whether they are (true when none were made).
  bool SyncMarksUnchecked();

 private:
  static constexpr int64_t kRecordBytes = static_cast<int64_t>(msghdr::kSize);
  static int64_t ByteAt(int64_t record) { return record * kRecordBytes; }

  // The next block from the scan's place: false at the end or when the
  // file was replaced.
  bool StartBlock();
  // Maps the file over bytes [at, end) and on to a little past `size`, the
  // size just taken, unless the mapping covers them; false where the file
  // is not mapped.
  bool MapOver(int64_t at, int64_t end, int64_t size);
  // Reads the block into memory, for a file that is not mapped.
  void ReadBlock();
  // Asks for the bytes ahead of the mapped block [at, end) to be cached,
  // page by page, when the last window asked for ends before `end`.
  void ReadAhead(int64_t at, int64_t end);
  static constexpr int64_t kReadAheadBytes = int64_t{2} << 20;
  // The first header from a listed sender at or after the scan's place in
  // the block, or the block's end.
  int64_t FindCandidate(ListedSenders& listed);
  // Marks `record` if its sender is still listed: through the mapping, or
  // by a read and a write.
  bool MarkMapped(int64_t record, ListedSenders& listed, Hit* hit);
  bool MarkByWrite(int64_t record, ListedSenders& listed, Hit* hit);
  // Maps the view for marks over the scan's view, unless it is there;
  // false when it cannot be had.
  bool MapForMarks();
  void Unmap();

  struct FreeBlock {
    void operator()(uint8_t* p) const;
  };

  DosFile file_;
  std::unique_ptr<uint8_t[], FreeBlock> block_;  // read blocks, made at the first
  int64_t pos_ = 0;                              // the next record to judge
  int64_t block_first_ = 0;                      // the record in block_[0]
  int64_t block_end_ = 0;                        // the record just past the block's last
  bool block_mapped_ = false;
  // The next candidate in a mapped block, searched after the last mark
  // under its guard; the block is read under the guard again only at its
  // start (and after a fault), so its read's waiting work runs once.
  bool next_known_ = false;
  int64_t next_candidate_ = 0;
  int64_t file_pos_ = 0;  // where the host's file position is
  int64_t ahead_to_ = 0;  // the end of the bytes last asked to be read ahead
  int read_failed_ = 0;   // the error of a read that failed past block_end_
  bool written_ = false;
  bool replaced_ = false;
  // The file mapped twice over the same bytes: read only for the scan,
  // and read and write for the marks, made at the first mark. On a file
  // system that tracks the pages written to (ext4), a page the scan read
  // through a writable view is mapped read only, and each mark's first
  // store into it takes a fault that dirties the whole of a large folio
  // again; a first store through a view of its own maps the whole folio
  // writable at once. Where pages live in memory only (tmpfs) no fault
  // tracks a store, and a second view only costs its own faults: there
  // the one view, read and write, serves both.
  uint8_t* view_ = nullptr;
  uint8_t* mark_view_ = nullptr;
  int64_t view_start_ = 0;  // file offset of view_[0]
  size_t view_bytes_ = 0;
  bool maps_refused_ = false;   // the file system gives no mapping: read and write
  bool marks_refused_ = false;  // no writable mapping: marks are written
  bool memory_only_ = false;    // the file's pages live in memory only: one view
};

}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_HEADER_FILE_H_
