// The companion tool: its commands, messages and exit statuses, and a
// preview that names exactly the headers a real run then marks.
#include "msgbase/base_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run/test_board.h"
#include "run/test_process.h"
#include "platform/posix_host.h"

namespace twitswat {
namespace {

// What one call of the tool left behind. The two streams are kept apart so that a test can require
// one of them to be empty.
struct ToolRun {
  int status;
  std::string out, err;
};

// Calls MsgbaseTool inside the test process, with string streams to catch its output; `args`
// starts at the command, without a program name.
ToolRun Tool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  PosixFileSystem files;
  int status = MsgbaseTool(files, args, out, err);
  return ToolRun{status, out.str(), err.str()};
}

// Fields are number, sender, addressee, attribute and subject, then optional key=value pairs. The
// # line makes no record, so three come out, and the last is already marked deleted by its
// attribute 1.
const std::string kDescription =
    "# three headers\n"
    "1|Twit|All|0|First\n"
    "-5|Good|Twit|16|Second|board=3\n"
    "7|Twit|Sysop|1|Third|time=08:15|date=02-03-91\n";

TEST(ToolTest, UsageAndStatuses) {
  TestBoard t;
  const std::string base = t.board + "/MSGHDR.BBS";
  const std::string desc = t.board + "/board.txt";
  t.Write(desc, kDescription);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // expected in the messages
  };
  const std::vector<Case> cases = {
      {{}, kToolBadInput, "usage: msgbase make"},
      {{"frobnicate", "x"}, kToolBadInput, "usage:"},
      {{"list"}, kToolBadInput, "usage:"},
      {{"make", desc}, kToolBadInput, "usage:"},
      {{"make", t.board + "/none.txt", base}, kToolIoError, "none.txt: No such file"},
      {{"make", desc, t.board + "/gone/MSGHDR.BBS"}, kToolIoError, "No such file"},
      {{"list", t.board + "/none.bbs"}, kToolIoError, "No such file"},
      {{"preview", t.board + "/none.bbs", desc}, kToolIoError, "No such file"},
      {{"--help"}, kToolOk, ""},
  };
  for (const Case& c : cases) {
    ToolRun r = Tool(c.args);
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(r.status, c.status) << joined;
    // An empty `err` is found in every string, so the --help row checks the status alone.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << joined << "-> " << r.err;
  }
  // The one make aimed at `base` fails on its missing description, so nothing may have been
  // created there.
  EXPECT_FALSE(std::filesystem::exists(base));
}

TEST(ToolTest, MakeThenList) {
  TestBoard t;
  const std::string base = t.board + "/MSGHDR.BBS";
  t.Write(t.board + "/board.txt", kDescription);
  ToolRun made = Tool({"make", t.board + "/board.txt", base});
  ASSERT_EQ(made.status, kToolOk) << made.err;
  EXPECT_EQ(std::filesystem::file_size(base), 3 * 187u);
  ToolRun listed = Tool({"list", base});
  EXPECT_EQ(listed.status, kToolOk);
  EXPECT_EQ(listed.out,
            "0: msg 1, attr 0, from \"Twit\" to \"All\", subject \"First\"\n"
            "1: msg -5, attr 16, from \"Good\" to \"Twit\", subject \"Second\"\n"
            "2: msg 7, attr 1 deleted, from \"Twit\" to \"Sysop\", subject \"Third\"\n");
  EXPECT_EQ(listed.err, "");

  // A bad description writes nothing, not even over an existing base.
  t.Write(t.board + "/bad.txt", "1|Twit|All|0|ok\n2|Twit|All|0\n");
  ToolRun bad = Tool({"make", t.board + "/bad.txt", base});
  EXPECT_EQ(bad.status, kToolBadInput);
  EXPECT_NE(bad.err.find("bad.txt: line 2: "), std::string::npos) << bad.err;
  EXPECT_EQ(std::filesystem::file_size(base), 3 * 187u);

  // An incomplete last record: the whole records are listed, then the
  // complaint.
  t.Write(base, TestBoard::Read(base) + "abc");
  // The whole records end at 3 * 187 = 561, which is the offset the message must give for the 3
  // stray bytes.
  ToolRun tail = Tool({"list", base});
  EXPECT_EQ(tail.status, kToolBadInput);
  EXPECT_EQ(tail.out, listed.out);
  EXPECT_NE(tail.err.find("incomplete last record (3 of 187 bytes at offset 561)"),
            std::string::npos)
      << tail.err;
}

