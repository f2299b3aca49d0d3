#include "run/fetch_params.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/values/stop.h"
#include "run/run.h"
#include "testing/board.h"
#include "testing/stop.h"

namespace twitswat {
namespace {

std::string Row(std::string_view text) {
  std::string row(text);
  row.resize(80, ' ');
  return row;
}

const std::string kTitleRow =
    Row("        RA-TWITSWAT \xF9 RemoteAccess Message Base Filter \xF9 Version 2.00a");
const std::string kSubtitleRow =
    "        Marks as deleted every message sent by a caller listed in TWITSWAT.LST  ";

// Every file and directory under `dir`, for telling that nothing was made.
std::set<std::string> Tree(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    names.insert(e.path().string());
  return names;
}

// FETCH_PARAMS on its own: what it returns, or the status it stops with.
class FetchParamsTest : public ::testing::Test {
 protected:
  FetchParamsTest()
      : console_(t_.host->clock, t_.host->break_signal, nullptr),
        services_(t_.host->host(), console_) {
    t_.host->environment.entries.clear();
  }

  // "stop" when it ended the run, else what it returned.
  std::string Fetch() {
    std::string path;
    const std::optional<Stop> stop = StopOf([&] { path = FETCH_PARAMS(services_); });
    if (!stop) return path;
    EXPECT_EQ(stop->status, 0);
    EXPECT_FALSE(stop->failure_report);
    return "stop";
  }

  TestBoard t_;
  Console console_;
  Services services_;
};

TEST_F(FetchParamsTest, TakesRaElseQbbsAsTheyStand) {
  const std::string other = t_.board + "/other";
  std::filesystem::create_directory(other);
  t_.WriteBoard("TWITSWAT.LST", "");
  struct Case {
    std::vector<std::string> env;
    std::string result;
  } cases[] = {
      {{"RA=" + t_.board}, t_.board},
      {{"QBBS=" + t_.board}, t_.board},
      {{"RA=", "QBBS=" + t_.board}, t_.board},  // empty RA: QBBS consulted
      {{"QBBS=" + t_.board, "RA="}, t_.board},
      {{"RA=" + t_.board + "\\", "QBBS=x"}, t_.board + "\\"},  // returned unchanged
      {{"RA=" + other + ";" + t_.board}, other + ";" + t_.board},
      {{"ra=" + t_.board}, "stop"},                   // names are upper case
      {{"RA=" + other, "QBBS=" + t_.board}, "stop"},  // a set RA is never passed over
      {{}, "stop"},
      {{"RA=", "QBBS="}, "stop"},
  };
  for (const Case& c : cases) {
    t_.host->environment.entries = c.env;
    EXPECT_EQ(Fetch(), c.result) << testing::PrintToString(c.env);
  }
}

TEST_F(FetchParamsTest, AMissingBoardPassesWhenTheListIsInTheCurrentDirectory) {
  const std::string missing = t_.board + "/missing";
  t_.WriteBoard("TWITSWAT.LST", "");
  t_.host->environment.entries = {"RA=" + missing, "QBBS=" + t_.board};
  EXPECT_EQ(Fetch(), "stop");
  t_.Write(t_.cwd + "/TWITSWAT.LST", "");
  EXPECT_EQ(Fetch(), missing);
}

TEST_F(FetchParamsTest, AnyListFileWillDo) {
  t_.host->environment.Set("RA", t_.board);
  struct Case {
    const char* name;
    const char* bytes;
  } cases[] = {
      {"TWITSWAT.LST", ""},  // zero bytes
      {"twitswat.lst", "Twit\r\n"},
      {"TwitSwat.Lst", "\x1A"},
  };
  for (const Case& c : cases) {
    t_.WriteBoard(c.name, c.bytes);
    EXPECT_EQ(Fetch(), t_.board) << c.name;
    std::filesystem::remove(t_.board + "/" + c.name);
  }
  std::filesystem::create_directory(t_.board + "/TWITSWAT.LST");
  std::filesystem::create_directory(t_.cwd + "/TWITSWAT.LST");
  EXPECT_EQ(Fetch(), "stop");  // directories of that name are no list
}

// ---- both stops, as a whole run ----

// An early stop: status 0, the screen exactly `rows` (blank below), the
// cursor at column 1 of `cursor_row`, the whole screen still the window,
// nothing on standard output, and no file in the board or the current
// directory created or changed.
template <typename Snapshot>
void ExpectStopped(const TestBoard& t, const RunResult& r, const std::vector<std::string>& rows,
                   int cursor_row, const Snapshot& board_before, const Snapshot& cwd_before) {
  EXPECT_EQ(r.status, 0);
  for (int row = 1; row <= 25; ++row) {
    const std::string expected =
        row <= static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row - 1)] : Row("");
    EXPECT_EQ(r.screen.Row(row), expected) << "row " << row;
  }
  EXPECT_EQ(r.screen.cursor_col, 1);
  EXPECT_EQ(r.screen.cursor_row, cursor_row);
  EXPECT_EQ((std::vector<int>{r.window_left, r.window_top, r.window_right, r.window_bottom}),
            (std::vector<int>{1, 1, 80, 25}));
  EXPECT_EQ(t.host->standard_output.text, "");
  EXPECT_EQ(Tree(t.board), board_before);
  EXPECT_EQ(Tree(t.cwd), cwd_before);
}

