// Whole runs of the built program in a real terminal: build/twitswat in a
// detached 80x25 tmux pane, its board a copy of the one a run in process
// gets. What the pane shows at the end, cell by cell, and where its cursor
// is must be what the in-memory screen of the in-process run says.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/cp437.h"
#include "platform/console/renderer.h"
#include "platform/values/stop.h"
#include "run/run.h"
#include "testing/board.h"
#include "testing/board_run.h"
#include "testing/proc_watch.h"
#include "testing/process.h"
#include "testing/screen_pictures.h"

namespace twitswat {
namespace {

namespace fs = std::filesystem;
using screen_fixture::Board;

std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string FindTmux() { return FindTool("tmux"); }

// Runs a command (its program first) in its own session, standard input
// from /dev/null; returns its exit status and adds what it printed, on
// standard output or error, to `output`.
int RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& env,
               std::string* output) {
  ProcessOptions options;
  options.env = env;
  options.cwd = fs::current_path().string();
  options.args.assign(args.begin() + 1, args.end());
  options.error_to_output = true;
  const ProcessResult r = RunProgram(args.front(), options);
  output->append(r.output);
  return r.status;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// What the pane shows: its rows (trailing blanks dropped), its cursor
// (0-based, as tmux gives it), its size, how many rows scrolled off its top,
// and its title.
struct PaneCapture {
  std::vector<std::string> rows;
  int cursor_x = -1, cursor_y = -1, width = 0, height = 0, history = -1;
  std::string title;
};

// One tmux server of its own (its own socket in a scratch directory, no
// user configuration, no status line) holding one 80x25 pane.
class TmuxPane {
 public:
  TmuxPane(std::string tmux, const std::string& dir)
      : tmux_(std::move(tmux)), socket_(dir + "/tmux.sock"), conf_(dir + "/tmux.conf") {
    // Read when the server starts, before the pane exists: the pane is the
    // whole 80x25 window from the first byte the program draws.
    std::ofstream(conf_) << "set -g status off\n";
    env_ = {"PATH=/usr/local/bin:/usr/bin:/bin",
            "TERM=xterm-256color",
            "LANG=C.UTF-8",
            "LC_ALL=C.UTF-8",
            "HOME=" + dir,
            "TMUX_TMPDIR=" + dir,
            "SHELL=/bin/sh"};
  }
  ~TmuxPane() {
    std::string ignored;
    Tmux({"kill-server"}, &ignored);
  }

  // Starts `command` in the pane; false (with tmux's words) when it cannot.
  bool Start(const std::string& command, std::string* output) {
    return Tmux({"new-session", "-d", "-s", "run", "-x", "80", "-y", "25", command}, output) == 0;
  }

  // Keys typed at the pane ("-l" first for literal text).
  bool SendKeys(std::vector<std::string> keys) {
    std::string ignored;
    keys.insert(keys.begin(), {"send-keys", "-t", "run"});
    return Tmux(keys, &ignored) == 0;
  }
  // A pane variable ("#{pane_tty}"), or "" when tmux cannot tell.
  std::string Display(const std::string& format) {
    std::string out;
    if (Tmux({"display-message", "-p", "-t", "run", format}, &out) != 0) return "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  bool Resize(int cols, int rows) {
    std::string ignored;
    return Tmux({"resize-window", "-t", "run", "-x", std::to_string(cols), "-y",
                 std::to_string(rows)},
                &ignored) == 0;
  }

  bool Capture(PaneCapture* capture) {
    std::string out;
    if (Tmux({"capture-pane", "-p", "-t", "run", ";", "display-message", "-p", "-t", "run",
              "#{cursor_x} #{cursor_y} #{pane_width} #{pane_height} #{history_size} #{pane_title}"},
             &out) != 0)
      return false;
    std::vector<std::string> lines;
    std::stringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() < 2) return false;
    std::stringstream info(lines.back());
    lines.pop_back();
    info >> capture->cursor_x >> capture->cursor_y >> capture->width >> capture->height >>
        capture->history;
    std::getline(info >> std::ws, capture->title);
    capture->rows.clear();
    for (auto& line : lines) capture->rows.push_back(TrimRight(line));
    return true;
  }

 private:
  int Tmux(std::vector<std::string> args, std::string* output) {
    args.insert(args.begin(), {tmux_, "-u", "-S", socket_, "-f", conf_});
    return RunCommand(args, env_, output);
  }

  std::string tmux_, socket_, conf_;
  std::vector<std::string> env_;
};

// The rows the pane must show for a screen model, trailing blanks dropped
// (tmux drops them too); 0x00 and 0xFF show as blanks.
std::vector<std::string> ModelRows(const ScreenModel& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    std::string text;
    for (int col = 1; col <= ScreenModel::kCols; ++col) text += Cp437ToUtf8(screen.At(col, row));
    rows.push_back(TrimRight(text));
  }
  return rows;
}

