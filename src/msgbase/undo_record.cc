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

void UndoRecord::CopyEarlier() {
  std::unique_ptr<File> found;
  const int err = services_.calls().Make(HostCalls::Before::kLongWait, [&] {
    return services_.files().Open(host_path_, FileSystem::Mode::kRead, &found);
  });
  if (err == ENOENT) return;
  if (err != 0) services_.FileFailed(err, Unit::kUndo, Op::kOpen);
  DosFile headers(services_, Unit::kHeaders);
  headers.Open(dos_dir_ + "\\MSGHDR.BBS", FileSystem::Mode::kRead);
  // The record is read a buffer at a time: its items are small, and a
  // read for each would cost a system call or two per earlier hit.
  std::vector<uint8_t> chunk(kBufferBytes);
  size_t chunk_at = 0, chunk_end = 0;
  undo::Reader reader([&](uint8_t* buf, size_t n) {
    if (chunk_at == chunk_end) {
      size_t got = 0;
      int e = 0;
      do {
        e = found->Read(chunk.data(), chunk.size(), &got);
      } while (e == EINTR && got == 0);
      if (e != 0 && got == 0) services_.FileFailed(e, Unit::kUndo, Op::kRead);
      chunk_at = 0;
      chunk_end = got;
    }
    const size_t take = n < chunk_end - chunk_at ? n : chunk_end - chunk_at;
    if (take != 0) std::memcpy(buf, chunk.data() + chunk_at, take);
    chunk_at += take;
    return take;
  });
  // The headers the entries name are read a block of 1,024 at a time: a
  // run's entries come in record order, so one read serves many.
  constexpr size_t kBlockBytes = 1024 * msghdr::kSize;
  std::vector<uint8_t> block(kBlockBytes);
  int64_t block_from = -1;
  size_t block_size = 0;
  const auto header_at = [&](int64_t at) -> const uint8_t* {
    const auto inside = [&] {
      return block_from >= 0 && at >= block_from &&
             at + static_cast<int64_t>(msghdr::kSize) <=
                 block_from + static_cast<int64_t>(block_size);
    };
    if (!inside()) {
      block_from = at;
      block_size = headers.ReadAt(at, block.data(), block.size());
    }
    return inside() ? block.data() + (at - block_from) : nullptr;
  };
  bool empty = false;
  // A file that is not a record is not copied: the new one starts afresh.
  if (!reader.Start(&empty)) return;
  std::array<uint8_t, undo::kRunSize> run{};
  bool run_written = true;
  for (undo::Item item = reader.Next();
       item.kind == undo::Item::Kind::kRun || item.kind == undo::Item::Kind::kEntry;
       item = reader.Next()) {
    if (item.kind == undo::Item::Kind::kRun) {
      // A run's section is copied once one of its entries still holds.
      run = undo::RunItem(item.when);
      run_written = false;
      continue;
    }
    const int64_t at = static_cast<int64_t>(item.record) * static_cast<int64_t>(msghdr::kSize);
    const uint8_t* now = at < 0 ? nullptr : header_at(at);
    if (now == nullptr || !undo::StillMarked(item.judged, now)) continue;
    if (!run_written) {
      Put(run.data(), run.size());
      run_written = true;
    }
    uint8_t entry[undo::kEntrySize];
    undo::EntryItem(item.record, item.judged, entry);
    Put(entry, sizeof entry);
  }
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
