// For tests: a temporary board directory and current directory, and the test
// host a whole run is driven on in process (run/run.h runs it).
#ifndef TWITSWAT_TESTING_BOARD_H_
#define TWITSWAT_TESTING_BOARD_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/runtime/services.h"
#include "testing/test_host.h"

namespace twitswat {

class TestBoard {
 public:
  TestBoard() {
    char tmpl[] = "/tmp/twitswat-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    board = root_ + "/board";
    cwd = root_ + "/cwd";
    std::filesystem::create_directories(board);
    std::filesystem::create_directories(cwd);
    Reset();
  }
  ~TestBoard() {
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }

  // A fresh host for the next run: RA names the board, no break, a terminal.
  void Reset(bool with_terminal = true) {
    host = std::make_unique<TestHost>(cwd, with_terminal);
    host->environment.Set("RA", board);
  }

  void Write(const std::string& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void WriteBoard(const std::string& name, const std::string& bytes) const {
    Write(board + "/" + name, bytes);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string ReadBoard(const std::string& name) const { return Read(board + "/" + name); }
  bool ExistsBoard(const std::string& name) const {
    return std::filesystem::exists(board + "/" + name);
  }

  std::string board;  // the board directory (host path)
  std::string cwd;    // the run's current directory
  std::unique_ptr<TestHost> host;

 private:
  std::string root_;
};

// The fixture of the services' tests: the services over a test board's
// host (environment, break and standard output in memory, files real under
// the board's temporary directories), with the trace of what it looked at.
class DosTest : public ::testing::Test {
 protected:
  DosTest()
      : console_(t_.host->clock, t_.host->break_signal, nullptr),
        services_(t_.host->host(), console_) {}

  TestHost& host() { return *t_.host; }
  // The host paths looked at since the last Mark(), in order.
  void Mark() { mark_ = t_.host->files.trace().size(); }
  std::vector<std::string> StatTrace() const {
    std::vector<std::string> stats;
    const std::vector<std::string>& trace = t_.host->files.trace();
    for (size_t i = mark_; i < trace.size(); ++i)
      if (trace[i].rfind("stat ", 0) == 0) stats.push_back(trace[i].substr(5));
    return stats;
  }
  TestBoard t_;
  Console console_;
  Services services_;
  size_t mark_ = 0;
};

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_BOARD_H_
