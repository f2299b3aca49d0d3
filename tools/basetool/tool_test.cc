// The companion tool: its commands, messages and exit statuses, a header
// file replaced only when asked and never left half written, header files
// read a block at a time, the list warnings, and a preview that names
// exactly the headers a real run then marks.
#include "tools/basetool/base_tool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/posix_host.h"
#include "testing/board.h"
#include "testing/board_run.h"
#include "testing/faulty_files.h"
#include "testing/headers.h"
#include "testing/process.h"

namespace twitswat {
namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun Tool(FileSystem& files, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int status = MsgbaseTool(files, args, out, err);
  return ToolRun{status, out.str(), err.str()};
}

ToolRun Tool(const std::vector<std::string>& args) {
  PosixFileSystem files;
  return Tool(files, args);
}

// The names in a directory, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool OneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

// A description of `n` headers, all from "Twit".
std::string ManyHeaders(int n) {
  std::string d;
  for (int i = 0; i < n; ++i)
    d += std::to_string(i) + "|Twit|All|0|Subject " + std::to_string(i) + "\n";
  return d;
}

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
      {{}, kToolUsage, "Try 'msgbase --help'"},
      {{"frobnicate", "x"}, kToolUsage, "Try 'msgbase --help'"},
      {{"list"}, kToolUsage, "Try 'msgbase list --help'"},
      {{"make", desc}, kToolUsage, "Try 'msgbase make --help'"},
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
    EXPECT_NE(r.err.find(c.err), std::string::npos) << joined << "-> " << r.err;
  }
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
  // Beside it MSGINFO.BBS, the base's lock file: headers 1 and -5 (65531)
  // not deleted, on board 0 (none of 1 to 200).
  std::string info(406, '\0');
  info[0] = 1;
  info[2] = '\xFB';
  info[3] = '\xFF';
  info[4] = 2;
  info[6] = 1;   // board 1
  info[10] = 1;  // board 3
  EXPECT_EQ(TestBoard::Read(t.board + "/MSGINFO.BBS"), info);

  // A bad description writes nothing, not even over an existing base it
  // was told to replace, and leaves nothing beside it.
  t.Write(t.board + "/bad.txt", "1|Twit|All|0|ok\n2|Twit|All|0\n");
  ToolRun bad = Tool({"make", "--force", t.board + "/bad.txt", base});
  EXPECT_EQ(Names(t.board),
            (std::vector<std::string>{"MSGHDR.BBS", "MSGINFO.BBS", "bad.txt", "board.txt"}));
  EXPECT_EQ(bad.status, kToolBadInput);
  EXPECT_NE(bad.err.find("bad.txt: line 2: "), std::string::npos) << bad.err;
  EXPECT_EQ(std::filesystem::file_size(base), 3 * 187u);

  // An incomplete last record: the whole records are listed, then the
  // complaint.
  t.Write(base, TestBoard::Read(base) + "abc");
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
  ToolRun r = Tool({"preview", base, t.board + "/TWITSWAT.LST"});
  EXPECT_EQ(r.status, kToolBadInput);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("duplicate name \"Twit\""), std::string::npos) << r.err;
}

