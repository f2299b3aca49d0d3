#include "msgbase/undo_record.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "msgbase/undo_format.h"

namespace twitswat {

using Op = FailureReport::Op;
using Unit = FailureReport::Unit;

UndoRecord::UndoRecord(Services& services, std::string_view RA_PATH, const Date& when)
    : services_(services), dos_dir_(RA_PATH), when_(when), file_(services, Unit::kUndo) {
  // Its letter case is looked up before the scan marks anything: nothing
  // is read or written unless a hit comes.
  host_path_ = services_.paths().Resolve(dos_dir_ + "\\TWITSWAT.UND");
}

void UndoRecord::Add(int64_t record, const MSGHDRRECORD& judged) {
  // A header that held the mark already changed nothing.
  if (judged.MSGATTR() == msghdr::kDeleted) return;
  if (!started_) Start();
  uint8_t item[undo::kEntrySize];
  undo::EntryItem(static_cast<uint64_t>(record), judged, item);
  Put(item, sizeof item);
}

void UndoRecord::Start() {
  started_ = true;
  buffer_.reserve(kBufferBytes);
  // The run's lock is held: a file under the new record's name is one a
  // power loss left behind. Its name goes (never followed), and the new
  // one is made exclusively.
  const std::string temp = DirectoryOf(host_path_) + "/TWITSWAT.~UN";
  services_.files().Remove(temp);
  if (!file_.CreateNew(temp, host_path_)) file_.Fail(EEXIST, Op::kCreate);
  const auto header = undo::FileHeader();
  Put(header.data(), header.size());
  CopyEarlier();
  const auto run = undo::RunItem(when_);
  Put(run.data(), run.size());
}

namespace {

// An item of the earlier record, waiting with others for its header's
// check.
struct Earlier {
  undo::Item item;
  bool keep = false;
};

constexpr size_t kCheckBatch = 1024;
// Headers this close together are read in one go, up to kMostRead bytes;
// one farther away gets a read of its own, so a sparse record never reads
// the whole file.
constexpr int64_t kReadGap = 4096;
constexpr int64_t kMostRead = 1024 * static_cast<int64_t>(msghdr::kSize);

int64_t OffsetOf(const undo::Item& item) {
  return static_cast<int64_t>(item.record) * static_cast<int64_t>(msghdr::kSize);
}

}  // namespace

void UndoRecord::CopyEarlier() {
  std::unique_ptr<File> found;
  const int err = services_.calls().Make(HostCalls::Before::kLongWait, [&] {
    return services_.files().Open(host_path_, FileSystem::Mode::kRead, &found);
  });
  if (err == ENOENT) return;
  if (err != 0) services_.FileFailed(err, Unit::kUndo, Op::kOpen);
  DosFile headers(services_, Unit::kHeaders);
  headers.Open(dos_dir_ + "\\MSGHDR.BBS", FileSystem::Mode::kRead);
  // The reader takes the record a buffer at a time.
  undo::Reader reader([&](uint8_t* buf, size_t n) {
    size_t got = 0;
    int e = 0;
    do {
      e = found->Read(buf, n, &got);
    } while (e == EINTR && got == 0);
    if (e != 0 && got == 0) services_.FileFailed(e, Unit::kUndo, Op::kRead);
    return got;
  });
  bool empty = false;
  // A file that is not a record is not copied: the new one starts afresh.
  if (!reader.Start(&empty) || empty) return;
  std::vector<Earlier> batch;
  batch.reserve(kCheckBatch);
  std::vector<uint8_t> span(static_cast<size_t>(kMostRead));
  std::array<uint8_t, undo::kRunSize> run{};
  bool run_written = true;
  // Each entry of the batch judged against its header as the file holds it
  // now: the entries of a run come in record order, and those close
  // together share one read.
  const auto check = [&] {
    size_t i = 0;
    while (i < batch.size()) {
      if (batch[i].item.kind != undo::Item::Kind::kEntry || OffsetOf(batch[i].item) < 0) {
        ++i;
        continue;
      }
      const int64_t from = OffsetOf(batch[i].item);
      int64_t to = from + static_cast<int64_t>(msghdr::kSize);
      size_t last = i;
      for (size_t j = i + 1; j < batch.size(); ++j) {
        if (batch[j].item.kind != undo::Item::Kind::kEntry) continue;
        const int64_t at = OffsetOf(batch[j].item);
        const int64_t end = at + static_cast<int64_t>(msghdr::kSize);
        if (at < to || at - to > kReadGap || end - from > kMostRead) break;
        to = end;
        last = j;
      }
      const int64_t got =
          static_cast<int64_t>(headers.ReadAt(from, span.data(), static_cast<size_t>(to - from)));
      for (size_t j = i; j <= last; ++j) {
        if (batch[j].item.kind != undo::Item::Kind::kEntry) continue;
        const int64_t at = OffsetOf(batch[j].item) - from;
        batch[j].keep = at + static_cast<int64_t>(msghdr::kSize) <= got &&
                        undo::StillMarked(batch[j].item.judged, span.data() + at);
      }
      i = last + 1;
    }
  };
  const auto copy = [&] {
    check();
    for (const Earlier& e : batch) {
      if (e.item.kind == undo::Item::Kind::kRun) {
        // A run's section is copied once one of its entries still holds.
        run = undo::RunItem(e.item.when);
        run_written = false;
        continue;
      }
      if (!e.keep) continue;
      if (!run_written) {
        Put(run.data(), run.size());
        run_written = true;
      }
      uint8_t entry[undo::kEntrySize];
      undo::EntryItem(e.item.record, e.item.judged, entry);
      Put(entry, sizeof entry);
    }
    batch.clear();
  };
  for (undo::Item item = reader.Next();
       item.kind == undo::Item::Kind::kRun || item.kind == undo::Item::Kind::kEntry;
       item = reader.Next()) {
    batch.push_back(Earlier{item});
    if (batch.size() == kCheckBatch) copy();
  }
  copy();
  headers.Close();
}

void UndoRecord::Put(const uint8_t* bytes, size_t n) {
  if (buffer_.size() + n > kBufferBytes) Flush();
  buffer_.insert(buffer_.end(), bytes, bytes + n);
}

void UndoRecord::Flush() {
  if (buffer_.empty()) return;
  file_.WriteFinishing(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void UndoRecord::PutInPlace(bool checked) {
  if (placed_) return;
  // The new record replaces the old one whole: the old one's entries that
  // still hold are in it.
  const std::string temp = DirectoryOf(host_path_) + "/TWITSWAT.~UN";
  const int err =
      checked ? services_.calls().Make(
                    HostCalls::Before::kLongWait,
                    [&] { return services_.files().Rename(temp, host_path_, /*replace=*/true); })
              : services_.files().Rename(temp, host_path_, /*replace=*/true);
  if (err != 0) {
    if (checked) services_.FileFailed(err, Unit::kUndo, Op::kCreate);
    return;
  }
  placed_ = true;
  services_.NotePath(Unit::kUndo, host_path_);
  if (checked)
    file_.SyncDirectory();
  else
    services_.files().SyncDirectory(DirectoryOf(host_path_));
}

void UndoRecord::MakeDurable() {
  if (!started_) return;
  Flush();
  file_.Sync();
  PutInPlace(true);
}

void UndoRecord::Close() {
  if (file_.is_open()) file_.Close();
}

void UndoRecord::MakeDurableUnchecked() {
  if (!started_ || !file_.is_open()) return;
  if (!buffer_.empty()) file_.WriteUnchecked(buffer_.data(), buffer_.size());
  buffer_.clear();
  if (file_.SyncUnchecked() == 0) PutInPlace(false);
}

}  // namespace twitswat
