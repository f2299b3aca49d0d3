// msgbase check, in process: each finding as a row of one table, every row
// leaving the board as it was and asking nothing that writes or locks; and
// one table of boards where the preview, the check's count and a real run
// agree header for header, since all three ask the scan's matcher.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/posix_users.h"
#include "run/run.h"
#include "testing/board.h"
#include "testing/child_within.h"
#include "testing/faulty_files.h"
#include "testing/headers.h"
#include "testing/process.h"
#include "testing/held_lock.h"
#include "tools/basetool/base_tool.h"

namespace twitswat {
namespace {

using Call = FaultyFileSystem::Call;
using msgbase_fixture::Header;

// Everything under a directory, names and bytes.
std::map<std::string, std::string> Tree(const std::string& dir) {
  // Keyed by full path. Anything but a regular file gets empty text, so a FIFO is noticed by name
  // but not opened, which could block. Modes, owners and times are not compared.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    files[e.path().string()] = e.is_regular_file() ? TestBoard::Read(e.path().string()) : "";
  return files;
}

// What one check gave: its exit status, its standard output and the file system calls it made. The
// error stream is not kept.
struct CheckRun {
  int status;
  std::string out;
  std::vector<std::string> trace;
};

CheckRun Check(TestBoard& t, const std::function<void(FaultyFileSystem&)>& fail = {}) {
  // The file system is given the board's working directory, so the test process need not change
  // its own. The faulty one wraps it, both to inject errors and to record the calls.
  PosixFileSystem disk(t.cwd);
  FaultyFileSystem files(disk);
  // Faults have to be set before the tool runs. An empty function tests false, so rows without a
  // fault skip this.
  if (fail) fail(files);
  std::ostringstream out, err;
  const int status = MsgbaseTool(files, t.host->environment, {"check"}, out, err);
  return CheckRun{status, out.str(), files.trace()};
}

// A list holding only Twit marks headers 1 and 3, hence the "2 of 3" in the rows below. Header 2
// has Twit as the addressee, which must not count.
const std::string kBoard =
    Header(1, "Twit", "All") + Header(2, "Good Caller", "Twit") + Header(3, "Twit", "Sysop");

// The base's lock file, with `mode`.
void WriteLockFile(TestBoard& t, mode_t mode) {
  // The file ends before byte 407. Record locks may cover bytes past the end of a file, so it can
  // still carry the lock.
  t.WriteBoard("MSGINFO.BBS", std::string(406, '\0'));
  // The mode is set explicitly, because the mode of a newly made file also depends on the umask.
  ASSERT_EQ(::chmod((t.board + "/MSGINFO.BBS").c_str(), mode), 0);
}

// The base's lock held by `how` (F_SETLK or F_OFD_SETLK): a descriptor
// for the caller to close, which lets it go. An OFD lock is held by this
// process; a classic one by a child, since this process loses its own at
// the first close of any descriptor of the file (the test reads the board
// to compare it).
int HoldBaseLock(TestBoard& t, int how) {
  // Mode 0640 keeps others from reading, so the warning about others does not mix with what these
  // rows look for.
  WriteLockFile(t, 0640);
  const std::string path = t.board + "/MSGINFO.BBS";
  // Returns the descriptor that holds the lock, or -1. It is opened for reading and writing
  // because a write lock needs a writable descriptor.
  auto lock = [&path, how] {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // The braces zero the whole struct, and F_OFD_SETLK requires l_pid to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 407;
    fl.l_len = 1;
    return fd >= 0 && ::fcntl(fd, how, &fl) == 0 ? fd : -1;
  };
  // An open file description lock stays until the last descriptor of that description is closed,
  // so this process can hold it and still open and close the file elsewhere.
  if (how == F_OFD_SETLK) {
    const int fd = lock();
    EXPECT_GE(fd, 0);
    return fd;
  }
  // The first pipe brings back the child's word that it has the lock; the second keeps the child
  // alive until the caller closes the end it was given.
  int ready[2], release[2];
  EXPECT_EQ(::pipe(ready), 0);
  EXPECT_EQ(::pipe(release), 0);
  // The child closes its copy of the release pipe's write end. If it kept it, its read below would
  // never see the end of the pipe and the child would not exit.
  if (::fork() == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // The descriptor is left open on purpose: the lock lasts until the child exits.
    const char locked = lock() >= 0 ? 'y' : 'n';
    (void)!::write(ready[1], &locked, 1);
    char c;
    (void)!::read(release[0], &c, 1);  // until the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char locked = 0;
  // Waiting for the answer makes sure that the lock is in place before the check runs; otherwise
  // the row could find the byte free.
  EXPECT_EQ(::read(ready[0], &locked, 1), 1);
  EXPECT_EQ(locked, 'y');
  ::close(ready[0]);
  // Closing this end gives the child its end of file, it exits, and the lock goes with it.
  return release[1];
}

TEST(CheckTest, EachFindingIsSaidAndNothingChanges) {
  // A row starts from a board that filters; prepare changes that board, fail injects errors into
  // the calls, and hold takes a descriptor to keep open while the check runs.
  struct Case {
    const char* what;
    std::function<void(TestBoard&, int* hold)> prepare;
    std::function<void(FaultyFileSystem&)> fail;
    int status;
    std::vector<std::string> says;           // BOARD and CWD for the paths
    std::vector<std::string> not_says = {};  // what a run would not find
  };
  const Case cases[] = {
      {"a board that filters",
       [](TestBoard&, int*) {},
       {},
       0,
       {"board directory: BOARD (from RA)", "list a run reads: BOARD/TWITSWAT.LST",
        "list: 1 name(s)", "header file: BOARD/MSGHDR.BBS: 3 header(s), whole records",
        "log: BOARD/TWITSWAT.LOG: none yet", "would filter: it would mark 2 of 3 header(s)"}},
      {"QBBS when RA is empty",
       [](TestBoard& t, int*) {
         // RA is present but empty rather than absent, so the row shows that an empty value is
         // passed over too.
         t.host->environment.entries = {"RA=", "QBBS=" + t.board};
       },
       {},
       0,
       {"board directory: BOARD (from QBBS)"}},
      {"no board variable",
       [](TestBoard& t, int*) { t.host->environment.entries.clear(); },
       {},
       3,
       {"stop: neither RA nor QBBS is set"}},
      {"no list",
       [](TestBoard& t, int*) { std::filesystem::remove(t.board + "/TWITSWAT.LST"); },
       {},
       3,
       {"stop: no TWITSWAT.LST in the working directory (CWD) or in BOARD"}},
      {"a list in the working directory shadows the board's",
       [](TestBoard& t, int*) { t.Write(t.cwd + "/TWITSWAT.LST", "Sysop\r\n"); },
       {},
       0,
       {"list a run reads: CWD/TWITSWAT.LST",
        "the list CWD/TWITSWAT.LST shadows BOARD/TWITSWAT.LST"}},
      {"a duplicate",
       [](TestBoard& t, int*) { t.WriteBoard("TWITSWAT.LST", "Twit\r\nAnn\r\nTwit\r\n"); },
       {},
       3,
       {"stop: the list holds \"Twit\" twice (lines 1 and 3)"}},
      {"the empty name",
       [](TestBoard& t, int*) { t.WriteBoard("TWITSWAT.LST", "\r\nTwit\r\n"); },
       {},
       0,
       {"line 1 of the list is empty: the empty name"}},
      {"LF line ends",
       [](TestBoard& t, int*) { t.WriteBoard("TWITSWAT.LST", "Twit\nAnn\n"); },
       {},
       0,
       {"a line ends in LF without CR", "would mark 0 of 3"}},
      {"a byte-order mark",
       [](TestBoard& t, int*) { t.WriteBoard("TWITSWAT.LST", "\xEF\xBB\xBFTwit\r\n"); },
       {},
       0,
       {"byte-order mark"}},
      {"UTF-8 bytes",
       [](TestBoard& t, int*) { t.WriteBoard("TWITSWAT.LST", "Twit\r\nJ\xC3\xBCrgen\r\n"); },
       {},
       0,
       {"UTF-8 text"}},
      {"a name over 35 bytes",
       [](TestBoard& t, int*) {
         t.WriteBoard("TWITSWAT.LST", "Twit\r\n" + std::string(36, 'x') + "\r\n");
       },
       {},
       0,
       {"line 2: 36 bytes, longer than a sender can be"}},
      {"a header file cut inside a header",
       [](TestBoard& t, int*) { t.WriteBoard("MSGHDR.BBS", kBoard + "tail"); },
       {},
       3,
       {"header file: BOARD/MSGHDR.BBS: 3 header(s)\n", "ends 4 bytes into a header"}},
      {"no header file",
       [](TestBoard& t, int*) { std::filesystem::remove(t.board + "/MSGHDR.BBS"); },
       {},
       3,
       {"fail: BOARD/MSGHDR.BBS is missing; a run fails: Runtime error 002 at 0004:0001."}},
      {"a header file this user may not write",
       [](TestBoard&, int*) {},
       [](FaultyFileSystem& f) { f.FailAt(Call::kWriteAccess, 1, EACCES, "MSGHDR.BBS"); },
       3,
       {"this user may not write BOARD/MSGHDR.BBS (Permission denied)"}},
      {"a log this user may not write",
       [](TestBoard& t, int*) { t.WriteBoard("TWITSWAT.LOG", ""); },
       [](FaultyFileSystem& f) { f.FailAt(Call::kWriteAccess, 1, EACCES, "TWITSWAT.LOG"); },
       3,
       {"this user may not write the log BOARD/TWITSWAT.LOG (Permission denied)"}},
      {"a log held by another run",
       [](TestBoard& t, int* hold) {
         // The log has to exist first, since an absent one is reported as "none yet" and its lock
         // is not asked about.
         t.WriteBoard("TWITSWAT.LOG", "");
         *hold = HoldRunsLock(t.board + "/TWITSWAT.LOG");
         ASSERT_GE(*hold, 0);
       },
       {},
       3,
       {"fail: a run holds the log BOARD/TWITSWAT.LOG now; a run started now fails: Runtime "
        "error 005 at 0005:0001."}},
      {"a list that is a FIFO",
       [](TestBoard& t, int*) {
         // The regular list made for each row is removed first, as mkfifo fails when the name is
         // taken.
         std::filesystem::remove(t.board + "/TWITSWAT.LST");
         ASSERT_EQ(::mkfifo((t.board + "/TWITSWAT.LST").c_str(), 0600), 0);
       },
       {},
       3,
       {"fail: the list BOARD/TWITSWAT.LST is not a regular file; a run reads it only as it comes",
        "would not filter"}},
      {"a log some reader holds a flock on, which stops no run",
       [](TestBoard& t, int* hold) {
         t.WriteBoard("TWITSWAT.LOG", "");
         *hold = ::open((t.board + "/TWITSWAT.LOG").c_str(), O_RDONLY | O_CLOEXEC);
         // The lock is exclusive and still held while the check runs, yet the check must say that
         // no run holds the log. LOCK_NB makes a busy lock fail the row instead of blocking it.
         ASSERT_EQ(::flock(*hold, LOCK_EX | LOCK_NB), 0);
       },
       {},
       0,
       {"no run holds it now"}},
      {"a log no run holds",
       [](TestBoard& t, int*) { t.WriteBoard("TWITSWAT.LOG", ""); },
       {},
       0,
       {"no run holds it now"}},
      {"a lock that cannot be told",
       [](TestBoard& t, int*) { t.WriteBoard("TWITSWAT.LOG", ""); },
       [](FaultyFileSystem& f) { f.FailAt(Call::kLockOf, 1, EIO); },
       0,
       {"cannot be told here"}},
      {"no lock file for the base",
       [](TestBoard&, int*) {},
       {},
       0,
       {"warning: no BOARD/MSGINFO.BBS: the base has no lock file"}},
      {"the base's lock free",
       [](TestBoard& t, int*) { WriteLockFile(t, 0640); },
       {},
       0,
       {"base's lock: BOARD/MSGINFO.BBS, byte 407\n  free now\n"}},
      {"the base's lock held by an open file description",
       [](TestBoard& t, int* hold) { *hold = HoldBaseLock(t, F_OFD_SETLK); },
       {},
       0,
       {"held now by another program (an open file description lock, its process unknown)"}},
      {"the base's lock held by a process",
       [](TestBoard& t, int* hold) { *hold = HoldBaseLock(t, F_SETLK); },
       {},
       0,
       {"held now by process ", "; a run waits for it, and stops with status 75"}},
      {"a lock file others may read",
       [](TestBoard& t, int*) { WriteLockFile(t, 0644); },
       {},
       0,
       {"warning: others may read BOARD/MSGINFO.BBS: anyone who can read it can hold"}},
      {"a header file that is a FIFO",
       [](TestBoard& t, int*) {
         std::filesystem::remove(t.board + "/MSGHDR.BBS");
         ASSERT_EQ(::mkfifo((t.board + "/MSGHDR.BBS").c_str(), 0600), 0);
       },
       {},
       3,
       {"fail: BOARD/MSGHDR.BBS is not a regular file; a run cannot scan it: it fails with error 5"}},
      {"a missing board directory",
       [](TestBoard& t, int*) {
         // The list goes into the working directory so that the check gets past it and reaches the
         // absent board directory, which must then be the one reason given.
         t.Write(t.cwd + "/TWITSWAT.LST", "Twit\r\n");
         t.host->environment.entries = {"RA=" + t.board + "/gone"};
       },
       {},
       3,
       {"fail: the board directory BOARD/gone: no such directory; a run fails creating the log: "
        "Runtime error 003 at 0005:0002.\na run from here would not filter (1 reason(s) above)"},
       {"MSGHDR.BBS", "error 2", "error 5"}},
      {"RA with a trailing slash, run from the board",
       [](TestBoard& t, int*) {
         // The working directory is itself the board here, so the list and headers are written
         // there. The trailing slash makes two spellings of one path, which must not be told as a
         // shadowed list.
         t.Write(t.cwd + "/TWITSWAT.LST", "Twit\r\n");
         t.Write(t.cwd + "/MSGHDR.BBS", kBoard);
         t.host->environment.entries = {"RA=" + t.cwd + "/"};
       },
       {},
       0,
       {"list a run reads: CWD/TWITSWAT.LST", "would mark 2 of 3"},
       {"shadows", "found in the working directory"}},
      {"RA a link to the working directory",
       [](TestBoard& t, int*) {
         t.Write(t.cwd + "/TWITSWAT.LST", "Twit\r\n");
         t.Write(t.cwd + "/MSGHDR.BBS", kBoard);
         // The link gives the list a second path that differs as text, so only comparing file ids
         // can show that both are one file. Tree does not follow it, as the recursive iterator
         // does not enter linked directories by default.
         std::filesystem::create_directory_symlink(t.cwd, t.board + "/here");
         t.host->environment.entries = {"RA=" + t.board + "/here"};
       },
       {},
       0,
       {"list a run reads: CWD/TWITSWAT.LST", "would mark 2 of 3"},
       {"shadows", "found in the working directory"}},
      {"a log that is a link to nothing",
       [](TestBoard& t, int*) {
         // The name exists as a link but its target does not. A plain "none yet" would be the
         // wrong answer, so the row also rules those words out.
         std::filesystem::create_symlink(t.board + "/nowhere", t.board + "/TWITSWAT.LOG");
       },
       {},
       3,
       {"fail: the log BOARD/TWITSWAT.LOG is a link to a missing file; a run fails creating it: "
        "Runtime error 005 at 0005:0002."},
       {"none yet"}},
      {"a log that is a directory",
       [](TestBoard& t, int*) { std::filesystem::create_directory(t.board + "/TWITSWAT.LOG"); },
       {},
       3,
       {"fail: the log BOARD/TWITSWAT.LOG: Is a directory; a run fails: Runtime error 005 at "
        "0005:0001."},
       {"Permission denied"}},
      {"a header file that is a directory",
       [](TestBoard& t, int*) {
         // The name must be free before a directory can take it. The row rules out "Permission
         // denied", which would show that the write test had come before the test for a directory.
         std::filesystem::remove(t.board + "/MSGHDR.BBS");
         std::filesystem::create_directory(t.board + "/MSGHDR.BBS");
       },
       {},
       3,
       {"fail: BOARD/MSGHDR.BBS: Is a directory; a run fails: Runtime error 005 at 0004:0001."},
       {"Permission denied"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own board, so no change or lock of one row is seen by the next.
    TestBoard t;
    // The defaults are written before prepare runs, so a row only has to state how it differs from
    // a working board.
    t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
    t.WriteBoard("MSGHDR.BBS", kBoard);
    int hold = -1;
    c.prepare(t, &hold);
    // Taken after prepare, so that a difference later can only come from the check.
    const auto board_before = Tree(t.board), cwd_before = Tree(t.cwd);
    const CheckRun r = Check(t, c.fail);
    // Closed as soon as the check is done, which lets go of the lock or, for the lock held by a
    // child, lets the child exit.
    if (hold >= 0) ::close(hold);
    EXPECT_EQ(r.status, c.status) << r.out;
    // Taken by value because the placeholders in it are replaced by this board's real paths, as
    // many times as they occur.
    for (std::string says : c.says) {
      for (auto [key, value] :
           {std::pair<std::string, std::string>{"BOARD", t.board}, {"CWD", t.cwd}})
        for (size_t at; (at = says.find(key)) != std::string::npos;)
          says.replace(at, key.size(), value);
      EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
    }
    for (const std::string& never : c.not_says)
      EXPECT_EQ(r.out.find(never), std::string::npos) << never << "\n" << r.out;
    EXPECT_EQ(Tree(t.board), board_before);
    EXPECT_EQ(Tree(t.cwd), cwd_before);
    // No recorded call may begin with one of these words. The space after "lock" limits that ban
    // to the whole word, so a call whose name merely starts with those letters is allowed.
    for (const std::string& call : r.trace)
      for (const char* writes :
           {"write", "lock ", "map", "store", "rename", "remove", "sync", "truncate", "ownermode"})
        EXPECT_NE(call.rfind(writes, 0), 0u) << call;
  }
}

// A log owned by another user than the header file (a first run as root,
// later runs as the board's user): said, and the board left as it was.
// Giving a file away takes root.
TEST(CheckTest, ALogOwnedByAnotherUserThanTheHeaderFileIsSaid) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the log another owner takes root";
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", kBoard);
  t.WriteBoard("TWITSWAT.LOG", "");
  // Only the log is given away. The header file keeps root as its owner, since this test runs as
  // root, and the two then differ.
  ASSERT_EQ(::chown((t.board + "/TWITSWAT.LOG").c_str(), 65534, 65534), 0);
  const auto before = Tree(t.board);
  const CheckRun r = Check(t);
  // Different owners are a warning, so the status stays 0.
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(
      r.out.find("the log's owner (nobody (uid 65534)) is not the header file's (root (uid 0))"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(Tree(t.board), before);
}

// As root, the check answers for the account a run acts as: the board
// directory's owner where another user owns it (the root-run rule), with
// the probes made by a child that takes that account's ids; a board root
// owns and others may write is refused; --user NAME answers for NAME.
// Giving a directory away takes root.
TEST(CheckTest, AsRootItAnswersForTheAccountARunActsAs) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the board to another user takes root";
  // The owner and mode are those of the board directory alone; the files in it stay root's in each
  // row.
  struct Row {
    const char* what;
    uid_t board_owner;
    unsigned board_mode;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> says;
  };
  // In the first row nobody owns the directory but not the header file, so the account may create
  // the log yet not write the headers. The expected text runs from the log's line straight into
  // the verdict, which shows that no failure was said for the log.
  const Row rows[] = {
      {"a board nobody owns",
       65534,
       0755,
       {"check"},
       3,
       {"answers for nobody (uid 65534), the board directory's owner, as whom a root run works",
        "fail: nobody (uid 65534) may not write BOARD/MSGHDR.BBS (Permission denied); a run "
        "fails: Runtime error 005 at 0004:0001.",
        "log: BOARD/TWITSWAT.LOG: none yet; a run creates it\na run from here would not filter"}},
      {"root's board that others may write",
       0,
       0777,
       {"check"},
       3,
       {"refuse: as root, a run here refuses: every user may write"}},
      {"root's board",
       0,
       0755,
       {"check"},
       0,
       {"as root: a run here stays root", "answers for root\n", "this user may write it"}},
      {"root's board, --user nobody",
       0,
       0755,
       {"check", "--user", "nobody"},
       3,
       {"answers for nobody (uid 65534), as --user asks\n",
        "fail: nobody (uid 65534) may not write BOARD/MSGHDR.BBS"}},
      {"a user that is not there", 0, 0755, {"check", "--user=no-such-user-here"}, 1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
    t.WriteBoard("MSGHDR.BBS", kBoard);
    // The parent directory is opened to others, so that a child running under another user's ids
    // can reach the board at all. Without it the probes could fail on the way rather than on the
    // board.
    std::filesystem::permissions(DirectoryOf(t.board), std::filesystem::perms(0755));
    ASSERT_EQ(::chown(t.board.c_str(), row.board_owner, row.board_owner), 0);
    ASSERT_EQ(::chmod(t.board.c_str(), row.board_mode), 0);
    // The real file system is used without the faulty one around it, as these rows depend on real
    // owners and ids.
    PosixFileSystem files(t.cwd);
    PosixUsers users;
    std::ostringstream out, err;
    const auto before = Tree(t.board);
    // Unlike the helper used above, this passes the users along, which is what lets the check
    // apply the root rule.
    EXPECT_EQ(MsgbaseTool(files, t.host->environment, ToolUser{&users, false}, row.args, out, err),
              row.status)
        << out.str() << err.str();
    for (std::string says : row.says) {
      // 5 is the length of "BOARD". The loop runs until no placeholder is left.
      for (size_t at; (at = says.find("BOARD")) != std::string::npos;) says.replace(at, 5, t.board);
      EXPECT_NE(out.str().find(says), std::string::npos) << says << "\n" << out.str();
    }
    EXPECT_EQ(Tree(t.board), before);
  }
}

// Not root, --user NAME is answered from the mode bits, and says so.
TEST(CheckTest, NotRootTheUserIsAnsweredFromTheModeBits) {
  // The test itself needs root in order to start the tool as someone else, though the tool then
  // runs without root.
  if (::geteuid() != 0) GTEST_SKIP() << "running the tool as another user takes root";
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", kBoard);
  std::filesystem::permissions(DirectoryOf(t.board), std::filesystem::perms(0755));
  ProcessOptions options;
  options.env = {"RA=" + t.board};
  options.cwd = t.cwd;
  // The tool is started as a process of its own, since the test process has to stay root while the
  // tool must not be.
  options.unprivileged = true;
  options.args = {"check", "--user", "root"};
  const ProcessResult r = RunProgram(MSGBASE_BIN, options);
  EXPECT_NE(r.output.find("answers for root (uid 0), as --user asks (from the mode bits only: "
                          "ACLs were not read)"),
            std::string::npos)
      << r.output;
  // With the mode bits alone, uid 0 is granted writing without a look at the file, so this is said
  // although the process asking is not root.
  EXPECT_NE(r.output.find("root (uid 0) may write it"), std::string::npos) << r.output;
}

// The preview's list, the check's count and a real run's marks, on boards
// that try the matcher's edges: letter case, a trailing blank, a name over
// 35 bytes, the empty name, bytes 0x80 and over.
TEST(OneMatcherTest, PreviewCheckAndRunMarkTheSameHeaders) {
  // One byte longer than a sender can be. The sender of 35 equal letters in the table must stay
  // unmarked, which shows that the name is not cut to fit.
  const std::string kLong(36, 'x');
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> senders;
    std::set<size_t> marked;  // by index
  };
  // Matching is byte for byte. The list name "Ann " marks only the sender at index 1, not "Ann" or
  // " Ann", and the empty name marks the empty sender but not a single blank.
  const Case cases[] = {
      {"letter case", "Joe Troll\r\n", {"Joe Troll", "joe troll", "JOE TROLL"}, {0}},
      {"a trailing blank", "Ann \r\n", {"Ann", "Ann ", " Ann"}, {1}},
      {"a name over 35 bytes", kLong + "\r\nAnn\r\n", {std::string(35, 'x'), "Ann"}, {1}},
      {"the empty name", "\r\nAnn\r\n", {"", "Ann", " "}, {0, 1}},
      {"bytes 0x80 and over",
       "J\x81rgen\r\n\xE1\xFE\r\n",
       {"J\x81rgen", "Jurgen", "\xE1\xFE", "\xE1"},
       {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBoard t;
    std::string headers;
    for (size_t i = 0; i < c.senders.size(); ++i)
      headers += Header(static_cast<int16_t>(i + 1), c.senders[i], "All");
    t.WriteBoard("TWITSWAT.LST", c.list);
    t.WriteBoard("MSGHDR.BBS", headers);

    // The preview and the check come first because they leave the headers as they are; the real
    // run marks them and so has to be last.
    PosixFileSystem files;
    std::ostringstream out, err;
    ASSERT_EQ(MsgbaseTool(files, {"preview", t.board + "/MSGHDR.BBS", t.board + "/TWITSWAT.LST"},
                          out, err),
              kToolOk);
    std::set<size_t> previewed;
    std::istringstream lines(out.str());
    // A preview line starts with the header's index, and stoul reads the digits up to the first
    // other character. These indexes count from 0, as those in the table do.
    for (std::string line; std::getline(lines, line);)
      if (line.find(": msg ") != std::string::npos) previewed.insert(std::stoul(line));
    EXPECT_EQ(previewed, c.marked);

    const CheckRun checked = Check(t);
    // The check gives only a number, so it is compared by size; the preview and the run are
    // compared index by index.
    EXPECT_NE(checked.out.find("would mark " + std::to_string(c.marked.size()) + " of " +
                               std::to_string(c.senders.size()) + " header(s)"),
              std::string::npos)
        << checked.out;

    ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
    const std::string after = t.ReadBoard("MSGHDR.BBS");
    std::set<size_t> run;
    // Looks at the attribute byte of header i, at i times the header size plus the field's offset;
    // a value of 1 there counts as marked.
    for (size_t i = 0; i < c.senders.size(); ++i)
      if (after[i * msghdr::kSize + msghdr::kMSGATTR] == 1) run.insert(i);
    EXPECT_EQ(run, c.marked);
  }
}

// A header file that is a FIFO (or has been swapped for one): check
// never waits on it, and says a run cannot scan it. In a child, killed
// should the check still wait after 20 seconds.
TEST(CheckTest, AHeaderFileThatIsAFifoNeverHoldsTheCheck) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  ASSERT_EQ(::mkfifo((t.board + "/MSGHDR.BBS").c_str(), 0600), 0);
  std::string said;
  // The child's strings are lost when it exits, so its output comes back through this pipe.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // No value means that the child did not end in time, which is how a check waiting on the FIFO
  // would show.
  const std::optional<int> status = InChildWithin(20, [&] {
    const CheckRun r = Check(t);
    // The parent reads only after the child has ended, so the whole output has to fit in the
    // pipe's buffer; otherwise this write would block until the time is up.
    const ssize_t wrote = ::write(pipe_ends[1], r.out.data(), r.out.size());
    // 100 stands apart from the statuses expected here, so a short write is not mistaken for a
    // result of the check.
    return wrote == static_cast<ssize_t>(r.out.size()) ? r.status : 100;
  });
  ::close(pipe_ends[1]);
  char buf[4096];
  // The loop ends when no write end is open any more, which is why the parent closed its own just
  // before.
  for (ssize_t got; (got = ::read(pipe_ends[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<size_t>(got));
  ::close(pipe_ends[0]);
  // Tested with ASSERT because the next line reads the value, which must not be done when there is
  // none.
  ASSERT_TRUE(status.has_value()) << "the check waited on the FIFO";
  EXPECT_EQ(*status, kToolRunWouldNotFilter) << said;
  EXPECT_NE(said.find("is not a regular file; a run cannot scan it"), std::string::npos) << said;
}

}  // namespace
}  // namespace twitswat