TEST(ToolTest, PreviewRefusesAListWithADuplicate) {
  TestBoard t;
  const std::string base = t.board + "/MSGHDR.BBS";
  t.Write(t.board + "/board.txt", kDescription);
  ASSERT_EQ(Tool({"make", t.board + "/board.txt", base}).status, kToolOk);
  t.Write(t.board + "/TWITSWAT.LST", "Twit\r\nGood\r\nTwit\r\n");
  // The repeated name has another between its two places, so comparing neighbours would miss it.
  // The empty output shows that the list is refused before any header is printed.
  ToolRun r = Tool({"preview", base, t.board + "/TWITSWAT.LST"});
  EXPECT_EQ(r.status, kToolBadInput);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("duplicate name \"Twit\""), std::string::npos) << r.err;
}

// The built tool previews, the program runs, the tool lists: the run marks
// exactly the previewed headers, and the preview changed nothing.
TEST(ToolTest, PreviewNamesWhatARealRunMarks) {
  TestBoard t;
  const std::string base = t.board + "/MSGHDR.BBS";
  const std::string src = TWITSWAT_SOURCE_DIR;
  ProcessOptions make;
  make.args = {"make", src + "/sample/board.txt", base};
  ASSERT_EQ(RunProgram(MSGBASE_BIN, make).status, 0);
  t.WriteBoard("TWITSWAT.LST", TestBoard::Read(src + "/sample/TWITSWAT.LST"));
  // Taken before the preview, this copy serves twice: the preview must leave the file equal to it,
  // and the expected result of the run is built from it.
  const std::string before = t.ReadBoard("MSGHDR.BBS");

  ProcessOptions preview;
  preview.args = {"preview", base, t.board + "/TWITSWAT.LST"};
  ProcessResult p = RunProgram(MSGBASE_BIN, preview);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), before);
  EXPECT_NE(p.output.find("7 of 20 header(s) would be marked.\n"), std::string::npos) << p.output;

  ProcessOptions run;
  // The program gets no arguments here; the board directory reaches it through RA in its
  // environment.
  run.env = {"RA=" + t.board};
  run.cwd = t.cwd;
  ASSERT_EQ(RunProgram(TWITSWAT_BIN, run).status, 0);
  // The run leaves the file as the preview said: the previewed headers
  // marked (one of them was marked already), nothing else changed.
  std::string expected = before;
  std::istringstream lines(p.output);
  size_t previewed = 0;
  for (std::string line; std::getline(lines, line);) {
    // Header lines contain ": msg "; the closing total does not and is skipped.
    if (line.find(": msg ") == std::string::npos) continue;
    // stoul reads the record index at the start of the line and stops at the colon. The attribute
    // is byte 24 of a 187-byte record, so index 16 gives 16 * 187 + 24 = 3016. An index past the
    // end of the file makes at() throw instead of writing outside the string.
    expected.at(std::stoul(line) * 187 + 24) = '\x01';
    ++previewed;
  }
  // Ties the lines parsed here to the total the preview printed.
  EXPECT_EQ(previewed, 7u);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), expected);

  ProcessOptions list;
  list.args = {"list", base};
  ProcessResult l = RunProgram(MSGBASE_BIN, list);
  EXPECT_EQ(l.status, 0);
  EXPECT_NE(l.output.find("16: msg -32000, attr 1 deleted, from \"Spam King\""), std::string::npos)
      << l.output;
  // The listing must give the accented letters as UTF-8, two bytes each.
  EXPECT_NE(l.output.find("9: msg 10, attr 1 deleted, from \"J\xC3\xBCrgen L\xC3\xA4rm\""),
            std::string::npos)
      << l.output;
  EXPECT_NE(l.output.find("7: msg 8, attr 0, from \"joe troll\""), std::string::npos);
}

}  // namespace
}  // namespace twitswat