struct TerminalCase {
  const char* name;
  Board (*board)();
  int status;
  int shows_row;               // a row of the screen that must show...
  const char* shows;           // ...this text (UTF-8)
  bool board_variable = true;  // RA set
  bool list = true;            // TWITSWAT.LST on the board
};

class TerminalTest : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalTest, PaneShowsWhatTheModelSays) {
  const TerminalCase& c = GetParam();
  const std::string tmux = FindTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";

  // The same board twice: one for the run in process, one for the program.
  TestBoard t;
  const Board board = c.board();
  if (c.list) t.WriteBoard("TWITSWAT.LST", board.list);
  t.WriteBoard("MSGHDR.BBS", board.headers);
  if (!c.board_variable) t.host->environment.entries.clear();
  char tmpl[] = "/tmp/twitswat-tmux-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};
  fs::create_directories(dir + "/cwd");
  fs::copy(t.board, dir + "/board", fs::copy_options::recursive);

  const RunResult model = RunTwitswat(t.host->host());
  ASSERT_EQ(model.status, c.status);

  // The program, then its exit status into a file, then a pause that keeps
  // the pane (and what it shows) alive until the server is killed.
  std::string script = "cd '" + dir + "/cwd' || exit 1\nenv -i";
  if (c.board_variable) script += " RA='" + dir + "/board'";
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name))
      script += std::string(" ") + name + "='" + value + "'";
  script += std::string(" '") + TWITSWAT_BIN + "' 2>'" + dir + "/stderr'\n" + "echo $? >'" + dir +
            "/status.tmp'\nmv '" + dir + "/status.tmp' '" + dir + "/status'\nexec sleep 120\n";
  std::ofstream(dir + "/run.sh") << script;

  TmuxPane pane(tmux, dir);
  std::string tmux_said;
  ASSERT_TRUE(pane.Start("/bin/sh '" + dir + "/run.sh'", &tmux_said)) << tmux_said;

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!fs::exists(dir + "/status") && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(dir + "/status")) << "the program did not end";
  EXPECT_EQ(TestBoard::Read(dir + "/status"), std::to_string(model.status) + "\n");
  // Standard error is a file here, not the pane: the plain words come,
  // as the run in process gave them, with the program's own paths.
  std::string words = t.host->standard_error.text;
  for (auto [from, to] : {std::pair{t.board, dir + "/board"}, std::pair{t.cwd, dir + "/cwd"}})
    for (size_t at; (at = words.find(from)) != std::string::npos;)
      words.replace(at, from.size(), to);
  EXPECT_EQ(TestBoard::Read(dir + "/stderr"), words);

  // tmux may still be reading the program's last frame from the pane when
  // the status appears: look again until the pane settles on the model.
  const std::vector<std::string> want = ModelRows(model.screen);
  PaneCapture pane_shows;
  const auto settle = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    ASSERT_TRUE(pane.Capture(&pane_shows));
    if (pane_shows.rows == want && pane_shows.cursor_x + 1 == model.screen.cursor_col &&
        pane_shows.cursor_y + 1 == model.screen.cursor_row)
      break;
    if (Clock::now() >= settle) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  EXPECT_EQ(pane_shows.width, 80);
  EXPECT_EQ(pane_shows.height, 25);
  EXPECT_EQ(pane_shows.history, 0) << "the program's drawing scrolled the terminal";
  EXPECT_NE(pane_shows.title, "x") << "a sequence from a name reached the terminal";
  ASSERT_EQ(pane_shows.rows.size(), want.size());
  for (size_t row = 0; row < want.size(); ++row)
    EXPECT_EQ(pane_shows.rows[row], want[row]) << "row " << row + 1;
  EXPECT_EQ(pane_shows.cursor_x + 1, model.screen.cursor_col);
  EXPECT_EQ(pane_shows.cursor_y + 1, model.screen.cursor_row);
  EXPECT_NE(pane_shows.rows[static_cast<size_t>(c.shows_row - 1)].find(c.shows), std::string::npos)
      << "row " << c.shows_row
      << " shows: " << pane_shows.rows[static_cast<size_t>(c.shows_row - 1)];
}

