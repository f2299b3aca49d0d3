/*
 * Walks a list's bytes once, up to the first Ctrl-Z, cutting a line at each CR, turning its bytes
 * into glyphs and noting what make-list would do otherwise. Notes about a single line go out as
 * the loop meets them; kinds of difference that can recur are tallied in a Seen each and written
 * after the loop, so the notes are not in line order. Names are counted and compared as the raw
 * bytes between CRs, not as the lines shown.
 */
#include "tools/basetool/list_shower.h"

#include <cstdint>
#include <map>

#include "platform/console/cp437.h"

namespace twitswat {
namespace base_text {
namespace {

// The most bytes of a line a run reads.
constexpr size_t kLongestLine = 255;

// What a kind of difference came to over the whole list: its first line
// and how often it came.
struct Seen {
  size_t first_line = 0;
  size_t times = 0;
  size_t last_line = 0;
  // Lines count from 1, so a last_line of 0 means none yet. A line counts once however often it is
  // given: 3, 3, 5 leaves first_line 3 and times 2, which Lines writes as "3: and 1 more line(s):
  // ".
  void At(size_t line) {
    if (line == last_line) return;
    if (times++ == 0) first_line = line;
    last_line = line;
  }
};

std::string Lines(const Seen& seen) {
  return std::to_string(seen.first_line) + ": " +
         (seen.times > 1 ? "and " + std::to_string(seen.times - 1) + " more line(s): " : "");
}

}  // namespace

ShownList ShowList(std::string_view bytes) {
  ShownList shown;
  const size_t ctrl_z = bytes.find('\x1A');
  const std::string_view data = bytes.substr(0, ctrl_z);
  Seen lone_lf, lone_cr, empty, blank_byte;
  std::map<std::string, size_t, std::less<>> first_line;
  size_t line = 0, names = 0;
  bool ended = true;  // the last line had its line end
  for (size_t at = 0; at < data.size();) {
    ++line;
    size_t end = data.find('\r', at);
    ended = end != std::string_view::npos;
    if (!ended) end = data.size();
    const std::string_view name = data.substr(at, end - at);
    // Without a CR this is one past the end, which stops the loop. In "Joe\r\nAnn" the first end
    // is 3 and at becomes 5 after the LF; the second end is 8 and at becomes 9.
    at = end + 1;
    if (ended && at < data.size() && data[at] == '\n') {
      ++at;
    } else if (ended) {
      lone_cr.At(line);
    }
    if (name.empty()) {
      if (line == 1)
        shown.changes.push_back(
            "1: empty, the empty name to a run (it marks every header with an empty sender); "
            "make-list leaves it out");
      else
        empty.At(line);
      continue;
    }
    // A LF that is not part of a CR LF is a byte of the name to a run;
    // shown as a line end, which is what make-list makes of it.
    std::string text;
    for (char c : name) {
      const auto b = static_cast<uint8_t>(c);
      if (b == '\n') {
        lone_lf.At(line);
        text += '\n';
        continue;
      }
      if (b == 0x00 || b == 0xFF) blank_byte.At(line);
      text += Cp437ToUtf8(b);
    }
    shown.text += text + "\n";
    ++names;
    if (name.size() > kLongestLine)
      shown.changes.push_back(std::to_string(line) + ": " + std::to_string(name.size()) +
                              " bytes, of which a run reads " + std::to_string(kLongestLine) +
                              "; make-list refuses the name: shorten it");
    // emplace keeps the first entry, so a third copy is also told the line of the first.
    if (const auto [it, fresh] = first_line.emplace(std::string(name), line); !fresh)
      shown.changes.push_back(std::to_string(line) + ": the name of line " +
                              std::to_string(it->second) +
                              " again, which stops a run; make-list refuses it: delete one");
  }
  if (lone_lf.times > 0)
    shown.changes.push_back(Lines(lone_lf) +
                            "LF line ends, read by a run as part of one name up to the next CR; "
                            "make-list ends each name there and writes CR LF");
  if (lone_cr.times > 0)
    shown.changes.push_back(Lines(lone_cr) + "a CR without its LF; make-list writes CR LF");
  // A line without a CR can only be the last; ended starts true, so an empty list gets no such
  // note.
  if (!ended && names > 0)
    shown.changes.push_back(std::to_string(line) + ": no line end; make-list writes CR LF");
  if (empty.times > 0)
    shown.changes.push_back(Lines(empty) + "an empty line; make-list leaves it out");
  if (blank_byte.times > 0)
    shown.changes.push_back(Lines(blank_byte) +
                            "the byte 0x00 or 0xFF, shown as a blank; make-list writes a space "
                            "(0x20) for it");
  if (ctrl_z != std::string_view::npos) {
    // For 16 bytes with the Ctrl-Z at offset 5, the tail is 10.
    const size_t tail = bytes.size() - ctrl_z - 1;
    shown.changes.push_back(
        " a Ctrl-Z at offset " + std::to_string(ctrl_z) +
        (tail == 0
             ? ", the end of the list to a run"
             : " and " + std::to_string(tail) + " byte(s) after it, which a run never reads") +
        "; make-list writes no Ctrl-Z" + (tail == 0 ? "" : " and none of them"));
  }
  if (names == 0) shown.changes.push_back(" no names; make-list refuses a list of no name");
  return shown;
}

}  // namespace base_text
}  // namespace twitswat
