// The header scan of the built program, run without a terminal, against
// baselines, side by side in one run. Whole processes against whole
// processes first:
//   (w) 1,000,000 headers (187 MB) from callers not listed, with 1, 10 and
//       1,000 listed names: the whole run against `cat MSGHDR.BBS` and
//       against a plain tree program built into this benchmark
//       (`scan_bench --plain DIR`: the list in an unbalanced binary search
//       tree, the file read in 64 KiB blocks, each sender looked up byte by
//       byte, each hit marked with a one-byte pwrite and a log line, the
//       log appended and synced at the end); and (run - cat) / headers;
//   (s) 1,000 headers, 1,000 names, a log already there: the whole run
//       against the plain program;
//   (o) the list in every order (shuffled, ascending, descending, nearly
//       sorted, zig-zag) at 10,000 and 100,000 names, against 65,535
//       headers from 1,000 callers not listed whose names fall between the
//       listed ones and 50 that are listed: each order's whole run against
//       the shuffled one, the shuffled one against the plain program, and
//       peak memory at 100,000 names.
// Then per-header figures, in process:
//   (b) 1,000 listed names in random order that share their first 8 bytes
//       the way real names do ("Caller 0NNNNN"), 1,000,000 headers from
//       1,000 callers not listed: ns per header of the whole run less an
//       empty run, against a plain block-buffered tree scan written here;
//   (b') the same with names that differ in their first byte;
//   (d) 1% hits: the added cost per hit against one 187-byte pwrite;
//   (e) a record-at-a-time scan (one read and one size check per record);
//   (f) peak memory of the program on 1,000 and on 1,000,000 headers.
// `scan_bench against OTHER DIR...` measures this program against another
// build instead (AgainstMain).
// The page cache is warmed first; each figure is the best of a few runs,
// and the whole-run cases are run interleaved, round by round, so that
// both sides of a ratio see the same machine. TWITSWAT_BENCH_BIN, when set,
// names the program to measure in place of the one built here.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msghdr_record.h"
#include "plain_rules.h"
#include "testing/headers.h"
#include "testing/list_orders.h"
#include "testing/process.h"
#include "twits/name_tree.h"

namespace {

using twitswat::MSGHDRRECORD;
using twitswat::NameTree;
namespace msghdr = twitswat::msghdr;

constexpr size_t kBig = 1000000;
constexpr size_t kSmall = 1000;
constexpr size_t kHitEvery = 100;  // 1% of the headers are from the listed twit
constexpr size_t kChainHeaders = 65535;
constexpr int kRounds = 7;
constexpr int kChainRounds = 3;
const char* const kTwit = "Twit Caller";

// The program measured: the one built here, or TWITSWAT_BENCH_BIN.
std::string Program() {
  const char* bin = std::getenv("TWITSWAT_BENCH_BIN");
  return bin != nullptr && *bin != '\0' ? bin : TWITSWAT_BIN;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Run {
  double seconds = 0;
  long maxrss_kb = 0;
  int status = -1;
};

// Runs a program in its own session (no controlling terminal), standard
// input from /dev/null and output to it, and waits for it.
Run Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& cwd) {
  twitswat::ProcessOptions options;
  options.env = env;
  options.cwd = cwd;
  options.stdout_path = "/dev/null";
  options.args.assign(argv.begin() + 1, argv.end());
  Run run;
  const double start = Now();
  const twitswat::ProcessResult r = twitswat::RunProgram(argv.front(), options);
  run.seconds = Now() - start;
  run.maxrss_kb = r.max_rss_kb;
  run.status = r.status;
  return run;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

// The base's lock file beside a header file: MSGINFO.BBS, 406 bytes of
// counts (left zero), whose byte 407 a run locks while it marks.
void WriteInfo(const std::string& dir) { WriteFile(dir + "/MSGINFO.BBS", std::string(406, '\0')); }

// A board: its directory holds the list and a header file of `records`
// headers. Without `senders`, every `hit_every`th is from the twit (every
// 100th unless told; 0: none) and the others
// from callers not listed, nearly all different; with them, each header is
// from one of `senders` picked at random.
std::string MakeBoard(const std::string& dir, size_t records, const std::string& list,
                      const std::vector<std::string>& senders = {}, size_t hit_every = kHitEvery) {
  std::filesystem::create_directories(dir);
  std::mt19937 rng(1);
  std::string headers;
  headers.reserve(records * msghdr::kSize);
  for (size_t i = 0; i < records; ++i) {
    char name[36];
    std::snprintf(name, sizeof name, "Caller %07u", static_cast<unsigned>(rng() % 10000000));
    std::string_view from = name;
    if (!senders.empty())
      from = senders[rng() % senders.size()];
    else if (hit_every != 0 && i % hit_every == 0)
      from = kTwit;
    headers += twitswat::msgbase_fixture::Bytes(twitswat::msgbase_fixture::HeaderOver(
        [&rng](size_t) { return rng(); }, static_cast<int>(i), from, "All", 0));
  }
  WriteFile(dir + "/MSGHDR.BBS", headers);
  WriteFile(dir + "/TWITSWAT.LST", list);
  WriteInfo(dir);
  return dir + "/MSGHDR.BBS";
}

// The best of a few runs of the program on a board.
Run Best(const std::string& board, int rounds = kRounds) {
  Run best;
  best.seconds = 1e300;
  for (int i = 0; i < rounds; ++i) {
    Run r = Spawn({Program()}, {"RA=" + board}, board);
    if (r.status != 0) {
      std::fprintf(stderr, "twitswat on %s ended with status %d\n", board.c_str(), r.status);
      std::exit(1);
    }
    if (r.seconds < best.seconds) best.seconds = r.seconds;
    best.maxrss_kb = std::max(best.maxrss_kb, r.maxrss_kb);
    best.status = r.status;
  }
  return best;
}

double BestCat(const std::string& file) {
  double best = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    Run r = Spawn({"/bin/cat", file}, {}, "/");
    best = std::min(best, r.seconds);
  }
  return best;
}

// What a straightforward program would do: for each record, check the
// file's size, read 187 bytes, look the sender up.
double BestRecordAtATime(const std::string& file) {
  NameTree tree;
  tree.SetRoot(tree.NEW_NODE("Nobody Listed"));
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const double start = Now();
    int fd = ::open(file.c_str(), O_RDONLY);
    MSGHDRRECORD h;
    off_t at = 0;
    size_t found = 0;
    for (;;) {
      struct stat st;
      ::fstat(fd, &st);
      if (at >= st.st_size) break;
      if (::read(fd, h.bytes.data(), msghdr::kSize) != static_cast<ssize_t>(msghdr::kSize)) break;
      at += static_cast<off_t>(msghdr::kSize);
      if (tree.DESCEND(h.WHOFROM()).found) ++found;
    }
    ::close(fd);
    best = std::min(best, Now() - start);
    if (found != 0) std::fprintf(stderr, "unexpected hit\n");
  }
  return best;
}

