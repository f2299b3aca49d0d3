#include "msgbase/header_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace twitswat {
namespace {

constexpr size_t kBlockBytes = HeaderFile::kBlockRecords * msghdr::kSize;
// A read block sits on a page boundary: the kernel copies into an aligned
// buffer at full speed, into a misaligned one at about half of it.
constexpr size_t kPage = 4096;
// The mapping reaches this far past the file's size when it is made, so
// that headers added during the run are mostly found inside it; it is made
// again when the scan goes past it. A 32-bit process maps its file in
// pieces, to leave room in its address space.
constexpr int64_t kMapSlack = int64_t{1} << 20;
constexpr int64_t kLargestView = sizeof(void*) >= 8 ? int64_t{1} << 40 : int64_t{1} << 28;
constexpr uint8_t kMark = msghdr::kDeleted;

// The records lie back to back exactly as in the file.
static_assert(sizeof(MSGHDRRECORD) == msghdr::kSize && alignof(MSGHDRRECORD) == 1);
static_assert(msghdr::kWHOFROM + 1 + ListedSenders::kReadPast <= msghdr::kSize,
              "the lookup reads past the sender within the header");

const MSGHDRRECORD& RecordIn(const uint8_t* first, size_t i) {
  return *reinterpret_cast<const MSGHDRRECORD*>(first + i * msghdr::kSize);
}

// Whether a failed mapping means the file system never gives one (the
// rest of the run reads and writes), rather than not now (the next block
// tries again).
bool MapsRefused(int err) {
  return err == ENODEV || err == EACCES || err == EINVAL || err == EPERM;
}

// The headers of a block judged one by one until one comes from a listed
// sender: the only inline copy of the sender lookup, so the loop stays as
// small as a scan without hits needs. Run under the guard for a mapped
// block, directly for a block read into memory.
class FindWork final : public GuardedWork {
 public:
  FindWork(const uint8_t* first, size_t count, ListedSenders& listed)
      : first_(first), count_(count), listed_(listed) {}
  void Run() override {
    size_t i = 0;
    while (i < count_ && !listed_.ListedInPlace(RecordIn(first_, i).WHOFROM())) ++i;
    found_ = i;
  }
  size_t found() const { return found_; }

 private:
  const uint8_t* const first_;
  const size_t count_;
  ListedSenders& listed_;
  size_t found_ = 0;
};

// A hit's mark, all under one guard: the header's bytes copied out of the
// mapping, its sender asked, the attribute byte stored. Nothing between
// the copy and the store leaves the process. Then, under the same guard,
// the rest of the block is searched for the next candidate, so that the
// scan goes on without entering the guard again as a block read: a fault
// there comes after the mark is over, and says only that the look ahead
// was cut short.
class MarkWork final : public GuardedWork {
 public:
  // The header as the scan's view shows it (`seen`) and as the view for
  // marks does (`header`): the same bytes of the file.
  MarkWork(const uint8_t* seen, uint8_t* header, ListedSenders& listed, const uint8_t* rest,
           size_t rest_count)
      : seen_(seen), header_(header), listed_(listed), rest_(rest), rest_count_(rest_count) {}
  void Run() override {
    std::memcpy(copy_.bytes.data(), seen_, msghdr::kSize);
    listed_now_ = listed_.ListedInPlace(copy_.WHOFROM());
    if (listed_now_) *static_cast<volatile uint8_t*>(header_ + msghdr::kMSGATTR) = kMark;
    // Written before any load of the look ahead, which may fault.
    mark_over_ = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    size_t i = 0;
    while (i < rest_count_ && !listed_.ListedInPlace(RecordIn(rest_, i).WHOFROM())) ++i;
    next_ = i;
  }
  // Whether the copy, the question and the store all ran (the guarded call
  // may still report a fault, from the look ahead).
  bool mark_over() const { return mark_over_; }
  bool marked() const { return listed_now_; }
  const MSGHDRRECORD& copy() const { return copy_; }
  // The next candidate after the header, as an index into the rest of the
  // block (rest_count when there is none), when the call returned 0.
  size_t next() const { return next_; }

 private:
  const uint8_t* const seen_;
  uint8_t* const header_;
  ListedSenders& listed_;
  const uint8_t* const rest_;
  const size_t rest_count_;
  MSGHDRRECORD copy_;
  bool listed_now_ = false;
  bool mark_over_ = false;
  size_t next_ = 0;
};

// One byte stored back through the mapping, under the guard.
class PutBackWork final : public GuardedWork {
 public:
  PutBackWork(uint8_t* at, uint8_t value) : at_(at), value_(value) {}
  void Run() override { *static_cast<volatile uint8_t*>(at_) = value_; }

 private:
  uint8_t* const at_;
  const uint8_t value_;
};

uint8_t* NewBlock() {
  void* p = std::aligned_alloc(kPage, (kBlockBytes + kPage - 1) / kPage * kPage);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<uint8_t*>(p);
}

}  // namespace

void HeaderFile::FreeBlock::operator()(uint8_t* p) const { std::free(p); }

