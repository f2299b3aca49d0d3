// The header scan of the built program on a base of 1,000,000 headers
// (187 MB) made here, run without a terminal, against what the same file
// costs elsewhere, side by side in one run:
//   (a) no hits, one listed name: the scan's cost (the run less the same run
//       on an empty base) against `cat MSGHDR.BBS > /dev/null`;
//   (b) 1,000 listed names in random order, no hits: nanoseconds per header;
//   (c) 1% hits: the added cost per hit against one 187-byte pwrite;
//   (d) a record-at-a-time scan (one read and one size check per record)
//       against ours;
//   (e) peak memory of the program on 1,000 and on 1,000,000 headers.
// The page cache is warmed first; each figure is the best of a few runs.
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
#include <random>
#include <string>
#include <vector>

#include "msgbase/msghdr_record.h"
#include "twits/name_tree.h"

namespace {

using twitswat::MSGHDRRECORD;
using twitswat::NameTree;
namespace msghdr = twitswat::msghdr;

constexpr size_t kBig = 1000000;
constexpr size_t kSmall = 1000;
constexpr size_t kHitEvery = 100;  // 1% of the headers are from the listed twit
constexpr int kRounds = 7;
const char* const kTwit = "Twit Caller";

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Run {
  double seconds = 0;
  long maxrss_kb = 0;
  int status = -1;
};

// Runs a program in its own session (no controlling terminal), standard
// input and output on /dev/null, and waits for it.
Run Spawn(const std::vector<std::string>& argv_in, const std::vector<std::string>& env_in,
          const std::string& cwd) {
  std::vector<std::string> argv_s = argv_in, env_s = env_in;
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  Run run;
  const double start = Now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int wstatus = 0;
  struct rusage usage;
  ::wait4(pid, &wstatus, 0, &usage);
  run.seconds = Now() - start;
  run.maxrss_kb = usage.ru_maxrss;
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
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

// A board: its directory holds the list and a header file of `records`
// headers, every 100th from the twit, the others from callers not listed.
std::string MakeBoard(const std::string& dir, size_t records, const std::string& list) {
  std::filesystem::create_directories(dir);
  std::mt19937 rng(1);
  std::string headers;
  headers.reserve(records * msghdr::kSize);
  MSGHDRRECORD h;
  for (size_t i = 0; i < records; ++i) {
    for (uint8_t& b : h.bytes) b = static_cast<uint8_t>(rng());
    h.SetU16(msghdr::kMSGNUM, static_cast<uint16_t>(i));
    h.SetMSGATTR(0);
    char name[36];
    std::snprintf(name, sizeof name, "Caller %07u", static_cast<unsigned>(rng() % 10000000));
    h.SetStr(msghdr::kWHOFROM, msghdr::kNameCapacity, i % kHitEvery == 0 ? kTwit : name);
    h.SetStr(msghdr::kWHOTO, msghdr::kNameCapacity, "All");
    headers.append(reinterpret_cast<const char*>(h.bytes.data()), msghdr::kSize);
  }
  WriteFile(dir + "/MSGHDR.BBS", headers);
  WriteFile(dir + "/TWITSWAT.LST", list);
  return dir + "/MSGHDR.BBS";
}

// The best of a few runs of the program on a board.
Run Best(const std::string& board) {
  Run best;
  best.seconds = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    std::filesystem::remove(board + "/TWITSWAT.LOG");
    Run r = Spawn({TWITSWAT_BIN}, {"RA=" + board}, board);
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
  tree.PLANT(NameTree::NEW_NODE("Nobody Listed"));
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

std::string ListOfThousand() {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("Listed Caller " + std::to_string(i * 7919));
  std::mt19937 rng(2);
  std::shuffle(names.begin(), names.end(), rng);
  std::string list;
  for (const std::string& n : names) list += n + "\r\n";
  return list;
}

}  // namespace

int main() {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = std::string(tmp != nullptr ? tmp : "/tmp") + "/scan-bench-XXXXXX";
  if (::mkdtemp(root.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::printf("Making the boards in %s ...\n", root.c_str());
  const std::string one = root + "/one", many = root + "/many", hits = root + "/hits";
  const std::string empty = root + "/empty", small = root + "/small";
  const std::string big_file = MakeBoard(one, kBig, "Nobody Listed\r\n");
  std::filesystem::create_directories(many);
  std::filesystem::create_directories(hits);
  std::filesystem::create_hard_link(big_file, many + "/MSGHDR.BBS");
  std::filesystem::create_hard_link(big_file, hits + "/MSGHDR.BBS");
  WriteFile(many + "/TWITSWAT.LST", ListOfThousand());
  WriteFile(hits + "/TWITSWAT.LST", std::string(kTwit) + "\r\n");
  MakeBoard(empty, 0, "Nobody Listed\r\n");
  MakeBoard(small, kSmall, "Nobody Listed\r\n");

  // Warm the page cache; the hit run once, so its headers are marked
  // already and every later run writes the same bytes.
  BestCat(big_file);
  Spawn({TWITSWAT_BIN}, {"RA=" + hits}, hits);

  const Run r_empty = Best(empty);
  const Run r_small = Best(small);
  const Run r_one = Best(one);
  const Run r_many = Best(many);
  const Run r_hits = Best(hits);
  const double cat = BestCat(big_file);
  const double naive = BestRecordAtATime(big_file);
  double pwrite_s = 0, pwrite_synced_s = 0;
  BestPwrite(big_file, &pwrite_s, &pwrite_synced_s);

  const double scan = r_one.seconds - r_empty.seconds;
  const double scan_many = r_many.seconds - r_empty.seconds;
  const double per_hit = (r_hits.seconds - r_one.seconds) / static_cast<double>(kBig / kHitEvery);

  std::printf("\nA base of %zu headers (%zu bytes), best of %d runs, no terminal.\n", kBig,
              kBig * msghdr::kSize, kRounds);
  std::printf("  run on an empty base                    %8.1f ms\n", r_empty.seconds * 1e3);
  std::printf("(a) no hits, one listed name: scan        %8.1f ms\n", scan * 1e3);
  std::printf("    cat MSGHDR.BBS > /dev/null            %8.1f ms\n", cat * 1e3);
  std::printf("    scan / cat                            %8.2f x   (target <= 1.5)\n", scan / cat);
  std::printf("(b) 1,000 names in random order, no hits  %8.1f ns per header"
              " (one name: %.1f)\n", scan_many / kBig * 1e9, scan / kBig * 1e9);
  std::printf("(c) 1%% hits: added cost per hit           %8.2f us\n", per_hit * 1e6);
  std::printf("    one 187-byte pwrite                   %8.2f us  (%.2f us with a final fdatasync)\n",
              pwrite_s * 1e6, pwrite_synced_s * 1e6);
  std::printf("    per hit / pwrite                      %8.2f x   (%.2f x against the synced one)\n",
              per_hit / pwrite_s, per_hit / pwrite_synced_s);
  std::printf("(d) record-at-a-time scan (read + fstat)  %8.1f ms\n", naive * 1e3);
  std::printf("    record-at-a-time / ours               %8.1f x   (target >= 10)\n", naive / scan);
  std::printf("(e) peak memory, %7zu headers           %8.1f MB\n", kSmall, static_cast<double>(r_small.maxrss_kb) / 1024.0);
  std::printf("    peak memory, %7zu headers           %8.1f MB  (target < 16, the same)\n", kBig,
              static_cast<double>(r_one.maxrss_kb) / 1024.0);
  std::printf("    peak memory, 1%% hits                  %8.1f MB\n", static_cast<double>(r_hits.maxrss_kb) / 1024.0);

  std::filesystem::remove_all(root);
  return 0;
}
