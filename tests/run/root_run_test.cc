// Root runs on a board another user may write, as real processes: the
// board's user (a second uid) plants links, locks and lists in the board
// directory; a root run of twitswat or of msgbase's writing commands then
// does only what that user could do itself, or refuses in plain words. One
// table: each case plants its bit, runs one program as root, and checks
// that a file only root may touch is byte for byte as it was. Skipped with
// the reason when the tests do not run as root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/as_user.h"
#include "testing/board.h"
#include "testing/headers.h"
#include "testing/held_lock.h"
#include "testing/process.h"

namespace twitswat {
namespace {

namespace fs = std::filesystem;
using msgbase_fixture::Header;

// The loop's last checks compare the victim file with this text unless a case gives it other
// contents.
const std::string kVictim = "root's own file\r\n";
// These are also the bytes make-list is expected to write from the "Bad Guy\n" of names.txt, with
// the line end turned into CR LF. A check against this string therefore fits both a list left
// alone and a list written afresh.
const std::string kList = "Bad Guy\r\n";

// The board of a root-run case: the directories every user may enter, the
// board directory the second user's, a file only root may touch.
struct RootBoard {
  TestBoard t;
  std::string root;                    // above the board and the working directory: root's, 0755
  std::string victim;                  // root's, 0600, in a directory only root may enter
  // A case that writes something else into the victim must change this too, or the closing
  // comparison fails.
  std::string victim_bytes = kVictim;  // what it holds
  // Only the first sender is on the list, so a working run marks the header at index 0 and leaves
  // the one at index 1 alone.
  std::string headers = Header(1, "Bad Guy", "All") + Header(2, "Good Caller", "All");

