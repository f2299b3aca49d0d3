// What drawing on a terminal costs a run that pours text into the output
// window: message lines written into the 66 x 7 window at columns 5 to 70,
// rows 9 to 15, as the scan writes them, once with the renderer drawing on a
// pseudo-terminal (drained by a reader thread, as a terminal emulator would)
// and once with no terminal at all. Prints both times side by side, their
// ratio, the bytes the terminal was sent and the frames per second. The
// last case is a real scan's pattern: 10,000 hits among 1,000,000 headers,
// each hit's fresh read and one-byte mark, a 64 KiB block read (350
// headers) after every 350 headers, with the scan's own work between.
// Then the program itself (`console_bench program` runs only this): a whole
// run on a pseudo-terminal of 80x25, on a board of 1,000,000 headers with
// a hit in every 100th (10,000 hits), a reader draining the terminal as an
// emulator would; the bytes the terminal was sent, and the final screen as
// those bytes leave it, shown as text. TWITSWAT_BENCH_BIN, when set, names
// the program to run in place of the one built here.
#include <fcntl.h>
#include <stdlib.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/renderer.h"
#include "platform/host/posix_host.h"
#include "testing/headers.h"
#include "testing/process.h"
#include "testing/pty.h"

namespace twitswat {
namespace {

constexpr int kLines = 100000;
constexpr int kRounds = 7;

// The slave side of a pseudo-terminal, as the console's terminal.
class PtyTerminal : public Terminal {
 public:
  explicit PtyTerminal(int fd) : fd_(fd) {}
  bool Write(std::string_view bytes) override {
    times.push_back(std::chrono::steady_clock::now());
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
    }
    return true;
  }
  void DiscardInput() override { ::tcflush(fd_, TCIFLUSH); }
  bool GetSize(int* cols, int* rows) override {
    struct winsize ws;
    if (::ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    *cols = ws.ws_col;
    *rows = ws.ws_row;
    return true;
  }
  void EchoOff() override {}
  void RestoreEcho() override {}
  bool TakePictureLost() override { return false; }
  void NoteAutowrap(bool) override {}
  bool PictureHeld() override { return false; }
  bool IsStandardError() override { return false; }

  // When each write (each frame) began.
  std::vector<std::chrono::steady_clock::time_point> times;

 private:
  int fd_;
};

// No break ever comes; the benchmark leaves the process's signals alone.
class NoBreak : public BreakSignal {
 public:
  void Install() override {}
  bool Raised() override { return false; }
  void Lower() override {}
  int LastSignal() override { return 0; }
};

struct Result {
  double seconds;
  uint64_t bytes;
  uint64_t frames;
};

// One run as the program makes it: set-up, a cleared screen, the output
// window, then a message line per hit, each as two writes.
// `work_us` microseconds of busy work go between two lines.
// With `files`, each line is followed by the file operations a hit costs
// the scan (the seek and one-byte write of the mark), and every 350 lines by
// a 64 KB read, as the read-ahead of the next block of headers.
// `scan`: the lines are the hits of a scan of 1,000,000 headers, one in
// every 100; a block of 350 headers is read after every 350 headers
// (kLines is then the number of headers), `work_us` going with each block.
Result RunLines(Terminal* terminal, int work_us, bool files = false, bool scan = false) {
  PosixClock clock;
  PosixFileSystem fs;
  std::unique_ptr<File> file;
  std::vector<uint8_t> block(65536);
  if (files) {
    char path[] = "/tmp/twitswat-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) {
      ::close(fd);
      size_t wrote = 0;
      if (fs.Open(path, FileSystem::Mode::kCreate, &file) == 0)
        file->Write(block.data(), block.size(), &wrote);
      ::unlink(path);
    }
  }
  NoBreak no_break;
  std::optional<Renderer> renderer;
  if (terminal != nullptr) renderer.emplace(*terminal);
  auto start = std::chrono::steady_clock::now();
  Console console(clock, no_break, renderer ? &*renderer : nullptr);
  console.SetUp();
  console.ClrScr();
  console.Window(5, 9, 70, 15);
  std::string text;
  if (scan) {
    for (int header = 1; header <= 1000000; ++header) {
      if (header % 100 == 0) {
        text.assign(" Msg: ").append(std::to_string(header)).append(" From: Twit Number ");
        console.Write(text);
        console.WriteLn(" --> All.");
        uint8_t record[187];
        size_t got = 0;
        const uint8_t mark = 1;
        if (file != nullptr) {
          file->ReadAt((header % 300) * 187, record, sizeof record, &got);
          size_t wrote = 0;
          file->WriteAt((header % 300) * 187 + 24, &mark, 1, &wrote);
        }
      }
      if (header % 350 == 0) {
        size_t got = 0;
        if (file != nullptr) {
          file->Seek(0);
          file->Read(block.data(), 350 * 187, &got);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(work_us);
        while (std::chrono::steady_clock::now() < until) {
        }
      }
    }
  }
  for (int i = 1; i <= (scan ? 0 : kLines); ++i) {
    text.assign(" Msg: ").append(std::to_string(i)).append(" From: Twit Number ");
    text.append(std::to_string(i % 97));
    console.Write(text);
    text.assign(" --> All.");
    console.WriteLn(text);
    if (file != nullptr) {
      const uint8_t mark = 1;
      file->Seek((i % 300) * 187 + 24);
      size_t wrote = 0;
      file->Write(&mark, 1, &wrote);
      if (i % 350 == 0) {
        size_t got = 0;
        file->Seek(0);
        file->Read(block.data(), block.size(), &got);
      }
    }
    if (work_us > 0) {
      auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(work_us);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
  }
  console.Window(1, 1, 80, 25);
  console.GotoXY(1, 25);
  console.FinalBreakCheck();
  console.Release();
  if (file != nullptr) file->Close();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return Result{took.count(), renderer ? renderer->bytes_sent() : 0,
                renderer ? renderer->frames_sent() : 0};
}

// The screen the renderer's bytes leave on a terminal of 80x25: cursor
// positioning (ESC [ row ; col H), the clear (ESC [ 2 J), modes and bells
// passed over, every other character drawn at the cursor, which then moves
// right (autowrap is off: it stays in the last column).
std::vector<std::string> ScreenOf(const std::string& bytes) {
  std::vector<std::vector<std::string>> cells(25, std::vector<std::string>(80, " "));
  int row = 1, col = 1;
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t end = i + 2;
      while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) ||
                                    bytes[end] == ';' || bytes[end] == '?'))
        ++end;
      if (end >= bytes.size()) break;
      const std::string params = bytes.substr(i + 2, end - i - 2);
      if (bytes[end] == 'H') {
        row = std::atoi(params.c_str());
        const size_t semi = params.find(';');
        col = semi == std::string::npos ? 1 : std::atoi(params.c_str() + semi + 1);
        row = std::clamp(row == 0 ? 1 : row, 1, 25);
        col = std::clamp(col == 0 ? 1 : col, 1, 80);
      } else if (bytes[end] == 'J' && params == "2") {
        for (auto& r : cells) std::fill(r.begin(), r.end(), " ");
      }
      i = end + 1;
      continue;
    }
    if (c < 0x20) {
      ++i;
      continue;
    }
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    cells[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)] = bytes.substr(i, len);
    if (col < 80) ++col;
    i += len;
  }
  std::vector<std::string> rows;
  for (const auto& r : cells) {
    std::string line;
    for (const std::string& cell : r) line += cell;
    rows.push_back(line);
  }
  return rows;
}