const TerminalCase kTerminalCases[] = {
    {"HitsScrollTheWindow", screen_fixture::LongHitsBoard, 0, 9, "│s of the Echo Council."},
    {"NoHits", screen_fixture::NoHitsBoard, 0, 11, "■ Total of 0 Message(s) deleted."},
    {"DuplicateStop", screen_fixture::DuplicateBoard, 0, 11, "■ Please Remove Twit Two!"},
    // ESC sequences that would clear the screen, home the cursor, set the
    // title, reset the terminal or turn autowrap back on, a bell, a tab, a
    // backspace, DEL and 0xFF in the names: every byte its glyph, a blank
    // for 0xFF; nothing rings, moves or scrolls.
    // The program's own stops and a failure report (an incomplete header
    // record), which lands where the cursor is and is kept by the last frame.
    {"PanicStop", screen_fixture::NormalBoard, 0, 6,
     "■ PANIC! I can't locate either RA or QBBS variable in the DOS Environment!", false},
    {"OiStop", screen_fixture::NormalBoard, 0, 5, "■ Oi! I can't find the TWITSWAT.LST file!", true,
     false},
    {"FailureReport",
     [] {
       return Board{"Twit One\r\n", std::string(100, 'x')};
     },
     100, 14, "│Runtime error 100 at 0004:0003."},
    {"NamesThatWouldMoveTheCursor", screen_fixture::HostileNamesBoard, 0, 9,
     "│ Msg: 2 From: Joe Troll◘◘◘◘◘◘◘◘◘Nice Lady --> Sys♪◙op○•←[2J."},
    {"ControlBytesInNames", screen_fixture::ControlBytesBoard, 0, 9,
     "│ Msg: 3 From: ←[2J←]0;x•Bell○Tab◘⌂ ! --> ←[H←c←[?7hAll."},
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }
std::string CaseName(const testing::TestParamInfo<TerminalCase>& c) { return c.param.name; }
INSTANTIATE_TEST_SUITE_P(Tmux, TerminalTest, testing::ValuesIn(kTerminalCases), CaseName);

