#include "msgbase/header_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace twitswat {
namespace {

constexpr size_t kBlockBytes = HeaderFile::kBlockRecords * msghdr::kSize;
// A read block sits on a page boundary: the kernel copies into an aligned
// buffer at full speed, into a misaligned one at about half of it. Views
// start on a page too.
constexpr size_t kPage = 4096;
constexpr uint8_t kMark = msghdr::kDeleted;
constexpr size_t kAttr = msghdr::kMSGATTR;
// The view for marks reaches this far from the page of the block it was
// made for, so that the blocks after it are marked through it too; only
// the pages stored into come into the process.
constexpr int64_t kMarkWindow = int64_t{4} << 20;
// And it starts on a boundary of the largest folio the page cache makes
// (2 MiB, a PMD on x86-64): a large folio that a view maps only in part
// takes its stores' write faults page by page, each running the file
// system's page_mkwrite over the whole folio (on ext4 that made a run with
// a hit in every 100th header twice as slow as with whole folios). A
// multiple of every page size.
constexpr int64_t kMarkWindowAlign = int64_t{2} << 20;
// How long a size that ends inside a header is given to become whole (a
// node's append of one header under way) before it counts as a cut.
constexpr int kPartialSettleMs = 10;

static_assert(sizeof(MSGHDRRECORD) == msghdr::kSize && alignof(MSGHDRRECORD) == 1);
static_assert(msghdr::kWHOFROM + 1 + ListedSenders::kReadPast <= msghdr::kSize,
              "the lookup reads past the sender within the header");
static_assert(HeaderFile::kBlockRecords <= UINT32_MAX);

const MSGHDRRECORD& RecordIn(const uint8_t* first, size_t i) {
  return *reinterpret_cast<const MSGHDRRECORD*>(first + i * msghdr::kSize);
}

// Whether a failed mapping means the file system never gives one (the
// rest of the run writes its marks), rather than not now (the next block
// tries again).
bool MapsRefused(int err) {
  return err == ENODEV || err == EACCES || err == EINVAL || err == EPERM;
}

// Whether a file of `size` bytes holds no whole header from byte `at` on
// and ends inside one: a node's append seen half done, or a cut.
bool EndsInsideHeader(int64_t size, int64_t at) {
  constexpr auto kRecord = static_cast<int64_t>(msghdr::kSize);
  return size - at < kRecord && size % kRecord != 0;
}

// A header's 187 bytes copied out of the view, under the guard.
class CopyWork final : public GuardedWork {
 public:
  CopyWork(const uint8_t* header, MSGHDRRECORD* copy) : header_(header), copy_(copy) {}
  void Run() override { std::memcpy(copy_->bytes.data(), header_, msghdr::kSize); }

 private:
  const uint8_t* const header_;
  MSGHDRRECORD* const copy_;
};

// The mark itself, under the guard: byte 24 swapped from the value judged
// to 1, then every other byte compared with the copy it was judged on; a
// header that differs gets its byte swapped back from 1. The swaps are
// atomic, so a byte another program wrote meanwhile is never overwritten.
class SwapWork final : public GuardedWork {
 public:
  enum class Result { kMarked, kAttrChanged, kHeaderChanged };
  SwapWork(uint8_t* header, const MSGHDRRECORD& copy) : header_(header), copy_(copy) {}
  void Run() override {
    std::atomic_ref<uint8_t> attr(header_[kAttr]);
    uint8_t expected = copy_.MSGATTR();
    if (!attr.compare_exchange_strong(expected, kMark)) {
      result_ = Result::kAttrChanged;
      return;
    }
    const uint8_t* const judged = copy_.bytes.data();
    if (std::memcmp(header_, judged, kAttr) != 0 ||
        std::memcmp(header_ + kAttr + 1, judged + kAttr + 1, msghdr::kSize - kAttr - 1) != 0) {
      // Not the header judged: the byte goes back unless another program
      // wrote it since.
      expected = kMark;
      attr.compare_exchange_strong(expected, copy_.MSGATTR());
      result_ = Result::kHeaderChanged;
      return;
    }
    result_ = Result::kMarked;
  }
  Result result() const { return result_; }