// One 187-byte pwrite of a header back in place, at the hits' offsets;
// seconds per write, without and with one fdatasync at the end.
void BestPwrite(const std::string& file, double* per_write, double* per_write_synced) {
  int fd = ::open(file.c_str(), O_RDWR);
  const size_t writes = kBig / kHitEvery;
  std::vector<MSGHDRRECORD> records(writes);
  for (size_t i = 0; i < writes; ++i) {
    const off_t at = static_cast<off_t>(i * kHitEvery * msghdr::kSize);
    if (::pread(fd, records[i].bytes.data(), msghdr::kSize, at) < 0) std::perror("pread");
    records[i].SetMSGATTR(1);
  }
  *per_write = *per_write_synced = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const double start = Now();
    for (size_t i = 0; i < writes; ++i) {
      const off_t at = static_cast<off_t>(i * kHitEvery * msghdr::kSize);
      if (::pwrite(fd, records[i].bytes.data(), msghdr::kSize, at) < 0) std::perror("pwrite");
    }
    const double written = Now();
    ::fdatasync(fd);
    const double synced = Now();
    *per_write = std::min(*per_write, (written - start) / static_cast<double>(writes));
    *per_write_synced = std::min(*per_write_synced, (synced - start) / static_cast<double>(writes));
  }
  ::close(fd);
}

std::string ListOf(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list += n + "\r\n";
  return list;
}

// Listed names and senders for (b): `count` of each, all different, in
// random order. With `shared_prefix` they are "Caller 0NNNNN" (listed even,
// senders odd); otherwise a random first byte, then random letters.
void NamesAndSenders(bool shared_prefix, size_t count, std::vector<std::string>* listed,
                     std::vector<std::string>* senders) {
  std::mt19937 rng(shared_prefix ? 2 : 3);
  std::set<std::string> seen;
  auto fresh = [&](int parity) {
    for (;;) {
      std::string name;
      if (shared_prefix) {
        char text[16];
        std::snprintf(text, sizeof text, "Caller 0%06u",
                      static_cast<unsigned>((rng() % 500000) * 2 + static_cast<unsigned>(parity)));
        name = text;
      } else {
        name.push_back(static_cast<char>(0x21 + rng() % (0xFF - 0x21)));
        for (int i = 0; i < 11; ++i) name.push_back(static_cast<char>('a' + rng() % 26));
      }
      if (seen.insert(name).second) return name;
    }
  };
  for (size_t i = 0; i < count; ++i) listed->push_back(fresh(0));
  for (size_t i = 0; i < count; ++i) senders->push_back(fresh(1));
}

// The plain scan a program would be written as: the list in a binary
// search tree of its own, the file read in large blocks, each sender
// looked up with one string comparison per node visited, byte by byte.
struct PlainNode {
  std::string name;
  PlainNode* left = nullptr;
  PlainNode* right = nullptr;
};

int ByteCompare(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<uint8_t>(a[i]) < static_cast<uint8_t>(b[i]) ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The sender of the header at `h`, read as the plain programs read it.
std::string_view PlainSender(const uint8_t* h) {
  return std::string_view(plain::SenderBytes(h), plain::SenderSize(h));
}

// The plain tree's node of `sender`, null when it holds none.
const PlainNode* PlainFind(const PlainNode* root, std::string_view sender) {
  for (const PlainNode* node = root; node != nullptr;) {
    const int order = ByteCompare(node->name, sender);
    if (order == 0) return node;
    node = order > 0 ? node->left : node->right;
  }
  return nullptr;
}

// Reads the open file `fd` from its start in blocks of 350 headers (about
// 64 KiB), as a plain program would, and calls `visit(header, offset)` for
// each whole header; stops early when `visit` returns false, and then
// returns false.
template <class Visit>
bool PlainEveryHeader(int fd, Visit visit) {
  constexpr size_t kBlock = 350 * msghdr::kSize;
  std::vector<uint8_t> block(kBlock);
  return plain::EveryHeader(fd, block.data(), kBlock, visit);
}

double BestPlainTreeScan(const std::string& file, const std::vector<std::string>& listed) {
  std::vector<PlainNode> nodes(listed.size());
  PlainNode* root = nullptr;
  for (size_t i = 0; i < listed.size(); ++i) {
    nodes[i].name = listed[i];
    PlainNode** at = &root;
    while (*at != nullptr)
      at = ByteCompare((*at)->name, listed[i]) > 0 ? &(*at)->left : &(*at)->right;
    *at = &nodes[i];
  }
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const double start = Now();
    int fd = ::open(file.c_str(), O_RDONLY);
    size_t found = 0;
    PlainEveryHeader(fd, [&](const uint8_t* h, off_t) {
      if (PlainFind(root, PlainSender(h)) != nullptr) ++found;
      return true;
    });
    ::close(fd);
    best = std::min(best, Now() - start);
    if (found != 0) std::fprintf(stderr, "unexpected hit\n");
  }
  return best;
}

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

