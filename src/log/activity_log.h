// The activity log TWITSWAT.LOG in the board directory: OPEN_LOG writes a
// run's start entry, each marked header adds a Message line, the trailer
// ends the entry and closes the log. Text goes through a 128-byte buffer
// that is handed to the file when full and at the close.
#ifndef TWITSWAT_LOG_ACTIVITY_LOG_H_
#define TWITSWAT_LOG_ACTIVITY_LOG_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/services.h"
#include "platform/dos/dos_file.h"

namespace twitswat {

// The log as a text file: CR LF line ends, no end-of-file marker.
class LogFile {
 public:
  static constexpr size_t kBufferSize = 128;

  explicit LogFile(Services& services) : file_(services, FailureReport::Unit::kLog) {}

  // Both opens take the log's lock first (File::Lock), before the
  // file is read or changed: another run holding it ends this one with
  // error 5, the log as it was.
  //
  // Creates the file at `host_path` (the log's path as Services resolved
  // it when the log was looked for) and opens it, never through a link
  // (DosFile::CreateOrContinue): a link to a missing file is error 5. A
  // file another run made since the log was looked for is opened as it
  // is, never emptied; when it holds text already the answer is false and
  // it is continued as by Append.
  bool Create(std::string host_path);
  // Opens an existing file so that new text goes after its content. An
  // end-of-file mark left by an editor is taken away first: the whole run
  // of Ctrl-Z bytes that ends the file, however long, is cut; a Ctrl-Z
  // followed by any other byte stays.
  void Append(std::string host_path);
  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});
  // WriteLn for a hit's line: once the console showed the hit, its log
  // text reaches the file even with a break pending.
  void WriteLnFinishing(std::string_view text);
  // Hands the buffer to the file and makes a regular file durable (a
  // failure there is a disk write error), and the board directory's entry
  // for it too.
  void MakeDurable();
  // MakeDurable, then closes the file.
  void Close();
  // At an end of the run before the trailer: hands what the buffer holds to
  // the file, unchecked, so no line already written is lost.
  void Salvage();

  bool is_open() const { return file_.is_open(); }

 private:
  // The Ctrl-Z cut and the move to the end of a log of `end` bytes.
  void ContinueAfter(int64_t end);
  // Into the buffer, handing each full buffer to the file; `finishing`:
  // through a pending break.
  void Put(std::string_view text, bool finishing);
  void FlushBuffer(bool finishing = false);

  DosFile file_;
  char buffer_[kBufferSize];
  size_t used_ = 0;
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
void WriteMessageLine(LogFile& log, int16_t number, std::string_view sender,
                      std::string_view addressee);
void WriteMessageLine(LogFile& log, const MessageLine& line);
// The trailer: writes the last lines and closes `LOG`.
void CLOSE_LOG(LogFile& LOG);

}  // namespace twitswat

#endif  // TWITSWAT_LOG_ACTIVITY_LOG_H_
