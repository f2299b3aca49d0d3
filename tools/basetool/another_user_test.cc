// The tool run by one user on what another user owns, as on a shared
// machine: root pipes names to the board's account, the board's account
// replaces a list root made, in a directory it may not write. These run
// as root, the tool as nobody; elsewhere they are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/headers.h"
#include "testing/process.h"
#include "tools/basetool/base_tool.h"

namespace twitswat {
namespace {

// A board whose directories nobody may enter and write.
void OpenToEveryone(const TestBoard& t) {
  const std::filesystem::path root = std::filesystem::path(t.board).parent_path();
  for (const std::string& dir : {root.string(), t.board, t.cwd})
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
}

// The tool as nobody, its standard input a pipe root made (mode 0600,
// root's) and filled with `input`.
ProcessResult AsNobody(const TestBoard& t, const std::vector<std::string>& args,
                       const std::string& input) {
  int pipefd[2];
  EXPECT_EQ(::pipe(pipefd), 0);
  EXPECT_EQ(::write(pipefd[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(pipefd[1]);
  ProcessOptions options;
  options.cwd = t.cwd;
  options.unprivileged = true;
  options.error_to_output = true;
  options.stdin_fd = pipefd[0];
  options.args = args;
  ProcessResult r = RunProgram(MSGBASE_BIN, options);
  ::close(pipefd[0]);
  return r;
}

#define SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as a second user (nobody)"

// Standard input is read as it was given: a pipe another user owns cannot
// be opened again by name, but it can be read.
TEST(AnotherUserTest, StandardInputIsAPipeOfAnotherUser) {
  SKIP_UNLESS_ROOT();
  struct Case {
    const char* what;
    bool preview;
    std::string output;
  };
  const Case cases[] = {
      {"make-list", false, "1 name(s) written to TWITSWAT.LST\n"},
      {"preview", true, "1 name(s) loaded from standard input\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBoard t;
    OpenToEveryone(t);
    const std::string base = t.board + "/MSGHDR.BBS";
    t.Write(base, msgbase_fixture::Header(1, "Twit", "All"));
    ::chmod(base.c_str(), 0644);
    const ProcessResult r = c.preview ? AsNobody(t, {"preview", base, "-"}, "Twit\r\n")
                                      : AsNobody(t, {"make-list", "-", "TWITSWAT.LST"}, "Twit\n");
    if (r.status == 125) GTEST_SKIP() << "cannot run as nobody here";
    EXPECT_EQ(r.status, kToolOk) << r.output;
    EXPECT_EQ(r.output.rfind(c.output, 0), 0u) << r.output;
    if (!c.preview) {
      EXPECT_EQ(TestBoard::Read(t.cwd + "/TWITSWAT.LST"), "Twit\r\n");
    }
  }
}

// A list replaced by a user who is not its owner: the new list is that
// user's, so it keeps the permission bits and not the set-id or sticky
// bits, and says so; root keeps owner, group and every bit.
TEST(AnotherUserTest, SetIdBitsAreKeptOnlyWithTheOwner) {
  SKIP_UNLESS_ROOT();
  struct Case {
    const char* what;
    mode_t old_mode;
    bool as_nobody;
    mode_t new_mode;
    std::string said;  // "" for nothing on standard error
  };
  const Case cases[] = {
      {"set-user-ID, another user", 04755, true, 0755,
       "msgbase: TWITSWAT.LST: warning: set-user-ID bit not kept: the new file is owner 65534, "
       "group 65534, the old one was owner 0, group 0"},
      {"set-group-ID and sticky, another user", 03664, true, 0664,
       "msgbase: TWITSWAT.LST: warning: set-group-ID and sticky bits not kept"},
      {"no special bit, another user", 0666, true, 0666, ""},
      {"every bit, root", 07754, false, 07754, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBoard t;
    OpenToEveryone(t);
    const std::string list = t.cwd + "/TWITSWAT.LST";
    t.Write(list, "Old\r\n");
    ASSERT_EQ(::chmod(list.c_str(), c.old_mode), 0);
    ProcessResult r;
    if (c.as_nobody) {
      r = AsNobody(t, {"make-list", "-", "TWITSWAT.LST"}, "Ann\n");
      if (r.status == 125) GTEST_SKIP() << "cannot run as nobody here";
    } else {
      // Root writes only where no other user may (else it would refuse,
      // or work as the directory's owner).
      const std::filesystem::path root = std::filesystem::path(t.board).parent_path();
      for (const std::string& dir : {root.string(), t.cwd})
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
      t.Write(t.cwd + "/names.txt", "Ann\n");
      ProcessOptions options;
      options.cwd = t.cwd;
      options.error_to_output = true;
      options.args = {"make-list", "names.txt", "TWITSWAT.LST"};
      r = RunProgram(MSGBASE_BIN, options);
    }
    EXPECT_EQ(r.status, kToolOk) << r.output;
    EXPECT_EQ(TestBoard::Read(list), "Ann\r\n");
    struct stat st;
    ASSERT_EQ(::stat(list.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.new_mode);
    EXPECT_EQ(st.st_uid, c.as_nobody ? 65534u : 0u);
    if (c.said.empty()) {
      EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    } else {
      EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    }
  }
}

// The list's directory refuses a new file: the message names the
// directory, and the old list stays.
TEST(AnotherUserTest, ADirectoryThatRefusesIsNamed) {
  SKIP_UNLESS_ROOT();
  TestBoard t;
  OpenToEveryone(t);
  const std::string list = t.board + "/TWITSWAT.LST";
  t.Write(list, "Old\r\n");
  ASSERT_EQ(::chmod(list.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(t.board.c_str(), 0555), 0);
  const ProcessResult r = AsNobody(t, {"make-list", "-", list}, "Ann\n");
  if (r.status == 125) GTEST_SKIP() << "cannot run as nobody here";
  EXPECT_EQ(r.status, kToolIoError);
  EXPECT_EQ(r.output, "msgbase: " + list + ": Permission denied: the directory " + t.board +
                          " takes no new file (the new one is made beside the old one, then "
                          "renamed over it); make the directory writable for this user; "
                          "nothing changed\n");
  EXPECT_EQ(TestBoard::Read(list), "Old\r\n");
}

}  // namespace
}  // namespace twitswat