TEST(ToolTest, MakeReplacesAHeaderFileOnlyWithForce) {
  TestBoard t;
  const std::string base = t.board + "/MSGHDR.BBS";
  const std::string desc = t.board + "/board.txt";
  t.Write(desc, kDescription);
  t.Write(base, "the operator's own base");

  ToolRun refused = Tool({"make", desc, base});
  EXPECT_EQ(refused.status, kToolBadInput);
  EXPECT_EQ(refused.err,
            "msgbase: " + base + ": exists; not replaced (give --force to replace it)\n");
  EXPECT_EQ(TestBoard::Read(base), "the operator's own base");

  ToolRun forced = Tool({"make", "--force", desc, base});
  EXPECT_EQ(forced.status, kToolOk) << forced.err;
  EXPECT_EQ(forced.err, "");
  EXPECT_EQ(std::filesystem::file_size(base), 3 * 187u);
  EXPECT_EQ(Tool({"list", base}).out.substr(0, 8), "0: msg 1");
  EXPECT_EQ(Names(t.board), (std::vector<std::string>{"MSGHDR.BBS", "MSGINFO.BBS", "board.txt"}));

  // What is not a regular file is never replaced, not even when told to.
  std::filesystem::create_directory(t.board + "/dir");
  ASSERT_EQ(::mkfifo((t.board + "/fifo").c_str(), 0600), 0);
  struct Case {
    std::string target;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"/dev/null", kToolBadInput, "not a regular file"},
      {t.board + "/fifo", kToolBadInput, "not a regular file"},
      {t.board + "/dir", kToolBadInput, "not a regular file"},
  };
  for (const Case& c : cases) {
    ToolRun r = Tool({"make", "--force", desc, c.target});
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  EXPECT_TRUE(std::filesystem::is_fifo(t.board + "/fifo"));
  EXPECT_TRUE(std::filesystem::is_empty(t.board + "/dir"));
}

// A failure at any step of writing the new file, the old file there or
// not: the old file is as it was (or there is none), the new one is gone,
// and the message is one line.
TEST(ToolTest, AFailedMakeLeavesNoHalfWrittenBase) {
  using Call = FaultyFileSystem::Call;
  struct Case {
    const char* what;
    Call call;
    int occurrence;
    int err;
  };
  const Case cases[] = {
      {"making the new file", Call::kOpen, 1, EACCES}, {"the first block", Call::kWrite, 1, ENOSPC},
      {"a block mid-way", Call::kWrite, 2, ENOSPC},    {"the last block", Call::kWrite, 3, EIO},
      {"making it durable", Call::kSync, 1, EIO},      {"closing it", Call::kClose, 1, EDQUOT},
      {"renaming it", Call::kRename, 1, EXDEV},
  };
  const std::string old_base = "the operator's own base";
  for (bool existing : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", over a file" : ", no file there"));
      TestBoard t;
      const std::string base = t.board + "/MSGHDR.BBS";
      t.Write(t.board + "/board.txt", ManyHeaders(1000));  // three blocks of headers
      if (existing) t.Write(base, old_base);
      PosixFileSystem disk;
      FaultyFileSystem files(disk);
      files.FailAt(c.call, c.occurrence, c.err, "MSGHDR.BBS");
      ToolRun r = Tool(files, {"make", "--force", t.board + "/board.txt", base});
      EXPECT_TRUE(files.fired());
      EXPECT_EQ(r.status, kToolIoError);
      EXPECT_TRUE(OneLine(r.err)) << r.err;
      EXPECT_EQ(r.err.find("msgbase: " + base + ": " + std::strerror(c.err)), 0u) << r.err;
      EXPECT_NE(r.err.find("nothing changed"), std::string::npos) << r.err;
      if (existing) {
        const std::string now = TestBoard::Read(base);
        EXPECT_TRUE(now == old_base) << now.size() << " bytes now";
        EXPECT_EQ(Names(t.board), (std::vector<std::string>{"MSGHDR.BBS", "board.txt"}));
      } else {
        EXPECT_EQ(Names(t.board), (std::vector<std::string>{"board.txt"}));
      }
    }
  }
}

// A header file reached through a symbolic link: the file the link names
// is replaced, through a new file beside it, and the link stays a link.
TEST(ToolTest, MakeWithForceOntoALinkReplacesTheFileItNames) {
  TestBoard t;
  const std::string real_dir = t.board + "/real";
  std::filesystem::create_directory(real_dir);
  const std::string real = real_dir + "/MSGHDR.BBS";
  const std::string link = t.cwd + "/link.bbs";
  t.Write(real, "the operator's own base");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  t.Write(t.board + "/board.txt", kDescription);
  PosixFileSystem disk;
  FaultyFileSystem files(disk);
  ToolRun r = Tool(files, {"make", "--force", t.board + "/board.txt", link});
  ASSERT_EQ(r.status, kToolOk) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), real);
  EXPECT_EQ(std::filesystem::file_size(real), 3 * 187u);
  EXPECT_EQ(Names(real_dir), (std::vector<std::string>{"MSGHDR.BBS", "MSGINFO.BBS"}));
  EXPECT_EQ(Names(t.cwd), (std::vector<std::string>{"link.bbs"}));
  bool made_beside = false;
  for (const std::string& call : files.trace())
    if (call.rfind("open " + real + ".msgbase-", 0) == 0) made_beside = true;
  EXPECT_TRUE(made_beside);
}

