// The header file as the scan works on it: 187-byte records judged on the
// bytes the file holds now, and the delete mark of each header from a
// listed sender made before anything is shown or logged.
//
// The scan reads the file a block of 1,024 records at a time, by pread
// into one page-aligned buffer, so that its memory stays the same however
// large the base. At each block the break is taken, the file's size is
// taken again (bytes at or past it are never judged, and headers appended
// meanwhile are read) and the path the file was opened by is asked whether
// it still names this file.
//
// A block's candidates (headers from listed senders) are marked together,
// under the message base's lock (base_lock.h), and only then shown and
// logged, with the lock given back: nothing is written to the console, the
// log or the disk while it is held. A block read before a wait for the
// lock, where the screen may have been drawn, is read again under it.
// Each candidate is marked through a writable shared view of a window of
// the file around the block:
//
// - its page is made writable first (File::PrepareStore), so that the
//   store rarely faults (where the pages live in memory only, the copy's
//   own fault does it);
// - its 187 bytes are copied out of the view and its sender asked again:
//   a header is marked only on its bytes as they are now;
// - byte 24 is swapped from the value judged to 1 by an atomic
//   compare-and-swap, and the other 186 bytes compared with the copy. Where
//   they differ (another program refilled the slot, a hole or a cut and
//   regrow left zeros) the byte is swapped back from 1, and the slot is
//   judged again from a new copy; a swap that fails because byte 24 changed
//   is tried again the same way, a few times at most;
// - then the size and the file's number of names are taken: a header the
//   file no longer holds whole is not counted (its byte put back), and a
//   file unlinked or renamed over stops the scan.
//
// A store into a mapping never changes the file's size, so a mark never
// grows the file, cuts it or rewrites a byte other than its own. Programs
// that keep the base's lock never change a header while it is marked.
// Programs that keep no lock are left a narrow window: a write of theirs
// still in flight while a header is copied, and a reader of theirs that
// sees the 1 before it is swapped back.
//
// Where the file system refuses a shared mapping, a candidate is read
// again at its place and its byte written at once, under the lock too.
#ifndef TWITSWAT_MSGBASE_HEADER_FILE_H_
#define TWITSWAT_MSGBASE_HEADER_FILE_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "msgbase/base_lock.h"
#include "msgbase/msghdr_record.h"
#include "platform/runtime/dos_file.h"
#include "platform/runtime/services.h"
#include "twits/listed_senders.h"

namespace twitswat {

class HeaderFile {
 public:
  static constexpr size_t kBlockRecords = 1024;
  // How many times a slot is judged again from a new copy when another
  // program changed it under the mark.
  static constexpr int kMarkTries = 4;

  // A header just marked: its record number and its bytes as they were
  // judged, the attribute byte as it was before the mark.
  struct Hit {
    int64_t record = 0;
    MSGHDRRECORD header;
  };
  // Why the scan ended.
  enum class End {
    kNone,      // not yet
    kAtEnd,     // the file's end (a cut at a header boundary included)
    kReplaced,  // another file was put at the path, or the name is gone
    kUnlinked,  // the file lost its last name while it was marked
    kLocked,    // another program held the base's lock past the longest wait
  };

  explicit HeaderFile(Services& services);
  ~HeaderFile();  // a view and a lock left by a stop are given back
  HeaderFile(const HeaderFile&) = delete;
  HeaderFile& operator=(const HeaderFile&) = delete;

  // Opens RA_PATH\MSGHDR.BBS for reading and writing (a regular file only;
  // never created, truncated or extended), and the base's lock file.
  void Open(std::string_view ra_path);

  // Judges the next block from the scan's place on and marks its headers
  // from listed senders, `listed` asked on their bytes at the mark: true,
  // with the hits in `*hits` (none when a break stopped the marks before
  // the first). False once the scan ended: end() says why. A break
  // pending before a mark leaves that header and the rest untouched
  // (broke() then): the hits so far are to be shown and logged, then the
  // break taken. Error 100 ends the run when the size ends inside a header
  // at the scan's place and stays so; a file cut at a header boundary
  // just ends there.
  bool MarkBlock(ListedSenders& listed, std::vector<Hit>* hits);
  End end() const { return end_; }
  bool broke() const { return broke_; }