// One run of the built program in a tmux pane while the test acts on it:
// its board a copy of `t`'s, made before Start; its process id, exit status
// and standard error in files of a scratch directory.
class LiveRun {
 public:
  explicit LiveRun(std::string tmux) : tmux_(std::move(tmux)) {
    char tmpl[] = "/tmp/twitswat-live-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::create_directories(dir_ + "/cwd");
  }
  ~LiveRun() {
    pane_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string board() const { return dir_ + "/board"; }
  void CopyBoard(const TestBoard& t) { fs::copy(t.board, board(), fs::copy_options::recursive); }

  // Starts the program, behind `prefix` (a tracer) when given; its
  // standard error is a file, or the pane itself with `error_to_pane`.
  bool Start(const std::string& prefix, std::string* why, bool error_to_pane = false) {
    // The shell outlives a Ctrl-C at the pane, to write the status.
    std::string script =
        "trap : INT\ncd '" + dir_ + "/cwd' || exit 1\n" + "env -i RA='" + board() + "'";
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* value = std::getenv(name))
        script += std::string(" ") + name + "='" + value + "'";
    // A sanitized build's leak check cannot run under a tracer.
    if (!prefix.empty()) script += " ASAN_OPTIONS=detect_leaks=0 " + prefix;
    script += std::string(" '") + TWITSWAT_BIN + "'" +
              (error_to_pane ? std::string() : " 2>'" + dir_ + "/stderr'") + "\necho $? >'" + dir_ +
              "/status.tmp'\nmv '" + dir_ + "/status.tmp' '" + dir_ + "/status'\nexec sleep 120\n";
    std::ofstream(dir_ + "/run.sh") << script;
    pane_ = std::make_unique<TmuxPane>(tmux_, dir_);
    return pane_->Start("/bin/sh '" + dir_ + "/run.sh'", why);
  }
  TmuxPane& pane() { return *pane_; }
  bool Ended() const { return fs::exists(dir_ + "/status"); }
  // Waits up to 30 seconds for the end; the status, or -1.
  int WaitForEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Ended() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!Ended()) return -1;
    return std::stoi(TestBoard::Read(dir_ + "/status"));
  }
  std::string Stderr() const { return TestBoard::Read(dir_ + "/stderr"); }
  // Looks at the pane until it shows `model` (rows and cursor) or `seconds`
  // have passed; what it showed last is in `*shows`.
  bool WaitForPane(const ScreenModel& model, int seconds, PaneCapture* shows) {
    const std::vector<std::string> want = ModelRows(model);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      if (!pane_->Capture(shows)) return false;
      if (shows->rows == want && shows->cursor_x + 1 == model.cursor_col &&
          shows->cursor_y + 1 == model.cursor_row)
        return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  std::string tmux_, dir_;
  std::unique_ptr<TmuxPane> pane_;
};

// Cell by cell, the pane against the model, row by row in the messages.
// (tmux itself keeps as history the rows that a smaller pane cut off or a
// clear by someone else wiped: then the history says nothing of the program.)
void ExpectPaneIs(const PaneCapture& shows, const ScreenModel& model, const std::string& what,
                  bool history_from_others = false) {
  const std::vector<std::string> want = ModelRows(model);
  ASSERT_EQ(shows.rows.size(), want.size()) << what;
  for (size_t row = 0; row < want.size(); ++row)
    EXPECT_EQ(shows.rows[row], want[row]) << what << ", row " << row + 1;
  EXPECT_EQ(shows.cursor_x + 1, model.cursor_col) << what;
  EXPECT_EQ(shows.cursor_y + 1, model.cursor_row) << what;
  if (!history_from_others) {
    EXPECT_EQ(shows.history, 0) << what << ": the terminal scrolled";
  }
}

// The model as it stands when the run, in process, reaches the first `call`
// of a file whose path holds `part`: the run is ended there from inside
// the call, so nothing is written after it.
ScreenModel ModelAt(TestBoard& t, FaultyFileSystem::Call call, const std::string& part) {
  t.Reset();
  t.host->files.on_call = [call, part](FaultyFileSystem::Call c, const std::string& path) {
    if (c == call && path.find(part) != std::string::npos) throw Stop{0, false};
  };
  return RunTwitswat(t.host->host()).screen;
}

// The live tests: tmux found (else skipped), a test board, and the board
// most of them run on.
class LiveTerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  }
  // Whether strace can slow the calls here; the path to it in `strace`.
  bool StraceHere() {
    strace = FindTool("strace");
    return !strace.empty() && StraceWorks(strace);
  }
  // `board` on the test board, and the model as the run blocks in the
  // list's open.
  ScreenModel BlockedAtTheList(const Board& board) {
    t.WriteBoard("TWITSWAT.LST", board.list);
    t.WriteBoard("MSGHDR.BBS", board.headers);
    return ModelAt(t, FaultyFileSystem::Call::kOpen, "TWITSWAT.LST");
  }
  // The live run's board: the test board's header file, and for the list
  // a FIFO nobody writes yet; its path.
  std::string WithFifoList(LiveRun& live) {
    fs::create_directories(live.board());
    fs::copy(t.board + "/MSGHDR.BBS", live.board() + "/MSGHDR.BBS");
    const std::string fifo = live.board() + "/TWITSWAT.LST";
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    return fifo;
  }

  const std::string tmux = FindTmux();
  std::string strace;
  TestBoard t;
};