HeaderFile::HeaderFile(Services& services) : file_(services, FailureReport::Unit::kHeaders) {}

HeaderFile::~HeaderFile() { Unmap(); }

void HeaderFile::Open(std::string_view dos_path) {
  file_.Open(dos_path, FileSystem::Mode::kReadWrite);
  memory_only_ = file_.MemoryOnly();
}

bool HeaderFile::MarkNext(ListedSenders& listed, Hit* hit) {
  for (;;) {
    if (pos_ >= block_end_ && !StartBlock()) return false;
    const int64_t record = FindCandidate(listed);
    if (record >= block_end_) {
      pos_ = block_end_;
      continue;
    }
    pos_ = record + 1;
    // A break pending now leaves this header untouched.
    file_.services().BreakCheck();
    if (block_mapped_ ? MarkMapped(record, listed, hit) : MarkByWrite(record, listed, hit))
      return true;
  }
}

bool HeaderFile::StartBlock() {
  // A scan without hits, or a base on a device, writes nothing to the
  // console for a long time: the break is taken here too.
  file_.services().BreakCheck();
  // The headers before a failed read's failing one were all used: now the
  // failure.
  if (read_failed_ != 0) file_.Fail(read_failed_, FailureReport::Op::kRead);
  const int64_t size = file_.Size();
  if (!file_.StillAtItsPath()) {
    replaced_ = true;
    return false;
  }
  const int64_t at = ByteAt(pos_);
  if (size - at < kRecordBytes) {
    // No whole header at the scan's place. Cut through a header, at it or
    // behind it, is what a partial last header is.
    if (size % kRecordBytes != 0)
      file_.services().RunError(dos_error::kDiskRead, FailureReport::Unit::kHeaders,
                                FailureReport::Op::kRead);
    return false;
  }
  const int64_t whole = (size - at) / kRecordBytes;
  block_end_ = pos_ + std::min<int64_t>(whole, static_cast<int64_t>(kBlockRecords));
  next_known_ = false;
  block_mapped_ = MapOver(at, ByteAt(block_end_), size);
  if (block_mapped_) ReadAhead(at, ByteAt(block_end_));
  if (!block_mapped_) ReadBlock();
  return true;
}

void HeaderFile::ReadAhead(int64_t at, int64_t end) {
  // Pages a fault brings in from the disk come in large runs, and a mark's
  // store dirties the whole run, which the sync then writes: from a cold
  // cache a hit in every hundredth header would write the file 4.5 times
  // over what it changes. Pages asked for here come in one by one, ahead
  // of the scan, so the faults find them cached. Asked a window at a time,
  // not per block, so a cached file costs one call per window.
  if (end + kReadAheadBytes / 2 <= ahead_to_) return;
  const int64_t from = std::max(at, ahead_to_);
  ahead_to_ = end + kReadAheadBytes;
  file_.ReadAhead(from, static_cast<size_t>(ahead_to_ - from));
}

bool HeaderFile::MapOver(int64_t at, int64_t end, int64_t size) {
  if (maps_refused_) return false;
  if (view_ != nullptr && at >= view_start_ &&
      end <= view_start_ + static_cast<int64_t>(view_bytes_))
    return true;
  Unmap();
  // From the page that holds `at`, over the file as its size is now and a
  // little past it.
  const int64_t start = at / static_cast<int64_t>(kPage) * static_cast<int64_t>(kPage);
  const int64_t reach = std::max(end, size) + kMapSlack - start;
  const int64_t bytes = std::max(end - start, std::min(reach, kLargestView));
  uint8_t* view = nullptr;
  // On a file system whose pages live in memory only the scan's view is
  // the marks' too; elsewhere it is read only, and the marks get their own.
  const int err = file_.Map(start, static_cast<size_t>(bytes), /*writable=*/memory_only_, &view);
  if (err != 0) {
    maps_refused_ = MapsRefused(err);
    return false;
  }
  view_ = view;
  if (memory_only_) mark_view_ = view;
  view_start_ = start;
  view_bytes_ = static_cast<size_t>(bytes);
  return true;
}

void HeaderFile::ReadBlock() {
  if (block_ == nullptr) block_.reset(NewBlock());
  const int64_t at = ByteAt(pos_);
  if (file_pos_ != at) file_.Seek(at);
  const size_t want = static_cast<size_t>(ByteAt(block_end_ - pos_));
  const size_t got = file_.ReadUpTo(block_.get(), want, &read_failed_);
  file_pos_ = at + static_cast<int64_t>(got);
  block_first_ = pos_;
  // After a failure only whole headers count; the one it cut into is the
  // failing one, reported when the scan comes to it.
  block_end_ = pos_ + static_cast<int64_t>(got / msghdr::kSize);
  if (got >= msghdr::kSize || read_failed_ != 0) return;
  // Not one whole header where the size said there were: a cut since the
  // size was taken, or a file that holds less than it says. The size,
  // taken again, tells which.
  if (file_.Size() - at >= kRecordBytes)
    file_.services().RunError(dos_error::kDiskRead, FailureReport::Unit::kHeaders,
                              FailureReport::Op::kRead);
}

