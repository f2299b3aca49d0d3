// The examples for unattended runs, run as an operator would run them: the
// cron wrapper's tries and dated lines, the systemd unit as systemd reads
// it, and the logrotate file against a log a run holds. Each is skipped
// with its reason where its tool (systemd-analyze, logrotate) is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "testing/board.h"
#include "testing/process.h"

namespace twitswat {
namespace {

const std::string kContrib = std::string(TWITSWAT_SOURCE_DIR) + "/contrib";

bool Have(const std::string& tool) {
  ProcessOptions options;
  options.prefix = {"/bin/sh", "-c", "command -v \"$0\" >/dev/null"};
  return RunProgram(tool, options).status == 0;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// twitswat-cron with a stand-in for twitswat that ends with the statuses
// given, one a try: a 75 is tried again up to the number of tries, any
// other status ends it, and every line kept is dated with its try.
TEST(UnattendedExamplesTest, CronWrapperRunsAgainAfterA75AndDatesWhatItKeeps) {
  struct Case {
    const char* what;
    std::string statuses;  // one a try, as the stand-in ends
    int status;            // the wrapper's
    int tries;
  };
  const Case cases[] = {
      {"a good run", "0", 0, 1},
      {"a 75, then a good run", "75 0", 0, 2},
      {"75 three times: it gives up", "75 75 75 0", 75, 3},
      {"a failure is not tried again", "5 0", 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBoard t;
    const std::string fake = t.cwd + "/fake-twitswat", kept = t.cwd + "/kept";
    t.Write(t.cwd + "/statuses", c.statuses);
    t.Write(fake,
            "#!/bin/sh\n"
            "set -- $(cat " +
                t.cwd +
                "/statuses)\n"
                "try=$(($(cat " +
                t.cwd +
                "/count 2>/dev/null || echo 0) + 1))\n"
                "echo $try >" +
                t.cwd +
                "/count\n"
                "eval status=\\${$try}\n"
                "printf 'report of try %s in %s\\r\\n' $try \"$RA\"\n"
                "echo \"plain words of try $try\" >&2\n"
                "exit $status\n");
    ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
    ProcessOptions options;
    options.env = {"TWITSWAT=" + fake, "TWITSWAT_PAUSE=0", "PATH=/usr/bin:/bin", "HOME=" + t.cwd};
    options.args = {kContrib + "/twitswat-cron", t.board, kept};
    const ProcessResult r = RunProgram("/bin/sh", options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(TestBoard::Read(t.cwd + "/count"), std::to_string(c.tries) + "\n");
    const std::string lines = TestBoard::Read(kept);
    for (int i = 1; i <= c.tries; ++i) {
      const std::regex dated("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d try " + std::to_string(i) +
                             " status \\d+: report of try " + std::to_string(i) + " in " + t.board +
                             "\n");
      EXPECT_TRUE(std::regex_search(lines, dated)) << lines;
      EXPECT_NE(lines.find(" try " + std::to_string(i) + " status "), std::string::npos);
    }
    EXPECT_EQ(lines.find('\r'), std::string::npos) << "a CR was kept";
    EXPECT_EQ(lines.find("try " + std::to_string(c.tries + 1)), std::string::npos);
  }
}

// The unit as systemd reads it: a 75 starts it again (so it is no oneshot
// unit), and the line a container without user namespaces refuses is
// named in its comments. systemd-analyze verify finds nothing to say.
TEST(UnattendedExamplesTest, SystemdUnitRunsAgainAfterA75AndVerifies) {
  const std::string unit = TestBoard::Read(kContrib + "/twitswat.service.in");
  for (const char* line : {"\nType=exec\n", "\nRestartForceExitStatus=75\n", "\nRestartSec=",
                           "\nPrivateUsers=true\n", "status=217/USER", "PrivateUsers=false"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  EXPECT_EQ(unit.find("\nType=oneshot"), std::string::npos);
  if (!Have("systemd-analyze")) GTEST_SKIP() << "no systemd-analyze here to verify the unit";
  TestBoard t;
  const std::string man = t.cwd + "/man/man1";
  std::filesystem::create_directories(man);
  for (const char* page : {"twitswat.1", "msgbase.1"})
    std::filesystem::copy_file(std::string(TWITSWAT_SOURCE_DIR) + "/man/" + page, man + "/" + page);
  const std::string bindir = std::filesystem::path(TWITSWAT_BIN).parent_path().string();
  t.Write(t.cwd + "/twitswat.service", Replace(unit, "@TWITSWAT_BINDIR@", bindir));
  std::filesystem::copy_file(kContrib + "/twitswat.timer", t.cwd + "/twitswat.timer");
  ProcessOptions options;
  options.cwd = t.cwd;
  options.env = {"MANPATH=" + t.cwd + "/man", "PATH=/usr/bin:/bin", "SYSTEMD_LOG_COLOR=0"};
  options.error_to_output = true;
  options.args = {"verify", "./twitswat.service", "./twitswat.timer"};
  const ProcessResult r = RunProgram("systemd-analyze", options);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
}

// The logrotate example rotates a log no run holds, by copy and cut (the
// log stays the same file), and leaves a log a run holds as it is.
TEST(UnattendedExamplesTest, LogrotateLeavesALogARunHolds) {
  if (::geteuid() != 0) GTEST_SKIP() << "logrotate's su line needs root here";
  if (!Have("logrotate")) GTEST_SKIP() << "no logrotate here";
  const std::string config = TestBoard::Read(kContrib + "/twitswat.logrotate");
  ASSERT_NE(config.find("\n    copytruncate\n"), std::string::npos);
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "free");
    TestBoard t;
    const std::string log = t.board + "/TWITSWAT.LOG";
    t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
    t.WriteBoard("MSGHDR.BBS", "");
    t.WriteBoard("TWITSWAT.LOG", " Started 5-Jan-2027\r\n\r\n----\r\n");
    const std::string bindir = std::filesystem::path(MSGBASE_BIN).parent_path().string();
    t.Write(t.cwd + "/rotate.conf",
            Replace(Replace(Replace(config, "/srv/bbs", t.board), "su bbs bbs", "su root root"),
                    "msgbase check", bindir + "/msgbase check"));
    struct stat before;
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    // A run's lock on the log, as a run takes it: a write lock on the file.
    const int fd = ::open(log.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (held) {
      ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
    }
    ProcessOptions options;
    options.cwd = t.cwd;
    options.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    options.error_to_output = true;
    options.args = {"-f", "-s", t.cwd + "/state", t.cwd + "/rotate.conf"};
    const ProcessResult r = RunProgram("logrotate", options);
    ::close(fd);
    struct stat after;
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the log is no longer the file a run locks";
    if (held) {
      EXPECT_NE(r.status, 0) << r.output;
      EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), " Started 5-Jan-2027\r\n\r\n----\r\n");
      EXPECT_FALSE(t.ExistsBoard("TWITSWAT.LOG.1"));
    } else {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), "");
      EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG.1"), " Started 5-Jan-2027\r\n\r\n----\r\n");
    }
  }
}

}  // namespace
}  // namespace twitswat
