#include "tools/basetool/base_tool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_place.h"
#include "board/root_rule.h"
#include "platform/host/posix_users.h"
#include "tools/basetool/base_text.h"
#include "tools/basetool/board_check.h"
#include "tools/basetool/input_file.h"
#include "tools/basetool/list_maker.h"
#include "tools/basetool/list_shower.h"
#include "tools/basetool/list_text_check.h"
#include "tools/basetool/replace_file.h"
#include "tools/basetool/shown_stream.h"
#include "tools/basetool/unmark.h"
#include "twits/list_reader.h"

namespace twitswat {
namespace {

#ifndef TWITSWAT_PACKAGE_VERSION
#error "the build defines TWITSWAT_PACKAGE_VERSION from the project's version"
#endif

// Each command, its arguments and what it does: the usage, and each
// command's own with --help.
struct Command {
  const char* name;
  const char* arguments;
  const char* does;
};
constexpr Command kCommands[] = {
    {"make", "[--force] DESCRIPTION MSGHDR.BBS", "make a header file from a text description"},
    {"list", "MSGHDR.BBS", "one line per header"},
    {"preview", "MSGHDR.BBS TWITSWAT.LST|-", "which headers a run would mark; changes nothing"},
    {"make-list", "NAMES.txt|- TWITSWAT.LST", "the list from UTF-8 names, one a line"},
    {"show-list", "TWITSWAT.LST|-", "a list as UTF-8 names, one a line, to edit and make again"},
    {"check", "[--user NAME]", "what a run from here would do, from RA or QBBS; changes nothing"},
    {"unmark", "[RUN [--name NAME]]",
     "the runs in the board's undo record, or one run's marks put back"},
};

std::string UsageOf(const Command& c) {
  return std::string("usage: msgbase ") + c.name + (c.arguments[0] != '\0' ? " " : "") +
         c.arguments + "\n";
}

// The whole usage: what the tool is for, a line per command, and where to
// read more.
std::string Usage() {
  std::string usage =
      "usage: msgbase COMMAND [ARGUMENT...]\n"
      "Makes, lists and previews message header files (MSGHDR.BBS), makes and\n"
      "shows the list of names (TWITSWAT.LST), and checks a board before a run.\n"
      "\n"
      "Commands:\n";
  for (const Command& c : kCommands) {
    std::string name = c.name;
    name.resize(11, ' ');
    usage += "  " + name + c.does + "\n";
  }
  return usage +
         "\n"
         "msgbase COMMAND --help gives a command's arguments; man msgbase is the manual.\n"
         "msgbase --version gives the version.\n";
}

// A command line refused: what was wrong, then where the usage is, as one
// line each; the status for it.
int Refuse(std::ostream& err, const std::string& what, const Command* c = nullptr) {
  err << "msgbase: " << what << "\n"
      << "Try 'msgbase " << (c != nullptr ? std::string(c->name) + " " : "") << "--help'\n";
  return kToolUsage;
}

// Headers are written as many at a time as they are read.
constexpr size_t kBlockBytes = base_text::kRecordsPerBlock * msghdr::kSize;
// A description is read this many bytes at a time.
constexpr size_t kDescriptionPiece = 16 * 1024;

void ReportTail(const std::string& path, uint64_t records, uint64_t tail, std::ostream& err) {
  err << "msgbase: " << path << ": incomplete last record (" << tail << " of " << msghdr::kSize
      << " bytes at offset " << records * msghdr::kSize << "); a run stops there with error 100\n";
}

// What a scan of `base` came to as the tool's status: kToolOk; or
// kToolBadInput with `*tail` set to the size of an incomplete last record,
// for the caller to report; or kToolIoError, after the message for a
// failed read (a closed standard output is reported by main). `*records`
// is how many headers were handed over.
int StatusOf(const base_text::HeaderScan& scan, const InputFile& base, std::ostream& err,
             uint64_t* records, uint64_t* tail) {
  *records = scan.records;
  if (scan.read_error != 0) {
    Complain(err, base.path(), std::strerror(scan.read_error));
    return kToolIoError;
  }
  if (scan.stopped) return kToolIoError;
  *tail = scan.tail;
  return scan.tail != 0 ? kToolBadInput : kToolOk;
}

// Reads `base` for ForEachHeader; a closed standard output ends the work.
auto ReadOf(InputFile& base) {
  return [&base](uint8_t* buf, size_t n, size_t* got) { return base.Read(buf, n, got); };
}
auto WhileWriting(std::ostream& out) {
  return [&out] { return static_cast<bool>(out); };
}

// The numbers of a Hudson base's MSGINFO.BBS, counted from the headers
// made: the lowest and highest message number, how many messages, and how
// many on each board 1 to 200, of those not marked deleted; 406 bytes of
// little-endian 16-bit numbers.
class BaseInfo {
 public:
  static constexpr size_t kBytes = 406;
  static constexpr int kBoards = 200;
  void Count(const MSGHDRRECORD& h) {
    if ((h.MSGATTR() & msghdr::kDeleted) != 0) return;
    const uint16_t number = h.U16(msghdr::kMSGNUM);
    low_ = total_ == 0 ? number : std::min(low_, number);
    high_ = total_ == 0 ? number : std::max(high_, number);
    ++total_;
    const uint8_t board = h.bytes[msghdr::kBOARD];
    if (board >= 1 && board <= kBoards) ++active_[board - 1];
  }
  std::string Bytes() const {
    std::string bytes(kBytes, '\0');
    auto put = [&bytes](size_t at, uint16_t v) {
      bytes[at] = static_cast<char>(v & 0xFF);
      bytes[at + 1] = static_cast<char>(v >> 8);
    };
    put(0, low_);
    put(2, high_);
    put(4, total_);
    for (int b = 0; b < kBoards; ++b) put(6 + 2 * static_cast<size_t>(b), active_[b]);
    return bytes;
  }

