// Whole runs of the built program in a real terminal: build/twitswat in a
// detached 80x25 tmux pane, its board a copy of the one a run in process
// gets. What the pane shows at the end, cell by cell, and where its cursor
// is must be what the in-memory screen of the in-process run says.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/renderer.h"
#include "run/run.h"
#include "run/test_board.h"
#include "screen/screen_test_fixtures.h"

namespace twitswat {
namespace {

namespace fs = std::filesystem;
using screen_fixture::Board;

std::string FindTmux() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/tmux";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Runs a command in its own session (no controlling terminal), standard
// input from /dev/null, and returns its exit status and what it printed.
int RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& env,
               std::string* output) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(pipefd[1], 1);
    ::dup2(pipefd[1], 2);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) output->append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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
    env_ = {"PATH=/usr/local/bin:/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8",
            "LC_ALL=C.UTF-8", "HOME=" + dir, "TMUX_TMPDIR=" + dir, "SHELL=/bin/sh"};
  }
  ~TmuxPane() {
    std::string ignored;
    Tmux({"kill-server"}, &ignored);
  }

  // Starts `command` in the pane; false (with tmux's words) when it cannot.
  bool Start(const std::string& command, std::string* output) {
    return Tmux({"new-session", "-d", "-s", "run", "-x", "80", "-y", "25", command}, output) == 0;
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
  int shows_row;        // a row of the screen that must show...
  const char* shows;    // ...this text (UTF-8)
};

class TerminalTest : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalTest, PaneShowsWhatTheModelSays) {
  const TerminalCase& c = GetParam();
  const std::string tmux = FindTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";

  // The same board twice: one for the run in process, one for the program.
  TestBoard t;
  const Board board = c.board();
  t.WriteBoard("TWITSWAT.LST", board.list);
  t.WriteBoard("MSGHDR.BBS", board.headers);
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

  const RunResult model = t.Run();
  ASSERT_EQ(model.status, c.status);

  // The program, then its exit status into a file, then a pause that keeps
  // the pane (and what it shows) alive until the server is killed.
  std::string script = "cd '" + dir + "/cwd' || exit 1\nenv -i RA='" + dir + "/board'";
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) script += std::string(" ") + name + "='" + value + "'";
  script += std::string(" '") + TWITSWAT_BIN + "' 2>'" + dir + "/stderr'\n" +
            "echo $? >'" + dir + "/status.tmp'\nmv '" + dir + "/status.tmp' '" + dir +
            "/status'\nexec sleep 120\n";
  std::ofstream(dir + "/run.sh") << script;

  TmuxPane pane(tmux, dir);
  std::string tmux_said;
  ASSERT_TRUE(pane.Start("/bin/sh '" + dir + "/run.sh'", &tmux_said)) << tmux_said;

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!fs::exists(dir + "/status") && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(dir + "/status")) << "the program did not end";
  EXPECT_EQ(ReadFile(dir + "/status"), std::to_string(model.status) + "\n");
  EXPECT_EQ(ReadFile(dir + "/stderr"), "");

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
      << "row " << c.shows_row << " shows: " << pane_shows.rows[static_cast<size_t>(c.shows_row - 1)];
}

const TerminalCase kTerminalCases[] = {
    {"HitsScrollTheWindow", screen_fixture::LongHitsBoard, 0, 9, "│s of the Echo Council."},
    {"NoHits", screen_fixture::NoHitsBoard, 0, 11, "■ Total of 0 Message(s) deleted."},
    {"DuplicateStop", screen_fixture::DuplicateBoard, 0, 11, "■ Please Remove Twit Two!"},
    // ESC sequences that would clear the screen, home the cursor, set the
    // title, reset the terminal or turn autowrap back on, a bell, a tab, a
    // backspace, DEL and 0xFF in the names: every byte its glyph, a blank
    // for 0xFF; nothing rings, moves or scrolls.
    {"ControlBytesInNames", screen_fixture::ControlBytesBoard, 0, 9,
     "│ Msg: 3 From: ←[2J←]0;x•Bell○Tab◘⌂ ! --> ←[H←c←[?7hAll."},
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }
std::string CaseName(const testing::TestParamInfo<TerminalCase>& c) { return c.param.name; }
INSTANTIATE_TEST_SUITE_P(Tmux, TerminalTest, testing::ValuesIn(kTerminalCases), CaseName);

}  // namespace
}  // namespace twitswat
