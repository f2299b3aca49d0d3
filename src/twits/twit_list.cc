#include "twits/twit_list.h"

#include <memory>
#include <new>
#include <string>

#include "board/board_place.h"
#include "platform/console/cp437.h"
#include "platform/runtime/services.h"
#include "platform/runtime/dos_file.h"
#include "platform/values/exit_status.h"
#include "twits/list_reader.h"
#include "twits/list_text_check.h"
#include "twits/load_names.h"

namespace twitswat {
namespace {

// Held while the list loads and given back the moment memory runs out, so
// that the failure report still has room to be written.
constexpr size_t kReserveBytes = 16 * 1024;

// "the list /srv/bbs/TWITSWAT.LST holds "Joe Troll" twice; remove one":
// the name's bytes as their glyphs.
std::string DuplicateWords(std::string_view path, std::string_view name) {
  std::string words = "the list " + std::string(path) + " holds \"";
  for (char c : name) words += Cp437ToUtf8(static_cast<uint8_t>(c));
  return words + "\" twice; remove one";
}

}  // namespace

void FETCH_TWIT_LIST(Services& services, std::string_view RA_PATH, NameTree& NAMES,
                     uint64_t& NO_OF_TWITS) {
  Console& console = services.console();
  // Any other allocation that fails while loading throws; the unwinding
  // frees the reserve before the run writes its report.
  std::unique_ptr<char[]> reserve(new (std::nothrow) char[kReserveBytes]);
  NO_OF_TWITS = 1;
  console.WriteLn(" \xFE Reading the TWITSWAT.LST control file. ");

  std::string path = FindList(services, RA_PATH);
  // The list was there when the board was located; if it has gone since,
  // the run ends here rather than reading names from anywhere else.
  if (path.empty())
    services.RunError(dos_error::kFileNotFound, FailureReport::Unit::kList,
                      FailureReport::Op::kOpen);
  DosFile file(services, FailureReport::Unit::kList);
  // Opened without waiting: a FIFO's writer is waited for a bounded time
  // (FileSystem::kMostFifoWaitMs), never for ever.
  file.Open(path, FileSystem::Mode::kReadBounded);
  // A list that never ends (a device, a huge sparse file) has no console
  // write to take a break at: it is taken before every read.
  // The bytes are watched as they go by for a list that cannot match as
  // meant (LF line ends, UTF-8): the run says so, as the check does.
  // One reference captured: the reader's function holds it without the
  // heap, which a list that uses memory up must find untouched.
  struct Source {
    Services& services;
    DosFile& file;
    ListTextCheck text;
  } source{services, file, {}};
  ListReader reader([&source](uint8_t* buf, size_t n) {
    source.services.BreakCheck();
    const size_t got = source.file.Read(buf, n);
    source.text.Feed(buf, got);
    return got;
  });

  const LoadedNames loaded = LoadNames(reader, NAMES);
  NO_OF_TWITS = loaded.names;
  switch (loaded.end) {
    case LoadedNames::End::kNoMemory:
      reserve.reset();
      services.RunError(dos_error::kHeapOverflow, FailureReport::Unit::kList,
                        FailureReport::Op::kAllocate);
      break;
    case LoadedNames::End::kDuplicate:
      services.StopLine(" \xFE Panic! Duplicate 'Twit' in TWITSWAT.LST");
      // The name as the list holds it: its bytes as glyphs, as a hit's
      // names are shown, so none of them moves the cursor.
      services.StopLine(" \xFE Please Remove ", loaded.duplicate.str(), "!");
      console.WriteLn();
      services.PlainWords(
          DuplicateWords(services.PathOf(FailureReport::Unit::kList), loaded.duplicate.str()));
      services.Halt(kStatusOk);
      break;
    case LoadedNames::End::kLoaded: break;
  }
  file.Close();
  // Standard error gets them on every run, so cron mails them; the screen
  // shows what it always did.
  for (const std::string& warning : source.text.Warnings())
    services.words().Say(
        Words::Kind::kListWarning,
        {"warning: the list ", services.PathOf(FailureReport::Unit::kList), ": ", warning});
  console.WriteLn(" \xFE " + std::to_string(NO_OF_TWITS) + " twits identified!");
}

}  // namespace twitswat
