#include "run/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/board_run.h"
#include "testing/headers.h"
#include "testing/process.h"
#include "testing/screen_pictures.h"

namespace twitswat {
namespace {

using log_fixture::Headers;
using log_fixture::kList;
using log_fixture::WithHitsMarked;

std::string Pad(std::string_view text, size_t width) {
  std::string row(text);
  row.resize(width, ' ');
  return row;
}
// What the output window (columns 5 to 70) shows on a screen row.
std::string WindowRow(const RunResult& r, int row) { return r.screen.Row(row).substr(4, 66); }

std::set<std::string> Tree(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    names.insert(e.path().string());
  return names;
}

TEST(RunTest, NoBoardVariableStopsWithItsMessage) {
  TestBoard t;
  t.host->environment.entries.clear();
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen.Row(5).substr(0, 10), std::string(80, ' ').substr(0, 10));
  EXPECT_EQ(r.screen.Row(6).substr(0, 10), "\xFE PANIC! I");
  EXPECT_EQ(r.screen.Row(7).substr(0, 12), "\xFE Aborting! ");
  EXPECT_FALSE(t.ExistsBoard("TWITSWAT.LOG"));
}

TEST(RunTest, ANormalRunEndsWithTheSummaryAndTheWholeScreen) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", std::string(kList));
  t.WriteBoard("MSGHDR.BBS", Headers(2));
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t.host->standard_output.text, "");
  const std::vector<std::string> summary = {
      "",
      " \xFE Total of 2 Message(s) deleted.",
      "",
      " \xFE Thank You for using this program!",
      " \xFE Published by Brambleworthy Software \xFA 07-Jan-91",
      "",  // the line end of the last line scrolled the window
  };
  for (int row = 10; row <= 15; ++row)
    EXPECT_EQ(WindowRow(r, row), Pad(summary[static_cast<size_t>(row - 10)], 66)) << "row " << row;
  EXPECT_EQ((std::vector<int>{r.window_left, r.window_top, r.window_right, r.window_bottom}),
            (std::vector<int>{1, 1, 80, 25}));
  EXPECT_EQ(r.screen.cursor_col, 1);
  EXPECT_EQ(r.screen.cursor_row, 25);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), WithHitsMarked(Headers(2), 2));
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG").substr(t.ReadBoard("TWITSWAT.LOG").size() - 8),
            "\r\n----\r\n");
}

// Board directories the later stages cannot use as one directory name:
// the search still finds the list, and the log's create is the failure.
TEST(RunTest, AnUnusableBoardEndsWithTheReportAtTheLogsCreate) {
  struct Case {
    const char* what;
    std::string (*ra)(const std::string& board);
    bool list_in_cwd;
  } cases[] = {
      {"missing directory", [](const std::string& b) { return b + "/missing"; }, true},
      {"missing directory, trailing backslash",
       [](const std::string& b) { return b + "\\missing\\"; }, true},
      {"a file, not a directory", [](const std::string& b) { return b + "/FILE"; }, true},
      {"several directories", [](const std::string& b) { return b + ";" + b + "/other"; }, false},
      {"several directories, list in cwd", [](const std::string& b) { return b + "/other;" + b; },
       true},
  };
  for (const Case& c : cases) {
    TestBoard t;
    std::filesystem::create_directory(t.board + "/other");
    t.WriteBoard("FILE", "not a directory");
    t.WriteBoard("MSGHDR.BBS", Headers(1));
    if (c.list_in_cwd)
      t.Write(t.cwd + "/TWITSWAT.LST", std::string(kList));
    else
      t.WriteBoard("TWITSWAT.LST", std::string(kList));
    const std::string ra = c.ra(t.board);
    t.host->environment.entries = {"RA=" + ra, "QBBS=" + t.board};
    const auto board_before = Tree(t.board), cwd_before = Tree(t.cwd);
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(t.host->standard_output.text, "Runtime error 003 at 0005:0002.\r\n") << c.what;
    EXPECT_EQ(r.status, 3) << c.what;
    EXPECT_EQ(Tree(t.board), board_before) << c.what;
    EXPECT_EQ(Tree(t.cwd), cwd_before) << c.what;
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), Headers(1)) << c.what;
  }
}

// Board directories that work: the log is made in the board as
// TWITSWAT.LOG and the headers are marked.
TEST(RunTest, UsableBoardDirectories) {
  struct Case {
    const char* what;
    std::string prefix, suffix;  // around the board's host path, to make RA
    std::string sub;             // the board's own directory below the test board
  } cases[] = {
      {"plain", "", "", ""},
      {"ending in a backslash", "", "\\", ""},
      {"with a drive letter", "C:", "", ""},
      {"longer than 79 bytes", "", "", "/" + std::string(60, 'l') + "/" + std::string(60, 'm')},
  };
  for (const Case& c : cases) {
    TestBoard t;
    const std::string board = t.board + c.sub;
    std::filesystem::create_directories(board);
    t.Write(board + "/TWITSWAT.LST", std::string(kList));
    t.Write(board + "/MSGHDR.BBS", Headers(1));
    const std::string ra = c.prefix + board + c.suffix;
    ASSERT_LE(ra.size(), 255u);
    t.host->environment.entries = {"RA=" + ra};
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(t.host->standard_output.text, "") << c.what;
    EXPECT_EQ(TestBoard::Read(board + "/MSGHDR.BBS"), WithHitsMarked(Headers(1), 1)) << c.what;
    EXPECT_TRUE(std::filesystem::is_regular_file(board + "/TWITSWAT.LOG")) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(t.cwd)) << c.what;
  }
}