// After the rename the directory's entry is made durable: a directory that
// cannot be opened or whose file system does not sync directories is
// passed over; any other failure is an I/O error, the new file in place.
TEST(ToolTest, MakeSyncsTheDirectoryAfterItsRename) {
  const struct {
    int err;
    int status;
  } cases[] = {
      {0, kToolOk}, {EACCES, kToolOk}, {EINVAL, kToolOk}, {EROFS, kToolOk}, {EIO, kToolIoError}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    TestBoard t;
    const std::string base = t.board + "/MSGHDR.BBS";
    t.Write(t.cwd + "/board.txt", kDescription);
    PosixFileSystem disk;
    FaultyFileSystem files(disk);
    if (c.err != 0) files.FailAt(FaultyFileSystem::Call::kSyncDirectory, 1, c.err);
    ToolRun r = Tool(files, {"make", t.cwd + "/board.txt", base});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(std::filesystem::file_size(base), 3 * 187u);
    const std::vector<std::string>& trace = files.trace();
    const auto rename = std::find_if(trace.begin(), trace.end(), [](const std::string& call) {
      return call.rfind("rename ", 0) == 0;
    });
    ASSERT_NE(rename, trace.end());
    EXPECT_NE(std::find(rename, trace.end(), "syncdir " + t.board), trace.end());
    if (c.status == kToolOk) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err, "msgbase: " + base + ": " + std::strerror(c.err) +
                           " (making its directory entry durable; the new file is in place)\n");
    }
  }
}

// A file that appears under the name while the new one is written is not
// replaced either: the rename itself refuses.
TEST(ToolTest, MakeDoesNotReplaceAFileThatAppearedMeanwhile) {
  TestBoard t;
  const std::string base = t.board + "/MSGHDR.BBS";
  t.Write(t.board + "/board.txt", kDescription);
  PosixFileSystem disk;
  FaultyFileSystem files(disk);
  files.on_call = [&](FaultyFileSystem::Call call, const std::string&) {
    if (call == FaultyFileSystem::Call::kRename) t.Write(base, "another program's base");
  };
  ToolRun r = Tool(files, {"make", t.board + "/board.txt", base});
  EXPECT_EQ(r.status, kToolBadInput);
  EXPECT_TRUE(OneLine(r.err)) << r.err;
  EXPECT_NE(r.err.find("give --force"), std::string::npos) << r.err;
  EXPECT_EQ(TestBoard::Read(base), "another program's base");
  EXPECT_EQ(Names(t.board), (std::vector<std::string>{"MSGHDR.BBS", "board.txt"}));
}

