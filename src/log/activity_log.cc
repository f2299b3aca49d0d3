#include "log/activity_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/values/version.h"

namespace twitswat {
namespace {
constexpr char kMonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr uint8_t kCtrlZ = 0x1A;
}  // namespace

void LogFile::TakeRunLock() { file_.Lock(); }

bool LogFile::Create(std::string host_path, std::string_view heading) {
  // A name of its own beside the log; one taken is another run's, or one
  // a power loss left behind, and is passed over.
  const std::string dir = DirectoryOf(host_path);
  bool made = false;
  for (int n = 0; n < 100 && !made; ++n) {
    const char digits[] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), 0};
    made = file_.CreateNew(dir + "/TWITSWAT.~" + digits, host_path);
  }
  if (!made) file_.Fail(EEXIST, FailureReport::Op::kCreate);
  placing_ = true;
  TakeRunLock();
  used_ = 0;
  Write(heading);
  FlushBuffer();
  file_.Sync();
  const bool placed = file_.MoveInPlaceOrOpen(std::move(host_path));
  placing_ = false;
  if (placed) {
    // The name, with the heading behind it, on the disk.
    file_.SyncDirectory();
    return true;
  }
  TakeRunLock();
  ContinueAfter(file_.Size());
  return false;
}

void LogFile::Append(std::string host_path) {
  file_.OpenResolved(std::move(host_path), FileSystem::Mode::kReadWrite);
  TakeRunLock();
  used_ = 0;
  ContinueAfter(file_.Size());
}

void LogFile::ContinueAfter(int64_t end) {
  // Only an end-of-file mark and its padding go: the whole run of Ctrl-Z
  // bytes the file ends with, however long, read backwards a buffer at a
  // time. A Ctrl-Z followed by anything else is text (a name can hold
  // one), and the log goes on after it.
  int64_t cut = end;
  bool more = true;
  while (more && cut > 0) {
    const int64_t tail =
        cut < static_cast<int64_t>(kBufferSize) ? cut : static_cast<int64_t>(kBufferSize);
    uint8_t block[kBufferSize];
    file_.Seek(cut - tail);
    const size_t got = file_.Read(block, static_cast<size_t>(tail));
    size_t pad = 0;
    while (pad < got && block[got - 1 - pad] == kCtrlZ) ++pad;
    cut -= static_cast<int64_t>(pad);
    more = pad == static_cast<size_t>(tail);
    if (got < static_cast<size_t>(tail)) more = false;  // cut short since its size was taken
  }
  if (cut < end) file_.Truncate(cut);
  // A last line cut short (a power loss in the middle of a run's entry)
  // stays on a line of its own.
  bool line_ended = cut == 0;
  if (cut >= 2) {
    uint8_t last[2];
    line_ended = file_.ReadAt(cut - 2, last, 2) == 2 && last[0] == '\r' && last[1] == '\n';
  }
  file_.Seek(cut);
  if (!line_ended) Write("\r\n");
}

void LogFile::FlushBuffer(bool finishing) {
  if (used_ == 0) return;
  size_t n = used_;
  used_ = 0;
  if (finishing)
    file_.WriteFinishing(reinterpret_cast<const uint8_t*>(buffer_), n);
  else
    file_.Write(reinterpret_cast<const uint8_t*>(buffer_), n);
}

void LogFile::Put(std::string_view text, bool finishing) {
  while (!text.empty()) {
    size_t n = std::min(text.size(), kBufferSize - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
    if (used_ == kBufferSize) FlushBuffer(finishing);
  }
}

void LogFile::Write(std::string_view text) { Put(text, false); }

void LogFile::WriteLn(std::string_view text) {
  Put(text, false);
  Put("\r\n", false);
}

void LogFile::Hold(std::string_view line) {
  held_.append(line);
  held_.append("\r\n");
}

void LogFile::WriteHeld() {
  // Taken out first: a write that fails loses what it was handing over,
  // and no line after it reaches the log.
  const std::string lines = std::move(held_);
  held_.clear();
  Put(lines, true);
}

void LogFile::MakeDurable() {
  FlushBuffer();
  file_.Sync();
  // The log's name in the board directory too: one made by an earlier run
  // that lost power before its end may not be there yet.
  file_.SyncDirectory();
}

void LogFile::Close() {
  // The entry is on the disk before the run reports success.
  MakeDurable();
  file_.Close();
}

void LogFile::Salvage() {
  if (placing_) {
    file_.RemoveUnchecked();
    placing_ = false;
  }
  if (!file_.is_open()) return;
  // The held lines only after all the text before them: never a line
  // without its start entry.
  const bool went =
      used_ == 0 || file_.WriteUnchecked(reinterpret_cast<const uint8_t*>(buffer_), used_);
  used_ = 0;
  if (went && !held_.empty())
    file_.WriteUnchecked(reinterpret_cast<const uint8_t*>(held_.data()), held_.size());
  held_.clear();
}

std::string DateText(uint16_t year, uint16_t month, uint16_t day) {
  const char* name = month >= 1 && month <= 12 ? kMonthNames[month - 1] : "???";
  return std::to_string(day) + "-" + name + "-" + std::to_string(year);
}

MessageLine::MessageLine(int16_t number, std::string_view sender, std::string_view addressee) {
  char* at = bytes_;
  const auto put = [&at](std::string_view text) {
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  put(" Msg: ");
  // The number's digits, last first, with its sign; -32768 included.
  char digits[8];
  size_t n = 0;
  int value = number;
  const bool negative = value < 0;
  if (negative) value = -value;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (negative) *at++ = '-';
  while (n != 0) *at++ = digits[--n];
  put(" From: ");
  put(sender.substr(0, 255));
  head_size_ = static_cast<size_t>(at - bytes_);
  put(" --> ");
  put(addressee.substr(0, 255));
  put(".");
  size_ = static_cast<size_t>(at - bytes_);
}

std::string MessageLineText(int16_t number, std::string_view sender, std::string_view addressee) {
  return std::string(MessageLine(number, sender, addressee).text());
}

void OPEN_LOG(Services& services, LogFile& LOG, std::string_view RA_PATH, uint16_t& YEAR,
              uint16_t& MONTH, uint16_t& DAY) {
  const std::string path = std::string(RA_PATH) + "\\TWITSWAT.LOG";
  const Date today = services.Today();
  YEAR = today.year;
  MONTH = today.month;
  DAY = today.day;
  const std::string date = DateText(YEAR, MONTH, DAY);
  // The log is looked for once: its letter case found then is the one
  // opened or created, without listing the directory again.
  std::string host_path;
  bool found =
      DosPaths::CountsAsFile(services.CheckedKindOf(path, FailureReport::Unit::kLog, &host_path));
  if (found) {
    LOG.Append(std::move(host_path));
  } else {
    // A new log reaches its name with its heading on the disk: a run cut
    // short by a power loss leaves no empty log for the next run to
    // continue without one. One another run made since the look is
    // continued instead, as a found one is.
    const std::string heading = std::string(" RA-TWITSWAT \xFA ") + std::string(kVersion) +
                                " \xFA Log File\r\n\r\nLog created " + date + "\r\n\r\n";
    found = !LOG.Create(std::move(host_path), heading);
  }
  if (found) {
    LOG.WriteLn();
    LOG.WriteLn(" Started " + date);
    LOG.WriteLn();
  }
}

void CLOSE_LOG(LogFile& LOG) {
  LOG.WriteLn();
  LOG.WriteLn("----");
  LOG.Close();
}

}  // namespace twitswat