TEST(RunTest, AZeroByteListPassesAndMarksNothing) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "");
  t.WriteBoard("MSGHDR.BBS", Headers(1));
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(WindowRow(r, 11), Pad(" \xFE Total of 0 Message(s) deleted.", 66));
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), Headers(1));
  EXPECT_TRUE(t.ExistsBoard("TWITSWAT.LOG"));
}

TEST(RunTest, QbbsNamesTheBoardWhenRaIsEmpty) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", std::string(kList));
  t.WriteBoard("MSGHDR.BBS", Headers(1));
  t.host->environment.entries = {"RA=", "QBBS=" + t.board};
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), WithHitsMarked(Headers(1), 1));
  EXPECT_TRUE(t.ExistsBoard("TWITSWAT.LOG"));
}

TEST(RunTest, BoardFilesInAnyLetterCase) {
  TestBoard t;
  t.WriteBoard("twitswat.lst", std::string(kList));
  t.WriteBoard("msghdr.bbs", Headers(1));
  t.WriteBoard("twitswat.log", "earlier runs\r\n");
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t.ReadBoard("msghdr.bbs"), WithHitsMarked(Headers(1), 1));
  EXPECT_EQ(t.ReadBoard("twitswat.log").rfind("earlier runs\r\n\r\n Started ", 0), 0u);
  // The undo record, made by this run, gets the name as written.
  EXPECT_EQ(Tree(t.board),
            (std::set<std::string>{t.board + "/twitswat.lst", t.board + "/msghdr.bbs",
                                   t.board + "/twitswat.log", t.board + "/TWITSWAT.UND"}));
}

// A break still pending when the run ends, however it ends, shows its echo
// and makes the status 255. Each run is made once to count the console's
// break checks, then again with the break coming at the last of them.
TEST(RunTest, TheLastBreakCheckComesAtEveryEnd) {
  struct Case {
    const char* what;
    bool board_variable;
    bool headers;
    int echo_row;  // where "^C" shows
    const char* report;
  } cases[] = {
      {"no board variable", false, true, 9, ""},
      {"failure report", true, false, 0, "Runtime error 002 at 0004:0001.\r\n"},
      {"normal end", true, true, 24, ""},  // on row 25, and the screen scrolled
  };
  for (const Case& c : cases) {
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", std::string(kList));
    if (c.headers) t.WriteBoard("MSGHDR.BBS", Headers(1));
    auto prepare = [&] {
      t.Reset();
      if (!c.board_variable) t.host->environment.entries.clear();
    };
    prepare();
    RunResult first = RunTwitswat(t.host->host());
    const long polls = t.host->break_signal.polls;
    const int status = first.status;
    const int col = first.screen.cursor_col, row = first.screen.cursor_row;
    EXPECT_NE(status, 255) << c.what;
    std::filesystem::remove(t.board + "/TWITSWAT.LOG");
    if (c.headers) t.WriteBoard("MSGHDR.BBS", Headers(1));

    prepare();
    t.host->break_signal.raise_at_poll = polls;
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, 255) << c.what;
    EXPECT_EQ(t.host->standard_output.text, c.report) << c.what;
    const int echo_row = c.echo_row != 0 ? c.echo_row : row;
    EXPECT_EQ(r.screen.Row(echo_row).substr(static_cast<size_t>(col - 1), 2), "^C") << c.what;
  }
}

// The terminal does not echo typed keys while the program draws, and has
// its echo back at every end: normal, stop, failure report and break.
TEST(RunTest, EchoIsOffFromSetUpAndRestoredAtEveryEnd) {
  struct Case {
    const char* what;
    bool list;
    bool headers;
    long break_at_poll;
    int status;
  } cases[] = {
      {"normal end", true, true, 0, 0},
      {"stop", false, true, 0, 0},
      {"failure report", true, false, 0, 2},
      {"break", true, true, 8, 255},
  };
  for (const Case& c : cases) {
    TestBoard t;
    if (c.list) t.WriteBoard("TWITSWAT.LST", std::string(kList));
    if (c.headers) t.WriteBoard("MSGHDR.BBS", Headers(1));
    t.Reset();
    t.host->break_signal.raise_at_poll = c.break_at_poll;
    // The echo at each file operation: off from the first, on again only
    // for the closes after the terminal was given back.
    std::string echo_at_calls;
    t.host->files.on_call = [&](FaultyFileSystem::Call, const std::string&) {
      echo_at_calls += t.host->terminal.echo ? '+' : '-';
    };
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(t.host->terminal.echo_offs, 1) << c.what;
    ASSERT_FALSE(echo_at_calls.empty()) << c.what;
    EXPECT_EQ(echo_at_calls[0], '-') << c.what << ": echo on during the run";
    EXPECT_EQ(echo_at_calls.find("+-"), std::string::npos) << c.what << ": " << echo_at_calls;
    EXPECT_TRUE(t.host->terminal.echo) << c.what << ": echo not restored";
  }
}

