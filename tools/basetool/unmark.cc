/*
 * Lists the runs kept in an undo record, or undoes one of them by writing the old attribute byte
 * back into the message headers that run had marked. Unmark parses the arguments and hands over to
 * UnmarkCommand, where run number 0 means list and a higher one means put back. Putting back
 * streams the record through an undo::Reader, collects the chosen run's entries into batches, and
 * checks and writes each batch under the base's lock. The record numbers written gather in
 * put_back_, and once the headers are synced the record is rewritten without them. Listing takes
 * no lock and changes nothing.
 */
#include "tools/basetool/unmark.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_place.h"
#include "log/activity_log.h"
#include "msgbase/undo_format.h"
#include "platform/runtime/dos_paths.h"
#include "platform/runtime/host_calls.h"
#include "tools/basetool/base_text.h"
#include "tools/basetool/tool_status.h"
#include "tools/basetool/list_maker.h"
#include "tools/basetool/replace_file.h"

namespace twitswat {
namespace {

constexpr const char* kUsage = "usage: msgbase unmark [RUN [--name NAME]]\n";
// The base's lock: byte 407 of MSGINFO.BBS, past its 406-byte record.
constexpr int64_t kBaseLockByte = 407;
// Headers put back under one hold of the base's lock.
constexpr size_t kBatch = 1024;

// Returns the status as well as printing, so the parser can leave with a single return statement.
int UsageError(std::ostream& err, const std::string& what) {
  err << "msgbase: unmark: " << what << "\n" << kUsage;
  return kToolUsage;
}

// Two digits at least: 8 gives "0x08".
std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

std::string TimeText(const Date& when) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", when.hour, when.minute, when.second);
  return DateText(when.year, when.month, when.day) + " " + text;
}

// Reads a whole open file from its start, a piece at a time, for a Reader;
// a failure is kept in `*failed`.
undo::Reader::Read ReadFrom(File& file, int* failed) {
  // The lambda keeps a reference to the file and the pointer as given, so both must outlive the
  // Reader built on it. A failed read returns 0 bytes, the same as the end of the file, so callers
  // must look at `*failed` once the loop is over to tell the two apart.
  return [&file, failed](uint8_t* buf, size_t n) -> size_t {
    size_t got = 0;
    int e = 0;
    // An interrupted read that brought nothing is tried again; otherwise it would pass for the end
    // of the record.
    do {
      e = file.Read(buf, n, &got);
    } while (e == EINTR && got == 0);
    // An error that comes with some bytes is not kept here: the bytes are handed on first.
    if (e != 0 && got == 0) *failed = e;
    return got;
  };
}

// The sender's name as the headers hold it: the operator's UTF-8 turned
// into code page 437 as make-list does; bytes that have no such reading are
// taken as they are.
std::string NameBytes(const std::string& name) {
  // The name goes through MakeList as a list of one, and the two bytes that follow it there are
  // cut off: a 5-byte result leaves a 3-byte name. A refusal, or a text that does not count as
  // exactly one name, falls through to the bytes as typed.
  const base_text::MadeList made = base_text::MakeList(name);
  if (made.refusals.empty() && made.names == 1 && made.bytes.size() >= 2)
    return made.bytes.substr(0, made.bytes.size() - 2);
  return name;
}

// Holds the state of one command: the open lock files, the failure flag and the list of headers
// put back. Nothing resets these, so an object serves for a single Run.
class UnmarkCommand {
 public:
  UnmarkCommand(FileSystem& files, Environment& environment, std::ostream& out, std::ostream& err)
      : files_(files),
        environment_(environment),
        host_{&files, nullptr, &environment, nullptr, nullptr, nullptr, nullptr, nullptr},
        paths_(host_, calls_),
        out_(out),
        err_(err) {}

  int Run(uint64_t run, const std::string* name) {
    board_ = BoardDirectory(environment_);
    if (board_.empty()) {
      err_ << "msgbase: unmark: " << NoBoardWords() << "\n";
      return kToolBadInput;
    }
    // Set before either branch, since List, PutBack and RewriteRecord all work from record_path_.
    record_path_ = paths_.Resolve(board_ + "\\TWITSWAT.UND");
    return run == 0 ? List() : PutBack(run, name);
  }

