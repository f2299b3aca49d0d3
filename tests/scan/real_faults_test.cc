// Faults that Linux itself makes, met by the built program as a real
// process: system calls failed by strace's fault injection (or a signal
// it delivers at one), a really full
// file system, files an ordinary user may not write, a board path that is a
// file and a header file that is a directory. Each case checks the failure
// report, the exit status, and that no header changed after the failure.
// A case whose tool is missing or not permitted here is skipped, with the
// reason.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/msghdr_record.h"
#include "testing/board.h"
#include "testing/board_run.h"
#include "testing/headers.h"
#include "testing/process.h"

namespace twitswat {
namespace {

using msgbase_fixture::Marked;

// Names of the full 35 bytes, so that each hit's log line is 92 bytes: the
// log's 128-byte buffer first reaches the file while the first hit's line
// is handed to it, before that header is written.
const std::string kBad = "Bad Guy Who Signs With A Long Name.";
const std::string kTo = "All The Callers Of This Fine Board.";
static_assert(sizeof("Bad Guy Who Signs With A Long Name.") == 36);

std::string Record(int i, const std::string& from) {
  return msgbase_fixture::Bytes(msgbase_fixture::HeaderOver(
      [i](size_t k) { return static_cast<size_t>(i) * 29 + k * 3; }, 100 + i, from, kTo, 0x20));
}

// Five headers; records 0, 2 and 4 are hits.
std::string Headers() {
  std::string all;
  for (int i = 0; i < 5; ++i) all += Record(i, i % 2 == 0 ? kBad : "Good Caller");
  return all;
}

bool ToolWorks(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// One real-process case: the board is made, the program run, and the
// header file compared with what must be left of it.
struct Real {
  TestBoard t;
  ProcessOptions options;
  std::string headers_path;      // where the header file is read back from
  std::string expected_headers;  // empty: no header file to compare
  std::string skip;              // set when the case cannot be made here
  std::string read_only;         // the board file an ordinary user may not write

  Real() : options(BoardRunOptions(t)) { headers_path = t.board + "/MSGHDR.BBS"; }
  void Board() {
    t.WriteBoard("TWITSWAT.LST", kBad + "\r\nSpammer\r\n");
    t.WriteBoard("MSGHDR.BBS", Headers());
  }
  // strace fails the `when`-th call of `syscall` on `file` of the board;
  // with `refuse_maps`, every mmap of it too, as a file system without
  // shared mappings does, so that marks are written.
  void Inject(const std::string& file, const std::string& syscall, const std::string& err, int when,
              bool refuse_maps = false) {
    if (!Trace()) return;
    std::vector<std::string> injections = {"inject=" + syscall + ":error=" + err +
                                           ":when=" + std::to_string(when)};
    if (refuse_maps) injections.push_back("inject=mmap:error=ENODEV");
    options.prefix = StracePrefix({.injections = injections, .path = t.board + "/" + file});
  }
  // strace delivers `signal` as the `when`-th call of `syscall` begins;
  // the call itself goes through.
  void InjectSignal(const std::string& syscall, const std::string& signal, int when) {
    if (!Trace()) return;
    options.prefix = StracePrefix({.injections = {"inject=" + syscall + ":signal=" + signal +
                                                  ":when=" + std::to_string(when)}});
  }
  bool Trace() {
    if (!ToolWorks("strace -f -qq -o /dev/null true")) {
      skip = "strace is missing or may not trace here";
      return false;
    }
    // A sanitized build's leak check cannot run under a tracer, and would
    // change the exit status.
    options.env.push_back(kNoLeakCheck);
    return true;
  }
  // Lets an ordinary user reach and write the whole board but `file`,
  // which that user may only read.
  void OpenToEveryoneBut(const std::string& file) {
    const std::filesystem::path root = std::filesystem::path(t.board).parent_path();
    for (const std::string& dir : {root.string(), t.board, t.cwd}) ::chmod(dir.c_str(), 0777);
    for (const auto& entry : std::filesystem::directory_iterator(t.board))
      ::chmod(entry.path().c_str(), 0666);
    read_only = t.board + "/" + file;
    ::chmod(read_only.c_str(), 0444);
    options.unprivileged = true;
  }
};

struct RealCase {
  const char* name;
  std::function<void(Real&)> prepare;
  std::string report;
  int status;
};

// A tmpfs of 64 KiB mounted over the board in a mount namespace of its
// own, filled to the last block before the run; the files are copied in
// first and out afterwards. `before_fill` runs inside, after the copy.
void FullFileSystem(Real& c, const std::string& before_fill) {
  const std::string probe_dir = c.t.cwd + "/probe";
  std::filesystem::create_directories(probe_dir);
  if (!ToolWorks("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs " + probe_dir + "'")) {
    c.skip = "no mount namespace with a tmpfs here (needs root)";
    return;
  }
  const std::string stage = c.t.cwd + "/stage";
  std::filesystem::create_directories(stage);
  for (const auto& entry : std::filesystem::directory_iterator(c.t.board))
    std::filesystem::copy(entry.path(), stage + "/" + entry.path().filename().string(),
                          std::filesystem::copy_options::copy_symlinks);
  const std::string script = "set -e; mount -t tmpfs -o size=64k tmpfs " + c.t.board + "; cp -a " +
                             stage + "/. " + c.t.board + "/; " + before_fill +
                             "; dd if=/dev/zero of=" + c.t.board +
                             "/FILL bs=4096 2>/dev/null || true; set +e; \"$1\"; s=$?; cp " +
                             c.t.board + "/MSGHDR.BBS " + stage + "/MSGHDR.BBS; exit $s";
  c.options.env.push_back("PATH=/usr/sbin:/usr/bin:/sbin:/bin");
  c.options.prefix = {"unshare", "-m", "sh", "-c", script, "sh"};
  c.headers_path = stage + "/MSGHDR.BBS";
}

const std::vector<RealCase>& Cases() {
  static const std::vector<RealCase> cases = {
      // The second header write finds the disk full: the first hit stays
      // marked, the second and third are untouched.
      {"HeaderWriteDiskFull",
       [](Real& c) {
         c.Board();
         c.Inject("MSGHDR.BBS", "pwrite64", "ENOSPC", 2, /*refuse_maps=*/true);
         c.expected_headers = Marked(Headers(), {0});
       },
       "Runtime error 101 at 0004:0004.\r\n", 101},
      {"HeaderWriteDeviceFailure",
       [](Real& c) {
         c.Board();
         c.Inject("MSGHDR.BBS", "pwrite64", "EIO", 1, /*refuse_maps=*/true);
         c.expected_headers = Headers();
       },
       "Runtime error 162 at 0004:0004.\r\n", 162},
      // Every header was written, but could not be made durable: a disk
      // write error, whatever the device's reason.
      {"HeaderSyncDeviceFailure",
       [](Real& c) {
         c.Board();
         c.Inject("MSGHDR.BBS", "fdatasync", "EIO", 1);
         c.expected_headers = Marked(Headers(), {0, 2, 4});
       },
       "Runtime error 101 at 0004:0008.\r\n", 101},
      // A new log's first write is its start entry, handed over at once:
      // the run ends before any header is read.
      {"LogWriteDiskFull",
       [](Real& c) {
         c.Board();
         c.Inject("TWITSWAT.~00", "write", "ENOSPC", 1);
         // A new log's first lines are handed to it at once, under its
         // name of its own: that write fails before the scan.
         c.expected_headers = Headers();
       },
       "Runtime error 101 at 0005:0004.\r\n", 101},
      // A really full file system: rewriting headers in place takes no new
      // blocks, but the log grows, and its first write fails.
      {"FullFileSystemFailsTheLog",
       [](Real& c) {
         c.Board();
         FullFileSystem(c, "true");
         c.expected_headers = Headers();
       },
       "Runtime error 101 at 0005:0004.\r\n", 101},
      // A header rewrite needs a new block only where the file has none: a
      // sparse header file whose hole reads as headers with an empty
      // sender, with the empty name listed first. Record 219 starts 7 bytes
      // before the first unallocated page, so its attribute byte lies in
      // the hole; the log lives outside the full file system.
      {"FullFileSystemFailsAHeader",
       [](Real& c) {
         std::string headers = Record(0, kBad);
         for (int i = 1; i < 219; ++i) headers += Record(i, "Good Caller");
         c.t.WriteBoard("MSGHDR.BBS", headers);
         headers.resize(224 * msghdr::kSize, '\0');
         c.t.Write(c.t.cwd + "/TWITSWAT.LST", "\r\n" + kBad + "\r\n");
         c.t.Write(c.t.cwd + "/TWITSWAT.LOG", "");
         std::filesystem::create_symlink(c.t.cwd + "/TWITSWAT.LOG", c.t.board + "/TWITSWAT.LOG");
         FullFileSystem(
             c, "truncate -s " + std::to_string(headers.size()) + " " + c.t.board + "/MSGHDR.BBS");
         c.expected_headers = Marked(headers, {0});
       },
       "Runtime error 101 at 0004:0004.\r\n", 101},
      // Files an ordinary user may read but not write.
      {"ReadOnlyHeaderFile",
       [](Real& c) {
         c.Board();
         c.OpenToEveryoneBut("MSGHDR.BBS");
         c.expected_headers = Headers();
       },
       "Runtime error 005 at 0004:0001.\r\n", 5},
      {"ReadOnlyLog",
       [](Real& c) {
         c.Board();
         c.t.WriteBoard("TWITSWAT.LOG", "old\r\n");
         c.OpenToEveryoneBut("TWITSWAT.LOG");
         c.expected_headers = Headers();
       },
       "Runtime error 005 at 0005:0001.\r\n", 5},
      // RA names a file: the list is found in the current directory, and
      // creating the log in the "directory" fails.
      {"BoardPathIsAFile",
       [](Real& c) {
         c.t.Write(c.t.cwd + "/TWITSWAT.LST", kBad + "\r\n");
         c.t.WriteBoard("NOTADIR", Headers());
         c.options.env = {"RA=" + c.t.board + "/NOTADIR"};
         c.headers_path = c.t.board + "/NOTADIR";
         c.expected_headers = Headers();
       },
       "Runtime error 003 at 0005:0002.\r\n", 3},
      // A break that comes while set-up lowers the flag, as the nudge is
      // stopped (its timer's first setting): it keeps its flag, and the
      // run ends at its first write, before any file is opened.
      {"BreakWhileTheFlagIsLowered",
       [](Real& c) {
         c.Board();
         c.InjectSignal("timer_settime", "SIGINT", 1);
         c.expected_headers = Headers();
       },
       "", 255},
      {"HeaderFileIsADirectory",
       [](Real& c) {
         c.t.WriteBoard("TWITSWAT.LST", kBad + "\r\n");
         std::filesystem::create_directories(c.headers_path);
       },
       "Runtime error 005 at 0004:0001.\r\n", 5},
  };
  return cases;
}

class RealFaultTest : public ::testing::TestWithParam<size_t> {};

TEST_P(RealFaultTest, ReportStatusAndHeaders) {
  const RealCase& rc = Cases()[GetParam()];
  Real c;
  rc.prepare(c);
  if (!c.skip.empty()) GTEST_SKIP() << c.skip;
  ProcessResult r = RunProgram(TWITSWAT_BIN, c.options);
  if (c.options.unprivileged && r.status == 125) GTEST_SKIP() << "cannot run as an ordinary user";
  if (c.options.unprivileged && ::geteuid() != 0 && ::access(c.read_only.c_str(), W_OK) == 0)
    GTEST_SKIP() << "file permissions are not enforced here";
  EXPECT_EQ(r.output, rc.report);
  EXPECT_EQ(r.status, rc.status);
  if (!c.expected_headers.empty()) {
    EXPECT_EQ(TestBoard::Read(c.headers_path), c.expected_headers);
  }
}

INSTANTIATE_TEST_SUITE_P(Linux, RealFaultTest, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& p) {
                           return std::string(Cases()[p.param].name);
                         });

}  // namespace
}  // namespace twitswat