// A device, a FIFO or a pipe may never end (or, opened, never answer):
// every command refuses them before opening them, with one line.
TEST(ToolTest, InputsThatAreNotRegularFilesAreRefusedUnopened) {
  TestBoard t;
  const std::string base = t.board + "/MSGHDR.BBS";
  t.Write(t.board + "/board.txt", kDescription);
  t.Write(t.board + "/TWITSWAT.LST", "Twit\r\n");
  ASSERT_EQ(Tool({"make", t.board + "/board.txt", base}).status, kToolOk);
  const std::string fifo = t.board + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string dir = t.board + "/dir";
  std::filesystem::create_directory(dir);
  const std::vector<std::vector<std::string>> cases = {
      {"list", "/dev/zero"},
      {"list", fifo},
      {"preview", "/dev/zero", t.board + "/TWITSWAT.LST"},
      {"preview", base, "/dev/zero"},
      {"preview", base, fifo},
      {"make", "/dev/zero", t.board + "/new.bbs"},
      // A directory is no regular file either, as input or as target.
      {"list", dir},
      {"preview", dir, t.board + "/TWITSWAT.LST"},
      {"preview", base, dir},
      {"make", dir, t.board + "/new.bbs"},
      {"make", t.board + "/board.txt", dir},
      {"make", "--force", t.board + "/board.txt", dir},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2 % args.size()]);
    PosixFileSystem disk;
    FaultyFileSystem files(disk);
    ToolRun r = Tool(files, args);
    EXPECT_EQ(r.status, kToolBadInput);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find(": not a regular file"), std::string::npos) << r.err;
    for (const std::string& call : files.trace()) {
      if (call.find("/dev/zero") != std::string::npos || call.find(fifo) != std::string::npos) {
        EXPECT_EQ(call.rfind("stat ", 0), 0u) << call;  // looked at, never opened
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(t.board + "/new.bbs"));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// Headers are listed as they are read, a block at a time: a read that
// fails part-way comes after the headers before it were listed, and a
// standard output that fails ends the reading.
TEST(ToolTest, ListAndPreviewWorkABlockAtATime) {
  TestBoard t;
  const std::string base = t.board + "/MSGHDR.BBS";
  t.Write(t.board + "/board.txt", ManyHeaders(1000));
  t.Write(t.board + "/TWITSWAT.LST", "Twit\r\n");
  ASSERT_EQ(Tool({"make", t.board + "/board.txt", base}).status, kToolOk);
  const size_t kBlock = 350;  // headers a read
  for (const char* command : {"list", "preview"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, base};
    if (args[0] == "preview") args.push_back(t.board + "/TWITSWAT.LST");
    {
      PosixFileSystem disk;
      FaultyFileSystem files(disk);
      files.FailAt(FaultyFileSystem::Call::kRead, 2, EIO, "MSGHDR.BBS");
      ToolRun r = Tool(files, args);
      EXPECT_EQ(r.status, kToolIoError);
      EXPECT_EQ(r.err, "msgbase: " + base + ": " + std::strerror(EIO) + "\n");
      // The preview's first line is the count of names.
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'),
                static_cast<long>(kBlock) + (args[0] == "preview" ? 1 : 0));
      EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1, 5), "349: ");
    }
    {
      PosixFileSystem disk;
      FaultyFileSystem files(disk);
      std::ostringstream out, err;
      out.setstate(std::ios::badbit);
      EXPECT_EQ(MsgbaseTool(files, args, out, err), kToolIoError);
      EXPECT_EQ(std::count(files.trace().begin(), files.trace().end(), "read " + base), 1);
    }
  }
}