 private:
  // Opens the record: 0 with `*file` set, ENOENT when there is none, or
  // the errno after the message.
  int OpenRecord(std::unique_ptr<File>* file) {
    const int e = files_.Open(record_path_, FileSystem::Mode::kRead, file);
    if (e != 0 && e != ENOENT) Complain(record_path_, std::strerror(e));
    return e;
  }

  void Complain(const std::string& path, const std::string& why) {
    err_ << "msgbase: unmark: " << base_text::VisibleText(path) << ": " << why << "\n";
  }

  int List() {
    std::unique_ptr<File> file;
    if (const int e = OpenRecord(&file)) {
      if (e != ENOENT) return kToolIoError;
      out_ << "no runs recorded (" << base_text::VisibleText(record_path_) << " is not there)\n";
      return kToolOk;
    }
    int failed = 0;
    undo::Reader reader(ReadFrom(*file, &failed));
    bool empty = false;
    if (!reader.Start(&empty)) {
      Complain(record_path_, "not an undo record");
      return kToolBadInput;
    }
    uint64_t runs = 0;
    Date when{0, 0, 0};
    std::map<int, uint64_t> areas;
    uint64_t count = 0;
    // Prints the run gathered so far. It is called when the next run begins and once more after
    // the loop for the last one; the check on `runs` silences the call made before the first.
    // Entries in areas 5, 9 and 5 print as "3 header(s): area 5: 2, area 9: 1", in rising order
    // because the map is sorted.
    const auto say = [&] {
      if (runs == 0) return;
      out_ << "run " << runs << ": " << TimeText(when) << ", " << count << " header(s)";
      const char* sep = ": ";
      for (const auto& [area, n] : areas) {
        out_ << sep << "area " << area << ": " << n;
        sep = ", ";
      }
      out_ << "\n";
    };
    for (undo::Item item = reader.Next();
         item.kind == undo::Item::Kind::kRun || item.kind == undo::Item::Kind::kEntry;
         item = reader.Next()) {
      if (item.kind == undo::Item::Kind::kRun) {
        say();
        ++runs;
        when = item.when;
        areas.clear();
        count = 0;
        continue;
      }
      ++count;
      ++areas[item.judged.bytes[msghdr::kBOARD]];
    }
    say();
    // Checked after the last say(), so the runs read before a failure are still shown.
    if (failed != 0) {
      Complain(record_path_, std::strerror(failed));
      return kToolIoError;
    }
    if (runs == 0) out_ << "no runs recorded\n";
    return kToolOk;
  }

  // The run's lock, on the log as a run takes it: held by a run, 75.
  int TakeRunLock() {
    const std::string log = paths_.Resolve(board_ + "\\TWITSWAT.LOG");
    // log_ is a member so that the lock outlives this method and covers the rewrite of the record
    // too.
    const int e = files_.Open(log, FileSystem::Mode::kReadWrite, &log_);
    if (e == ENOENT) return kToolOk;  // no run has made a log: none runs now
    if (e != 0) {
      Complain(log, std::string(std::strerror(e)) + " (taking the run's lock)");
      return kToolIoError;
    }
    const int locked = log_->Lock();
    if (locked == EWOULDBLOCK) {
      Complain(log, "held by a run; run again once it has ended");
      return kToolLocked;
    }
    if (locked != 0) {
      Complain(log, std::string(std::strerror(locked)) + " (taking the run's lock)");
      return kToolIoError;
    }
    return kToolOk;
  }

  // MSGINFO.BBS for the base's lock, opened for reading and writing (else
  // for reading, for a read lock); none there: no lock to take.
  void OpenBaseLock() {
    const std::string info = paths_.Resolve(board_ + "\\MSGINFO.BBS");
    int e = files_.Open(info, FileSystem::Mode::kReadWrite, &info_);
    if (e != 0) {
      // A write lock generally needs a file open for writing, so PutBackBatch asks for a read lock
      // when only reading was possible.
      info_exclusive_ = false;
      e = files_.Open(info, FileSystem::Mode::kRead, &info_);
    }
    if (e != 0) {
      // A null info_ is what tells PutBackBatch to go ahead without locking.
      info_.reset();
      out_ << "note: the base has no lock file (" << base_text::VisibleText(info)
           << "): headers are put back without the base's lock\n";
    }
  }