// The header file's mapping, the start of the scan's reads, slowed to 3 s,
// as on a slow disk or share: while it waits there, the terminal already
// shows the screen as the last write left it (the box, "Reading",
// "Scanning").
TEST_F(LiveTerminalTest, WhileAReadIsSlowTheTerminalShowsTheModel) {
  if (!StraceHere()) GTEST_SKIP() << "strace is missing or may not trace here";
  const Board board = screen_fixture::NormalBoard();
  t.WriteBoard("TWITSWAT.LST", board.list);
  t.WriteBoard("MSGHDR.BBS", board.headers);
  const ScreenModel waiting = ModelAt(t, FaultyFileSystem::Call::kRead, "MSGHDR.BBS");
  LiveRun live(tmux);
  live.CopyBoard(t);
  std::string why;
  ASSERT_TRUE(live.Start(ShellWords(StracePrefix({.injections = {"inject=mmap:delay_enter=3000000"},
                                                  .path = live.board() + "/MSGHDR.BBS",
                                                  .program = strace})),
                         &why))
      << why;
  PaneCapture shows;
  const bool shown = live.WaitForPane(waiting, 10, &shows);
  EXPECT_FALSE(live.Ended()) << "the pane was looked at after the run, not while it waited";
  EXPECT_TRUE(shown);
  ExpectPaneIs(shows, waiting, "while the read waits");
  EXPECT_EQ(live.WaitForEnd(), 0);
}

// The list is a FIFO nobody writes: the program blocks in its open. Keys
// typed meanwhile are not echoed; Ctrl-C ends the run there, "^C" where the
// program writes it, status 255, the pane cell by cell as the model.
TEST_F(LiveTerminalTest, KeysAndCtrlCWhileBlockedOnAFifoList) {
  const Board board = screen_fixture::NormalBoard();
  const ScreenModel blocked = BlockedAtTheList(board);
  // The same run with the break taken at the list's open, which the break
  // interrupts.
  t.Reset();
  t.host->files.FailAt(FaultyFileSystem::Call::kOpen, 1, EINTR, "TWITSWAT.LST");
  t.host->files.on_call = [this](FaultyFileSystem::Call c, const std::string& path) {
    if (c == FaultyFileSystem::Call::kOpen && path.find("TWITSWAT.LST") != std::string::npos)
      t.host->break_signal.Raise();
  };
  const RunResult broken = RunTwitswat(t.host->host());
  ASSERT_EQ(broken.status, 255);

  LiveRun live(tmux);
  WithFifoList(live);
  std::string why;
  ASSERT_TRUE(live.Start("", &why)) << why;
  PaneCapture shows;
  EXPECT_TRUE(live.WaitForPane(blocked, 10, &shows)) << "the pane before the list's open";
  ExpectPaneIs(shows, blocked, "blocked in the list's open");
  ASSERT_TRUE(live.pane().SendKeys({"-l", "hello"}));
  // The keys reach the terminal before the break: a pane that would echo
  // them shows them by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(live.pane().Capture(&shows));
  for (const std::string& row : shows.rows) EXPECT_EQ(row.find("hello"), std::string::npos) << row;
  ASSERT_TRUE(live.pane().SendKeys({"C-c"}));
  EXPECT_EQ(live.WaitForEnd(), 255);
  EXPECT_EQ(live.Stderr(), "twitswat: interrupted by SIGINT\n");
  EXPECT_TRUE(live.WaitForPane(broken.screen, 5, &shows));
  ExpectPaneIs(shows, broken.screen, "after the break");
}

