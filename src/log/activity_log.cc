#include "log/activity_log.h"

#include <algorithm>
#include <cstring>

#include "platform/version.h"

namespace twitswat {
namespace {
constexpr char kMonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr uint8_t kCtrlZ = 0x1A;
}  // namespace

bool LogFile::Create(std::string_view dos_path) {
  file_.Open(dos_path, FileSystem::Mode::kOpenOrCreate);
  file_.Lock();
  used_ = 0;
  const int64_t size = file_.Size();
  if (size == 0) return true;
  ContinueAfter(size);
  return false;
}

void LogFile::Append(std::string_view dos_path) {
  file_.Open(dos_path, FileSystem::Mode::kReadWrite);
  file_.Lock();
  used_ = 0;
  ContinueAfter(file_.Size());
}

void LogFile::ContinueAfter(int64_t end) {
  if (end > 0) {
    int64_t tail = end < static_cast<int64_t>(kBufferSize) ? end : static_cast<int64_t>(kBufferSize);
    uint8_t last[kBufferSize];
    file_.Seek(end - tail);
    size_t got = file_.Read(last, static_cast<size_t>(tail));
    // Only an end-of-file mark and its padding go: a Ctrl-Z followed by
    // anything else is text (a name can hold one), and the log goes on
    // after it.
    const uint8_t* z = static_cast<const uint8_t*>(std::memchr(last, kCtrlZ, got));
    const uint8_t* const tail_end = last + got;
    if (z != nullptr && std::all_of(z, tail_end, [](uint8_t b) { return b == kCtrlZ; })) {
      end = end - tail + (z - last);
      file_.Truncate(end);
    }
  }
  file_.Seek(end);
}

void LogFile::FlushBuffer() {
  if (used_ == 0) return;
  size_t n = used_;
  used_ = 0;
  if (finishing_)
    file_.WriteFinishing(reinterpret_cast<const uint8_t*>(buffer_), n);
  else
    file_.Write(reinterpret_cast<const uint8_t*>(buffer_), n);
}

void LogFile::Write(std::string_view text) {
  while (!text.empty()) {
    size_t n = std::min(text.size(), kBufferSize - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
    if (used_ == kBufferSize) FlushBuffer();
  }
}

void LogFile::WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void LogFile::WriteLnFinishing(std::string_view text) {
  finishing_ = true;
  try {
    WriteLn(text);
  } catch (...) {
    finishing_ = false;
    throw;
  }
  finishing_ = false;
}

void LogFile::Close() {
  FlushBuffer();
  // The entry is on the disk before the run reports success.
  file_.Sync();
  file_.Close();
}

void LogFile::Salvage() {
  if (!file_.is_open() || used_ == 0) return;
  file_.services().files().Write(file_.handle(), reinterpret_cast<const uint8_t*>(buffer_), used_);
  used_ = 0;
}

std::string DateText(uint16_t year, uint16_t month, uint16_t day) {
  const char* name = month >= 1 && month <= 12 ? kMonthNames[month - 1] : "???";
  return std::to_string(day) + "-" + name + "-" + std::to_string(year);
}

std::string MessageLineHead(int16_t number, std::string_view sender) {
  std::string head = " Msg: ";
  head.append(std::to_string(number)).append(" From: ").append(sender);
  return head;
}

std::string MessageLineTail(std::string_view addressee) {
  std::string tail = " --> ";
  tail.append(addressee).append(".");
  return tail;
}

std::string MessageLineText(int16_t number, std::string_view sender, std::string_view addressee) {
  return MessageLineHead(number, sender) + MessageLineTail(addressee);
}

void OPEN_LOG(Services& services, LogFile& LOG, std::string_view RA_PATH, uint16_t& YEAR,
              uint16_t& MONTH, uint16_t& DAY) {
  const std::string path = std::string(RA_PATH) + "\\TWITSWAT.LOG";
  const Date today = services.Today();
  YEAR = today.year;
  MONTH = today.month;
  DAY = today.day;
  const std::string date = DateText(YEAR, MONTH, DAY);
  FileSystem::Kind kind = services.CheckedKindOf(path, FailureReport::Unit::kLog);
  bool found = kind == FileSystem::Kind::kFile || kind == FileSystem::Kind::kOther;
  if (found)
    LOG.Append(path);
  else  // one that another run made and wrote to since the look counts as found
    found = !LOG.Create(path);
  if (found) {
    LOG.WriteLn();
    LOG.WriteLn(" Started " + date);
    LOG.WriteLn();
  } else {
    LOG.WriteLn(std::string(" RA-TWITSWAT \xFA ") + std::string(kVersion) + " \xFA Log File");
    LOG.WriteLn();
    LOG.WriteLn("Log created " + date);
    LOG.WriteLn();
  }
}

void WriteMessageLine(LogFile& log, int16_t number, std::string_view sender,
                      std::string_view addressee) {
  log.WriteLnFinishing(MessageLineText(number, sender, addressee));
}

void CLOSE_LOG(LogFile& LOG) {
  LOG.WriteLn();
  LOG.WriteLn("----");
  LOG.Close();
}

}  // namespace twitswat