  // Gives the view and the lock back and makes the marks durable (when
  // any were made; a failure there is a disk write error), then closes.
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

  enum class Marked { kYes, kNo, kUnlinked };

  // The next block from the scan's place: false at the end, when the file
  // was replaced, or when the lock could not be had for a partial end.
  bool StartBlock();
  // A size that ends inside the header at the scan's place: taken again
  // under the base's lock and once more a moment later; error 100 only when
  // it still does. Returns the size as it is then (-1 when the lock could
  // not be had).
  int64_t PartialStays(int64_t size);
  // Reads records [pos_, block_end_) into the block, keeping only whole
  // headers; `held` when the base's lock is held.
  void ReadBlock(bool held);
  // Asks for the bytes ahead of the block [at, end) to be cached, page by
  // page, when the last window asked for ends before `end`.
  void ReadAhead(int64_t at, int64_t end);
  static constexpr int64_t kReadAheadBytes = int64_t{2} << 20;
  // The block's candidates, from the scan's place.
  void FindCandidates(ListedSenders& listed);
  // Marks the block's candidates under the lock, into `*hits`.
  void MarkCandidates(ListedSenders& listed, std::vector<Hit>* hits);
  // One candidate, through the view or by a write.
  Marked MarkMapped(int64_t record, ListedSenders& listed, Hit* hit);
  Marked MarkByWrite(int64_t record, ListedSenders& listed, Hit* hit);
  // The size and names after a mark: kUnlinked, or whether the file still
  // holds the header at `at`.
  Marked StillHeld(int64_t at, int64_t* size);
  // The writable view over the block's pages, unless it is there: false
  // when it cannot be had (now, or never on this file system).
  bool MapBlock();
  void Unmap();
  // A failure met while the base's lock is held: host error `err` at `op`,
  // or error `number`. It ends the marks of the block (thrown as a
  // HeldFailure, caught in MarkCandidates) and is reported once the lock
  // is given back and the marks made before it are shown and logged.
  struct HeldFailure {
    int err = 0;
    int number = 0;
    FailureReport::Op op{};
  };
  [[noreturn]] static void FailHeld(int err, FailureReport::Op op);
  [[noreturn]] static void RunErrorHeld(int number, FailureReport::Op op);
  // Ends the run for a failure kept from the last block, if there is one.
  void ReportFailure();

  struct FreeBlock {
    void operator()(uint8_t* p) const;
  };

  DosFile file_;
  BaseLock lock_;
  std::unique_ptr<uint8_t[], FreeBlock> block_;  // the block read, made at the first
  std::vector<uint32_t> candidates_;             // indexes into the block
  int64_t pos_ = 0;                              // the next record to judge
  int64_t block_first_ = 0;                      // the record in block_[0]
  int64_t block_end_ = 0;                        // the record just past the block's last
  int64_t file_pos_ = 0;                         // where the host's file position is
  int64_t ahead_to_ = 0;                         // the end of the bytes last asked to be read ahead
  int read_failed_ = 0;                          // the error of a read that failed past block_end_
  bool written_ = false;
  bool broke_ = false;
  HeldFailure failure_;   // kept until the block's marks are shown
  int64_t cut_seen_ = 0;  // the least size seen while the block was marked
  End end_ = End::kNone;
  // The writable view for marks, made at a block's first candidate over a
  // window of the file from that block on, and made again when a block
  // falls outside it: the pages it touched leave the process with it, so
  // the memory a run holds stays that of one window.
  uint8_t* view_ = nullptr;
  int64_t view_start_ = 0;  // file offset of view_[0]
  size_t view_bytes_ = 0;
  bool maps_refused_ = false;     // the file system gives no mapping: marks are written
  bool prepare_refused_ = false;  // no MADV_POPULATE_WRITE here: stores go without
  // The file's pages live in memory only (tmpfs): nothing tracks a store,
  // and the copy's own fault maps the page writable, so the store has no
  // fault of its own to be spared.
  bool memory_only_ = false;
};

}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_HEADER_FILE_H_