  // `record` is the header's index in MSGHDR.BBS, counted from 0; `judged` carries the header with
  // the attribute byte it had before the mark.
  struct Entry {
    uint64_t record;
    MSGHDRRECORD judged;
  };

  // One batch under the base's lock: each header read, compared with its
  // bytes as judged with the mark on them, and its old byte written back.
  // False when the lock is held by another program.
  bool PutBackBatch(File& headers, const std::vector<Entry>& batch) {
    if (info_ != nullptr) {
      const int e = info_->LockRecord(kBaseLockByte, 1,
                                      info_exclusive_ ? RecordLock::kWrite : RecordLock::kRead);
      if (e == EAGAIN || e == EWOULDBLOCK) return false;
      // Any other lock failure skips this batch unwritten but returns true, so later batches are
      // still tried; io_failed_ turns the final status into an error.
      if (e != 0) {
        Complain("MSGINFO.BBS", std::string(std::strerror(e)) + " (taking the base's lock)");
        io_failed_ = true;
        return true;
      }
    }
    for (const Entry& entry : batch) {
      const std::string who = base_text::VisibleText(entry.judged.WHOFROM());
      const std::string where = "record " + std::to_string(entry.record) + ", Msg " +
                                std::to_string(entry.judged.MSGNUM()) + ", area " +
                                std::to_string(entry.judged.bytes[msghdr::kBOARD]) + ", from " +
                                who;
      uint8_t now[msghdr::kSize];
      size_t got = 0;
      // Headers lie end to end with nothing before them, so record 3 starts at three times kSize.
      // The product is taken in 64 bits.
      const int64_t at = static_cast<int64_t>(entry.record) * static_cast<int64_t>(msghdr::kSize);
      int e = headers.ReadAt(at, now, sizeof now, &got);
      if (e != 0) {
        out_ << "not put back: " << where << ": " << std::strerror(e) << "\n";
        io_failed_ = true;
        continue;
      }
      if (got < sizeof now) {
        out_ << "not put back: " << where << ": gone (the file ends before it)\n";
        continue;
      }
      // The header is read afresh and compared under the same hold of the lock as the write below,
      // so a program that honours the lock cannot change it in between. A header that no longer
      // matches is left as it is and stays in the record.
      if (!undo::StillMarked(entry.judged, now)) {
        out_ << "not put back: " << where << ": changed since the run\n";
        continue;
      }
      const uint8_t old = entry.judged.MSGATTR();
      size_t wrote = 0;
      // Only the attribute byte is written; the rest of the header is not touched.
      e = headers.WriteAt(at + static_cast<int64_t>(msghdr::kMSGATTR), &old, 1, &wrote);
      if (e != 0) {
        out_ << "not put back: " << where << ": " << std::strerror(e) << "\n";
        io_failed_ = true;
        continue;
      }
      out_ << "put back: " << where << ": attribute " << Hex(old) << "\n";
      put_back_.push_back(entry.record);
    }
    // Released after each batch, which gives other programs a turn at the base between batches.
    if (info_ != nullptr) info_->LockRecord(kBaseLockByte, 1, RecordLock::kUnlock);
    return true;
  }