// The list warnings: one line each on the error output, the preview still
// made; none for a list a run reads as meant.
TEST(ToolTest, PreviewWarnsOfAListInTheWrongText) {
  TestBoard t;
  const std::string base = t.board + "/MSGHDR.BBS";
  t.Write(t.board + "/board.txt", kDescription);
  ASSERT_EQ(Tool({"make", t.board + "/board.txt", base}).status, kToolOk);
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> warnings;  // the start of each line after "msgbase: LIST: "
    size_t marked;
  };
  const Case cases[] = {
      {"CR LF and code page 437", "Twit\r\nJ\x81rgen L\x84rm\r\n", {}, 2},
      {"LF alone", "Twit\nGood\n", {"warning: a line ends in LF without CR"}, 0},
      {"a byte-order mark",
       "\xEF\xBB\xBFTwit\r\n",
       {"warning: the list starts with a UTF-8 byte-order mark"},
       0},
      {"UTF-8", "Twit\r\nJ\xC3\xBCrgen L\xC3\xA4rm\r\n", {"warning: UTF-8 text"}, 2},
      {"all three",
       "\xEF\xBB\xBFJ\xC3\xBCrgen\nTwit\n",
       {"warning: a line ends in LF", "warning: the list starts with", "warning: UTF-8 text"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string list = t.board + "/TWITSWAT.LST";
    t.Write(list, c.list);
    ToolRun r = Tool({"preview", base, list});
    EXPECT_EQ(r.status, kToolOk);
    EXPECT_NE(r.out.find(std::to_string(c.marked) + " of 3 header(s) would be marked.\n"),
              std::string::npos)
        << r.out;
    std::istringstream lines(r.err);
    size_t n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
      ASSERT_LT(n, c.warnings.size()) << r.err;
      EXPECT_EQ(line.rfind("msgbase: " + list + ": " + c.warnings[n], 0), 0u) << line;
    }
    EXPECT_EQ(n, c.warnings.size()) << r.err;
  }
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
  const std::string before = t.ReadBoard("MSGHDR.BBS");

  ProcessOptions preview;
  preview.args = {"preview", base, t.board + "/TWITSWAT.LST"};
  ProcessResult p = RunProgram(MSGBASE_BIN, preview);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), before);
  EXPECT_NE(p.output.find("7 of 20 header(s) would be marked.\n"), std::string::npos) << p.output;

  ASSERT_EQ(RunProgram(TWITSWAT_BIN, BoardRunOptions(t)).status, 0);
  // The run leaves the file as the preview said: the previewed headers
  // marked (one of them was marked already), nothing else changed.
  std::string expected = before;
  std::istringstream lines(p.output);
  size_t previewed = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(": msg ") == std::string::npos) continue;
    expected.at(std::stoul(line) * 187 + 24) = '\x01';
    ++previewed;
  }
  EXPECT_EQ(previewed, 7u);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), expected);

  ProcessOptions list;
  list.args = {"list", base};
  ProcessResult l = RunProgram(MSGBASE_BIN, list);
  EXPECT_EQ(l.status, 0);
  EXPECT_NE(l.output.find("16: msg -32000, attr 1 deleted, from \"Spam King\""), std::string::npos)
      << l.output;
  EXPECT_NE(l.output.find("9: msg 10, attr 1 deleted, from \"J\xC3\xBCrgen L\xC3\xA4rm\""),
            std::string::npos)
      << l.output;
  EXPECT_NE(l.output.find("7: msg 8, attr 0, from \"joe troll\""), std::string::npos);
}

}  // namespace
}  // namespace twitswat