TEST(FetchParamsStopTest, NoBoardVariable) {
  TestBoard t;
  t.host->environment.entries = {"RA=", "PATH=/bin"};
  const auto board_before = Tree(t.board), cwd_before = Tree(t.cwd);
  RunResult r = RunTwitswat(t.host->host());
  const std::vector<std::string> rows = {
      kTitleRow,
      kSubtitleRow,
      Row(""),  // the subtitle wrapped, its line end moves one row on
      Row(""),  // the empty title line
      Row(""),
      Row("\xFE PANIC! I can't locate either RA or QBBS variable in the DOS Environment!"),
      Row("\xFE Aborting!"),
  };
  ExpectStopped(t, r, rows, 9, board_before, cwd_before);
}

TEST(FetchParamsStopTest, NoListFile) {
  TestBoard t;
  t.WriteBoard("MSGHDR.BBS", "");
  std::filesystem::create_directory(t.board + "/TWITSWAT.LST");  // no list, a directory
  t.host->environment.entries = {"RA=" + t.board + ";" + t.cwd};
  const auto board_before = Tree(t.board), cwd_before = Tree(t.cwd);
  RunResult r = RunTwitswat(t.host->host());
  const std::vector<std::string> rows = {
      kTitleRow,
      kSubtitleRow,
      Row(""),
      Row(""),
      Row("\xFE Oi! I can't find the TWITSWAT.LST file!"),  // no empty line before it
      Row("\xFE Aborting!"),
  };
  ExpectStopped(t, r, rows, 8, board_before, cwd_before);
  // Nothing was opened, let alone written.
  for (const std::string& call : t.host->files.trace())
    EXPECT_TRUE(call.rfind("stat ", 0) == 0 || call.rfind("listdir ", 0) == 0 ||
                call.rfind("cwd ", 0) == 0)
        << call;
}

// A stop without a terminal behaves the same.
TEST(FetchParamsStopTest, NoBoardVariableWithoutATerminal) {
  TestBoard t;
  t.Reset(/*with_terminal=*/false);
  t.host->environment.entries.clear();
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen.Row(6),
            Row("\xFE PANIC! I can't locate either RA or QBBS variable in the DOS Environment!"));
  EXPECT_EQ(r.screen.cursor_row, 9);
}

// Started as root on a board directory another user owns, the run becomes
// that user (the change is recorded by the test's users, never made)
// before it looks for the list or opens anything, and says so once the
// terminal is given back: on standard error when that is a terminal, and
// not a word when it is not (cron's mail stays empty).
TEST(FetchParamsRootTest, ARootRunBecomesTheBoardsOwnerBeforeItSearches) {
  for (bool error_is_terminal : {false, true}) {
    SCOPED_TRACE(error_is_terminal ? "standard error a terminal" : "standard error a file");
    TestBoard t;
    t.Reset(/*with_terminal=*/false);
    t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
    t.WriteBoard("MSGHDR.BBS", "");
    t.WriteBoard("MSGINFO.BBS", std::string(406, '\0'));  // the base's lock: no notice of its lack
    // As root, the board is the second user's; as anyone else, it is the
    // tests' own user's, which is no more root than the second user.
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(t.board.c_str(), 65534, 65534), 0);
    }
    struct stat board;
    ASSERT_EQ(::stat(t.board.c_str(), &board), 0);
    t.host->users.effective = 0;
    t.host->standard_error.terminal = error_is_terminal;
    size_t searched_at = 0, became_at = 0;
    t.host->files.on_call = [&](FaultyFileSystem::Call, const std::string& path) {
      if (searched_at == 0 && path.find("TWITSWAT.LST") != std::string::npos)
        searched_at = t.host->files.trace().size();
    };
    t.host->users.on_become = [&] { became_at = t.host->files.trace().size(); };
    const RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(t.host->users.became.size(), 1u);
    EXPECT_EQ(t.host->users.became[0].uid, board.st_uid);
    EXPECT_GT(became_at, 0u);
    EXPECT_LT(became_at, searched_at) << "the list was looked for before the change of user";
    const std::string notice = "twitswat: started as root on " + t.board +
                               ", which belongs to user " + t.host->users.UserName(board.st_uid) +
                               ": working as " + t.host->users.UserName(board.st_uid) +
                               ", with that user's groups\n";
    EXPECT_EQ(t.host->standard_error.text, error_is_terminal ? notice : "");
  }
}

}  // namespace
}  // namespace twitswat