// A break that comes while the failing open of the missing header file is
// held up: the failure report stays where it was written, and "^C" comes
// after it, in the model and on the pane alike.
TEST_F(LiveTerminalTest, ABreakPendingAtAFailureReportShowsAfterIt) {
  if (!StraceHere()) GTEST_SKIP() << "strace is missing or may not trace here";
  t.WriteBoard("TWITSWAT.LST", screen_fixture::NormalBoard().list);
  const ScreenModel before = ModelAt(t, FaultyFileSystem::Call::kOpen, "MSGHDR.BBS");
  t.Reset();
  t.host->files.on_call = [this](FaultyFileSystem::Call c, const std::string& path) {
    if (c == FaultyFileSystem::Call::kOpen && path.find("MSGHDR.BBS") != std::string::npos)
      t.host->break_signal.Raise();
  };
  const RunResult model = RunTwitswat(t.host->host());
  ASSERT_EQ(model.status, 255);
  ASSERT_EQ(t.host->standard_output.text, "Runtime error 002 at 0004:0001.\r\n");

  LiveRun live(tmux);
  live.CopyBoard(t);
  std::string why;
  // The open fails at once; its return is held up 3 s, long enough for the
  // break. strace itself ignores the Ctrl-C (-I4).
  ASSERT_TRUE(
      live.Start(ShellWords(StracePrefix({.injections = {"inject=openat:delay_exit=3000000"},
                                          .path = live.board() + "/MSGHDR.BBS",
                                          .program = strace,
                                          .signals_ignored = true})),
                 &why))
      << why;
  PaneCapture shows;
  EXPECT_TRUE(live.WaitForPane(before, 10, &shows)) << "the pane before the header file's open";
  ExpectPaneIs(shows, before, "at the open");
  ASSERT_TRUE(live.pane().SendKeys({"C-c"}));
  EXPECT_EQ(live.WaitForEnd(), 255);
  EXPECT_TRUE(live.WaitForPane(model.screen, 5, &shows));
  ExpectPaneIs(shows, model.screen, "after the report");
}