int64_t HeaderFile::FindCandidate(ListedSenders& listed) {
  if (next_known_) {
    // Searched under the last mark's guard.
    next_known_ = false;
    return next_candidate_;
  }
  const size_t count = static_cast<size_t>(block_end_ - pos_);
  if (!block_mapped_) {
    FindWork work(block_.get() + ByteAt(pos_ - block_first_), count, listed);
    work.Run();
    return pos_ + static_cast<int64_t>(work.found());
  }
  FindWork work(view_ + (ByteAt(pos_) - view_start_), count, listed);
  if (file_.ReadMapped(work) == 0) return pos_ + static_cast<int64_t>(work.found());
  // A fault under the scan: a page the file no longer has, or one that
  // could not be read. The size, taken again, tells which.
  if (file_.Size() < ByteAt(block_end_)) {
    // Cut: the next block starts here, from the size as it is now.
    block_end_ = pos_;
    return pos_;
  }
  // The file still holds the block: it is read instead, and a read that
  // fails is reported as such.
  block_mapped_ = false;
  ReadBlock();
  return FindCandidate(listed);
}

bool HeaderFile::MapForMarks() {
  if (mark_view_ != nullptr) return true;
  if (marks_refused_) return false;
  uint8_t* view = nullptr;
  const int err = file_.Map(view_start_, view_bytes_, /*writable=*/true, &view);
  if (err != 0) {
    marks_refused_ = MapsRefused(err);
    return false;
  }
  mark_view_ = view;
  return true;
}

bool HeaderFile::MarkMapped(int64_t record, ListedSenders& listed, Hit* hit) {
  // Without the view for marks (not now, or never on this file system) the
  // hit is marked by a read and a write.
  if (!MapForMarks()) return MarkByWrite(record, listed, hit);
  const int64_t at = ByteAt(record);
  const int64_t end = at + kRecordBytes;
  const uint8_t* const seen = view_ + (at - view_start_);
  uint8_t* const header = mark_view_ + (at - view_start_);
  MarkWork work(seen, header, listed, seen + kRecordBytes,
                static_cast<size_t>(block_end_ - record - 1));
  written_ = true;
  const int err = file_.StoreMapped(work);
  if (err == 0) {
    next_known_ = true;
    next_candidate_ = record + 1 + static_cast<int64_t>(work.next());
  }
  if (err != 0 && !work.mark_over()) {
    // A fault at the copy or the store: the page is gone with a cut, or the
    // file system had no block to give it (a full disk under a hole). A
    // header the file still holds whole is marked by a write, and a write
    // that fails says why.
    if (file_.Size() < end) return false;
    return MarkByWrite(record, listed, hit);
  }
  if (!work.marked()) return false;
  const int64_t size = file_.Size();
  if (size < end) {
    // Cut inside the header's page since the copy: the store landed in the
    // page's tail past the end, where a later write past it would show it
    // as file data, or in what is left of a partial header. The byte goes
    // back as a read shows it: 0 past the end, else as it was.
    const int64_t attr = at + static_cast<int64_t>(msghdr::kMSGATTR);
    PutBackWork back(header + msghdr::kMSGATTR, size <= attr ? 0 : work.copy().MSGATTR());
    file_.StoreMapped(back);
    return false;
  }
  hit->record = record;
  hit->header = work.copy();
  return true;
}

bool HeaderFile::MarkByWrite(int64_t record, ListedSenders& listed, Hit* hit) {
  const int64_t at = ByteAt(record);
  MSGHDRRECORD now;
  if (file_.ReadAt(at, now.bytes.data(), msghdr::kSize) != msghdr::kSize) return false;
  if (!listed.ListedInPlace(now.WHOFROM())) return false;
  written_ = true;
  file_.WriteAt(at + static_cast<int64_t>(msghdr::kMSGATTR), &kMark, 1);
  // Cut meanwhile: the write may have extended the file again to its byte,
  // but the header is gone.
  if (file_.Size() < at + kRecordBytes) return false;
  hit->record = record;
  hit->header = now;
  return true;
}

void HeaderFile::Unmap() {
  if (view_ == nullptr) return;
  if (mark_view_ != nullptr && mark_view_ != view_) file_.Unmap(mark_view_, view_bytes_);
  mark_view_ = nullptr;
  file_.Unmap(view_, view_bytes_);
  view_ = nullptr;
}

void HeaderFile::SyncMarks() {
  if (!written_) return;
  file_.Sync();
  // Close syncs again only for marks made after this.
  written_ = false;
}

bool HeaderFile::SyncMarksUnchecked() { return !written_ || file_.SyncUnchecked() == 0; }

void HeaderFile::Close() {
  // A page stored into through the mapping is dirty in the file's cache:
  // the sync writes it like any written page.
  Unmap();
  if (written_) file_.Sync();
  file_.Close();
}

}  // namespace twitswat
