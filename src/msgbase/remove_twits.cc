#include "msgbase/remove_twits.h"

#include <string>
#include <vector>

#include "msgbase/header_file.h"
#include "msgbase/undo_record.h"
#include "twits/listed_senders.h"

namespace twitswat {
namespace {

// A stop of the scan's own: the marks so far went to the file and were
// shown and logged; the run ends with its line, the log's trailer, the
// plain words and "run again".
[[noreturn]] void StopScan(Services& services, LogFile& LOG, std::string_view line,
                           FailureReport::Op op, std::string_view reason) {
  Console& console = services.console();
  console.WriteLn();
  services.StopLine(line);
  console.WriteLn();
  CLOSE_LOG(LOG);
  services.PlainFailure(FailureReport::Unit::kHeaders, op, reason);
  services.Halt(kStatusRunAgain);
}

// A hit's line, from the bytes its mark was judged on.
MessageLine LineOf(const HeaderFile::Hit& hit) {
  const MSGHDRRECORD& header = hit.header;
  return MessageLine(header.MSGNUM(), header.WHOFROM(), header.WHOTO());
}

}  // namespace

void REMOVE_TWITS(Services& services, NameTree& NAMES, LogFile& LOG, uint64_t& TWITTED,
                  std::string_view RA_PATH) {
  Console& console = services.console();
  HeaderFile file(services);
  file.Open(RA_PATH);
  console.WriteLn();
  console.WriteLn(" \xFE Scanning 'MSGHDR.BBS'... ");
  console.WriteLn();

  // The listed names as a set of their bytes, asked once per header.
  ListedSenders listed(NAMES);
  UndoRecord undo(services, RA_PATH, services.Today());
  // A hit's line waits in memory until the header file's sync that covers
  // its mark, and the undo record is on the disk before that sync: the log
  // never names a header whose mark is not on the disk, and every durable
  // mark that changed a byte can be put back.
  bool syncing = false;
  const auto make_marks_durable = [&] {
    undo.MakeDurable();
    syncing = true;
    file.SyncMarks();
    syncing = false;
  };
  std::vector<HeaderFile::Hit> hits;
  hits.reserve(HeaderFile::kBlockRecords);
  HeaderFile::End end = HeaderFile::End::kNone;
  try {
    while (file.MarkBlock(listed, &hits)) {
      // Marked, and the base's lock given back: from here each hit is shown
      // and logged whatever a break does, from the bytes it was judged on.
      // The names are the callers' bytes: shown as glyphs, never obeyed.
      // The hits whose lines are held so far; at a stop, the lines of the
      // rest are held too (they are marked), unless the held lines being
      // written failed, after which no line may follow.
      size_t next = 0;
      bool writing = false;
      try {
        for (; next < hits.size(); ++next) {
          ++TWITTED;
          const MessageLine line = LineOf(hits[next]);
          console.WriteVerbatimThroughBreak(line.head());
          console.WriteLnVerbatimThroughBreak(line.tail());
          undo.Add(hits[next].record, hits[next].header);
          if (!LOG.Fits(line.text())) {
            make_marks_durable();
            writing = true;
            LOG.WriteHeld();
            writing = false;
          }
          LOG.Hold(line.text());
        }
      } catch (...) {
        if (!writing) {
          for (; next < hits.size(); ++next) LOG.Hold(LineOf(hits[next]).text());
        }
        throw;
      }
      // A break that stopped the block's marks is taken once they are shown.
      if (file.broke()) console.TakeFoundBreak();
    }
    end = file.end();
    // The mappings are given back before the last sync (Close).
    undo.MakeDurable();
    syncing = true;
    file.Close();
    syncing = false;
    LOG.WriteHeld();
    undo.Close();
  } catch (...) {
    // Any other end in the middle of the scan (a break, a failure, memory
    // running out): the marks made durable, then the run's end hands their
    // lines to the log. A failed sync of the marks keeps them out of it.
    if (syncing) {
      LOG.DropHeld();
    } else {
      undo.MakeDurableUnchecked();
      if (!file.SyncMarksUnchecked()) LOG.DropHeld();
    }
    throw;
  }
  switch (end) {
    case HeaderFile::End::kReplaced:
      // A packer put a new file in the base's place: the marks so far went
      // to the old one, and the new one is the next run's.
      StopScan(services, LOG, " \xFE MSGHDR.BBS was replaced while it was read: run again!",
               FailureReport::Op::kRead, plain_reason::kReplaced);
    case HeaderFile::End::kUnlinked:
      StopScan(services, LOG, " \xFE MSGHDR.BBS was replaced or removed: run again!",
               FailureReport::Op::kWrite, plain_reason::kUnlinked);
    case HeaderFile::End::kLocked:
      StopScan(services, LOG, " \xFE The message base is locked by another program: run again!",
               FailureReport::Op::kOpen, plain_reason::kBaseLocked);
    case HeaderFile::End::kNone:
    case HeaderFile::End::kAtEnd: break;
  }
}

}  // namespace twitswat
