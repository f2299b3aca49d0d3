// What drawing on a terminal costs a run that pours text into the output
// window: message lines written into the 66 x 7 window at columns 5 to 70,
// rows 9 to 15, as the scan writes them, once with the renderer drawing on a
// pseudo-terminal (drained by a reader thread, as a terminal emulator would)
// and once with no terminal at all. Prints both times side by side, their
// ratio, the bytes the terminal was sent and the frames per second. The
// last case is a real scan's pattern: 10,000 hits among 1,000,000 headers,
// each hit's fresh read and one-byte mark, a 64 KiB block read (350
// headers) after every 350 headers, with the scan's own work between.
#include <fcntl.h>
#include <stdlib.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console.h"
#include "platform/host/posix_host.h"
#include "platform/console/renderer.h"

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

}  // namespace
}  // namespace twitswat

int main() {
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
  return 0;
}
