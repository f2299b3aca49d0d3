#include "msgbase/remove_twits.h"

#include <string>

#include "msgbase/header_file.h"
#include "msgbase/undo_record.h"
#include "twits/listed_senders.h"

namespace twitswat {

void REMOVE_TWITS(Services& services, NameTree& NAMES, LogFile& LOG, uint64_t& TWITTED,
                  std::string_view RA_PATH) {
  Console& console = services.console();
  HeaderFile file(services);
  file.Open(std::string(RA_PATH) + "\\MSGHDR.BBS");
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
  HeaderFile::Hit hit;
  bool replaced = false;
  try {
    while (file.MarkNext(listed, &hit)) {
      // Marked: from here the hit is shown and logged whatever a break
      // does, from the bytes it was judged on. The names are the callers'
      // bytes: shown as glyphs, never obeyed. A break is taken at the next
      // header from a listed sender or the next block.
      const MSGHDRRECORD& header = hit.header;
      ++TWITTED;
      const MessageLine line(header.MSGNUM(), header.WHOFROM(), header.WHOTO());
      console.WriteVerbatimThroughBreak(line.head());
      console.WriteLnVerbatimThroughBreak(line.tail());
      bool held = false;
      bool writing = false;
      try {
        undo.Add(hit.record, header);
        if (!LOG.Fits(line.text())) {
          make_marks_durable();
          writing = true;
          LOG.WriteHeld();
          writing = false;
        }
        LOG.Hold(line.text());
        held = true;
      } catch (...) {
        // Marked and shown: its line goes with the others, unless the
        // lines being written failed, after which no line may follow.
        if (!held && !writing) LOG.Hold(line.text());
        throw;
      }
    }
    replaced = file.replaced();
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
  if (!replaced) return;
  // A packer put a new file in the base's place: the marks so far went to
  // the old one, and the new one is the next run's.
  console.WriteLn();
  services.StopLine(" \xFE MSGHDR.BBS was replaced while it was read: run again!");
  console.WriteLn();
  CLOSE_LOG(LOG);
  services.PlainFailure(FailureReport::Unit::kHeaders, FailureReport::Op::kRead,
                        plain_reason::kReplaced);
  services.Halt(kStatusRunAgain);
}

}  // namespace twitswat
