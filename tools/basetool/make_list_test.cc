// make-list: the list from UTF-8 names. Each refusal and warning as a row
// of one table; an old list that a refusal or a failed write leaves as it
// was; a list that is a link replaced at its target, keeping its mode.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/faulty_files.h"
#include "tools/basetool/base_tool.h"
#include "platform/console/cp437.h"
#include "tools/basetool/list_maker.h"

namespace twitswat {
namespace {

using base_text::MakeList;

std::string Times(const std::string& text, size_t n) {
  std::string all;
  for (size_t i = 0; i < n; ++i) all += text;
  return all;
}

// Runs the table through MakeList alone, with no file. Refusals and warnings are compared by their
// starts, so a row pins the line, the column and as much of the wording as it gives. The counts
// must agree exactly, so an extra message fails the row too.
TEST(MakeListTest, EachNameBecomesItsCodePage437BytesOrIsRefused) {
  struct Case {
    const char* what;
    std::string text;
    std::string bytes;                  // the list, when nothing is refused
    std::vector<std::string> refusals;  // each one's start
    std::vector<std::string> warnings;
  };
  // Some literals are split because a hex escape takes every hex digit after it: "\x7FELF" in one
  // piece would read the E as part of the escape. Columns and lengths follow the code page 437
  // bytes, one a letter: 200 x and 56 two-byte letters are 312 bytes of UTF-8 but 256 in the list,
  // one more than the 255 a run reads, so that row is refused at 1:256 just as 256 x are.
  const Case cases[] = {
      {"LF line ends", "Joe Troll\nAnn\n", "Joe Troll\r\nAnn\r\n", {}, {}},
      {"CR LF line ends, no last line end", "Joe\r\nAnn", "Joe\r\nAnn\r\n", {}, {}},
      {"a byte-order mark is dropped", "\xEF\xBB\xBFJoe\n", "Joe\r\n", {}, {}},
      {"empty lines are dropped, the first too", "\n\nJoe\n\nAnn\n", "Joe\r\nAnn\r\n", {}, {}},
      {"letters beyond ASCII", "J\xC3\xBCrgen L\xC3\xA4rm\n", "J\x81rgen L\x84rm\r\n", {}, {}},
      {"the glyphs of the low bytes", "\xE2\x98\xBA\xE2\x8C\x82\n", "\x01\x7F\r\n", {}, {}},
      {"a space is 0x20", "A B\n", "A B\r\n", {}, {}},
      {"no code page 437 byte",
       "Joe\n\xC5\x81ukasz\nAnn\n",
       "",
       {"2:1: '\xC5\x81' (U+0141) has no"},
       {}},
      {"a TAB", "Jo\te\n", "", {"1:3: a TAB (0x09), a control character: delete the TAB"}, {}},
      {"DEL, as an ELF file starts",
       "\x7F"
       "ELF\n",
       "",
       {"1:1: a DEL (0x7F), a control character: delete the DEL"},
       {}},
      {"a lone CR", "Jo\re\n", "", {"1:3: a CR (0x0D), a control character: delete the CR"}, {}},
      {"Ctrl-A", "Jo\x01\n", "", {"1:3: a Ctrl-A (0x01)"}, {}},
      {"the glyph of CR", "Jo\xE2\x99\xAA\n", "", {"1:3: '\xE2\x99\xAA' is CR"}, {}},
      {"the glyph of LF", "\xE2\x97\x99\n", "", {"1:1: '\xE2\x97\x99' is LF"}, {}},
      {"the glyph of Ctrl-Z", "A\xE2\x86\x92\n", "", {"1:2: '\xE2\x86\x92' is Ctrl-Z"}, {}},
      {"NFD: a letter and its combining mark",
       "Rene\xCC\x81 Mu\xCC\x88ller\n",
       "Ren\x82 M\x81ller\r\n",
       {},
       {}},
      {"NFD: every letter of the table",
       "A\xCC\x8A"
       "C\xCC\xA7"
       "N\xCC\x83"
       "y\xCC\x88\n",
       "\x8F\x80\xA5\x98\r\n",
       {},
       {}},
      {"the Angstrom and Ohm signs", "\xE2\x84\xAB\xE2\x84\xA6\n", "\x8F\xEA\r\n", {}, {}},
      {"a combining mark code page 437 has no letter with",
       "Po\xCC\x8B\n",
       "",
       {"1:3: a combining mark (U+030B) after 'o': code page 437 has no such letter"},
       {}},
      {"a combining mark first",
       "\xCC\x81"
       "Ann\n",
       "",
       {"1:1: a combining mark (U+0301) with no letter before it"},
       {}},
      {"columns count letters, not bytes",
       "\xC3\x89\xC3\xA9\xE2\x94\x80\t\n",
       "",
       {"1:4: a TAB"},
       {}},
      {"columns count letters as composed",
       "e\xCC\x81"
       "e\xCC\x81\t\n",
       "",
       {"1:3: a TAB"},
       {}},
      {"a C1 control",
       "Jo\xC2\x85\n",
       "",
       {"1:3: a C1 control character (U+0085), not a letter: delete it"},
       {}},
      {"not UTF-8",
       "J\xFCrgen\n",
       "",
       {"1:2: not UTF-8 text (the byte 0xFC): save the names as UTF-8"},
       {}},
      {"lead byte 0xC0", "\xC3\xA9\xC0\x80\n", "", {"1:2: not UTF-8 text (the byte 0xC0)"}, {}},
      {"lead byte 0xC1", "A\xC1\xBF\n", "", {"1:2: not UTF-8 text (the byte 0xC1)"}, {}},
      {"an overlong form of three bytes",
       "A\xE0\x80\xA0\n",
       "",
       {"1:2: not UTF-8 text (the byte 0xE0)"},
       {}},
      {"a surrogate", "A\xED\xA0\x80\n", "", {"1:2: not UTF-8 text (the byte 0xED)"}, {}},
      {"past U+10FFFF", "A\xF4\x90\x80\x80\n", "", {"1:2: not UTF-8 text (the byte 0xF4)"}, {}},
      {"a stray continuation byte",
       "\xC3\xA9\x80\n",
       "",
       {"1:2: not UTF-8 text (the byte 0x80)"},
       {}},
      {"a name twice", "Joe\nAnn\nJoe\n", "", {"3:1: the name of line 1 again"}, {}},
      {"a line of 256 bytes", std::string(256, 'x') + "\n", "", {"1:256: 256 bytes"}, {}},
      {"a line of 256 letters, 56 of them of two bytes",
       std::string(200, 'x') + Times("\xC3\xA9", 56),
       "",
       {"1:256: 256 bytes"},
       {}},
      {"nothing", "\n\n", "", {"1:1: no names: write one name a line"}, {}},
      {"an empty file", "", "", {"1:1: no names: write one name a line"}, {}},
      {"a leading blank", " Joe\n", " Joe\r\n", {}, {"1:1: warning: leading blank"}},
      {"a trailing blank", "Joe \n", "Joe \r\n", {}, {"1:4: warning: trailing blank"}},
      {"a trailing blank after a letter of two bytes",
       "Jo\xC3\xAB \n",
       "Jo\x89 \r\n",
       {},
       {"1:4: warning: trailing blank"}},
      {"36 bytes",
       "Ann\n" + std::string(36, 'x') + "\n",
       "Ann\r\n" + std::string(36, 'x') + "\r\n",
       {},
       {"2:36: warning: 36 bytes, longer than a sender can be"}},
      {"35 bytes", std::string(35, 'x') + "\n", std::string(35, 'x') + "\r\n", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const base_text::MadeList made = MakeList(c.text);
    // The sizes are asserted, not expected, since the loop below indexes both lists by the row's
    // count and would run past the end of a shorter one.
    ASSERT_EQ(made.refusals.size(), c.refusals.size());
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    for (size_t i = 0; i < c.refusals.size(); ++i)
      EXPECT_EQ(made.refusals[i].rfind(c.refusals[i], 0), 0u) << made.refusals[i];
    ASSERT_EQ(made.warnings.size(), c.warnings.size());
    for (size_t i = 0; i < c.warnings.size(); ++i)
      EXPECT_EQ(made.warnings[i].rfind(c.warnings[i], 0), 0u) << made.warnings[i];
    // A row that expects refusals leaves its bytes empty, and what MakeList put there goes
    // unchecked, as nothing is to be written then.
    if (c.refusals.empty()) {
      EXPECT_EQ(made.bytes, c.bytes);
    }
  }
}

// Every byte but NUL, LF, CR, Ctrl-Z and 0xFF (whose glyph is a blank, as
// 0x00's is) can be written, as its glyph, and comes back as itself.
TEST(MakeListTest, EveryGlyphWritesItsByte) {
  for (int b = 1; b <= 0xFE; ++b) {
    // The glyphs of these three are refused, as the table above shows: a CR byte would end the
    // name and a Ctrl-Z the list.
    if (b == 0x0A || b == 0x0D || b == 0x1A) continue;
    // Printable ASCII, 0x20 to 0x7E, is passed over: there the character and its byte have the
    // same value. For b = 0x81 the glyph is a u with two dots, C3 BC in UTF-8, and the list must
    // be 41 81 0D 0A.
    if (b < 0x20 || b == 0x7F || b >= 0x80) {
      const std::string glyph(Cp437ToUtf8(static_cast<uint8_t>(b)));
      const base_text::MadeList made = MakeList("A" + glyph + "\n");
      ASSERT_TRUE(made.refusals.empty()) << b;
      EXPECT_EQ(made.bytes, std::string("A") + static_cast<char>(b) + "\r\n") << b;
    }
  }
}

struct ToolRun {
  int status;
  std::string out, err;
};
// Calls the tool in this process, not as a program, so a test can hand it a file system that fails
// on demand or calls back at a chosen step.
ToolRun Tool(FileSystem& files, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = MsgbaseTool(files, args, out, err);
  return ToolRun{status, out.str(), err.str()};
}

// A refusal writes nothing; a write, a sync, a rename or a change of mode
// that fails leaves the old list as it was and no file beside it.
TEST(MakeListTest, AFailedMakeListLeavesTheOldListAsItWas) {
  using Call = FaultyFileSystem::Call;
  struct Case {
    const char* what;
    const char* names;
    Call call;
    int status;
  };
  const Case cases[] = {
      {"a refusal", "Joe\nJoe\n", Call::kStat, kToolBadInput},
      {"a failed write", "Ann\n", Call::kWrite, kToolIoError},
      {"a failed mode", "Ann\n", Call::kOwnerAndMode, kToolIoError},
      {"a failed sync", "Ann\n", Call::kSync, kToolIoError},
      {"a failed rename", "Ann\n", Call::kRename, kToolIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBoard t;
    // The names file stays in cwd, outside the board, so that the list is the one entry the count
    // at the end should find; a temporary file left behind would make it 2.
    const std::string list = t.board + "/TWITSWAT.LST", names = t.cwd + "/names.txt";
    t.Write(list, "Old\r\n");
    t.Write(names, c.names);
    PosixFileSystem disk;
    FaultyFileSystem files(disk);
    if (c.status == kToolIoError) files.FailAt(c.call, 1, EIO, "TWITSWAT.LST");
    const ToolRun r = Tool(files, {"make-list", names, list});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(TestBoard::Read(list), "Old\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.board),
                            std::filesystem::directory_iterator()),
              1);
  }
}

// A list that is a link is replaced at its target, which keeps its mode.
TEST(MakeListTest, AListThatIsALinkIsReplacedAtItsTargetWithItsMode) {
  TestBoard t;
  const std::string real = t.board + "/real.lst", link = t.board + "/TWITSWAT.LST";
  t.Write(real, "Old\r\n");
  ::chmod(real.c_str(), 0640);
  std::filesystem::create_symlink(real, link);
  t.Write(t.cwd + "/names.txt", "Ann\nJoe\n");
  PosixFileSystem files;
  const ToolRun r = Tool(files, {"make-list", t.cwd + "/names.txt", link});
  EXPECT_EQ(r.status, kToolOk) << r.err;
  // The message gives the path as asked for, the link, not the target that was written.
  EXPECT_EQ(r.out, "2 name(s) written to " + link + "\n");
  // A rename onto the link's own name would have put a plain file in its place and left real.lst
  // with the old name in it.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TestBoard::Read(real), "Ann\r\nJoe\r\n");
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask drops the file type. 0640 is not what a new file commonly gets under umask 022
  // (0644), so a mode that was not carried over shows.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The new list's owner and mode are set on its descriptor: a link that
// someone renames over the temporary name just before (the board's user,
// racing a root run) makes no other file change its mode.
TEST(MakeListTest, TheNewListsModeIsSetOnItsDescriptorNeverThroughItsName) {
  TestBoard t;
  // The list is 0604 and the victim 0600, so the list's mode put on the wrong file would show as
  // 0604.
  const std::string list = t.board + "/TWITSWAT.LST", victim = t.cwd + "/victim";
  t.Write(list, "Old\r\n");
  ::chmod(list.c_str(), 0604);
  t.Write(victim, "someone's\n");
  ::chmod(victim.c_str(), 0600);
  t.Write(t.cwd + "/names.txt", "Ann\n");
  PosixFileSystem disk;
  FaultyFileSystem files(disk);
  bool swapped = false;
  // Called from within the tool's own file calls; it acts at the first kOwnerAndMode, on the path
  // that call is given, and the flag keeps a later one from planting again.
  files.on_call = [&](FaultyFileSystem::Call call, const std::string& path) {
    if (call != FaultyFileSystem::Call::kOwnerAndMode || swapped) return;
    const std::string planted = t.board + "/planted";
    // The link is made under another name and renamed into place, since create_symlink fails where
    // a name exists while rename replaces it in one step.
    std::filesystem::create_symlink(victim, planted);
    std::filesystem::rename(planted, path);
    swapped = true;
  };
  Tool(files, {"make-list", t.cwd + "/names.txt", list});
  // Without the swap the checks below would pass and prove nothing.
  ASSERT_TRUE(swapped);
  struct stat st;
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  // 07777 takes in the set-user, set-group and sticky bits as well, so a change to those fails
  // too.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(TestBoard::Read(victim), "someone's\n");
}

}  // namespace
}  // namespace twitswat
