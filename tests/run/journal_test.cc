// The built program with its standard error a socket, as systemd connects
// a service to the journal: JOURNAL_STREAM naming that socket's device and
// inode makes every line carry its priority; a value naming anything else
// (stale, inherited from a parent service) counts for nothing.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/board.h"
#include "testing/headers.h"
#include "testing/process.h"

namespace twitswat {
namespace {

using msgbase_fixture::Header;

// Runs the program on t with its standard error (and, when output_there,
// its standard output) a socket, and JOURNAL_STREAM naming that socket when
// matching or another inode when not; *got is what the socket gets.
void RunIntoSocket(const TestBoard& t, bool matching, bool output_there, int* status,
                   std::string* got) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  struct stat st;
  ASSERT_EQ(::fstat(pair[1], &st), 0);
  ProcessOptions options;
  options.cwd = t.cwd;
  options.error_fd = pair[1];
  options.output_to_error_fd = output_there;
  const unsigned long long inode = matching ? st.st_ino : st.st_ino + 1;
  options.env = {"RA=" + t.board,
                 "JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(inode)};
  const ProcessResult r = RunProgram(TWITSWAT_BIN, options);
  ::close(pair[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(pair[0], buf, sizeof buf)) > 0;) got->append(buf, size_t(n));
  ::close(pair[0]);
  *status = r.status;
}

TEST(JournalTest, PrioritiesOnlyWhenJournalStreamNamesStandardError) {
  struct Row {
    const char* what;
    bool list;          // a list on the board (else the run stops)
    bool matching;      // JOURNAL_STREAM names the socket
    bool output_there;  // standard output is the socket too
    std::string says;   // what the socket gets (BOARD, CWD)
  };
  const std::string kNoList =
      "twitswat: no TWITSWAT.LST in the working directory (CWD) or in BOARD\n";
  const Row rows[] = {
      {"a stop, the journal", false, true, false, "<3>" + kNoList},
      {"a stop, a stale JOURNAL_STREAM", false, false, false, kNoList},
      {"a good run, the journal", true, true, false,
       "<6>twitswat: 1 message(s) marked as deleted\n"},
      {"a good run, a stale JOURNAL_STREAM", true, false, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestBoard t;
    if (row.list) t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
    t.WriteBoard("MSGHDR.BBS", Header(1, "Twit", "All"));
    t.WriteBoard("MSGINFO.BBS", std::string(406, '\0'));  // the base's lock file
    int status = -1;
    std::string got;
    RunIntoSocket(t, row.matching, row.output_there, &status, &got);
    EXPECT_EQ(status, 0);
    std::string want = row.says;
    for (auto [key, value] :
         {std::pair<std::string, std::string>{"BOARD", t.board}, {"CWD", t.cwd}})
      for (size_t at; (at = want.find(key)) != std::string::npos;)
        want.replace(at, key.size(), value);
    EXPECT_EQ(got, want);
  }
}

// A failure with standard output the journal too: the report's line at
// priority err as well.
TEST(JournalTest, TheReportGoesAtErrWhenStandardOutputIsTheJournal) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");  // no header file: error 2
  int status = -1;
  std::string got;
  RunIntoSocket(t, true, true, &status, &got);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(got, "<3>Runtime error 002 at 0004:0001.\r\n<3>twitswat: opening " + t.board +
                     "/MSGHDR.BBS: No such file or directory\n");
}

}  // namespace
}  // namespace twitswat