// The plain tree program, as a process of its own (`scan_bench --plain
// DIR`): what a straightforward program doing the same job would be. The
// list's lines in an unbalanced binary search tree (a name twice ends the
// run), the header file read in 64 KiB blocks, each sender looked up byte
// by byte; a hit's attribute byte set with a pwrite and a line added to
// the log, which is appended to PLAIN.LOG and synced at the end.
int PlainMain(const std::string& dir) {
  const std::string list = ReadWhole(dir + "/TWITSWAT.LST");
  PlainNode* root = nullptr;
  // The first name is the root; a name twice ends the run.
  const bool loaded =
      plain::EveryListedName(list.data(), list.size(), [&](const char* bytes, size_t size) {
        const std::string_view line(bytes, size);
        PlainNode** at = &root;
        while (*at != nullptr) {
          const int order = ByteCompare((*at)->name, line);
          if (order == 0) return false;
          at = order > 0 ? &(*at)->left : &(*at)->right;
        }
        *at = new PlainNode{std::string(line)};
        return true;
      });
  if (!loaded) return 0;
  const int fd = ::open((dir + "/MSGHDR.BBS").c_str(), O_RDWR);
  if (fd < 0) return 2;
  std::string log = "Plain run\r\n";
  const bool marked = PlainEveryHeader(fd, [&](const uint8_t* h, off_t offset) {
    const std::string_view sender = PlainSender(h);
    if (PlainFind(root, sender) == nullptr) return true;
    const uint8_t mark = 1;
    if (::pwrite(fd, &mark, 1, offset + static_cast<off_t>(msghdr::kMSGATTR)) != 1) return false;
    log += " Msg: " + std::to_string(h[0] | (h[1] << 8)) + " From: " + std::string(sender) + "\r\n";
    return true;
  });
  if (!marked) return 101;
  ::close(fd);
  const int log_fd = ::open((dir + "/PLAIN.LOG").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (log_fd < 0 || ::write(log_fd, log.data(), log.size()) != static_cast<ssize_t>(log.size()) ||
      ::fdatasync(log_fd) != 0)
    return 101;
  ::close(log_fd);
  return 0;
}

std::string g_self;  // this benchmark's own program, for --plain and --peak

// `scan_bench --peak OUT PROGRAM`: runs PROGRAM and writes the most memory
// it held, in KiB, to OUT. A child's peak counts what it shared with its
// parent before it started its program, so the program measured is
// started from this small process rather than from the benchmark, which
// holds its boards' names.
int PeakMain(const char* out, char** argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  int wstatus = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &wstatus, 0, &usage) != pid) return 1;
  FILE* f = std::fopen(out, "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "%ld\n", usage.ru_maxrss);
  std::fclose(f);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1;
}

// The most memory the program holds in a run on `board`, in KiB.
long PeakKb(const std::string& board) {
  const std::string out = board + "/peak.txt";
  const Run r = Spawn({g_self, "--peak", out, Program()}, {"RA=" + board}, board);
  long kb = 0;
  if (FILE* f = std::fopen(out.c_str(), "r")) {
    if (std::fscanf(f, "%ld", &kb) != 1) kb = 0;
    std::fclose(f);
  }
  if (r.status != 0 || kb == 0) {
    std::fprintf(stderr, "no peak measured on %s (status %d)\n", board.c_str(), r.status);
    std::exit(1);
  }
  return kb;
}

// One whole process to time, and how it is told apart.
struct Contender {
  std::string board;  // the board directory (or, for cat, the file)
  enum Kind { kOurs, kPlain, kCat } kind;
  bool keep_log = true;  // the log kept between runs, as on a board in use
  double best = 1e300;
  long maxrss_kb = 0;
};

void RunOnce(Contender& c) {
  Run r;
  switch (c.kind) {
    case Contender::kOurs:
      if (!c.keep_log) std::filesystem::remove(c.board + "/TWITSWAT.LOG");
      r = Spawn({Program()}, {"RA=" + c.board}, c.board);
      break;
    case Contender::kPlain:
      if (!c.keep_log) std::filesystem::remove(c.board + "/PLAIN.LOG");
      r = Spawn({g_self, "--plain", c.board}, {}, c.board);
      break;
    case Contender::kCat: r = Spawn({"/bin/cat", c.board}, {}, "/"); break;
  }
  if (r.status != 0) {
    std::fprintf(stderr, "a run on %s ended with status %d\n", c.board.c_str(), r.status);
    std::exit(1);
  }
  c.best = std::min(c.best, r.seconds);
  c.maxrss_kb = std::max(c.maxrss_kb, r.maxrss_kb);
}

// Every contender once per round, in turn, for `rounds` rounds: the best
// of each. A contender that took over 3 s once is not run again.
void Interleaved(std::vector<Contender*> contenders, int rounds) {
  for (int round = 0; round < rounds; ++round)
    for (Contender* c : contenders)
      if (round == 0 || c->best < 3.0) RunOnce(*c);
}

// The names of an order case: "Caller NNNNNN" with even numbers; callers
// not listed have the odd numbers between them.
std::string CallerName(size_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "Caller %06zu", number);
  return name;
}

const char* const kOrderNames[] = {"shuffled", "ascending", "descending", "nearly sorted",
                                   "zig-zag"};

double Ms(double seconds) { return seconds * 1e3; }

// ---------------------------------------------------------------------------
// The program against the limit program (bench/limit_program.cc: the same
// work written as plainly as C allows, with every call a run makes: the
// base's lock per block with candidates, and with U the held log lines and
// the undo record), both as whole processes without a terminal, the log
// kept between runs as on a board in use, run in interleaved rounds, each
// figure the median of its rounds, on an ext4 file system of its own (an
// image on a loop device, which needs root; otherwise the working file
// system, and it says so) and on tmpfs (/dev/shm):
//   - whole runs, 1,000,000 and 10,000,000 headers, 1,000 names, no hits;
//   - the cost per hit, a hit every 100th of 1,000,000 headers and dense
//     hits (every 10th of 100,000 headers: as many hits), each taken on the
//     one header file: the run with a list that names the hits' sender less
//     the run with a list of as many names that names nobody in the file;
//     against the limit's mapped store (M) and its one-byte pwrite (P);
//   - the same dense cost per hit against the limit that also holds the
//     log lines and writes the undo record (MU, PU), on a board whose hits
//     are unmarked (and synced) before every run, outside its time, so
//     that each run marks and records every hit, as on hits not yet
//     marked (a header marked already is rewritten but not recorded);
//   - the peak memory of the child (ru_maxrss from wait4) on 10,000,000
//     headers, without hits and with a hit every 100th;
//   - whole runs on 1,000 headers with 1 and 1,000 names (ext4);
//   - whole runs on 1,000 headers with lists of 100,000 and 1,000,000 names
//     in random order (ext4);
//   - the bytes written to the device per hit, a hit every 100th of
//     1,000,000 headers, from the write counter of a loop device that holds
//     only the board (an ext4 image of its own), with the board's pages out
//     of the cache (cold) and in it (warm). Needs root; skipped otherwise.

// One whole process measured in rounds: the program or the limit on a board.
struct Timed {
  std::string board;
  enum Kind { kProgram, kLimitM, kLimitP, kLimitMU, kLimitPU } kind;
  std::vector<double> times;
  bool unmark = false;  // the marks taken back before each run, outside its time
};

const char* LimitProgram() { return LIMIT_BIN; }
const char* const kLimitModes[] = {"", "M", "P", "MU", "PU"};

std::vector<std::string> CommandOf(const Timed& t) {
  if (t.kind == Timed::kProgram) return {Program()};
  return {LimitProgram(), kLimitModes[t.kind], t.board};
}