 private:
  uint8_t* const header_;
  const MSGHDRRECORD& copy_;
  Result result_ = Result::kHeaderChanged;
};

// One byte stored back through the view, under the guard.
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

HeaderFile::HeaderFile(Services& services)
    : file_(services, FailureReport::Unit::kHeaders), lock_(services) {}

HeaderFile::~HeaderFile() { Unmap(); }

void HeaderFile::Open(std::string_view ra_path) {
  file_.Open(std::string(ra_path) + "\\MSGHDR.BBS", FileSystem::Mode::kReadWriteRegular);
  memory_only_ = file_.MemoryOnly();
  lock_.Open(ra_path);
  candidates_.reserve(kBlockRecords);
}

void HeaderFile::ReportFailure() {
  if (failure_.op == FailureReport::Op{}) return;
  if (failure_.number != 0)
    file_.services().RunError(failure_.number, FailureReport::Unit::kHeaders, failure_.op);
  file_.Fail(failure_.err, failure_.op);
}

bool HeaderFile::MarkBlock(ListedSenders& listed, std::vector<Hit>* hits) {
  hits->clear();
  ReportFailure();
  while (end_ == End::kNone) {
    if (pos_ >= block_end_ && !StartBlock()) return false;
    FindCandidates(listed);
    pos_ = block_end_;
    if (!candidates_.empty()) MarkCandidates(listed, hits);
    // The marks made are shown and logged before the scan's end, a failure
    // or the break is taken.
    if (!hits->empty() || broke_) return true;
    ReportFailure();
  }
  return false;
}

bool HeaderFile::StartBlock() {
  // A scan without hits, or a base on a device, writes nothing to the
  // console for a long time: the break is taken here too.
  file_.services().BreakCheck();
  // The headers before a failed read's failing one were all used: now the
  // failure.
  if (read_failed_ != 0) file_.Fail(read_failed_, FailureReport::Op::kRead);
  int64_t size = file_.Size();
  if (!file_.StillAtItsPath()) {
    end_ = End::kReplaced;
    return false;
  }
  const int64_t at = ByteAt(pos_);
  if (EndsInsideHeader(size, at)) {
    size = PartialStays(size);
    if (size < 0) return false;
  }
  if (size - at < kRecordBytes) {
    end_ = End::kAtEnd;
    return false;
  }
  const int64_t whole = (size - at) / kRecordBytes;
  block_end_ = pos_ + std::min<int64_t>(whole, static_cast<int64_t>(kBlockRecords));
  ReadAhead(at, ByteAt(block_end_));
  ReadBlock(/*held=*/false);
  return true;
}

int64_t HeaderFile::PartialStays(int64_t size) {
  // A node appending a header with one write lets the size be seen inside
  // it for a moment: a cut is a size that stays there, under the lock that
  // writers keep, and still a moment later.
  bool waited = false;
  if (!lock_.Take(&waited)) {
    end_ = End::kLocked;
    return -1;
  }
  const int64_t at = ByteAt(pos_);
  uint64_t links = 0;
  for (int look = 0; look < 2; ++look) {
    if (look == 1) {
      Clock& clock = *file_.services().host().clock;
      for (int left = clock.SleepMs(kPartialSettleMs); left > 0; left = clock.SleepMs(left)) {
      }
    }
    if (const int err = file_.SizeAndLinksHeld(&size, &links)) {
      lock_.Release();
      file_.Fail(err, FailureReport::Op::kSize);
    }
    if (!EndsInsideHeader(size, at)) break;
  }
  lock_.Release();
  if (EndsInsideHeader(size, at))
    file_.services().RunError(dos_error::kDiskRead, FailureReport::Unit::kHeaders,
                              FailureReport::Op::kRead);
  return size;
}

void HeaderFile::ReadAhead(int64_t at, int64_t end) {
  // Pages a fault brings in from the disk come in large runs, and a mark's
  // store dirties the whole run, which the sync then writes. Pages asked
  // for here come in one by one, ahead of the scan, so a mark dirties its
  // own page. Asked a window at a time, not per block, so a cached file
  // costs one call per window.
  if (end + kReadAheadBytes / 2 <= ahead_to_) return;
  const int64_t from = std::max(at, ahead_to_);
  ahead_to_ = end + kReadAheadBytes;
  file_.ReadAhead(from, static_cast<size_t>(ahead_to_ - from));
}

void HeaderFile::ReadBlock(bool held) {
  if (block_ == nullptr) block_.reset(NewBlock());
  const int64_t at = ByteAt(pos_);
  const size_t want = static_cast<size_t>(ByteAt(block_end_ - pos_));
  size_t got = 0;
  if (held) {
    // Read again under the lock, where no frame may be drawn.
    if (const int err = file_.ReadAtHeld(at, block_.get(), want, &got)) {
      if (got == 0) FailHeld(err, FailureReport::Op::kRead);
      read_failed_ = err;
    }
  } else {
    if (file_pos_ != at) file_.Seek(at);
    got = file_.ReadUpTo(block_.get(), want, &read_failed_);
    file_pos_ = at + static_cast<int64_t>(got);
  }
  block_first_ = pos_;
  // After a failure only whole headers count; the one it cut into is the
  // failing one, reported when the scan comes to it.
  block_end_ = pos_ + static_cast<int64_t>(got / msghdr::kSize);
  if (got >= msghdr::kSize || read_failed_ != 0 || held) return;
  // Not one whole header where the size said there were: a cut since the
  // size was taken, or a file that holds less than it says. The size,
  // taken again, tells which.
  if (file_.Size() - at >= kRecordBytes)
    file_.services().RunError(dos_error::kDiskRead, FailureReport::Unit::kHeaders,
                              FailureReport::Op::kRead);
}

void HeaderFile::FindCandidates(ListedSenders& listed) {
  candidates_.clear();
  const uint8_t* const first = block_.get() + ByteAt(pos_ - block_first_);
  const size_t count = static_cast<size_t>(block_end_ - pos_);
  const size_t skip = static_cast<size_t>(pos_ - block_first_);
  for (size_t i = 0; i < count; ++i)
    if (listed.ListedInPlace(RecordIn(first, i).WHOFROM()))
      candidates_.push_back(static_cast<uint32_t>(skip + i));
}

void HeaderFile::MarkCandidates(ListedSenders& listed, std::vector<Hit>* hits) {
  bool waited = false;
  if (!lock_.Take(&waited)) {
    end_ = End::kLocked;
    return;
  }
  BreakSignal& break_signal = *file_.services().host().break_signal;
  // Where the mapping cannot be had now, the block's marks are written and
  // the next block asks again.
  bool by_write = maps_refused_;
  int64_t restart = -1;  // where the scan goes on after a cut, if one was seen
  bool marking = false;  // the last of `*hits` is the header being marked
  try {
    if (waited) {
      // The screen may have been drawn while the lock was waited for, on a
      // terminal that held the run there: the block is judged again on its
      // bytes as they are now.
      pos_ = block_first_;
      ReadBlock(/*held=*/true);
      FindCandidates(listed);
      pos_ = block_end_;
    }
    cut_seen_ = ByteAt(block_end_);
    for (const uint32_t index : candidates_) {
      // Asked, not taken: the marks made so far are shown and logged first.
      if (break_signal.Raised()) {
        broke_ = true;
        break;
      }
      const int64_t record = block_first_ + index;
      // The mark's copy is made in the hit itself, which keeps the bytes
      // it was judged on until its line is shown and logged.
      Hit& hit = hits->emplace_back();
      marking = true;
      if (!by_write && !MapBlock()) by_write = true;
      const Marked marked =
          by_write ? MarkByWrite(record, listed, &hit) : MarkMapped(record, listed, &hit);
      marking = false;
      if (marked != Marked::kYes) hits->pop_back();
      if (marked == Marked::kUnlinked) {
        end_ = End::kUnlinked;
        break;
      }
      if (broke_) break;
      if (cut_seen_ < ByteAt(block_end_)) {
        // Cut into the block while it was marked: the headers from the
        // scan's place or the cut on were judged on bytes the file may no
        // longer hold, and those put there since are judged with the next
        // block, read from there.
        restart = std::min(record + (marked == Marked::kYes ? 1 : 0), cut_seen_ / kRecordBytes);
        break;
      }
    }
  } catch (const HeldFailure& failure) {
    // Reported once the marks made before it are shown and logged; the
    // header it stopped is no hit.
    if (marking) hits->pop_back();
    failure_ = failure;
  }
  lock_.Release();
  if (restart < 0) return;
  pos_ = std::max(block_first_, restart);
  block_end_ = std::min(block_end_, pos_);
}

bool HeaderFile::MapBlock() {
  if (view_ != nullptr && ByteAt(block_first_) >= view_start_ &&
      ByteAt(block_end_) <= view_start_ + static_cast<int64_t>(view_bytes_))
    return true;
  Unmap();
  const int64_t start = ByteAt(block_first_) / kMarkWindowAlign * kMarkWindowAlign;
  const int64_t bytes = std::max(ByteAt(block_end_) - start, kMarkWindow);
  uint8_t* view = nullptr;
  const int err = file_.Map(start, static_cast<size_t>(bytes), /*writable=*/true, &view);
  if (err != 0) {
    // Refused for good, or not now (no memory for it): then this block's
    // marks are written, and the next block asks again.
    maps_refused_ = MapsRefused(err);
    return false;
  }
  view_ = view;
  view_start_ = start;
  view_bytes_ = static_cast<size_t>(bytes);
  return true;
}

HeaderFile::Marked HeaderFile::MarkMapped(int64_t record, ListedSenders& listed, Hit* hit) {
  const int64_t at = ByteAt(record);
  uint8_t* const header = view_ + (at - view_start_);
  int64_t size = 0;
  if (!prepare_refused_ && !memory_only_) {
    // The header's pages made writable before the copy, so that the store
    // rarely faults.
    const int err = file_.PrepareStore(header, msghdr::kSize);
    if (err == EINVAL || err == ENOSYS) prepare_refused_ = true;
    if (err == EFAULT) {
      // No page to store into: cut away (the scan goes on), or none to be
      // had where the file holds the header (a full disk under a hole).
      if (StillHeld(at, &size) != Marked::kYes) return Marked::kNo;
      RunErrorHeld(dos_error::kDiskWrite, FailureReport::Op::kWrite);
    }
  }
  MSGHDRRECORD& copy = hit->header;
  for (int tries = 0; tries < kMarkTries; ++tries) {
    CopyWork copying(header, &copy);
    if (file_.CopyMapped(copying) != 0) {
      // A fault on the copy: cut, or a page the file holds that could not
      // be read, which a read at its place reports.
      if (StillHeld(at, &size) != Marked::kYes) return Marked::kNo;
      return MarkByWrite(record, listed, hit);
    }
    if (!listed.ListedInPlace(copy.WHOFROM())) return Marked::kNo;
    SwapWork swap(header, copy);
    const int err = file_.StoreMapped(swap);
    if (err == EFAULT) {
      // The store faulted after the copy: cut since (the scan goes on), or
      // the write failed, which is said as such; nothing is counted.
      if (StillHeld(at, &size) != Marked::kYes) return Marked::kNo;
      RunErrorHeld(dos_error::kDiskWrite, FailureReport::Op::kWrite);
    }
    if (err != 0) FailHeld(err, FailureReport::Op::kWrite);
    if (swap.result() != SwapWork::Result::kMarked) continue;  // judged again from a new copy
    written_ = true;
    const Marked held = StillHeld(at, &size);
    if (held == Marked::kNo) {
      // Cut inside the header's page since the copy: the store landed in
      // the page's tail past the end, or in what is left of a partial
      // header. The byte goes back as a read shows it: 0 past the end,
      // else as it was.
      PutBackWork back(header + kAttr,
                       size <= at + static_cast<int64_t>(kAttr) ? 0 : copy.MSGATTR());
      file_.StoreMapped(back);
    }
    if (held != Marked::kYes) return held;
    hit->record = record;
    return Marked::kYes;
  }
  // Changed under every try: the next run judges it.
  return Marked::kNo;
}

HeaderFile::Marked HeaderFile::MarkByWrite(int64_t record, ListedSenders& listed, Hit* hit) {
  const int64_t at = ByteAt(record);
  MSGHDRRECORD& now = hit->header;
  size_t got = 0;
  if (const int err = file_.ReadAtHeld(at, now.bytes.data(), msghdr::kSize, &got))
    FailHeld(err, FailureReport::Op::kRead);
  if (got != msghdr::kSize) return Marked::kNo;
  if (!listed.ListedInPlace(now.WHOFROM())) return Marked::kNo;
  // Never past a cut that a writer keeping the lock made.
  int64_t size = 0;
  if (const Marked held = StillHeld(at, &size); held != Marked::kYes) return held;
  written_ = true;
  if (const int err = file_.WriteAtHeld(at + static_cast<int64_t>(kAttr), &kMark, 1)) {
    // A break that interrupted the write before its byte: the header stays
    // untouched, and the marks stop here.
    if (err == EINTR) {
      broke_ = true;
      return Marked::kNo;
    }
    FailHeld(err, FailureReport::Op::kWrite);
  }
  // Cut meanwhile by a writer that keeps no lock: the write may have
  // extended the file again to its byte, but the header is gone.
  if (const Marked held = StillHeld(at, &size); held != Marked::kYes) return held;
  hit->record = record;
  return Marked::kYes;
}

HeaderFile::Marked HeaderFile::StillHeld(int64_t at, int64_t* size) {
  uint64_t links = 0;
  if (const int err = file_.SizeAndLinksHeld(size, &links)) FailHeld(err, FailureReport::Op::kSize);
  if (links == 0) return Marked::kUnlinked;
  cut_seen_ = std::min(cut_seen_, *size);
  return *size - at >= kRecordBytes ? Marked::kYes : Marked::kNo;
}

void HeaderFile::FailHeld(int err, FailureReport::Op op) { throw HeldFailure{err, 0, op}; }

void HeaderFile::RunErrorHeld(int number, FailureReport::Op op) {
  throw HeldFailure{0, number, op};
}

void HeaderFile::Unmap() {
  if (view_ == nullptr) return;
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
  // the sync writes it like any written page. The lock goes first: no sync
  // is made while it is held.
  Unmap();
  lock_.Close();
  if (written_) file_.Sync();
  file_.Close();
}

}  // namespace twitswat