  int PutBack(uint64_t run, const std::string* name) {
    // The run's lock comes before the record is opened, so that a run holding the same lock cannot
    // change the record between this reading and the rewrite.
    if (const int status = TakeRunLock()) return status;
    std::unique_ptr<File> record;
    if (const int e = OpenRecord(&record)) {
      if (e != ENOENT) return kToolIoError;
      err_ << "msgbase: unmark: no runs recorded\n";
      return kToolBadInput;
    }
    const std::string headers_path = paths_.Resolve(board_ + "\\MSGHDR.BBS");
    std::unique_ptr<File> headers;
    if (const int e = files_.Open(headers_path, FileSystem::Mode::kReadWrite, &headers)) {
      Complain(headers_path, std::strerror(e));
      return kToolIoError;
    }
    OpenBaseLock();
    const std::string sender = name != nullptr ? NameBytes(*name) : std::string();
    int failed = 0;
    undo::Reader reader(ReadFrom(*record, &failed));
    bool empty = false;
    if (!reader.Start(&empty)) {
      Complain(record_path_, "not an undo record");
      return kToolBadInput;
    }
    uint64_t runs = 0;
    uint64_t asked = 0;
    bool locked_out = false;
    std::vector<Entry> batch;
    for (undo::Item item = reader.Next(); !locked_out && (item.kind == undo::Item::Kind::kRun ||
                                                          item.kind == undo::Item::Kind::kEntry);
         item = reader.Next()) {
      if (item.kind == undo::Item::Kind::kRun) {
        // Runs are numbered from 1 by their place in the record. Reading stops at the header of
        // the run after the wanted one, leaving `runs` at run + 1, which still passes the `runs <
        // run` check below.
        if (++runs > run) break;
        continue;
      }
      if (runs != run) continue;
      // An exact comparison of bytes, with no folding of case here. Entries passed over are not
      // counted in `asked`, so a name that matches nothing ends as 0 of 0 and kToolOk.
      if (name != nullptr && item.judged.WHOFROM() != sender) continue;
      ++asked;
      batch.push_back(Entry{item.record, item.judged});
      if (batch.size() == kBatch) {
        locked_out = !PutBackBatch(*headers, batch);
        batch.clear();
      }
    }
    // The remainder below a full batch: 2500 entries go as 1024, 1024 and 452.
    if (!locked_out && !batch.empty()) locked_out = !PutBackBatch(*headers, batch);
    if (failed != 0) {
      Complain(record_path_, std::strerror(failed));
      io_failed_ = true;
    }
    if (runs < run) {
      err_ << "msgbase: unmark: no run " << run << " (the record holds " << runs << ")\n";
      return kToolBadInput;
    }
    // What was put back is on the disk before the record forgets it.
    if (!put_back_.empty()) {
      if (const int e = headers->Sync()) {
        Complain(headers_path, std::string(std::strerror(e)) + " (syncing; the record is kept)");
        return kToolIoError;
      }
      // Done even when the lock was lost partway, so that the record drops what the earlier
      // batches put back and a second try meets only the rest.
      if (RewriteRecord(run) != kToolOk) io_failed_ = true;
    }
    out_ << "unmark: run " << run << ": " << put_back_.size() << " of " << asked
         << " header(s) put back\n";
    if (locked_out) {
      err_ << "msgbase: unmark: the message base is locked by another program (MSGINFO.BBS); "
              "run again\n";
      return kToolLocked;
    }
    if (io_failed_) return kToolIoError;
    // Reached without an I/O failure, so a shortfall means headers that were gone or changed: 8 of
    // 10 gives kToolPartlyPutBack.
    return put_back_.size() == asked ? kToolOk : kToolPartlyPutBack;
  }