  // Everything is made by root first; then the board directory and its two files are handed over.
  // The directory above them, names.txt and base.txt are not handed over, so they stay root's.
  RootBoard() {
    // Cuts off the last path component: "/x/y/board" gives "/x/y".
    root = t.board.substr(0, t.board.rfind('/'));
    ::chmod(root.c_str(), 0755);
    // With mode 0700 on this directory, a process working as the second user cannot even reach the
    // file through a link. That is where the "Permission denied" of the link cases comes from.
    const std::string secret = root + "/secret";
    fs::create_directory(secret);
    ::chmod(secret.c_str(), 0700);
    victim = secret + "/victim";
    t.Write(victim, kVictim);
    ::chmod(victim.c_str(), 0600);
    t.WriteBoard("TWITSWAT.LST", kList);
    t.WriteBoard("MSGHDR.BBS", headers);
    t.Write(root + "/names.txt", "Bad Guy\n");
    t.Write(root + "/base.txt", "1|Bad Guy|All|0|hello\n");
    GiveToSecondUser(t.board);
    GiveToSecondUser(t.board + "/TWITSWAT.LST");
    GiveToSecondUser(t.board + "/MSGHDR.BBS");
  }
  // lchown changes a link itself, not what it points to. With chown, planting a link to the victim
  // would give root's file away and spoil the case before its run.
  static void GiveToSecondUser(const std::string& path) {
    ::lchown(path.c_str(), kSecondUser, kSecondGroup);
  }
  // The board's user puts a link at `name` in the board directory.
  void Plant(const std::string& name, const std::string& to) const {
    const std::string at = t.board + "/" + name;
    // A link cannot be made over an existing name. The remove takes away a file or link already
    // there, and does nothing when the name is free, as with TWITSWAT.LOG on a fresh board.
    fs::remove(at);
    // A relative target is kept as given and resolves from the board directory, so "real.lst"
    // means the file beside the link.
    fs::create_symlink(to, at);
    GiveToSecondUser(at);
  }
  ProcessResult Run(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd = "") const {
    ProcessOptions options;
    // The second entry matters only in an AddressSanitizer build, where a leak report at exit
    // would add to the output and change the status the cases compare.
    options.env = {"RA=" + t.board, "ASAN_OPTIONS=detect_leaks=0"};
    options.cwd = cwd.empty() ? t.cwd : cwd;
    options.args = args;
    options.error_to_output = true;
    return RunProgram(program, options);
  }
};

// The loop calls plant, then run, on a fresh board, compares status and words, and calls the last
// member only if it is set; {} leaves it out.
struct RootCase {
  const char* what;
  std::function<void(RootBoard&)> plant;
  std::function<ProcessResult(RootBoard&)> run;
  int status;
  // Some of these texts name user nobody and group nogroup, so kSecondUser and kSecondGroup must
  // carry those names on the machine running the test.
  const char* says;  // in the output and standard error; "" for nothing to look for
  std::function<void(RootBoard&, const ProcessResult&)> also;
};

ProcessResult Twitswat(RootBoard& b) { return b.Run(TWITSWAT_BIN, {}); }

// lstat reports on a link itself rather than its target. A missing file gives -1 as an unsigned
// value, which matches neither root nor the second user, so a check for either one fails.
uid_t OwnerOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}
// The mask drops the file type bits: 0100640 becomes 0640. A missing file gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(RootRunTest, ARootRunDoesOnlyWhatTheBoardsUsersCould) {
  // Handing files to another uid needs root, so this comes before the first RootBoard is built.
  if (::geteuid() != 0) GTEST_SKIP() << "the root-run cases need root (and a second uid)";
  const RootCase cases[] = {
      {"make-list through a list linked to root's file",
       [](RootBoard& b) { b.Plant("TWITSWAT.LST", b.victim); },
       [](RootBoard& b) {
         return b.Run(MSGBASE_BIN,
                      {"make-list", b.root + "/names.txt", b.t.board + "/TWITSWAT.LST"});
       },
       2,
       "Permission denied",
       {}},
      {"make-list through a list linked to root's file that all may read",
       [](RootBoard& b) { b.Plant("TWITSWAT.LST", b.root + "/names.txt"); },
       [](RootBoard& b) {
         return b.Run(MSGBASE_BIN,
                      {"make-list", b.root + "/names.txt", b.t.board + "/TWITSWAT.LST"});
       },
       0, "the link itself is replaced",
       [](RootBoard& b, const ProcessResult&) {
         // Here the link's target is also the input. Had the list been written through the link,
         // the file would now end in CR LF instead of LF.
         EXPECT_EQ(TestBoard::Read(b.root + "/names.txt"), "Bad Guy\n");
         EXPECT_FALSE(fs::is_symlink(b.t.board + "/TWITSWAT.LST"));
         EXPECT_EQ(b.t.ReadBoard("TWITSWAT.LST"), kList);
         EXPECT_EQ(OwnerOf(b.t.board + "/TWITSWAT.LST"), kSecondUser);
       }},
      {"make --force through a header file linked to root's file",
       [](RootBoard& b) { b.Plant("MSGHDR.BBS", b.victim); },
       [](RootBoard& b) {
         return b.Run(MSGBASE_BIN,
                      {"make", "--force", b.root + "/base.txt", b.t.board + "/MSGHDR.BBS"});
       },
       2,
       "Permission denied",
       {}},
      {"make-list reading names linked to root's file",
       [](RootBoard& b) { b.Plant("names.txt", b.victim); },
       [](RootBoard& b) {
         // The danger here is in reading: a run that read the names with root's rights would copy
         // the victim's text into a list the second user owns.
         return b.Run(MSGBASE_BIN,
                      {"make-list", b.t.board + "/names.txt", b.t.board + "/TWITSWAT.LST"});
       },
       2, "Permission denied",
       [](RootBoard& b, const ProcessResult&) { EXPECT_EQ(b.t.ReadBoard("TWITSWAT.LST"), kList); }},
      {"a run continuing a log linked to root's file",
       [](RootBoard& b) { b.Plant("TWITSWAT.LOG", b.victim); },
       Twitswat,
       5,
       "opening the log",
       {}},
      {"a run on a header file linked to root's file",
       [](RootBoard& b) {
         // The victim gets real headers with a hit in them, so a run that followed the link as
         // root would have something to mark, and the byte comparison would show it.
         b.victim_bytes = b.headers;
         b.t.Write(b.victim, b.headers);
         b.Plant("MSGHDR.BBS", b.victim);
       },
       Twitswat,
       5,
       "Permission denied",
       {}},
      {"the board's user holding a reader's lock on the log",
       [](RootBoard& b) {
         // Root's board, whose log a root run made: the second user may
         // not open it, and so cannot lock it.
         ::chown(b.t.board.c_str(), 0, 0);
         // This run goes to a board that is root's by now, so the log it makes is root's as well.
         // A failed ASSERT here leaves only this lambda; the rest of the case still runs.
         ProcessResult first = Twitswat(b);
         ASSERT_EQ(first.status, 0) << first.output;
         EXPECT_EQ(ModeOf(b.t.board + "/TWITSWAT.LOG"), 0640u);
         // The first run marked the hit, so the headers are put back for the run under test.
         b.t.WriteBoard("MSGHDR.BBS", b.headers);
       },
       [](RootBoard& b) {
         // Both lock attempts stay in scope until the program has ended, so a lock that was
         // obtained would be held during the run.
         LockHeldAs flock(kSecondUser, kSecondGroup, b.t.board + "/TWITSWAT.LOG",
                          HeldLock::Kind::kFlock);
         LockHeldAs read_lock(kSecondUser, kSecondGroup, b.t.board + "/TWITSWAT.LOG",
                              HeldLock::Kind::kReadLock);
         EXPECT_FALSE(flock.held() || read_lock.held()) << "the second user locked the log";
         return Twitswat(b);
       },
       0,
       "",
       {}},
      {"root's board directory that another group may write",
       [](RootBoard& b) {
         ::chown(b.t.board.c_str(), 0, kSecondGroup);
         ::chmod(b.t.board.c_str(), 0775);
       },
       Twitswat, 77, "group nogroup may write",
       [](RootBoard& b, const ProcessResult&) {
         // The refusal has to come before any work: no header is marked and no log is made.
         EXPECT_EQ(b.t.ReadBoard("MSGHDR.BBS"), b.headers);
         EXPECT_FALSE(b.t.ExistsBoard("TWITSWAT.LOG"));
       }},
      {"make-list into root's directory that another group may write",
       [](RootBoard& b) {
         ::chown(b.t.board.c_str(), 0, kSecondGroup);
         ::chmod(b.t.board.c_str(), 0775);
       },
       [](RootBoard& b) {
         return b.Run(MSGBASE_BIN, {"make-list", b.root + "/names.txt", b.t.board + "/NEW.LST"});
       },
       77, "group nogroup may write",
       [](RootBoard& b, const ProcessResult&) { EXPECT_FALSE(b.t.ExistsBoard("NEW.LST")); }},
      {"a list in a working directory another user may write",
       [](RootBoard& b) {
         ::chown(b.t.board.c_str(), 0, 0);
         // This list names the second sender, so a run that used it would mark the header at index
         // 1. The file is written before the directory changes hands.
         b.t.Write(b.t.cwd + "/TWITSWAT.LST", "Good Caller\r\n");
         ::chown(b.t.cwd.c_str(), kSecondUser, kSecondGroup);
       },
       Twitswat, 77, "the list TWITSWAT.LST is in the working directory, which user nobody",
       [](RootBoard& b, const ProcessResult&) {
         EXPECT_EQ(b.t.ReadBoard("MSGHDR.BBS"), b.headers);
         EXPECT_FALSE(b.t.ExistsBoard("TWITSWAT.LOG"));
       }},
      {"a run on the board's user's directory works as that user", [](RootBoard&) {}, Twitswat, 0,
       "",
       [](RootBoard& b, const ProcessResult& r) {
         // Standard error is no terminal: no notice.
         EXPECT_EQ(r.output, "");
         EXPECT_EQ(b.t.ReadBoard("MSGHDR.BBS"), msgbase_fixture::Marked(b.headers, {0}))
             << "the hit was not marked, or more changed";
         // Root started the run, yet the log belongs to the second user, which shows whose rights
         // made it.
         EXPECT_EQ(OwnerOf(b.t.board + "/TWITSWAT.LOG"), kSecondUser);
         EXPECT_EQ(ModeOf(b.t.board + "/TWITSWAT.LOG"), 0640u);
       }},
      {"a run below a directory of the board's group works as the board's user",
       [](RootBoard& b) {
         ::chown(b.root.c_str(), 0, kSecondGroup);
         ::chmod(b.root.c_str(), 0775);
       },
       Twitswat, 0, "",
       [](RootBoard& b, const ProcessResult&) {
         // The group that may write above the board is the board user's own, so the run goes on.
         // The next case differs in that group, which is root's there, and is refused with 77.
         EXPECT_EQ(OwnerOf(b.t.board + "/TWITSWAT.LOG"), kSecondUser);
       }},
      {"a run below a directory another group may write",
       [](RootBoard& b) {
         ::chown(b.root.c_str(), 0, 0);
         ::chmod(b.root.c_str(), 0775);
       },
       Twitswat, 77, "group root may write",
       [](RootBoard& b, const ProcessResult&) { EXPECT_FALSE(b.t.ExistsBoard("TWITSWAT.LOG")); }},
      {"check says a root run works as the board's user",
       [](RootBoard&) {},
       [](RootBoard& b) { return b.Run(MSGBASE_BIN, {"check"}); },
       0,
       "as root: a run here works as user nobody, the board directory's owner",
       {}},
      {"check says a root run refuses root's directory another group may write",
       [](RootBoard& b) {
         ::chown(b.t.board.c_str(), 0, kSecondGroup);
         ::chmod(b.t.board.c_str(), 0775);
       },
       [](RootBoard& b) { return b.Run(MSGBASE_BIN, {"check"}); },
       3,
       "refuse: as root, a run here refuses: group nogroup may write",
       {}},
      {"make-list keeps the board's user's own link",
       [](RootBoard& b) {
         // The link's target is the second user's own file this time, so writing through it gives
         // that user nothing new.
         b.t.WriteBoard("real.lst", "Old Name\r\n");
         RootBoard::GiveToSecondUser(b.t.board + "/real.lst");
         b.Plant("TWITSWAT.LST", "real.lst");
       },
       [](RootBoard& b) {
         return b.Run(MSGBASE_BIN,
                      {"make-list", b.root + "/names.txt", b.t.board + "/TWITSWAT.LST"});
       },
       0, "1 name(s) written",
       [](RootBoard& b, const ProcessResult&) {
         // Unlike the link to root's names.txt, which is replaced, this one survives, and the new
         // names land in its target with the owner unchanged.
         EXPECT_TRUE(fs::is_symlink(b.t.board + "/TWITSWAT.LST"));
         EXPECT_EQ(b.t.ReadBoard("real.lst"), kList);
         EXPECT_EQ(OwnerOf(b.t.board + "/real.lst"), kSecondUser);
       }},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.what);
    RootBoard b;
    c.plant(b);
    const ProcessResult r = c.run(b);
    EXPECT_EQ(r.status, c.status) << r.output;
    if (c.says[0] != '\0') {
      EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    if (c.also) c.also(b, r);
    EXPECT_EQ(TestBoard::Read(b.victim), b.victim_bytes);
    // Owner and mode are checked besides the bytes, because a chown or chmod that went through a
    // planted link would leave the contents as they were.
    EXPECT_EQ(OwnerOf(b.victim), 0u);
    EXPECT_EQ(ModeOf(b.victim), 0600u);
  }
}

}  // namespace
}  // namespace twitswat