 private:
  uint16_t low_ = 0, high_ = 0, total_ = 0;
  uint16_t active_[kBoards] = {};
};

// Reads the description a piece at a time and writes its headers into
// `file` a block at a time: 0 or the errno of a write; a read error or a bad
// description is said and left in `*status`.
int WriteHeaders(InputFile& description, File& file, int* status, std::ostream& err,
                 BaseInfo* info) {
  base_text::DescriptionParser parser;
  std::vector<MSGHDRRECORD> headers;
  std::vector<uint8_t> block;
  block.reserve(kBlockBytes);
  std::vector<char> piece(kDescriptionPiece);
  std::string bad;  // the description's error
  for (bool ended = false; !ended;) {
    size_t got = 0;
    if (const int read_error =
            description.Read(reinterpret_cast<uint8_t*>(piece.data()), piece.size(), &got)) {
      Complain(err, description.path(), std::strerror(read_error));
      *status = kToolIoError;
      return 0;
    }
    ended = got < piece.size();
    if (!parser.Feed(std::string_view(piece.data(), got), &headers, &bad) ||
        (ended && !parser.Finish(&headers, &bad))) {
      Complain(err, description.path(), bad);
      *status = kToolBadInput;
      return 0;
    }
    for (const MSGHDRRECORD& h : headers) {
      info->Count(h);
      block.insert(block.end(), h.bytes.begin(), h.bytes.end());
      if (block.size() == kBlockBytes) {
        if (const int e = WriteWhole(file, block.data(), block.size())) return e;
        block.clear();
      }
    }
    headers.clear();
  }
  return block.empty() ? 0 : WriteWhole(file, block.data(), block.size());
}

int Make(FileSystem& files, uint32_t acting, const std::string& description_path,
         const std::string& base_path, bool replace, std::ostream& err) {
  InputFile description(files, description_path);
  if (int status = description.Open(err)) return status;
  FileSystem::Facts facts;
  std::string target;
  if (int status = ReplacementTarget(files, acting, base_path, &facts, &target, err)) return status;
  if (facts.kind == FileSystem::Kind::kFile && !replace) {
    Complain(err, base_path, "exists; not replaced (give --force to replace it)");
    return kToolBadInput;
  }
  BaseInfo info;
  if (int made = ReplaceBeside(
          files, base_path, target, replace, nullptr,
          [&](File& file, int* status) {
            return WriteHeaders(description, file, status, err, &info);
          },
          err))
    return made;
  // Beside it, the base's MSGINFO.BBS, whose byte 407 the board's programs
  // lock while they write the base: with the header file's owner and mode,
  // less every bit for others, since anyone who can read it can hold the
  // lock and so hold off every run and every node.
  FileSystem::Facts like;
  if (const int e = files.FactsOf(target, &like)) {
    Complain(err, target, std::strerror(e));
    return kToolIoError;
  }
  like.mode &= 0770u;
  const std::string msginfo = DirectoryOf(target) + "/MSGINFO.BBS";
  FileSystem::Facts old;
  std::string info_target;
  if (int status = ReplacementTarget(files, acting, msginfo, &old, &info_target, err))
    return status;
  const std::string bytes = info.Bytes();
  return ReplaceBeside(
      files, msginfo, info_target, /*replace=*/true, &like,
      [&bytes](File& file, int*) {
        return WriteWhole(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      },
      err);
}

// The list's text is read whole: a list of names is small, and it is
// refused when it is not.
constexpr size_t kMostListText = 16 * 1024 * 1024;

int MakeList(FileSystem& files, uint32_t acting, const std::string& names_path,
             const std::string& list_path, std::ostream& out, std::ostream& err) {
  InputFile names(files, names_path);
  if (int status = names.Open(err)) return status;
  std::string text;
  if (int status = names.ReadAll(kMostListText, &text, err)) return status;
  const base_text::MadeList made = base_text::MakeList(text);
  for (const std::string& refusal : made.refusals)
    err << "msgbase: " << names.shown() << ":" << refusal << "\n";
  if (!made.refusals.empty()) {
    Complain(err, list_path, "not written; the list stays as it was");
    return kToolBadInput;
  }
  for (const std::string& warning : made.warnings)
    err << "msgbase: " << names.shown() << ":" << warning << "\n";
  // The list a run reads is replaced where it is: a link of the user's to
  // a file of the user's stays a link, and the new list keeps the old
  // one's owner and mode where the user may give them.
  FileSystem::Facts facts;
  std::string target;
  if (int status = ReplacementTarget(files, acting, list_path, &facts, &target, err)) return status;
  const auto write = [&made](File& file, int*) {
    return WriteWhole(file, reinterpret_cast<const uint8_t*>(made.bytes.data()), made.bytes.size());
  };
  if (int status =
          ReplaceBeside(files, list_path, target, /*replace=*/true,
                        facts.kind == FileSystem::Kind::kFile ? &facts : nullptr, write, err))
    return status;
  out << made.names << " name(s) written to " << list_path << "\n";
  return kToolOk;
}

int ShowList(FileSystem& files, const std::string& list_path, std::ostream& out,
             std::ostream& err) {
  InputFile list(files, list_path);
  if (int status = list.Open(err)) return status;
  std::string bytes;
  if (int status = list.ReadAll(kMostListText, &bytes, err)) return status;
  const base_text::ShownList shown = base_text::ShowList(bytes);
  out << shown.text;
  out.flush();  // the names first, then what make-list would change
  for (const std::string& change : shown.changes)
    err << "msgbase: " << list.shown() << ":" << change << "\n";
  return kToolOk;
}

int List(FileSystem& files, const std::string& base_path, std::ostream& out, std::ostream& err) {
  InputFile base(files, base_path);
  if (int status = base.Open(err)) return status;
  uint64_t records = 0, tail = 0;
  const int status = StatusOf(base_text::ForEachHeader(ReadOf(base), WhileWriting(out),
                                                       [&](uint64_t index, const MSGHDRRECORD& h) {
                                                         out << base_text::ListingLine(index, h)
                                                             << "\n";
                                                       }),
                              base, err, &records, &tail);
  if (tail != 0) ReportTail(base_path, records, tail, err);
  return status;
}

// Loads the list as a run does, while the check watches its bytes go by.
// kToolOk, or the status after the message.
int LoadListFile(InputFile& in, base_text::LoadedList* list, base_text::ListTextCheck* check,
                 std::string* bytes, std::ostream& err) {
  int read_error = 0;
  ListReader reader([&](uint8_t* buf, size_t n) -> size_t {
    size_t got = 0;
    if (read_error != 0) return 0;
    if ((read_error = in.Read(buf, n, &got)) != 0) return 0;
    check->Feed(buf, got);
    bytes->append(reinterpret_cast<const char*>(buf), got);
    return got;
  });
  base_text::LoadList(reader, list);
  if (read_error != 0) {
    Complain(err, in.path(), std::strerror(read_error));
    return kToolIoError;
  }
  return kToolOk;
}

int Preview(FileSystem& files, const std::string& base_path, const std::string& list_path,
            std::ostream& out, std::ostream& err) {
  InputFile base(files, base_path), list_file(files, list_path);
  if (int status = base.Open(err)) return status;
  if (int status = list_file.Open(err)) return status;
  base_text::LoadedList list;
  base_text::ListTextCheck check;
  std::string bytes;
  if (int status = LoadListFile(list_file, &list, &check, &bytes, err)) return status;
  const std::string shown = list_file.shown();
  // The list is still previewed: the warnings say why it may match less
  // than meant.
  for (const std::string& warning : check.Warnings()) Complain(err, shown, "warning: " + warning);
  const base_text::NameFindings findings = base_text::NameFindingsOf(bytes);
  if (findings.empty_name)
    Complain(err, shown,
             "warning: line 1: the empty name, which marks every header with an "
             "empty sender");
  for (const std::string& warning : findings.warnings) Complain(err, shown, "warning: " + warning);
  if (list.no_memory) {
    Complain(err, shown, "not enough memory to load the list");
    return kToolIoError;
  }
  if (list.duplicate) {
    Complain(err, shown,
             "duplicate name \"" + base_text::VisibleText(list.duplicate_name) + "\" (lines " +
                 std::to_string(findings.duplicate_first) + " and " +
                 std::to_string(findings.duplicate_second) +
                 "); a run stops before the scan and marks nothing");
    return kToolBadInput;
  }
  out << list.names << " name(s) loaded from " << shown << "\n";
  uint64_t records = 0, tail = 0;
  const base_text::Preview preview =
      base_text::PreviewRun(ReadOf(base), WhileWriting(out), list,
                            [&out](const std::string& line) { out << line << "\n"; });
  const int status = StatusOf(preview, base, err, &records, &tail);
  if (status == kToolIoError) return status;
  out << preview.marked << " of " << records << " header(s) would be marked.\n";
  if (tail != 0) {
    out.flush();  // the complaint comes after the count, on a terminal too
    ReportTail(base_path, records, tail, err);
  }
  return status;
}

const Command* CommandNamed(std::string_view name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// A command's arguments that are not its options: the files. A "-" alone
// is a file (standard input). kToolOk, or the status after the message.
int Operands(const Command& c, const std::vector<std::string>& args, bool* force, std::string* user,
             std::vector<std::string>* files, std::ostream& err) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--force" && std::string_view(c.name) == "make") {
      *force = true;
    } else if (a.rfind("--user", 0) == 0 && std::string_view(c.name) == "check") {
      if (a.size() > 7 && a[6] == '=') {
        *user = a.substr(7);
      } else if (a.size() == 6 && i + 1 < args.size() && !args[i + 1].empty()) {
        *user = args[++i];
      } else {
        return Refuse(err, std::string(c.name) + ": --user wants a user name", &c);
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return Refuse(
          err, std::string(c.name) + ": unknown option '" + base_text::VisibleText(a) + "'", &c);
    } else {
      files->push_back(a);
    }
  }
  const std::string_view wanted = c.arguments;
  size_t want = 0;
  int optional = 0;  // inside [...]: an option and its value, no file
  for (size_t at = 0; at < wanted.size(); ++at) {
    if (wanted[at] == '[') ++optional;
    if ((at == 0 || wanted[at - 1] == ' ') && optional == 0) ++want;
    if (wanted[at] == ']') --optional;
  }
  if (files->size() != want) {
    return Refuse(err,
                  std::string(c.name) + ": wants " + std::to_string(want) + " file(s), got " +
                      std::to_string(files->size()),
                  &c);
  }
  return kToolOk;
}

// For the commands that write, started as root: works as the owner of
// the directory `dir` they write in, or refuses, before any file is read.
// kToolOk, or the status after the message.
int ActAsTheDirectory(FileSystem& files, const ToolUser& user, Users& users, const std::string& dir,
                      std::ostream& err) {
  std::string notice;
  const std::string refused = ActAsTheBoard(files, users, dir, &notice);
  if (!refused.empty()) {
    err << "msgbase: " << refused << "\n";
    return kToolRefused;
  }
  if (!notice.empty() && user.notices) err << "msgbase: " << notice << "\n";
  return kToolOk;
}

int Dispatch(FileSystem& files, Environment& environment, const ToolUser& user,
             const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Refuse(err, "no command");
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    out << Usage();
    return kToolOk;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << "msgbase " << TWITSWAT_PACKAGE_VERSION << "\n";
    return kToolOk;
  }
  const Command* c = CommandNamed(args[0]);
  if (c == nullptr) return Refuse(err, "unknown command '" + base_text::VisibleText(args[0]) + "'");
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      out << UsageOf(*c) << "msgbase " << c->name << ": " << c->does << "\n"
          << "The manual: man msgbase.\n";
      return kToolOk;
    }
  }
  PosixUsers own;
  Users& users = user.users != nullptr ? *user.users : own;
  if (std::string_view(c->name) == "unmark") {
    // It writes the board's header file and undo record: root works as
    // the board would, as a run does.
    const std::string board = BoardDirectory(environment);
    if (user.users != nullptr && !board.empty()) {
      if (int status = ActAsTheDirectory(files, user, users, HostPathOf(board), err)) return status;
    }
    return Unmark(files, environment, std::vector<std::string>(args.begin() + 1, args.end()), out,
                  err);
  }
  bool force = false;
  std::string check_user;  // check --user NAME
  std::vector<std::string> f;
  if (int status = Operands(*c, args, &force, &check_user, &f, err)) return status;
  const std::string_view name = c->name;
  if (user.users != nullptr && (name == "make" || name == "make-list")) {
    if (int status = ActAsTheDirectory(files, user, users, DirectoryOf(f[1]), err)) return status;
  }
  const uint32_t acting = users.EffectiveUser();
  if (name == "make") return Make(files, acting, f[0], f[1], force, err);
  if (name == "list") return List(files, f[0], out, err);
  if (name == "preview") return Preview(files, f[0], f[1], out, err);
  if (name == "make-list") return MakeList(files, acting, f[0], f[1], out, err);
  if (name == "show-list") return ShowList(files, f[0], out, err);
  return CheckBoard(files, environment, user.users, check_user, out, err);
}

// No environment: a tool run given its files only.
class NoEnvironment : public Environment {
 public:
  std::vector<std::string> Entries() const override { return {}; }
};

}  // namespace

int MsgbaseTool(FileSystem& files, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
  NoEnvironment none;
  return MsgbaseTool(files, none, ToolUser{}, args, out, err);
}

int MsgbaseTool(FileSystem& files, Environment& environment, const std::vector<std::string>& args,
                std::ostream& out, std::ostream& err) {
  return MsgbaseTool(files, environment, ToolUser{}, args, out, err);
}

int MsgbaseTool(FileSystem& files, Environment& environment, const ToolUser& user,
                const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Every message may carry a caller's bytes: each goes out shown.
  ShownStream shown_out(out), shown_err(err);
  int status = kToolIoError;
  try {
    status = Dispatch(files, environment, user, args, shown_out, shown_err);
  } catch (const std::bad_alloc&) {
    shown_err << "msgbase: out of memory\n";
  } catch (const std::exception& e) {
    shown_err << "msgbase: " << e.what() << "\n";
  }
  shown_out.flush();
  shown_err.flush();
  if (!shown_out) out.setstate(std::ios::badbit);
  return status;
}

}  // namespace twitswat
