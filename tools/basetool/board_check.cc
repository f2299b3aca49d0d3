/*
 * Walks the steps a run would take on this board and prints what each would meet, without opening
 * anything for writing. One Check object carries the state through a single pass: each step says
 * its finding at once, and anything that would keep the run from filtering is also kept in a list
 * that decides the final status. Warnings are printed but leave that status alone. The order of
 * the steps matters: the account asked about is settled before the first write test, the board
 * directory's id before the list search, and the header file's facts before the log's owner is
 * compared with them.
 */
#include "tools/basetool/board_check.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/board_place.h"
#include "board/root_rule.h"
#include "msgbase/msghdr_record.h"
#include "platform/runtime/dos_paths.h"
#include "platform/runtime/failure_report.h"
#include "platform/runtime/host_calls.h"
#include "tools/basetool/base_text.h"
#include "tools/basetool/tool_status.h"
#include "tools/basetool/list_text_check.h"

namespace twitswat {
namespace {

// 16 MiB, or 16777216 bytes. ReadWhole compares after each piece is appended, so a list of exactly
// this size is accepted, and a larger one ends in EFBIG with at most one extra piece in memory.
constexpr size_t kMostListBytes = 16 * 1024 * 1024;

// The whole of a regular file, read only: 0 or the errno.
int ReadWhole(FileSystem& files, const std::string& path, size_t most, std::string* text) {
  std::unique_ptr<File> file;
  if (int e = files.Open(path, FileSystem::Mode::kReadRegular, &file)) return e;
  std::vector<uint8_t> piece(64 * 1024);
  for (;;) {
    size_t got = 0;
    if (int e = file->Read(piece.data(), piece.size(), &got)) return e;
    // The text is appended to, never cleared, so the caller passes an empty string. On an error it
    // still holds the pieces read so far.
    text->append(reinterpret_cast<const char*>(piece.data()), got);
    if (text->size() > most) return EFBIG;
    // A read that does not fill the piece is taken as the end of the file. A file of exactly 65536
    // bytes therefore takes a second read, which gets 0 bytes and ends the loop.
    if (got < piece.size()) return 0;
  }
}

// "bbs (uid 1000)", or the number alone where the system names none.
std::string UserWords(const std::string& name, uint32_t uid) {
  return name.empty() ? "uid " + std::to_string(uid) : name + " (uid " + std::to_string(uid) + ")";
}
std::string GroupWords(const std::string& name, uint32_t gid) {
  return name.empty() ? "gid " + std::to_string(gid) : name + " (gid " + std::to_string(gid) + ")";
}

// The report a run would end with: "Runtime error 005 at 0005:0001.".
std::string ReportWords(int number, FailureReport::Unit unit, FailureReport::Op op) {
  // The report's own line ends are cut off below, since callers put these words inside a sentence
  // or last on a line that Say ends itself.
  std::string text = FailureReportText(number, unit, op);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Good for one Run only: the reasons, the account and the flags gather during the pass and are not
// reset. It keeps references to the files, the environment and both streams, so these must outlive
// it.
class Check {
 public:
  // Only the file system and the environment are put into host_; its other members are null.
  // Whatever paths_ is asked to do here must manage with those two.
  Check(FileSystem& files, Environment& environment, Users* users, const std::string& user,
        std::ostream& out, std::ostream& err)
      : files_(files),
        users_(users),
        environment_(environment),
        host_{&files, nullptr, &environment, nullptr, nullptr, nullptr, nullptr, nullptr},
        paths_(host_, calls_),
        user_(user),
        out_(out),
        err_(err) {}

  // Nearly all ways out go through Verdict, so the last line printed sums up the reasons. The
  // exception is a user name that cannot be looked up, which returns before anything is checked.
  int Run() {
    if (!user_.empty()) {
      FileSystem::Account account;
      if (int e = files_.AccountNamed(user_, &account)) {
        // ENOENT adds nothing to "no user", so its text is left off; another error, such as EIO,
        // is appended after a colon.
        err_ << "msgbase: check: no user '" << base_text::VisibleText(user_) << "'"
             << (e == ENOENT ? std::string() : std::string(": ") + std::strerror(e)) << "\n";
        return kToolBadInput;
      }
      AnswerFor(account, files_.EffectiveUser() == 0 ? How::kAsAccount : How::kModeBits,
                "as --user asks");
    }
    std::string_view from;
    const std::string board = BoardDirectory(environment_, &from);
    if (board.empty()) {
      Stops(std::string(NoBoardWords()) + "; a run stops at once");
      return Verdict();
    }
    const std::string board_dir = HostPathOf(board);
    Say("board directory: " + board + " (from " + std::string(from) + "), host path " + board_dir);
    FileSystem::Facts dir;
    // A missing directory is not an error of FactsOf here: it can come back as 0 with kind
    // kMissing. That is why both the error and the kind are tested, and why the words further down
    // have three cases.
    int dir_error = files_.FactsOf(board_dir, &dir);
    const bool board_is_dir = dir_error == 0 && dir.kind == FileSystem::Kind::kDirectory;
    if (board_is_dir) {
      Say("  owner " + UserWords(dir.owner_name, dir.owner) + ", group " +
          GroupWords(dir.group_name, dir.group));
      // Set only for a real directory. CheckList takes an inode of 0 to mean that the board's id
      // is not known.
      board_id_ = FileId{dir.device, dir.inode};
    }
    // Comes before the list and the files because it settles how_, account_ and acting_, which
    // they use. With a user named on the command line the account is already chosen, so the root
    // rule is not asked and acting_ stays 0.
    if (user_.empty() && !CheckRootRun(board_dir)) return Verdict();
    // The root rule may already have said "answers for root" while how_ is still kSelf; whom_said_
    // keeps a second such line from being printed.
    if (how_ == How::kSelf && !whom_said_) Say("answers for this user");
    const std::string list = CheckList(board);
    // An empty path comes back when the board's path is too long or no list is found, and both set
    // stopped_. A duplicate name sets stopped_ too but returns the path, so the check goes on to
    // the header file and the log and can add their reasons.
    if (list.empty() && stopped_) return Verdict();
    // Tested only after the list, because a list in the working directory can be found even when
    // the board directory is not there. Returning here keeps one absent directory from being told
    // again for each file in it.
    if (!board_is_dir) {
      // The run gets no further than the log's creation: that one failure.
      const std::string why = dir_error != 0                           ? std::strerror(dir_error)
                              : dir.kind == FileSystem::Kind::kMissing ? "no such directory"
                                                                       : "not a directory";
      Fails("the board directory " + board_dir + ": " + why + "; a run fails creating the log: " +
            ReportWords(dos_error::kPathNotFound, FailureReport::Unit::kLog,
                        FailureReport::Op::kCreate));
      return Verdict();
    }
    const std::string headers = CheckHeaders(board);
    CheckBaseLock(board, dir);
    CheckLog(board, headers);
    // The names are matched only when there is a header file to read and the list was loaded
    // whole. A list that was not read, or that holds a duplicate, leaves the verdict without a
    // count.
    if (!headers.empty() && loaded_) CountMarks(headers);
    return Verdict();
  }

 private:
  // Whose access the check asks about: this process's, an account's by a
  // child that takes its ids (as root), or an account's from the mode
  // bits alone (anyone else: ACLs are not read).
  enum class How { kSelf, kAsAccount, kModeBits };

  // Switches the account for each later MayWrite and Whom, so it has to be called before the first
  // of them.
  void AnswerFor(const FileSystem::Account& account, How how, const std::string& why) {
    account_ = account;
    how_ = how;
    Say("answers for " + UserWords(account.name, account.uid) + ", " + why +
        (how == How::kModeBits ? " (from the mode bits only: ACLs were not read)" : ""));
  }

  // 0 when the account the check answers for may write `path`, else the
  // errno an open would meet.
  int MayWrite(const std::string& path) {
    // The first two cases leave the answer to the file system, which asks as this process or as
    // the account. Only kModeBits goes on to the computation below.
    switch (how_) {
      case How::kSelf: return files_.WriteAccess(path);
      case How::kAsAccount: return files_.WriteAccessAs(path, account_);
      case How::kModeBits: break;
    }
    // Root passes whatever the mode bits say, so the path's facts are not even fetched.
    if (account_.uid == 0) return 0;
    FileSystem::Facts facts;
    if (int e = files_.FactsOf(path, &facts)) return e;
    // Just one class of bits applies, as in Unix permission checks: the owner's, else the group's,
    // else the others'. A file of mode 0466 owned by the account gives 0466 & 0200 = 0 and so
    // EACCES, though the others' bit 0002 is set.
    uint32_t bit = 0002;
    if (facts.owner == account_.uid) {
      bit = 0200;
    } else {
      // Only account_.groups is searched, so the account's primary group must be listed there to
      // count.
      for (uint32_t g : account_.groups)
        if (g == facts.group) bit = 0020;
    }
    return (facts.mode & bit) != 0 ? 0 : EACCES;
  }
  // When a root run stays root, how_ is still kSelf, so the lines about writing say "this user"
  // even after "answers for root".
  std::string Whom() const {
    return how_ == How::kSelf ? "this user" : UserWords(account_.name, account_.uid);
  }

  void Say(const std::string& line) { out_ << line << "\n"; }
  void Warn(const std::string& line) { Say("warning: " + line); }
  // Besides recording the reason it sets stopped_, which lets Run end early when no list came
  // back.
  void Stops(const std::string& why) {
    Say("stop: " + why);
    problems_.push_back(why);
    stopped_ = true;
  }
  // Counts against the verdict as a stop does but leaves stopped_ alone, so the checks that follow
  // still run.
  void Fails(const std::string& why) {
    Say("fail: " + why);
    problems_.push_back(why);
  }
  // A root run's refusal (board/root_rule.h): neither the program's own
  // stop nor a failure report.
  void Refuses(const std::string& why) {
    Say("refuse: " + why);
    problems_.push_back(why);
  }

  // What a run started as root here would do, by the root-run rule
  // (board/root_rule.h): check itself changes no user, so the answer is
  // the rule's, and the check answers for the account the run works as.
  // False when the run refuses the board.
  bool CheckRootRun(const std::string& board_dir) {
    // Without users, or when not root, the root rule has no say and the check goes on answering
    // for this process.
    if (users_ == nullptr || users_->EffectiveUser() != 0) return true;
    const RootRule rule = RootRuleFor(files_, *users_, board_dir);
    switch (rule.act) {
      case RootRule::Act::kAsItIs:
        Say("as root: a run here stays root; no other user may write the board directory");
        Say("answers for root");
        whom_said_ = true;
        return true;
      case RootRule::Act::kAsOwner: {
        // Kept for CheckList, which asks whether anyone besides the user a root run works as may
        // write the working directory.
        acting_ = rule.uid;
        Say("as root: a run here works as user " + users_->UserName(rule.uid) +
            ", the board directory's owner, with that user's access");
        FileSystem::Account owner;
        // An owner's uid need not have an account. The fallback starts from a blank Account,
        // dropping anything the failed lookup left, and takes the rule's uid and gid, with that
        // gid as the only group.
        if (files_.AccountOf(rule.uid, &owner) != 0) {
          owner = FileSystem::Account{};
          owner.uid = rule.uid;
          owner.gid = rule.gid;
          owner.groups = {rule.gid};
        }
        AnswerFor(owner, How::kAsAccount, "the board directory's owner, as whom a root run works");
        return true;
      }
      case RootRule::Act::kRefuse: break;
    }
    constexpr std::string_view kPrefix = "not as root: ";
    std::string why = rule.words;
    // The rule's words can begin with this prefix; it is cut so that the line reads "as root, a
    // run here refuses: every user may write ..." without saying "as root" twice.
    if (why.rfind(kPrefix, 0) == 0) why.erase(0, kPrefix.size());
    Refuses("as root, a run here refuses: " + why);
    return false;
  }

  // The list a run reads (its host path), "" when there is none.
  std::string CheckList(const std::string& board) {
    if (!ListPathFits(board)) {
      Fails("the board directory is too long for a path; a run fails: " +
            ReportWords(dos_error::kPathNotFound, FailureReport::Unit::kList,
                        FailureReport::Op::kOpen));
      // Fails does not set this, and Run ends after an empty path only when it is set.
      stopped_ = true;
      return "";
    }
    std::string found;
    FileId found_id;
    size_t found_at = 0;
    const std::vector<std::string> candidates = ListCandidates(board);
    // The loop does not end at the first list found: the candidates are in reading order, the
    // first one that counts is the list a run reads, and later ones are looked at only to report
    // what it shadows.
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (!DosPaths::CountsAsFile(paths_.KindOf(candidates[i]))) continue;
      const std::string path = Absolute(paths_.Resolve(candidates[i]));
      FileId id;
      // The id tells whether two paths are one file. Where it cannot be had for a later candidate,
      // the paths themselves are compared.
      const bool have_id = files_.IdOf(path, &id) == 0;
      if (found.empty()) {
        found = path;
        found_id = have_id ? id : FileId{};
        found_at = i;
        Say("list a run reads: " + path);
      } else if (have_id ? !(id == found_id) : path != found) {
        // Two names for one file (a trailing slash, a link to the working
        // directory) are one list, not a shadow.
        Warn("the list " + found + " shadows " + path + ", which a run never reads");
      }
    }
    if (found.empty()) {
      Stops(NoListWords(files_, board));
      return "";
    }
    std::string cwd;
    FileId cwd_id;
    // Each part must succeed for the two to count as one directory. If either id is unknown the
    // answer is false, and the note about the working directory is printed rather than left out.
    const bool cwd_is_board = files_.CurrentDirectory(&cwd) == 0 &&
                              files_.IdOf(cwd, &cwd_id) == 0 && board_id_.inode != 0 &&
                              cwd_id == board_id_;
    if (found_at == 0 && candidates.size() > 1 && !cwd_is_board)
      Say("  (found in the working directory: it is read before the board's)");
    // A refusal here is recorded but does not end the check, so the list is still read and its
    // faults are said as well.
    std::string who;
    if (found_at == 0 && users_ != nullptr && users_->EffectiveUser() == 0 &&
        OthersMayWrite(files_, *users_, ".", acting_, &who))
      Refuses("as root, a run refuses the list in the working directory, which " + who +
              " may write");
    FileSystem::Facts facts;
    if (int e = files_.FactsOf(found, &facts); e != 0 || facts.kind != FileSystem::Kind::kFile) {
      // A FIFO's writer may never come: a run waits for it 30 seconds at
      // most and then fails; check cannot tell what it would send.
      Fails("the list " + found +
            " is not a regular file; a run reads it only as it comes (a FIFO for 30 seconds at "
            "most, then error 162), and check does not read it");
      // The path is returned although nothing was loaded, so the header file and the log are still
      // checked; loaded_ stays false and no marks are counted.
      return found;
    }
    std::string bytes;
    if (int e = ReadWhole(files_, found, kMostListBytes, &bytes)) {
      Fails("reading the list " + found + ": " + std::strerror(e));
      return found;
    }
    base_text::ListTextCheck text;
    text.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const base_text::NameFindings names = base_text::NameFindingsOf(bytes);
    Say("list: " + std::to_string(names.names) + " name(s)");
    for (const std::string& w : text.Warnings()) Warn(w);
    if (names.empty_name)
      Warn(
          "line 1 of the list is empty: the empty name, which marks every header with an "
          "empty sender");
    for (const std::string& w : names.warnings) Warn(w);
    if (names.duplicate_first != 0) {
      Stops("the list holds \"" + base_text::VisibleText(names.duplicate_name) +
            "\" twice (lines " + std::to_string(names.duplicate_first) + " and " +
            std::to_string(names.duplicate_second) + "); a run stops before the scan");
      return found;
    }
    // The tree built here is what CountMarks matches senders against.
    base_text::LoadList(bytes, &list_);
    loaded_ = !list_.duplicate && !list_.no_memory;
    return found;
  }

  // The host path of the board's file `name` in *path and its facts in
  // *facts; false, the failure said, when the facts cannot be had.
  bool BoardFile(const std::string& board, const char* name, std::string* path,
                 FileSystem::Facts* facts) {
    *path = Absolute(paths_.Resolve(board + "\\" + name));
    // A file that is not there is no failure at this point: the function returns true with kind
    // kMissing, and each caller says what that means for its file.
    if (int e = files_.FactsOf(*path, facts)) {
      Fails(*path + ": " + std::strerror(e));
      return false;
    }
    return true;
  }

  // The header file's host path, "" when a run could not read it.
  std::string CheckHeaders(const std::string& board) {
    using Unit = FailureReport::Unit;
    using Op = FailureReport::Op;
    std::string path;
    FileSystem::Facts facts;
    if (!BoardFile(board, "MSGHDR.BBS", &path, &facts)) return "";
    if (facts.kind == FileSystem::Kind::kMissing) {
      Fails(path + " is missing; a run fails: " +
            ReportWords(dos_error::kFileNotFound, Unit::kHeaders, Op::kOpen));
      return "";
    }
    if (facts.kind == FileSystem::Kind::kDirectory) {
      Fails(path + ": " + std::strerror(EISDIR) +
            "; a run fails: " + ReportWords(dos_error::kAccessDenied, Unit::kHeaders, Op::kOpen));
      return "";
    }
    if (facts.kind != FileSystem::Kind::kFile) {
      // Never opened: a FIFO or a device could hold the check there.
      Fails(path + " is not a regular file; a run cannot scan it: it fails with error 5");
      return "";
    }
    // Stored only once the file is known to be regular. Later steps read these facts only after
    // seeing a non-empty header path, so they never work with blank ones.
    headers_facts_ = facts;
    // Three whole headers followed by the 4 bytes "tail" give 3 records and a tail of 4.
    const int64_t records = facts.size / msghdr::kSize, tail = facts.size % msghdr::kSize;
    Say("header file: " + path + ": " + std::to_string(records) + " header(s)" +
        (tail == 0 ? ", whole records" : ""));
    Say("  owner " + UserWords(facts.owner_name, facts.owner) + ", group " +
        GroupWords(facts.group_name, facts.group));
    // A cut header, like a refused write below, is a failure that still returns the path, so the
    // log is compared with this file and the marks are counted.
    if (tail != 0)
      Fails(path + " ends " + std::to_string(tail) + " bytes into a header; a run marks up to " +
            "there, then fails: " + ReportWords(dos_error::kDiskRead, Unit::kHeaders, Op::kRead));
    if (int e = MayWrite(path))
      Fails(Whom() + " may not write " + path + " (" + std::strerror(e) +
            "); a run fails: " + ReportWords(dos_error::kAccessDenied, Unit::kHeaders, Op::kOpen));
    else
      Say("  " + Whom() + " may write it");
    return path;
  }

  void CheckLog(const std::string& board, const std::string& headers) {
    using Unit = FailureReport::Unit;
    using Op = FailureReport::Op;
    std::string path;
    FileSystem::Facts facts;
    if (!BoardFile(board, "TWITSWAT.LOG", &path, &facts)) return;
    // A dangling link has to be caught before the plain missing case, which would announce that a
    // run creates the log.
    if (facts.kind == FileSystem::Kind::kMissing && facts.link) {
      Fails("the log " + path + " is a link to a missing file; a run fails creating it: " +
            ReportWords(dos_error::kAccessDenied, Unit::kLog, Op::kCreate));
      return;
    }
    if (facts.kind == FileSystem::Kind::kMissing) {
      Say("log: " + path + ": none yet; a run creates it");
      // Creating a file needs write access to its directory, so the directory is asked about
      // rather than the log.
      if (int e = MayWrite(DirectoryOf(path)))
        Fails(Whom() + " may not create " + path + " (" + std::strerror(e) +
              "); a run fails: " + ReportWords(dos_error::kAccessDenied, Unit::kLog, Op::kCreate));
      return;
    }
    // Comes before the write test, so that a directory is reported as what it is and not as a
    // refused permission.
    if (facts.kind == FileSystem::Kind::kDirectory) {
      Fails("the log " + path + ": " + std::strerror(EISDIR) +
            "; a run fails: " + ReportWords(dos_error::kAccessDenied, Unit::kLog, Op::kOpen));
      return;
    }
    Say("log: " + path);
    Say("  owner " + UserWords(facts.owner_name, facts.owner) + ", group " +
        GroupWords(facts.group_name, facts.group));
    if (int e = MayWrite(path))
      Fails(Whom() + " may not write the log " + path + " (" + std::strerror(e) +
            "); a run fails: " + ReportWords(dos_error::kAccessDenied, Unit::kLog, Op::kOpen));
    else
      Say("  " + Whom() + " may write it");
    // Without a header path headers_facts_ is blank and its owner means nothing. Different owners
    // give only a warning, since the account asked about may be able to write both files.
    if (!headers.empty() && facts.owner != headers_facts_.owner)
      Warn("the log's owner (" + UserWords(facts.owner_name, facts.owner) +
           ") is not the header file's (" +
           UserWords(headers_facts_.owner_name, headers_facts_.owner) +
           "): a run as one of them may fail on the other");
    if (facts.kind != FileSystem::Kind::kFile) return;  // a device is never locked
    // The answer holds for this moment only. A held lock is a failure; one that cannot be told is
    // just said and leaves the verdict as it was.
    switch (files_.LockOf(path, 0, 0)) {
      case FileSystem::LockState::kHeld:
        Fails("a run holds the log " + path + " now; a run started now fails: " +
              ReportWords(dos_error::kAccessDenied, Unit::kLog, Op::kOpen));
        break;
      case FileSystem::LockState::kFree: Say("  no run holds it now"); break;
      case FileSystem::LockState::kUnknown:
        Say("  whether a run holds it now cannot be told here (this user may not read it)");
        break;
    }
  }

  // The message base's lock (byte 407 of MSGINFO.BBS): whether another
  // program holds it now, and who may read the file, and so hold it.
  void CheckBaseLock(const std::string& board, const FileSystem::Facts& dir) {
    // All findings about this file are notes or warnings, so even a held lock does not change the
    // verdict.
    const std::string path = Absolute(paths_.Resolve(board + "\\MSGINFO.BBS"));
    FileSystem::Facts facts;
    if (int e = files_.FactsOf(path, &facts)) {
      Warn(path + ": " + std::strerror(e) + "; a run marks without the base's lock");
      return;
    }
    if (facts.kind != FileSystem::Kind::kFile) {
      Warn(facts.kind == FileSystem::Kind::kMissing
               ? "no " + path + ": the base has no lock file, and a run marks without its lock"
               : path + " is not a regular file: a run counts it as no lock file");
      return;
    }
    Say("base's lock: " + path + ", byte 407");
    std::unique_ptr<File> file;
    RecordLockHolder holder;
    int e = files_.Open(path, FileSystem::Mode::kReadRegular, &file);
    // The byte is probed, not locked, and only when the open succeeded; one errno then serves for
    // either failure.
    if (e == 0) e = file->ProbeRecordLock(407, 1, &holder);
    if (e != 0) {
      Say(std::string("  whether another program holds it now cannot be told (") +
          std::strerror(e) + ")");
    } else if (!holder.held) {
      Say("  free now");
    } else {
      Say("  held now by " +
          (holder.pid == -1  ? std::string("another program (an open file description lock, "
                                            "its process unknown)")
           : holder.pid == 0 ? std::string("a process outside this pid namespace")
                             : "process " + std::to_string(holder.pid)) +
          "; a run waits for it, and stops with status 75 after a minute");
    }
    // Read access is what counts here, not write access. A file of mode 0644 draws the first
    // warning; one of mode 0640 draws the second only if its group differs from the board
    // directory's.
    if ((facts.mode & 0004) != 0)
      Warn("others may read " + path +
           ": anyone who can read it can hold the base's lock and hold off every run and node");
    else if ((facts.mode & 0040) != 0 && dir.kind == FileSystem::Kind::kDirectory &&
             facts.group != dir.group)
      Warn("group " + std::to_string(facts.group) + ", not the board directory's, may read " +
           path + ": its members can hold the base's lock and hold off every run and node");
  }

  void CountMarks(const std::string& headers) {
    // A header file a run cannot scan (a FIFO, a device) is not read
    // either: opening a FIFO could wait for ever.
    if (headers_facts_.kind != FileSystem::Kind::kFile) {
      Fails(headers + " is not a regular file; a run cannot scan it, and check does not read it");
      return;
    }
    std::unique_ptr<File> file;
    if (int e = files_.Open(headers, FileSystem::Mode::kReadRegular, &file)) {
      // Answering for another user from the mode bits, this user may be
      // the one who cannot read it: that is the check's limit, not a run's.
      if (how_ == How::kModeBits) {
        Say("  check cannot read it to count the marks (" + std::string(std::strerror(e)) + ")");
        return;
      }
      Fails("reading " + headers + ": " + std::strerror(e));
      return;
    }
    // Matches with the tree loaded by CheckList, so loaded_ must be true before this is reached.
    ListedSenders listed(list_.tree);
    uint64_t marked = 0;
    const base_text::HeaderScan scan = base_text::ForEachHeader(
        [&file](uint8_t* buf, size_t n, size_t* got) { return file->Read(buf, n, got); },
        [] { return true; },
        [&](uint64_t, const MSGHDRRECORD& h) {
          if (base_text::WouldMark(h, listed)) ++marked;
        });
    // A count cut short by a read error is dropped: counted_ stays false, so no partial number
    // reaches the verdict.
    if (scan.read_error != 0) {
      Fails("reading " + headers + ": " + std::strerror(scan.read_error));
      return;
    }
    marked_ = marked;
    records_ = scan.records;
    counted_ = true;
  }

  // The status rests on problems_ alone: empty gives kToolOk, anything else
  // kToolRunWouldNotFilter. The count is printed only in the first case, and only if the scan
  // reached its end, as in "2 of 3 header(s)".
  int Verdict() {
    if (problems_.empty()) {
      Say("a run from here would filter" +
          (counted_ ? ": it would mark " + std::to_string(marked_) + " of " +
                          std::to_string(records_) + " header(s) now"
                    : std::string()));
      return kToolOk;
    }
    Say("a run from here would not filter (" + std::to_string(problems_.size()) +
        " reason(s) above)");
    return kToolRunWouldNotFilter;
  }

  // A path as the operator reads it: from the root.
  std::string Absolute(const std::string& path) {
    // A relative path is joined to the working directory as it stands, without tidying "." or
    // doubled slashes. If that directory cannot be had, the relative path is returned rather than
    // nothing.
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd;
    if (files_.CurrentDirectory(&cwd) != 0) return path;
    return cwd + "/" + path;
  }

  FileSystem& files_;
  Users* users_;
  uint32_t acting_ = 0;  // the user a root run would work as
  const Environment& environment_;
  // The run's own path rules, over the files and the environment alone.
  Host host_;
  // Declared between host_ and paths_ on purpose: members are built in the order of declaration,
  // and paths_ is given both.
  HostCalls calls_;
  DosPaths paths_;
  const std::string user_;
  std::ostream& out_;
  std::ostream& err_;
  // Stays kSelf unless AnswerFor is called; account_ has no meaning until then.
  How how_ = How::kSelf;
  FileSystem::Account account_;
  FileId board_id_;
  bool whom_said_ = false;
  bool stopped_ = false;  // a stop or failure that ends a run before the scan was said
  // One entry for each stop, failure or refusal, in the order said. Its size is the number of
  // reasons in the last line.
  std::vector<std::string> problems_;
  base_text::LoadedList list_;
  bool loaded_ = false;
  FileSystem::Facts headers_facts_;
  uint64_t marked_ = 0, records_ = 0;
  bool counted_ = false;
};

}  // namespace

int CheckBoard(FileSystem& files, Environment& environment, Users* users, const std::string& user,
               std::ostream& out, std::ostream& err) {
  // A new object for each call, so nothing found on one board carries over to the next.
  Check check(files, environment, users, user, out, err);
  return check.Run();
}

}  // namespace twitswat