// Standard error the pane the screen is drawn on: the failure's plain
// words come on the row after the report, once the screen is given back,
// and the screen above them is the model's.
TEST_F(LiveTerminalTest, AFailuresPlainWordsComeOnTheRowAfterTheReport) {
  t.WriteBoard("TWITSWAT.LST", "Twit One\r\n");
  t.WriteBoard("MSGHDR.BBS", std::string(100, 'x'));    // inside the first header: error 100
  t.WriteBoard("MSGINFO.BBS", std::string(406, '\0'));  // the base's lock file: no notice
  const RunResult model = RunTwitswat(t.host->host());
  ASSERT_EQ(model.status, 100);
  LiveRun live(tmux);
  live.CopyBoard(t);
  std::string why;
  ASSERT_TRUE(live.Start("", &why, /*error_to_pane=*/true)) << why;
  ASSERT_EQ(live.WaitForEnd(), 100);
  const std::vector<std::string> want = ModelRows(model.screen);
  const std::string words = "twitswat: reading " + live.board() + "/MSGHDR.BBS: ends inside";
  PaneCapture shows;
  const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t report = 0;
  for (;;) {
    ASSERT_TRUE(live.pane().Capture(&shows));
    report = 0;
    while (report < shows.rows.size() &&
           shows.rows[report].find("Runtime error 100 at 0004:0003.") == std::string::npos)
      ++report;
    if (report + 1 < shows.rows.size() && shows.rows[report + 1].rfind(words, 0) == 0) break;
    if (std::chrono::steady_clock::now() >= settle) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_LT(report + 1, shows.rows.size()) << "no report on the pane";
  EXPECT_EQ(shows.rows[report + 1].substr(0, words.size()), words);
  for (size_t row = 0; row <= report; ++row)
    EXPECT_EQ(shows.rows[row], want[row]) << "row " << row + 1;
  EXPECT_EQ(shows.history, 0) << "the terminal scrolled";
}

// The terminal's local modes as stty prints them ("echo", "-echo", ...).
std::string LocalModes(const std::string& tty) {
  std::string out;
  if (RunCommand({"/bin/stty", "-F", tty, "-a"}, {}, &out) != 0) return "";
  return out;
}
bool Echoes(const std::string& modes) { return modes.find(" -echo ") == std::string::npos; }
bool EchoesControls(const std::string& modes) {
  return modes.find("-echoctl") == std::string::npos;
}

// Suspended with Ctrl-Z while it waits on its list, the program gives the
// terminal its echo back; continued, it takes it again and draws the whole
// screen anew over whatever the terminal shows by then; a break ends it
// with the echo restored.
TEST_F(LiveTerminalTest, SuspendedAndContinuedTheEchoFollowsAndTheScreenIsDrawnAgain) {
  if (::access("/bin/stty", X_OK) != 0) GTEST_SKIP() << "stty is not installed";
  const Board board = screen_fixture::NormalBoard();
  const ScreenModel blocked = BlockedAtTheList(board);
  LiveRun live(tmux);
  WithFifoList(live);
  std::string why;
  ASSERT_TRUE(live.Start("", &why)) << why;
  PaneCapture shows;
  ASSERT_TRUE(live.WaitForPane(blocked, 10, &shows));
  const std::string tty = live.pane().Display("#{pane_tty}");
  const pid_t group = static_cast<pid_t>(std::stol("0" + live.pane().Display("#{pane_pid}")));
  ASSERT_FALSE(tty.empty());
  ASSERT_GT(group, 0);
  std::string modes = LocalModes(tty);
  EXPECT_FALSE(Echoes(modes)) << modes;
  EXPECT_FALSE(EchoesControls(modes)) << modes;

  ASSERT_TRUE(live.pane().SendKeys({"C-z"}));
  for (int tries = 0; tries < 500 && !Echoes(modes = LocalModes(tty)); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(Echoes(modes)) << "suspended: " << modes;
  EXPECT_TRUE(EchoesControls(modes)) << "suspended: " << modes;
  // While it is stopped, someone else writes on the terminal.
  {
    std::ofstream scribble(tty);
    scribble << "\x1b[2J\x1b[5;5Hsomething the shell wrote\r\n" << std::flush;
  }
  ASSERT_EQ(::kill(-group, SIGCONT), 0);
  EXPECT_TRUE(live.WaitForPane(blocked, 10, &shows)) << "continued: drawn again";
  ExpectPaneIs(shows, blocked, "continued", true);
  modes = LocalModes(tty);
  EXPECT_FALSE(Echoes(modes)) << "continued: " << modes;

  ASSERT_TRUE(live.pane().SendKeys({"C-c"}));
  EXPECT_EQ(live.WaitForEnd(), 255);
  modes = LocalModes(tty);
  EXPECT_TRUE(Echoes(modes)) << "after the end: " << modes;
  EXPECT_TRUE(EchoesControls(modes)) << "after the end: " << modes;
}

// Rapid resizes while the program waits on its list (a FIFO), then back
// to 80x25: the pane shows the model while it still waits, and at the end,
// after the list came and the hits poured out.
TEST_F(LiveTerminalTest, AfterRapidResizesThePaneShowsTheModel) {
  const Board board = screen_fixture::LongHitsBoard();
  const ScreenModel blocked = BlockedAtTheList(board);
  t.Reset();
  const RunResult model = RunTwitswat(t.host->host());
  ASSERT_EQ(model.status, 0);
  LiveRun live(tmux);
  const std::string fifo = WithFifoList(live);
  std::string why;
  ASSERT_TRUE(live.Start("", &why)) << why;
  PaneCapture shows;
  EXPECT_TRUE(live.WaitForPane(blocked, 10, &shows));
  const int sizes[][2] = {{40, 10}, {132, 50}, {80, 25}, {60, 20}, {100, 30}, {81, 25}, {79, 26}};
  for (int round = 0; round < 6; ++round)
    for (const auto& size : sizes) live.pane().Resize(size[0], size[1]);
  ASSERT_TRUE(live.pane().Resize(80, 25));
  live.WaitForPane(blocked, 5, &shows);
  ExpectPaneIs(shows, blocked, "after the resizes, still waiting", true);
  // The list comes: the program has its end open, so this open does not wait.
  const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(w, 0);
  ASSERT_EQ(::write(w, board.list.data(), board.list.size()),
            static_cast<ssize_t>(board.list.size()));
  ::close(w);
  EXPECT_EQ(live.WaitForEnd(), 0);
  live.WaitForPane(model.screen, 5, &shows);
  ExpectPaneIs(shows, model.screen, "at the end", true);
}

}  // namespace
}  // namespace twitswat
