#include "msgbase/remove_twits.h"

#include <string>
#include <vector>

#include "msgbase/header_file.h"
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
  std::vector<HeaderFile::Hit> hits;
  hits.reserve(HeaderFile::kBlockRecords);
  while (file.MarkBlock(listed, &hits)) {
    // Marked, and the base's lock given back: from here each hit is shown
    // and logged whatever a break does, from the bytes it was judged on.
    // The names are the callers' bytes: shown as glyphs, never obeyed.
    for (const HeaderFile::Hit& hit : hits) {
      const MSGHDRRECORD& header = hit.header;
      ++TWITTED;
      const MessageLine line(header.MSGNUM(), header.WHOFROM(), header.WHOTO());
      console.WriteVerbatimThroughBreak(line.head());
      console.WriteLnVerbatimThroughBreak(line.tail());
      WriteMessageLine(LOG, line);
    }
    // A break that stopped the block's marks is taken once they are shown.
    if (file.broke()) console.TakeFoundBreak();
  }
  const HeaderFile::End end = file.end();
  file.Close();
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