// Sets byte 24 of every marked header of `file` back to 0 and syncs it, so
// that the next run marks (and records for undo) every hit afresh.
void Unmark(const std::string& file) {
  const std::string bytes = ReadWhole(file);
  const int fd = ::open(file.c_str(), O_WRONLY);
  const uint8_t zero = 0;
  for (size_t at = 0; fd >= 0 && at + msghdr::kSize <= bytes.size(); at += msghdr::kSize)
    if (bytes[at + msghdr::kMSGATTR] == 1 &&
        ::pwrite(fd, &zero, 1, static_cast<off_t>(at + msghdr::kMSGATTR)) != 1)
      std::perror("pwrite");
  if (fd < 0 || ::fdatasync(fd) != 0 || ::close(fd) != 0) std::perror(file.c_str());
}

Run RunTimed(const Timed& t) {
  if (t.unmark) Unmark(t.board + "/MSGHDR.BBS");
  return Spawn(CommandOf(t), {"RA=" + t.board}, t.board);
}

// Every one once per round, in turn, for `rounds` rounds.
void InterleavedRounds(const std::vector<Timed*>& all, int rounds) {
  for (Timed* t : all) RunTimed(*t);  // the page cache warmed, the logs made, the marks made once
  for (int round = 0; round < rounds; ++round)
    for (Timed* t : all) {
      const Run r = RunTimed(*t);
      if (r.status != 0) {
        std::fprintf(stderr, "a run on %s ended with status %d\n", t->board.c_str(), r.status);
        std::exit(1);
      }
      t->times.push_back(r.seconds);
    }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? 0
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double Median(const Timed& t) { return Median(t.times); }

// The program and the limit on one board: M and P; or, `held`, MU and PU
// with every run on a file whose hits are unmarked first, so that each
// run marks and records every hit as a first run on them does.
struct Three {
  Timed program, m, p, mu, pu;
  bool held = false;
  explicit Three(const std::string& board, bool with_held = false)
      : program{board, Timed::kProgram, {}, with_held},
        m{board, Timed::kLimitM, {}},
        p{board, Timed::kLimitP, {}},
        mu{board, Timed::kLimitMU, {}, true},
        pu{board, Timed::kLimitPU, {}, true},
        held(with_held) {}
  std::vector<Timed*> all() {
    if (held) return {&program, &mu, &pu};
    return {&program, &m, &p};
  }
};

void PrintWhole(const char* what, const Three& t, double target) {
  const double prog = Median(t.program), m = Median(t.m), p = Median(t.p);
  std::printf(
      "  %-58s program %8.2f ms  limit M %8.2f  P %8.2f ms  ratio %5.2f x M  %5.2f x P"
      "  (target <= %.1f)\n",
      what, Ms(prog), Ms(m), Ms(p), prog / m, prog / p, target);
}

// The cost per hit: each side's median on the board with hits less its
// median on the same header file with a list that names nobody in it.
void PrintPerHit(const char* what, const Three& hits, const Three& none, size_t count,
                 const char* target) {
  const double n = static_cast<double>(count);
  const double prog = (Median(hits.program) - Median(none.program)) / n;
  const double m = (Median(hits.m) - Median(none.m)) / n;
  const double p = (Median(hits.p) - Median(none.p)) / n;
  std::printf(
      "  %-58s program %8.2f us  limit M %8.2f  P %8.2f us  ratio %5.2f x M  %5.2f x P"
      "  (target %s)\n",
      what, prog * 1e6, m * 1e6, p * 1e6, prog / m, prog / p, target);
}

// The same against the limit that holds the log lines and writes the undo
// record.
void PrintPerHitHeld(const char* what, const Three& hits, const Three& none, size_t count) {
  const double n = static_cast<double>(count);
  const double prog = (Median(hits.program) - Median(none.program)) / n;
  const double mu = (Median(hits.mu) - Median(none.mu)) / n;
  const double pu = (Median(hits.pu) - Median(none.pu)) / n;
  std::printf(
      "  %-58s program %8.2f us  limit MU %7.2f  PU %7.2f us  ratio %5.2f x MU %5.2f x PU"
      "  (target <= 1.3)\n",
      what, prog * 1e6, mu * 1e6, pu * 1e6, prog / mu, prog / pu);
}

// A header file of `copies` times the headers of `file`.
void Repeat(const std::string& file, size_t copies, const std::string& to) {
  const std::string once = ReadWhole(file);
  FILE* f = std::fopen(to.c_str(), "wb");
  for (size_t i = 0; f != nullptr && i < copies; ++i)
    if (std::fwrite(once.data(), 1, once.size(), f) != once.size()) break;
  if (f == nullptr || std::fclose(f) != 0) {
    std::perror(to.c_str());
    std::exit(1);
  }
}

// The sectors written, field 7 of /sys/block/DEV/stat.
long long SectorsWritten(const std::string& device) {
  const std::string name = device.substr(device.rfind('/') + 1);
  long long field[7] = {};
  FILE* f = std::fopen(("/sys/block/" + name + "/stat").c_str(), "r");
  if (f == nullptr) return -1;
  const int got = std::fscanf(f, "%lld %lld %lld %lld %lld %lld %lld", &field[0], &field[1],
                              &field[2], &field[3], &field[4], &field[5], &field[6]);
  std::fclose(f);
  return got == 7 ? field[6] : -1;
}

bool SyncFs(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  const bool ok = fd >= 0 && ::syncfs(fd) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

twitswat::ProcessOptions WithPath() {
  twitswat::ProcessOptions options;
  const char* path = std::getenv("PATH");
  options.env = {std::string("PATH=") + (path != nullptr ? path : "/usr/sbin:/usr/bin:/sbin:/bin")};
  options.stdout_path = "/dev/null";
  return options;
}

int Quiet(const std::string& program, const std::vector<std::string>& args) {
  twitswat::ProcessOptions options = WithPath();
  options.args = args;
  return twitswat::RunProgram(program, options).status;
}

// An ext4 file system of its own: a sparse image made, put on a loop
// device and mounted (as root only). `why` says what failed.
struct LoopExt4 {
  std::string image, mnt, device, why;
  bool mounted = false;

  bool Make(const std::string& root, const std::string& name, off_t bytes) {
    if (::geteuid() != 0) {
      why = "mounting a loop device needs root";
      return false;
    }
    image = root + "/" + name + ".img";
    mnt = root + "/" + name;
    std::filesystem::create_directories(mnt);
    FILE* f = std::fopen(image.c_str(), "wb");
    if (f == nullptr || ::ftruncate(::fileno(f), bytes) != 0 || std::fclose(f) != 0) {
      why = "no room for the image";
      return false;
    }
    const std::string device_file = root + "/" + name + ".device";
    WriteFile(device_file, "");
    twitswat::ProcessOptions options = WithPath();
    options.stdout_path = device_file;
    options.args = {"-f", "--show", image};
    if (Quiet("mkfs.ext4", {"-q", "-F", image}) != 0 ||
        twitswat::RunProgram("losetup", options).status != 0) {
      why = "mkfs.ext4 or losetup failed";
      return false;
    }
    device = ReadWhole(device_file);
    while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
    if (!Mount()) {
      why = "the image could not be mounted";
      Quiet("losetup", {"-d", device});
      device.clear();
      return false;
    }
    return true;
  }
  bool Mount() { return mounted = Quiet("mount", {"-t", "ext4", device, mnt}) == 0; }
  bool Umount() {
    mounted = !(Quiet("umount", {mnt}) == 0);
    return !mounted;
  }
  void Remove() {
    if (mounted) Umount();
    if (!device.empty()) Quiet("losetup", {"-d", device});
    if (!image.empty()) std::filesystem::remove(image);
  }
};

// The bytes each of the three writes to the device per hit, cold and warm,
// on a loop-mounted ext4 image holding a copy of the board in `hits_board`.
void BytesPerHit(const std::string& root, const std::string& hits_board, size_t hits) {
  LoopExt4 loop;
  if (!loop.Make(root, "bytes", off_t{640} << 20)) {
    std::printf("  bytes written per hit: skipped (%s)\n", loop.why.c_str());
    loop.Remove();
    return;
  }
  const std::string board = loop.mnt + "/board";
  std::filesystem::create_directories(board);
  for (const char* file : {"/MSGHDR.BBS", "/TWITSWAT.LST", "/MSGINFO.BBS"})
    std::filesystem::copy_file(hits_board + file, board + file);
  SyncFs(loop.mnt);
  Three three(board);
  struct Row {
    const char* what;
    Timed* t;
    double cold = 0, warm = 0;
  } rows[] = {{"program", &three.program},
              {"limit M (mapped store)", &three.m},
              {"limit P (one-byte pwrite)", &three.p}};
  // Each once first, so that every log is there, as on a board in use.
  for (Row& row : rows) RunTimed(*row.t);
  // Bytes written by one run and the syncs after it.
  const auto written = [&](Timed* t) {
    SyncFs(loop.mnt);
    const long long before = SectorsWritten(loop.device);
    const Run r = RunTimed(*t);
    SyncFs(loop.mnt);
    const long long after = SectorsWritten(loop.device);
    if (r.status != 0 || before < 0 || after < 0) return -1.0;
    return static_cast<double>(after - before) * 512.0;
  };
  for (Row& row : rows) {
    // Cold: the file system mounted afresh, none of the board's pages cached.
    if (!loop.Umount() || !loop.Mount()) break;
    row.cold = written(row.t);
    // Warm: the board's pages in the cache, as after the run just made.
    row.warm = written(row.t);
  }
  std::printf("  bytes written per hit, ext4 on %s, a hit every %zu of %zu headers (%s)\n",
              loop.device.c_str(), kHitEvery, kBig, "cold: mounted afresh; warm: pages cached");
  for (const Row& row : rows)
    std::printf("    %-28s cold %8.0f B  warm %8.0f B per hit\n", row.what,
                row.cold / static_cast<double>(hits), row.warm / static_cast<double>(hits));
  std::printf("    program / limit P, cold %5.2f x  warm %5.2f x (target <= 1.1)\n",
              rows[0].cold / rows[2].cold, rows[0].warm / rows[2].warm);
  loop.Remove();
}

std::string LoadAverage() {
  std::string load = ReadWhole("/proc/loadavg");
  while (!load.empty() && load.back() == '\n') load.pop_back();
  return load;
}

// The most memory each side holds in a run on `board`, in KiB, from a run
// of its own; the log kept.
void PrintPeak(const char* what, const std::string& board) {
  std::printf("  %-58s program %8.1f MB  (target <= 16)\n", what,
              static_cast<double>(PeakKb(board)) / 1024.0);
}

void LimitTable(const std::string& root) {
  std::printf(
      "\nThe program against the limit program, whole processes, no terminal, the log kept,"
      " medians of interleaved rounds.\nLoad average at the start: %s\nMaking the boards ...\n",
      LoadAverage().c_str());
  std::fflush(stdout);
  std::vector<std::string> twits;
  for (size_t i = 0; i < 999; ++i) twits.push_back("Twit " + std::to_string(i * 7919 % 100000));
  const std::string no_twit = ListOf(twits) + "Twit Nobody\r\n";
  const std::string with_twit = ListOf(twits) + kTwit + "\r\n";
  // The ext4 file system: an image of its own when it can be had.
  LoopExt4 loop;
  std::string ext4 = root + "/limit";
  const char* ext4_name = "ext4 (loop image)";
  if (loop.Make(root, "ext4", off_t{6} << 30)) {
    ext4 = loop.mnt + "/limit";
  } else {
    ext4_name = "working file system";
    std::printf("  no ext4 image of its own (%s): measuring on the working file system\n",
                loop.why.c_str());
  }
  const char* shm = "/dev/shm";
  std::string tmpfs = std::string(shm) + "/scan-bench-limit-XXXXXX";
  const bool have_tmpfs = ::mkdtemp(tmpfs.data()) != nullptr;
  struct Fs {
    const char* name;
    std::string dir;
  };
  std::vector<Fs> file_systems{{ext4_name, ext4}};
  if (have_tmpfs) file_systems.push_back({"tmpfs", tmpfs});
  struct PerFs {
    std::unique_ptr<Three> big, huge, hits, hits_none, dense, dense_none, held, held_none;
  };
  std::vector<PerFs> per_fs(file_systems.size());
  const size_t kDense = 100000, kDenseEvery = 10, kHuge = 10 * kBig;
  // A second board on the same header file, with a list of as many names
  // that names nobody in it.
  const auto none_beside = [&](const std::string& board, const std::string& dir) {
    std::filesystem::create_directories(dir);
    std::filesystem::create_hard_link(board + "/MSGHDR.BBS", dir + "/MSGHDR.BBS");
    WriteFile(dir + "/TWITSWAT.LST", no_twit);
    WriteInfo(dir);
  };
  const auto repeated = [&](const std::string& from, const std::string& dir,
                            const std::string& list) {
    std::filesystem::create_directories(dir);
    Repeat(from + "/MSGHDR.BBS", kHuge / kBig, dir + "/MSGHDR.BBS");
    WriteFile(dir + "/TWITSWAT.LST", list);
    WriteInfo(dir);
  };
  for (size_t f = 0; f < file_systems.size(); ++f) {
    const std::string& d = file_systems[f].dir;
    MakeBoard(d + "/big", kBig, no_twit, {}, 0);
    repeated(d + "/big", d + "/huge", no_twit);
    MakeBoard(d + "/hits", kBig, with_twit);
    none_beside(d + "/hits", d + "/hits-none");
    repeated(d + "/hits", d + "/huge-hits", with_twit);
    MakeBoard(d + "/dense", kDense, with_twit, {}, kDenseEvery);
    none_beside(d + "/dense", d + "/dense-none");
    per_fs[f].big = std::make_unique<Three>(d + "/big");
    per_fs[f].huge = std::make_unique<Three>(d + "/huge");
    per_fs[f].hits = std::make_unique<Three>(d + "/hits");
    per_fs[f].hits_none = std::make_unique<Three>(d + "/hits-none");
    MakeBoard(d + "/held", kDense, with_twit, {}, kDenseEvery);
    none_beside(d + "/held", d + "/held-none");
    per_fs[f].dense = std::make_unique<Three>(d + "/dense");
    per_fs[f].dense_none = std::make_unique<Three>(d + "/dense-none");
    per_fs[f].held = std::make_unique<Three>(d + "/held", true);
    per_fs[f].held_none = std::make_unique<Three>(d + "/held-none", true);
  }
  const std::string small = ext4 + "/small";
  MakeBoard(small + "-1", kSmall, "Nobody Listed\r\n", {}, 0);
  MakeBoard(small + "-1000", kSmall, no_twit, {}, 0);
  Three small1(small + "-1"), small1000(small + "-1000");
  std::vector<std::unique_ptr<Three>> lists;
  const size_t kListSizes[] = {100000, 1000000};
  for (size_t n : kListSizes) {
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Caller %07zu", 2 * i);
      names.push_back(name);
    }
    const std::string dir = ext4 + "/list" + std::to_string(n);
    MakeBoard(dir, kSmall,
              ListOf(twitswat::InListOrder(names, twitswat::ListOrder::kShuffled, 1991)), {}, 0);
    lists.push_back(std::make_unique<Three>(dir));
  }

  std::printf("Running ...\n");
  std::fflush(stdout);
  for (PerFs& p : per_fs) {
    std::vector<Timed*> all;
    for (Three* t : {p.big.get(), p.hits.get(), p.hits_none.get(), p.dense.get(),
                     p.dense_none.get(), p.held.get(), p.held_none.get()})
      for (Timed* x : t->all()) all.push_back(x);
    InterleavedRounds(all, 7);
    InterleavedRounds(p.huge->all(), 3);
  }
  {
    std::vector<Timed*> all = small1.all();
    for (Timed* x : small1000.all()) all.push_back(x);
    InterleavedRounds(all, 21);
  }
  InterleavedRounds(lists[0]->all(), 7);
  InterleavedRounds(lists[1]->all(), 3);

  for (size_t f = 0; f < file_systems.size(); ++f) {
    const PerFs& p = per_fs[f];
    const std::string fs = file_systems[f].name;
    const bool on_tmpfs = fs == "tmpfs";
    const char* per_hit_target = on_tmpfs ? "<= 1.5 x P" : "<= 1.3 x M";
    PrintWhole(("whole run, 1,000,000 headers, 1,000 names, no hits, " + fs).c_str(), *p.big, 1.1);
    PrintWhole(("whole run, 10,000,000 headers, no hits, " + fs).c_str(), *p.huge, 1.1);
    PrintPerHit(("per hit, a hit every 100th of 1,000,000, " + fs).c_str(), *p.hits, *p.hits_none,
                kBig / kHitEvery, per_hit_target);
    PrintPerHit(("per hit, dense (every 10th of 100,000), " + fs).c_str(), *p.dense, *p.dense_none,
                kDense / kDenseEvery, per_hit_target);
    PrintPerHitHeld(("per hit, dense, held lines and undo record, " + fs).c_str(), *p.held,
                    *p.held_none, kDense / kDenseEvery);
  }
  PrintWhole("whole run, 1,000 headers, 1 name, log kept", small1, 1.1);
  PrintWhole("whole run, 1,000 headers, 1,000 names, log kept", small1000, 1.1);
  PrintWhole("list of 100,000 names, random order, 1,000 headers", *lists[0], 1.5);
  PrintWhole("list of 1,000,000 names, random order, 1,000 headers", *lists[1], 2.0);
  for (const Fs& fs : file_systems) {
    PrintPeak(("peak memory, 10,000,000 headers, no hits, " + std::string(fs.name)).c_str(),
              fs.dir + "/huge");
    PrintPeak(
        ("peak memory, 10,000,000 headers, a hit every 100th, " + std::string(fs.name)).c_str(),
        fs.dir + "/huge-hits");
  }
  std::fflush(stdout);
  BytesPerHit(root, file_systems[0].dir + "/hits", kBig / kHitEvery);
  std::printf("Load average at the end: %s\n", LoadAverage().c_str());
  if (have_tmpfs) std::filesystem::remove_all(tmpfs);
  std::filesystem::remove_all(ext4);
  loop.Remove();
}

}  // namespace

