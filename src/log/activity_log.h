// The activity log TWITSWAT.LOG in the board directory: OPEN_LOG writes a
// run's start entry, each marked header adds a Message line, the trailer
// ends the entry and closes the log. Text goes through a 128-byte buffer
// that is handed to the file when full and at the close. A hit's line is
// held in memory until the header file's sync that covers its mark, so the
// log never names a header whose mark is not on the disk.
#ifndef TWITSWAT_LOG_ACTIVITY_LOG_H_
#define TWITSWAT_LOG_ACTIVITY_LOG_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/services.h"
#include "platform/runtime/dos_file.h"

namespace twitswat {

// The log as a text file: CR LF line ends, no end-of-file marker.
class LogFile {
 public:
  static constexpr size_t kBufferSize = 128;

  explicit LogFile(Services& services) : file_(services, FailureReport::Unit::kLog) {}

  // Both opens take the run's lock (TakeRunLock) on the file that ends up
  // at the log's name, before it is read or changed: another run holding
  // it ends this one with error 5, the log as it was.
  //
  // Makes a new log at `host_path` (the log's path as Services resolved it
  // when the log was looked for) holding `heading`: written under a name of
  // its own beside it (TWITSWAT.~00 to TWITSWAT.~99, never through a link),
  // synced, then given the log's name in one step that never replaces a
  // file there, and the directory synced: a log appears under its name only
  // with its heading on the disk. True then. A log another run made first
  // is continued as by Append, never replaced: false. A link to a missing
  // file at the name is error 5.
  bool Create(std::string host_path, std::string_view heading);
  // Opens an existing file so that new text goes after its content. An
  // end-of-file mark left by an editor is taken away first: the whole run
  // of Ctrl-Z bytes that ends the file, however long, is cut; a Ctrl-Z
  // followed by any other byte stays. A log that holds text and does not
  // then end in CR LF (its last line cut short by a power loss) gets a CR
  // LF first, so the run's entry starts on a line of its own.
  void Append(std::string host_path);
  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});
  // A hit's line and its line end, held in memory until WriteHeld; at
  // most kMostHeld bytes are held (Hold says when the next would not fit).
  static constexpr size_t kMostHeld = size_t{4} << 20;
  bool Fits(std::string_view line) const { return held_.size() + line.size() + 2 <= kMostHeld; }
  void Hold(std::string_view line);
  // Writes the held lines to the file, through a pending break: the header
  // file's sync that covers their marks came first.
  void WriteHeld();
  // Forgets the held lines: their marks may not be on the disk.
  void DropHeld() { held_.clear(); }
  // Hands the buffer to the file and makes a regular file durable (a
  // failure there is a disk write error), and the board directory's entry
  // for it too.
  void MakeDurable();
  // MakeDurable, then closes the file.
  void Close();
  // At an end of the run before the trailer: hands what the buffer holds,
  // and the lines still held, to the file, unchecked, so no line already
  // written is lost. A new log not yet in place is taken away.
  void Salvage();

  bool is_open() const { return file_.is_open(); }

 private:
  // The run's lock, taken in this one place (File::Lock).
  void TakeRunLock();
  // The Ctrl-Z cut and the move to the end of a log of `end` bytes, with a
  // CR LF after a last line cut short.
  void ContinueAfter(int64_t end);
  // Into the buffer, handing each full buffer to the file; `finishing`:
  // through a pending break.
  void Put(std::string_view text, bool finishing);
  void FlushBuffer(bool finishing = false);

  DosFile file_;
  char buffer_[kBufferSize];
  size_t used_ = 0;
  std::string held_;      // hits' lines waiting for their marks' sync
  bool placing_ = false;  // a new log under its own name, not yet in place
};

// "7-Jan-1991": the day and year without leading zeros.
std::string DateText(uint16_t year, uint16_t month, uint16_t day);

// " Msg: 12 From: sender --> addressee." — shared by the console and the log,
// built in place once per hit, with no allocation. The sender and the
// addressee count to their first 255 bytes (a short string's most).
class MessageLine {
 public:
  MessageLine(int16_t number, std::string_view sender, std::string_view addressee);
  MessageLine(const MessageLine&) = delete;
  MessageLine& operator=(const MessageLine&) = delete;
  std::string_view text() const { return std::string_view(bytes_, size_); }
  // The line's two halves, as the console gets them in two writes:
  // " Msg: 12 From: sender" and " --> addressee.".
  std::string_view head() const { return text().substr(0, head_size_); }
  std::string_view tail() const { return text().substr(head_size_); }

 private:
  // " Msg: -32768 From: " and " --> " and "." around two names of 255.
  static constexpr size_t kMostBytes = 19 + 255 + 5 + 255 + 1;
  char bytes_[kMostBytes];
  size_t head_size_ = 0;
  size_t size_ = 0;
};

// The same line as a string.
std::string MessageLineText(int16_t number, std::string_view sender, std::string_view addressee);

// Opens `LOG` in the board directory `RA_PATH`, sets the date of the run
// and writes the start entry.
void OPEN_LOG(Services& services, LogFile& LOG, std::string_view RA_PATH, uint16_t& YEAR,
              uint16_t& MONTH, uint16_t& DAY);
// The trailer: writes the last lines and closes `LOG`.
void CLOSE_LOG(LogFile& LOG);

}  // namespace twitswat

#endif  // TWITSWAT_LOG_ACTIVITY_LOG_H_