// The program's run on a pseudo-terminal, 10,000 hits among 1,000,000
// headers: the bytes sent and the final screen.
void ProgramOnATerminal() {
  const char* bin = std::getenv("TWITSWAT_BENCH_BIN");
  const std::string program = bin != nullptr && *bin != '\0' ? bin : TWITSWAT_BIN;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/console-bench-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return;
  }
  std::mt19937 rng(1);
  std::string headers;
  headers.reserve(size_t{1000000} * 187);
  for (int i = 0; i < 1000000; ++i) {
    char name[36];
    std::snprintf(name, sizeof name, "Caller %07u", static_cast<unsigned>(rng() % 10000000));
    headers += msgbase_fixture::Bytes(msgbase_fixture::HeaderOver(
        [&rng](size_t) { return rng(); }, i, i % 100 == 0 ? std::string_view("Twit Caller") : name,
        "All", 0));
  }
  const auto write = [](const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0)
      std::perror(path.c_str());
  };
  write(dir + "/MSGHDR.BBS", headers);
  write(dir + "/TWITSWAT.LST", "Twit Caller\r\n");
  write(dir + "/MSGINFO.BBS", std::string(406, '\0'));
  std::printf("the program on a pseudo-terminal: %s, 10,000 hits among 1,000,000 headers\n",
              program.c_str());
  for (int round = 0; round < 3; ++round) {
    TestPty pty;
    if (!pty.ok()) {
      std::printf("  skipped: no pseudo-terminal\n");
      break;
    }
    ProcessOptions options;
    options.env = {"RA=" + dir, "TERM=xterm"};
    options.cwd = dir;
    options.terminal = pty.slave();
    options.stdout_path = "/dev/null";
    int out_fd = -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = StartProgram(program, options, &out_fd);
    std::atomic<bool> ended{false};
    PtyReader reader(pty, [&] { return ended.load(); });
    const ProcessResult result = FinishProgram(pid, out_fd);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ::usleep(50000);
    ended = true;
    reader.Join();
    const std::string shown = reader.shown() + pty.Drain();
    std::printf(
        "  run %d: status %d, %.0f ms, %zu bytes to the terminal (target: at most 16 KiB)\n",
        round + 1, result.status, took.count() * 1e3, shown.size());
    if (round == 2) {
      std::printf("  the final screen:\n");
      for (const std::string& row : ScreenOf(shown)) std::printf("  |%s|\n", row.c_str());
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace twitswat

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "program") {
    twitswat::ProgramOnATerminal();
    return 0;
  }
  using twitswat::Result;
  int master = -1, slave = -1;
  struct winsize ws {};
  ws.ws_col = 80;
  ws.ws_row = 25;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    std::perror("openpty");
    return 1;
  }
  std::atomic<uint64_t> drained{0};
  std::thread reader([&] {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EIO once the slave side is closed
      drained += static_cast<uint64_t>(n);
    }
  });

  twitswat::PtyTerminal pty(slave);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("console: %d lines into a 66x7 window, pseudo-terminal against none\n",
              twitswat::kLines);
  for (int mode = 0; mode < 4; ++mode) {
    const int work_us = mode == 1 ? 5 : mode == 3 ? 40 : 0;
    const bool files = mode >= 2;
    const bool scan = mode == 3;
    std::vector<double> with_terminal, without;
    Result drawn{};
    int rounds = work_us == 0 ? twitswat::kRounds : 3;
    for (int round = 0; round < rounds; ++round) {
      // Side by side, alternating, so both see the same machine.
      pty.times.clear();
      drawn = twitswat::RunLines(&pty, work_us, files, scan);
      with_terminal.push_back(drawn.seconds);
      without.push_back(twitswat::RunLines(nullptr, work_us, files, scan).seconds);
    }
    double t_with = median(with_terminal), t_without = median(without);
    std::printf("%s (median of %d runs)\n",
                mode == 0   ? "lines only"
                : mode == 1 ? "5 us of work after each line"
                : mode == 2 ? "each line with a hit's seek and write, a block read every 350"
                            : "a scan: 10,000 hits among 1,000,000 headers, a block read "
                              "every 350 headers",
                rounds);
    std::printf("  no terminal:     %9.2f ms\n", t_without * 1e3);
    std::printf("  pseudo-terminal: %9.2f ms\n", t_with * 1e3);
    std::printf("  ratio:           %9.2fx   (target: at most 1.5x)\n", t_with / t_without);
    std::printf("  sent:            %9llu bytes in %llu frames   (target: %s)\n",
                static_cast<unsigned long long>(drawn.bytes),
                static_cast<unsigned long long>(drawn.frames),
                scan ? "at most 32 KB" : "under 2 MB");
    // Frames closer together than 15 ms. The terminal's first write (the
    // set-up's modes) and the last two (the end's frame, which every end
    // draws, and the modes given back) are left out.
    int close = 0;
    for (size_t i = 2; i + 2 < pty.times.size(); ++i)
      if (pty.times[i] - pty.times[i - 1] < std::chrono::milliseconds(15)) ++close;
    std::printf(
        "  frames per second: %7.1f, %d of them less than 15 ms after the one before"
        " (target: none but a file's first read)\n",
        static_cast<double>(drawn.frames) / drawn.seconds, close);
  }
  ::close(slave);
  reader.join();
  ::close(master);
  std::printf("bytes drained from the pseudo-terminal, all runs: %llu\n",
              static_cast<unsigned long long>(drained.load()));
  twitswat::ProgramOnATerminal();
  return 0;
}
