#include "platform/runtime/words.h"

#include <cstring>

#include "platform/values/shown_text.h"

namespace twitswat {
namespace {

// A line put together on the stack, cut at its end when too long. What
// it is given may hold a caller's bytes (a path from RA, a name): control
// bytes are shown as \xHH, never handed to a terminal.
class Line {
 public:
  void Add(std::string_view part) {
    ShownBytes shown;
    const auto put = [this](std::string_view piece) {
      const size_t room = sizeof text_ - 1 - size_;
      const size_t n = piece.size() < room ? piece.size() : room;
      std::memcpy(text_ + size_, piece.data(), n);
      size_ += n;
    };
    for (char c : part) shown.Feed(static_cast<uint8_t>(c), put);
    shown.Finish(put);
  }
  std::string_view Ended() {
    text_[size_++] = '\n';
    return std::string_view(text_, size_);
  }

 private:
  char text_[4096 + 512];
  size_t size_ = 0;
};

// The journal's priority prefixes (syslog levels, as sd-daemon(3) reads them).
std::string_view PriorityOf(Words::Kind kind) {
  switch (kind) {
    case Words::Kind::kStop: return "<3>";
    case Words::Kind::kListWarning: return "<4>";
    case Words::Kind::kNotice: return "<5>";
  }
  return "<5>";
}

// Decimal digits of `n`, on the stack.
std::string_view Decimal(uint64_t n, char (&buf)[24]) {
  size_t at = sizeof buf;
  do {
    buf[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return std::string_view(buf + at, sizeof buf - at);
}

}  // namespace

Words::Words(Host& host) : host_(host) {
  const Output::Kind err = host.standard_error->KindOf();
  journal_ = err == Output::Kind::kJournal;
  error_terminal_ = !journal_ && host.standard_error->IsTerminal();
  after_screen_ = !journal_ && host.terminal != nullptr && host.terminal->IsStandardError();
}

void Words::Say(Kind kind, std::initializer_list<std::string_view> parts) {
  Line line;
  if (journal_) line.Add(PriorityOf(kind));
  line.Add("twitswat: ");
  for (std::string_view part : parts) line.Add(part);
  const std::string_view text = line.Ended();
  if (journal_) {
    host_.standard_error->Write(text);
    return;
  }
  // A notice is for someone watching: standard error a terminal. To a
  // file or a pipe (cron's mail) it does not go, whatever the run's end.
  if (kind == Kind::kNotice && !error_terminal_) return;
  if (after_screen_ && !finished_) {
    Hold(Held::kAfterScreen, text);
    return;
  }
  host_.standard_error->Write(text);
}

void Words::Hold(Held where, std::string_view line) {
  if (held_size_ + 1 + line.size() > sizeof held_) return;  // full: the first lines say most
  held_[held_size_++] = static_cast<char>(where);
  std::memcpy(held_ + held_size_, line.data(), line.size());
  held_size_ += line.size();
}

void Words::Finish(bool good, uint64_t marked) {
  if (finished_) return;
  finished_ = true;
  for (size_t at = 0; at < held_size_;) {
    const auto where = static_cast<Held>(held_[at++]);
    const char* end = static_cast<const char*>(std::memchr(held_ + at, '\n', held_size_ - at));
    const size_t size = static_cast<size_t>(end - (held_ + at)) + 1;
    if (where == Held::kAfterScreen)
      host_.standard_error->Write(std::string_view(held_ + at, size));
    at += size;
  }
  held_size_ = 0;
  if (good && journal_) {
    char digits[24];
    Line line;
    line.Add("<6>twitswat: ");
    line.Add(Decimal(marked, digits));
    line.Add(" message(s) marked as deleted");
    host_.standard_error->Write(line.Ended());
  }
}

}  // namespace twitswat