// The names of a hit are the callers' bytes: on the screen glyphs that
// neither ring nor move anything, in the log exactly as the header has them.
TEST(RunTest, HostileNamesAreShownAsGlyphsAndLoggedExactly) {
  TestBoard t;
  const screen_fixture::Board board = screen_fixture::HostileNamesBoard();
  t.WriteBoard("TWITSWAT.LST", board.list);
  t.WriteBoard("MSGHDR.BBS", board.headers);
  RunResult r = RunTwitswat(t.host->host());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(t.host->terminal.sent.find('\a'), std::string::npos) << "a name rang the terminal";
  const std::string line = " Msg: 2 From: " + std::string(screen_fixture::kBackspacingTwit) +
                           " --> " + std::string(screen_fixture::kMovingAddressee) + ".";
  EXPECT_EQ(r.screen.Row(9).substr(4, line.size()), line);
  EXPECT_NE(t.ReadBoard("TWITSWAT.LOG").find(line + "\r\n"), std::string::npos);
}

// The program reads no arguments: a run with some does what a run without.
// The command line: no argument runs as ever; --help, -h and --version
// answer on standard output; anything else is refused with status 64, a
// one-line error and "Try 'twitswat --help'" on standard error. An answer or a refusal
// opens no board file (the log is never made, the headers are as they
// were, nothing appears in the current directory) and draws nothing.
TEST(RunTest, CommandLineArgumentsAnswerOrAreRefused) {
  const std::string usage_head = "usage: twitswat [--help | --version]\n";
  const std::string version =
      "twitswat " TWITSWAT_PACKAGE_VERSION
      "\n"
      "RA-TWITSWAT \xE2\x88\x99 RemoteAccess Message Base Filter \xE2\x88\x99 Version 2.00a\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;         // standard output, or its first line for the usage
    std::string error_head;  // the first line of standard error
  };
  const Case cases[] = {
      {{}, 0, "", ""},
      {{"--help"}, 0, usage_head, ""},
      {{"-h"}, 0, usage_head, ""},
      {{"--version"}, 0, version, ""},
      {{"/?"}, 64, "", "twitswat: unknown argument '/?'\n"},
      {{"-v"}, 64, "", "twitswat: unknown argument '-v'\n"},
      {{"C:\\OTHER"}, 64, "", "twitswat: unknown argument 'C:\\x5COTHER'\n"},
      {{""}, 64, "", "twitswat: unknown argument ''\n"},
      {{"--help", "-v"}, 64, "", "twitswat: too many arguments (2)\n"},
      {{"C:\\OTHER", ""}, 64, "", "twitswat: too many arguments (2)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no argument"
                                : "'" + c.args[0] + "' of " + std::to_string(c.args.size()));
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", std::string(kList));
    t.WriteBoard("MSGHDR.BBS", Headers(2));
    const std::string out_path = t.cwd + "/../stdout";
    t.Write(out_path, "");
    ProcessOptions options = BoardRunOptions(t);
    options.args = c.args;
    options.stdout_path = out_path;
    options.error_to_output =
        true;  // standard error is collected, standard output goes to the file
    ProcessResult p = RunProgram(TWITSWAT_BIN, options);
    const std::string out = TestBoard::Read(out_path);
    EXPECT_EQ(p.status, c.status);
    EXPECT_TRUE(std::filesystem::is_empty(t.cwd));
    if (c.args.empty()) {
      EXPECT_EQ(out, "");
      EXPECT_EQ(p.output, "");
      EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), WithHitsMarked(Headers(2), 2));
      EXPECT_TRUE(t.ExistsBoard("TWITSWAT.LOG"));
      continue;
    }
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), Headers(2));
    EXPECT_FALSE(t.ExistsBoard("TWITSWAT.LOG"));
    if (c.status == 0) {
      EXPECT_EQ(p.output, "");
      if (c.out == usage_head) {
        EXPECT_EQ(out.rfind(usage_head, 0), 0u) << out;
        for (const char* says : {"MSGHDR.BBS", "TWITSWAT.LST", "RA", "QBBS", "man twitswat"})
          EXPECT_NE(out.find(says), std::string::npos) << says;
      } else {
        EXPECT_EQ(out, c.out);
      }
    } else {
      EXPECT_EQ(out, "");
      EXPECT_EQ(p.output.rfind(c.error_head, 0), 0u) << p.output;
      EXPECT_EQ(p.output.substr(c.error_head.size()), "Try 'twitswat --help'\n") << p.output;
    }
  }
}

}  // namespace
}  // namespace twitswat