namespace twitswat {
namespace {

// The tool's conventions, as twitswat's: --version, --help with a line
// per command, each command's --help, and a wrong option, count or
// command said in one line, then "Try '... --help'", with status 64.
TEST(ToolTest, EachCommandLineGetsItsAnswerOrSaysWhatWasWrong) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_starts, err_starts;
  };
  const Case cases[] = {
      {{"--version"}, kToolOk, "msgbase " TWITSWAT_PACKAGE_VERSION "\n", ""},
      {{"--help"}, kToolOk, "usage: msgbase COMMAND [ARGUMENT...]\n", ""},
      {{"list", "--help"}, kToolOk, "usage: msgbase list MSGHDR.BBS\nmsgbase list: ", ""},
      {{"make-list", "a", "-h"}, kToolOk, "usage: msgbase make-list ", ""},
      {{"show-list", "--help"}, kToolOk, "usage: msgbase show-list TWITSWAT.LST|-\n", ""},
      {{"check", "--help"}, kToolOk, "usage: msgbase check [--user NAME]\n", ""},
      {{"check", "--user"},
       kToolUsage,
       "",
       "msgbase: check: --user wants a user name\nTry 'msgbase check --help'\n"},
      {{}, kToolUsage, "", "msgbase: no command\nTry 'msgbase --help'\n"},
      {{"lsit", "x"}, kToolUsage, "", "msgbase: unknown command 'lsit'\nTry 'msgbase --help'\n"},
      {{"list", "--all", "x"},
       kToolUsage,
       "",
       "msgbase: list: unknown option '--all'\nTry 'msgbase list --help'\n"},
      {{"preview", "x"},
       kToolUsage,
       "",
       "msgbase: preview: wants 2 file(s), got 1\nTry 'msgbase preview --help'\n"},
      {{"make", "--force", "x"},
       kToolUsage,
       "",
       "msgbase: make: wants 2 file(s), got 1\nTry 'msgbase make --help'\n"},
      {{"list", "--force", "x"},
       kToolUsage,
       "",
       "msgbase: list: unknown option '--force'\nTry 'msgbase list --help'\n"},
      {{"check", "x"},
       kToolUsage,
       "",
       "msgbase: check: wants 0 file(s), got 1\nTry 'msgbase check --help'\n"},
      {{"show-list"},
       kToolUsage,
       "",
       "msgbase: show-list: wants 1 file(s), got 0\nTry 'msgbase show-list --help'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0] + " ...");
    PosixFileSystem files;
    const ToolRun r = Tool(files, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << r.out;
    EXPECT_EQ(r.err.rfind(c.err_starts, 0), 0u) << r.err;
    if (c.status == kToolUsage) {
      EXPECT_EQ(r.err, c.err_starts);  // the whole of it: no usage reprinted
    }
  }
}

// --help: what the tool is for, one line per command, each command's own
// --help and the manual named, within 80 columns.
TEST(ToolTest, HelpHasALinePerCommandAndSaysWhereToReadMore) {
  PosixFileSystem files;
  const ToolRun r = Tool(files, {"--help"});
  EXPECT_EQ(r.status, kToolOk);
  for (const char* line :
       {"\n  make       make a header file from a text description\n",
        "\n  list       one line per header\n",
        "\n  preview    which headers a run would mark; changes nothing\n",
        "\n  make-list  the list from UTF-8 names, one a line\n",
        "\n  show-list  a list as UTF-8 names, one a line, to edit and make again\n",
        "\n  check      what a run from here would do, from RA or QBBS; changes nothing\n",
        "msgbase COMMAND --help", "man msgbase"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 79u);
}

// The built tool's preview reads the list from a pipe given as "-".
TEST(ToolTest, PreviewReadsTheListFromStandardInput) {
  TestBoard t;
  const std::string base = t.board + "/MSGHDR.BBS";
  t.Write(base,
          msgbase_fixture::Header(1, "Twit", "All") + msgbase_fixture::Header(2, "Ann", "All"));
  t.Write(t.cwd + "/list", "Twit\r\n");
  ProcessOptions options;
  options.args = {"preview", base, "-"};
  options.stdin_path = t.cwd + "/list";
  const ProcessResult r = RunProgram(MSGBASE_BIN, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("1 name(s) loaded from standard input\n", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("1 of 2 header(s) would be marked.\n"), std::string::npos) << r.output;
}

// Every message that carries a caller's bytes (a file's name, a field of a
// description, a character of a name) shows a control byte as \\xHH, a C1
// control (U+009B, CSI to a terminal) too: no byte that moves a terminal's
// cursor or clears its screen reaches it raw.
TEST(ToolTest, EveryMessageShowsControlBytesEscaped) {
  TestBoard t;
  const std::string names = t.cwd + "/names.txt", description = t.cwd + "/base.txt";
  t.Write(names, "Ann\xC2\x9B\n");
  t.Write(description, "1|Bad Guy|All|0|hello|\x1B[2Jx=1\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {"a missing file's name", {"list", t.cwd + "/\x1B[2J.bbs"}, t.cwd + "/\\x1B[2J.bbs: No such"},
      {"a field of a description",
       {"make", description, t.board + "/MSGHDR.BBS"},
       "unknown field '\\x1B[2Jx=1'"},
      {"a C1 control in a name",
       {"make-list", names, t.board + "/TWITSWAT.LST"},
       "a C1 control character (U+009B)"},
      {"an unknown command, shown as glyphs",
       {"\x1B]0;x\x07"},
       "unknown command '\xE2\x86\x90]0;x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun r = Tool(c.args);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    for (char b : r.out + r.err) {
      const auto u = static_cast<uint8_t>(b);
      EXPECT_TRUE(u == '\n' || (u >= 0x20 && u != 0x7F)) << "a raw byte " << int{u};
    }
    EXPECT_EQ((r.out + r.err).find("\xC2\x9B"), std::string::npos);
  }
}

}  // namespace
}  // namespace twitswat