// `scan_bench against OTHER DIR...`: this program and OTHER (an earlier
// build) side by side on 1,000,000 headers with a hit in every 100th, each
// run on a fresh copy of the unmarked file (copied and flushed outside the
// timing), so that every run marks 10,000 headers, logs them and (this
// program) records them in its undo record; once per directory given, each
// on the file system to measure (an ext4 disk, a tmpfs). Rounds alternate
// which program goes first; each figure is the best of the rounds.
int AgainstMain(const std::string& other, const std::vector<std::string>& dirs) {
  constexpr int kAgainstRounds = 9;
  std::printf("1,000,000 headers, a hit in every 100th, best of %d interleaved runs each\n",
              kAgainstRounds);
  std::printf("  %-28s %10s %10s %7s\n", "file system", "this (s)", "other (s)", "ratio");
  for (const std::string& dir : dirs) {
    std::string root = dir + "/scan-against-XXXXXX";
    if (::mkdtemp(root.data()) == nullptr) {
      std::perror(dir.c_str());
      return 1;
    }
    const std::string pristine_dir = root + "/pristine";
    const std::string pristine = MakeBoard(pristine_dir, kBig, std::string(kTwit) + "\r\n");
    const std::string boards[2] = {root + "/this", root + "/other"};
    const std::string programs[2] = {Program(), other};
    for (const std::string& b : boards) {
      std::filesystem::create_directories(b);
      std::filesystem::copy_file(pristine_dir + "/TWITSWAT.LST", b + "/TWITSWAT.LST");
    }
    // With the last run's undo record there (its 10,000 entries each
    // checked and, the file being fresh, dropped), and with none yet.
    for (const bool earlier : {true, false}) {
      double best[2] = {1e30, 1e30};
      bool failed = false;
      for (int round = 0; round < kAgainstRounds; ++round) {
        for (int k = 0; k < 2; ++k) {
          const int i = (round + k) % 2;
          std::filesystem::copy_file(pristine, boards[i] + "/MSGHDR.BBS",
                                     std::filesystem::copy_options::overwrite_existing);
          if (!earlier) std::filesystem::remove(boards[i] + "/TWITSWAT.UND");
          SyncFs(boards[i]);
          const Run r = Spawn({programs[i]}, {"RA=" + boards[i]}, boards[i]);
          if (r.status != 0) failed = true;
          best[i] = std::min(best[i], r.seconds);
        }
      }
      char fs[64];
      std::snprintf(fs, sizeof fs, "%s, %s", dir.c_str(), earlier ? "a record" : "no record");
      std::printf("  %-28s %10.3f %10.3f %6.3fx%s\n", fs, best[0], best[1], best[0] / best[1],
                  failed ? "  (a run failed)" : "");
    }
    std::filesystem::remove_all(root);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--plain") return PlainMain(argv[2]);
  if (argc >= 4 && std::string_view(argv[1]) == "--peak") return PeakMain(argv[2], argv + 3);
  if (argc >= 4 && std::string_view(argv[1]) == "against")
    return AgainstMain(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  g_self = std::filesystem::canonical("/proc/self/exe").string();
  // `scan_bench limit`: the table against the limit program alone.
  const bool limit_only = argc == 2 && std::string_view(argv[1]) == "limit";
  const char* tmp = std::getenv("TMPDIR");
  std::string root = std::string(tmp != nullptr ? tmp : "/tmp") + "/scan-bench-XXXXXX";
  if (::mkdtemp(root.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::printf("Measuring %s\nMaking the boards in %s ...\n", Program().c_str(), root.c_str());
  if (limit_only) {
    LimitTable(root);
    std::filesystem::remove_all(root);
    return 0;
  }
  const std::string one = root + "/one", ten = root + "/ten", thousand = root + "/thousand";
  const std::string hits = root + "/hits", empty = root + "/empty", small = root + "/small";
  const std::string prefix = root + "/prefix", first = root + "/first";
  const std::string big_file = MakeBoard(one, kBig, "Nobody Listed\r\n");
  // Names no header is from, for (w) and (s).
  std::vector<std::string> twits;
  for (size_t i = 0; i < 1000; ++i) twits.push_back("Twit " + std::to_string(i * 7919 % 100000));
  const auto linked = [&](const std::string& dir, const std::string& list) {
    std::filesystem::create_directories(dir);
    std::filesystem::create_hard_link(big_file, dir + "/MSGHDR.BBS");
    WriteFile(dir + "/TWITSWAT.LST", list);
  };
  linked(ten, ListOf(std::vector<std::string>(twits.begin(), twits.begin() + 10)));
  linked(thousand, ListOf(twits));
  linked(hits, std::string(kTwit) + "\r\n");
  MakeBoard(empty, 0, "Nobody Listed\r\n");
  MakeBoard(small, kSmall, ListOf(twits));

  std::vector<std::string> prefix_listed, prefix_senders, first_listed, first_senders;
  NamesAndSenders(true, 1000, &prefix_listed, &prefix_senders);
  NamesAndSenders(false, 1000, &first_listed, &first_senders);
  const std::string prefix_file = MakeBoard(prefix, kBig, ListOf(prefix_listed), prefix_senders);
  const std::string first_file = MakeBoard(first, kBig, ListOf(first_listed), first_senders);

  // The order cases: per size, one header file from 1,000 callers between
  // the names and 50 listed ones, and a board per order.
  const size_t kOrderSizes[] = {10000, 100000};
  std::vector<std::vector<Contender>> order_runs(2);
  std::vector<Contender> order_plain(2);
  for (size_t s = 0; s < 2; ++s) {
    const size_t n = kOrderSizes[s];
    std::vector<std::string> names, senders;
    for (size_t i = 0; i < n; ++i) names.push_back(CallerName(2 * i));
    for (size_t j = 0; j < 1000; ++j) senders.push_back(CallerName(2 * (j * n / 1000) + 1));
    for (size_t j = 0; j < 50; ++j) senders.push_back(CallerName(2 * (j * n / 50)));
    const std::string base = root + "/order" + std::to_string(n);
    const std::string headers = MakeBoard(base + "-0", kChainHeaders, "", senders);
    for (int o = 0; o < 5; ++o) {
      const std::string dir = base + "-" + std::to_string(o);
      if (o != 0) {
        std::filesystem::create_directories(dir);
        std::filesystem::create_hard_link(headers, dir + "/MSGHDR.BBS");
      }
      WriteFile(dir + "/TWITSWAT.LST",
                ListOf(twitswat::InListOrder(names, static_cast<twitswat::ListOrder>(o), 1991)));
      order_runs[s].push_back(Contender{dir, Contender::kOurs});
    }
    order_plain[s] = Contender{base + "-0", Contender::kPlain};
  }

  // Warm the page cache; the hit run once, so its headers are marked
  // already and every later run writes the same bytes.
  BestCat(big_file);
  BestCat(prefix_file);
  BestCat(first_file);
  Spawn({Program()}, {"RA=" + hits}, hits);

  // (w) and (s): whole processes, interleaved.
  Contender cat{big_file, Contender::kCat};
  Contender w1{one, Contender::kOurs}, w10{ten, Contender::kOurs},
      w1000{thousand, Contender::kOurs};
  Contender p1{one, Contender::kPlain}, p10{ten, Contender::kPlain},
      p1000{thousand, Contender::kPlain};
  Interleaved({&cat, &w1, &p1, &w10, &p10, &w1000, &p1000}, kRounds);
  Contender s_ours{small, Contender::kOurs, true}, s_plain{small, Contender::kPlain, true};
  RunOnce(s_ours);  // the log is there from now on
  RunOnce(s_plain);
  s_ours.best = s_plain.best = 1e300;
  Interleaved({&s_ours, &s_plain}, 3 * kRounds);
  // (o): every order of a size and the plain program, interleaved.
  for (size_t s = 0; s < 2; ++s) {
    std::vector<Contender*> all{&order_plain[s]};
    for (Contender& c : order_runs[s]) all.push_back(&c);
    Interleaved(all, kChainRounds);
  }

  // Peak memory, each from a run of its own.
  for (size_t s = 0; s < 2; ++s)
    for (Contender& c : order_runs[s]) c.maxrss_kb = PeakKb(c.board);
  const long peak_small = PeakKb(small), peak_one = PeakKb(one), peak_hits = PeakKb(hits);
  const long peak_prefix = std::max(PeakKb(prefix), PeakKb(first));

  // The in-process figures.
  const Run r_empty = Best(empty);
  const Run r_one = Best(one);
  const Run r_prefix = Best(prefix);
  const Run r_first = Best(first);
  const Run r_hits = Best(hits);
  const double plain_prefix = BestPlainTreeScan(prefix_file, prefix_listed);
  const double plain_first = BestPlainTreeScan(first_file, first_listed);
  const double naive = BestRecordAtATime(big_file);
  double pwrite_s = 0, pwrite_synced_s = 0;
  BestPwrite(big_file, &pwrite_s, &pwrite_synced_s);

  const double scan = r_one.seconds - r_empty.seconds;
  const double scan_prefix = r_prefix.seconds - r_empty.seconds;
  const double scan_first = r_first.seconds - r_empty.seconds;
  const double per_hit = (r_hits.seconds - r_one.seconds) / static_cast<double>(kBig / kHitEvery);
  const double ns = 1e9 / static_cast<double>(kBig);

  std::printf("\nWhole processes, best of %d, interleaved, no terminal.\n", kRounds);
  std::printf("(w) %zu headers (%zu bytes), no hits\n", kBig, kBig * msghdr::kSize);
  std::printf("    cat MSGHDR.BBS > /dev/null            %8.1f ms\n", Ms(cat.best));
  const struct {
    const char* what;
    const Contender& ours;
    const Contender& plain;
  } whole[] = {{"1 name", w1, p1}, {"10 names", w10, p10}, {"1,000 names", w1000, p1000}};
  for (const auto& w : whole) {
    std::printf(
        "    %-12s run %7.1f ms  plain %7.1f ms  run/cat %5.2f x (target <= 1.5)"
        "  run/plain %5.2f x  (run-cat)/header %5.2f ns (target <= 5)\n",
        w.what, Ms(w.ours.best), Ms(w.plain.best), w.ours.best / cat.best,
        w.ours.best / w.plain.best, (w.ours.best - cat.best) * ns);
  }
  std::printf("(s) %zu headers, 1,000 names, a log already there\n", kSmall);
  std::printf(
      "    run %7.2f ms  plain (log appended, synced) %7.2f ms  run/plain %5.2f x"
      "  (target <= 1.5)\n",
      Ms(s_ours.best), Ms(s_plain.best), s_ours.best / s_plain.best);
  std::printf(
      "(o) list orders, %zu headers from 1,000 callers between the names and 50 listed,"
      " best of %d\n",
      kChainHeaders, kChainRounds);
  for (size_t s = 0; s < 2; ++s) {
    const double shuffled = order_runs[s][0].best;
    std::printf("    %zu names: plain tree program %8.1f ms\n", kOrderSizes[s],
                Ms(order_plain[s].best));
    for (size_t o = 0; o < 5; ++o)
      std::printf(
          "      %-14s %9.1f ms  %6.2f x shuffled (target <= 2)  %5.2f x plain"
          "  peak %5.1f MB\n",
          kOrderNames[o], Ms(order_runs[s][o].best), order_runs[s][o].best / shuffled,
          order_runs[s][o].best / order_plain[s].best,
          static_cast<double>(order_runs[s][o].maxrss_kb) / 1024.0);
  }
  long peak_100k = 0;
  for (const Contender& c : order_runs[1]) peak_100k = std::max(peak_100k, c.maxrss_kb);
  std::printf("    peak memory at 100,000 names          %8.1f MB  (target <= 16)\n",
              static_cast<double>(peak_100k) / 1024.0);
  std::printf("    shuffled / plain at 100,000 names     %8.2f x   (target <= 1)\n",
              order_runs[1][0].best / order_plain[1].best);

  std::printf("\nIn process, best of %d runs.\n", kRounds);
  std::printf("  run on an empty base                    %8.1f ms\n", Ms(r_empty.seconds));
  std::printf("  one listed name: run less the empty run %8.1f ms (%.2f ns per header)\n", Ms(scan),
              scan * ns);
  std::printf("(b) 1,000 names \"Caller 0NNNNN\", random order, 1,000 senders, no hits\n");
  std::printf("    run less the empty run                %8.1f ns per header\n", scan_prefix * ns);
  std::printf("    plain block-buffered tree scan        %8.1f ns per header\n", plain_prefix * ns);
  std::printf("    scan / plain                          %8.2f x   (target <= 0.7)\n",
              scan_prefix / plain_prefix);
  std::printf("(b') the same, names differing in their first byte\n");
  std::printf("    run less the empty run                %8.1f ns per header\n", scan_first * ns);
  std::printf("    plain block-buffered tree scan        %8.1f ns per header\n", plain_first * ns);
  std::printf("    scan / plain                          %8.2f x   (target <= 0.7)\n",
              scan_first / plain_first);
  std::printf("(d) 1%% hits: added cost per hit           %8.2f us\n", per_hit * 1e6);
  std::printf(
      "    one 187-byte pwrite                   %8.2f us  (%.2f us with a final fdatasync)\n",
      pwrite_s * 1e6, pwrite_synced_s * 1e6);
  std::printf(
      "    per hit / pwrite                      %8.2f x   (%.2f x against the synced one)\n",
      per_hit / pwrite_s, per_hit / pwrite_synced_s);
  std::printf("(e) record-at-a-time scan (read + fstat)  %8.1f ms\n", Ms(naive));
  std::printf("    record-at-a-time / ours               %8.1f x   (target >= 10)\n", naive / scan);
  std::printf("(f) peak memory, %7zu headers           %8.1f MB\n", kSmall,
              static_cast<double>(peak_small) / 1024.0);
  std::printf("    peak memory, %7zu headers           %8.1f MB  (target < 16, the same)\n", kBig,
              static_cast<double>(peak_one) / 1024.0);
  std::printf("    peak memory, 1,000 names, 1,000 senders %6.1f MB\n",
              static_cast<double>(peak_prefix) / 1024.0);
  std::printf("    peak memory, 1%% hits                  %8.1f MB\n",
              static_cast<double>(peak_hits) / 1024.0);

  LimitTable(root);
  std::filesystem::remove_all(root);
  return 0;
}