  // The record without the entries of `run` put back, made beside it and
  // renamed over it; a run left with no entry goes.
  int RewriteRecord(uint64_t run) {
    // The binary search below needs the numbers in order.
    std::sort(put_back_.begin(), put_back_.end());
    std::unique_ptr<File> old;
    if (const int e = files_.Open(record_path_, FileSystem::Mode::kRead, &old)) {
      Complain(record_path_, std::strerror(e));
      return kToolIoError;
    }
    // In the same directory as the record, so the rename stays within one file system and can
    // replace the record in one step.
    const std::string temp = DirectoryOf(record_path_) + "/TWITSWAT.~UN";
    // Clears a leftover from an earlier rewrite, because the file is opened as a new one. Usually
    // there is none, so the result is not looked at.
    files_.Remove(temp);
    std::unique_ptr<File> out;
    if (const int e = files_.Open(temp, FileSystem::Mode::kCreateNew, &out)) {
      Complain(temp, std::strerror(e));
      return kToolIoError;
    }
    int e = 0;
    // Keeps the first error and writes nothing after it, so the loop need not check each call.
    const auto put = [&](const uint8_t* bytes, size_t n) {
      if (e == 0) e = WriteWhole(*out, bytes, n);
    };
    const auto header = undo::FileHeader();
    put(header.data(), header.size());
    int failed = 0;
    undo::Reader reader(ReadFrom(*old, &failed));
    bool empty = false;
    reader.Start(&empty);
    uint64_t runs = 0;
    // A run's header waits here until an entry of that run is kept, and is dropped if none is.
    // Later runs then move up a number: when all of run 2 is put back, the former run 3 is listed
    // as run 2.
    std::array<uint8_t, undo::kRunSize> pending{};
    bool pending_written = true;
    for (undo::Item item = reader.Next();
         item.kind == undo::Item::Kind::kRun || item.kind == undo::Item::Kind::kEntry;
         item = reader.Next()) {
      if (item.kind == undo::Item::Kind::kRun) {
        ++runs;
        pending = undo::RunItem(item.when);
        pending_written = false;
        continue;
      }
      // Both tests matter: the same record number under another run is a separate entry and is
      // kept.
      if (runs == run && std::binary_search(put_back_.begin(), put_back_.end(), item.record))
        continue;
      if (!pending_written) {
        put(pending.data(), pending.size());
        pending_written = true;
      }
      uint8_t entry[undo::kEntrySize];
      undo::EntryItem(item.record, item.judged, entry);
      put(entry, sizeof entry);
    }
    // A failed read of the old record counts as well, since the copy would be cut short. Close
    // runs whatever happened before it, and the rename only when reading, writing, syncing and
    // closing all succeeded, so the old record stays in place until a full copy is on the disk.
    if (e == 0) e = failed;
    if (e == 0) e = out->Sync();
    const int closed = out->Close();
    if (e == 0) e = closed;
    if (e == 0) e = files_.Rename(temp, record_path_, /*replace=*/true);
    if (e != 0) {
      files_.Remove(temp);
      Complain(record_path_, std::string(std::strerror(e)) +
                                 " (rewriting the record; the headers are put back, the record "
                                 "still names them)");
      return kToolIoError;
    }
    // Makes the rename itself lasting. By now the new record is already in place, so an error here
    // is reported but nothing is rolled back.
    const int synced = files_.SyncDirectory(DirectoryOf(record_path_));
    if (synced != 0 && !SyncDirectoryPassedOver(synced)) {
      Complain(record_path_, std::strerror(synced));
      return kToolIoError;
    }
    return kToolOk;
  }

  FileSystem& files_;
  const Environment& environment_;
  // The run's own path rules, over the files and the environment alone.
  Host host_;
  // Declared between host_ and paths_ on purpose: members are built in this order, and paths_ is
  // constructed from the other two.
  HostCalls calls_;
  DosPaths paths_;
  std::ostream& out_;
  std::ostream& err_;
  std::string board_;
  std::string record_path_;
  std::unique_ptr<File> log_;   // holds the run's lock until the end
  std::unique_ptr<File> info_;  // MSGINFO.BBS, for the base's lock
  bool info_exclusive_ = true;
  // Set by failures that do not stop the work; PutBack reads it at the end to choose the status.
  bool io_failed_ = false;
  // Record numbers in the order written, sorted only when the record is rewritten.
  std::vector<uint64_t> put_back_;
};

}  // namespace

int Unmark(FileSystem& files, Environment& environment, const std::vector<std::string>& args,
           std::ostream& out, std::ostream& err) {
  // 0 stands for "no run given"; a typed 0 is refused below, so it cannot be mistaken for a
  // request to list.
  uint64_t run = 0;
  const std::string* name = nullptr;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--name") {
      if (i + 1 == args.size()) return UsageError(err, "--name wants a sender's name");
      // Takes the next argument whatever it looks like, even one that begins with a dash. If the
      // option is repeated, the last name counts.
      name = &args[++i];
    } else if (!a.empty() && a[0] == '-') {
      // Tested after --name, so that option is not caught here. An empty argument falls through to
      // the run number message.
      return UsageError(err, "unknown option '" + base_text::VisibleText(a) + "'");
    } else if (run == 0 && !a.empty() && a.size() <= 18 &&
               std::all_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               std::stoull(a) > 0) {
      // The limit of 18 digits keeps std::stoull from overflowing, as the largest such number is
      // below 2^64. Leading zeros are accepted, so "007" is run 7, while a second number is
      // refused because `run` is already set.
      run = std::stoull(a);
    } else {
      return UsageError(err, "'" + base_text::VisibleText(a) + "' is not a run number (1, 2, ...)");
    }
  }
  // Checked after the loop, so the name may come before or after the run number.
  if (name != nullptr && run == 0) return UsageError(err, "--name wants a run");
  UnmarkCommand command(files, environment, out, err);
  return command.Run(run, name);
}

}  // namespace twitswat
