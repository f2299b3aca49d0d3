// show-list: a list as UTF-8 names, the inverse of make-list. Every glyph
// and every list make-list makes comes back byte for byte; any other list
// is shown with what make-list would change, one row each.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/process.h"
#include "tools/basetool/base_tool.h"
#include "tools/basetool/list_maker.h"
#include "tools/basetool/list_shower.h"

namespace twitswat {
namespace {

using base_text::MakeList;
using base_text::ShowList;

// The bytes a name in a list made by make-list may hold.
std::vector<char> NameBytes() {
  std::vector<char> bytes;
  for (int b = 1; b <= 0xFE; ++b)
    if (b != 0x0A && b != 0x0D && b != 0x1A) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// Each byte a name may hold, as a name of its own and inside one, is
// shown as its glyph and made again into itself.
TEST(ShowListTest, EveryGlyphComesBackAsItsByte) {
  std::string list;
  for (char b : NameBytes()) list += std::string("A") + b + "\r\n";
  for (char b : NameBytes())
    if (b != ' ') list += std::string(1, b) + "\r\n";
  const base_text::ShownList shown = ShowList(list);
  EXPECT_TRUE(shown.changes.empty()) << shown.changes.front();
  const base_text::MadeList made = MakeList(shown.text);
  ASSERT_TRUE(made.refusals.empty()) << made.refusals.front();
  EXPECT_EQ(made.bytes, list);
}

// Lists that make-list made from random names of random glyphs, blanks at
// either end and 255-byte names included, come back byte for byte.
TEST(ShowListTest, EveryListMakeListMakesComesBack) {
  const std::vector<char> bytes = NameBytes();
  std::mt19937 rng(37);
  for (int round = 0; round < 200; ++round) {
    std::string names;
    const int count = 1 + static_cast<int>(rng() % 20);
    for (int n = 0; n < count; ++n) {
      const size_t length = rng() % 4 == 0 ? 255 : 1 + rng() % 40;
      std::string name;
      for (size_t i = 0; i < length; ++i) name += bytes[rng() % bytes.size()];
      names += ShowList(name + "\r\n").text;
    }
    const base_text::MadeList first = MakeList(names);
    if (!first.refusals.empty()) continue;  // a name drawn twice
    const base_text::ShownList shown = ShowList(first.bytes);
    EXPECT_TRUE(shown.changes.empty()) << shown.changes.front();
    EXPECT_EQ(MakeList(shown.text).bytes, first.bytes) << "round " << round;
  }
}

// A list make-list would not make is shown as make-list would read it,
// and what it would change is said.
TEST(ShowListTest, AnyOtherListSaysWhatMakeListChanges) {
  struct Case {
    const char* what;
    std::string list;
    std::string text;
    std::vector<std::string> changes;  // each one's start
  };
  const Case cases[] = {
      {"a list make-list makes", "Joe\r\nAnn\r\n", "Joe\nAnn\n", {}},
      {"a name twice",
       "Joe\r\nAnn\r\nJoe\r\n",
       "Joe\nAnn\nJoe\n",
       {"3: the name of line 1 again, which stops a run; make-list refuses it"}},
      {"LF line ends",
       "Joe\nAnn\n",
       "Joe\nAnn\n\n",
       {"1: LF line ends, read by a run as part of one name up to the next CR; make-list ends "
        "each name there",
        "1: no line end"}},
      {"CR line ends",
       "Joe\rAnn\r",
       "Joe\nAnn\n",
       {"1: and 1 more line(s): a CR without its LF; make-list writes CR LF"}},
      {"a Ctrl-Z tail",
       "Joe\r\n\x1A",
       "Joe\n",
       {" a Ctrl-Z at offset 5, the end of the list to a run; make-list writes no Ctrl-Z"}},
      {"bytes after a Ctrl-Z",
       "Joe\r\n\x1A"
       "Ann\r\n",
       "Joe\n",
       {" a Ctrl-Z at offset 5 and 5 byte(s) after it, which a run never reads"}},
      {"an empty first line", "\r\nJoe\r\n", "Joe\n", {"1: empty, the empty name to a run"}},
      {"empty lines",
       "Joe\r\n\r\n\r\nAnn\r\n",
       "Joe\nAnn\n",
       {"2: and 1 more line(s): an empty line; make-list leaves it out"}},
      {"no last line end", "Joe\r\nAnn", "Joe\nAnn\n", {"2: no line end; make-list writes CR LF"}},
      {"0x00 and 0xFF",
       std::string("J\0e\xFF\r\n", 6),
       "J e \n",
       {"1: the byte 0x00 or 0xFF, shown as a blank; make-list writes a space"}},
      {"a line longer than a run reads",
       std::string(256, 'x') + "\r\n",
       std::string(256, 'x') + "\n",
       {"1: 256 bytes, of which a run reads 255; make-list refuses"}},
      {"an empty file", "", "", {" no names; make-list refuses a list of no name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const base_text::ShownList shown = ShowList(c.list);
    EXPECT_EQ(shown.text, c.text);
    ASSERT_EQ(shown.changes.size(), c.changes.size());
    for (size_t i = 0; i < c.changes.size(); ++i)
      EXPECT_EQ(shown.changes[i].rfind(c.changes[i], 0), 0u) << shown.changes[i];
  }
}

// As the operator types it: show-list's names piped into make-list give
// back the very list, and what make-list would change goes to standard
// error, apart from the names.
TEST(ShowListTest, ShowListPipedIntoMakeListGivesTheSameBytes) {
  TestBoard t;
  std::string list;
  for (char b : NameBytes()) list += std::string("Z") + b + "\r\n";
  t.Write(t.cwd + "/TWITSWAT.LST", list);
  t.Write(t.cwd + "/OLD.LST", "Joe\r\nJoe\r\n\x1A");
  ProcessOptions options;
  options.cwd = t.cwd;
  options.error_to_output = true;
  options.prefix = {"/bin/sh", "-c",
                    "\"$0\" show-list TWITSWAT.LST | \"$0\" make-list - TWITSWAT.LST && "
                    "\"$0\" show-list OLD.LST >/dev/null"};
  const ProcessResult r = RunProgram(MSGBASE_BIN, options);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(TestBoard::Read(t.cwd + "/TWITSWAT.LST"), list);
  EXPECT_EQ(r.output,
            "msgbase: standard input:29:2: warning: trailing blank: a sender matches only with "
            "it\n" +
                std::to_string(NameBytes().size()) +
                " name(s) written to TWITSWAT.LST\n"
                "msgbase: OLD.LST:2: the name of line 1 again, which stops a run; make-list "
                "refuses it: delete one\n"
                "msgbase: OLD.LST: a Ctrl-Z at offset 10, the end of the list to a run; "
                "make-list writes no Ctrl-Z\n");
}

}  // namespace
}  // namespace twitswat
