// The header scan of the built program, run without a terminal, against
// baselines built here, side by side in one run:
//   (a) no hits, one listed name, 1,000,000 headers (187 MB): the scan's
//       cost (the run less the same run on an empty base) against
//       `cat MSGHDR.BBS > /dev/null`;
//   (b) 1,000 listed names in random order that share their first 8 bytes
//       the way real names do ("Caller 0NNNNN"), 1,000,000 headers from
//       1,000 callers not listed: the scan's cost against a plain
//       block-buffered binary-search-tree scan written here (one string
//       comparison per node visited, byte by byte);
//   (b') the same with names that differ in their first byte;
//   (c) 10,000 names in ascending order (the tree becomes a chain) against
//       65,535 headers from 550 callers not listed: the whole run against
//       the same run with the list shuffled;
//   (d) 1% hits: the added cost per hit against one 187-byte pwrite;
//   (e) a record-at-a-time scan (one read and one size check per record)
//       against ours;
//   (f) peak memory of the program on 1,000 and on 1,000,000 headers.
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
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msghdr_record.h"
#include "testing/headers.h"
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
constexpr size_t kChainNames = 10000;
constexpr size_t kChainSenders = 550;
constexpr int kRounds = 7;
constexpr int kChainRounds = 3;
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

// A board: its directory holds the list and a header file of `records`
// headers. Without `senders`, every 100th is from the twit and the others
// from callers not listed, nearly all different; with them, each header is
// from one of `senders` picked at random.
std::string MakeBoard(const std::string& dir, size_t records, const std::string& list,
                      const std::vector<std::string>& senders = {}) {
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
    else if (i % kHitEvery == 0)
      from = kTwit;
    headers += twitswat::msgbase_fixture::Bytes(twitswat::msgbase_fixture::HeaderOver(
        [&rng](size_t) { return rng(); }, static_cast<int>(i), from, "All", 0));
  }
  WriteFile(dir + "/MSGHDR.BBS", headers);
  WriteFile(dir + "/TWITSWAT.LST", list);
  return dir + "/MSGHDR.BBS";
}

// The best of a few runs of the program on a board.
Run Best(const std::string& board, int rounds = kRounds) {
  Run best;
  best.seconds = 1e300;
  for (int i = 0; i < rounds; ++i) {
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
  tree.PLANT(tree.NEW_NODE("Nobody Listed"));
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

double BestPlainTreeScan(const std::string& file, const std::vector<std::string>& listed) {
  std::vector<PlainNode> nodes(listed.size());
  PlainNode* root = nullptr;
  for (size_t i = 0; i < listed.size(); ++i) {
    nodes[i].name = listed[i];
    PlainNode** at = &root;
    while (*at != nullptr) at = ByteCompare((*at)->name, listed[i]) > 0 ? &(*at)->left : &(*at)->right;
    *at = &nodes[i];
  }
  constexpr size_t kBlock = 350 * msghdr::kSize;  // about 64 KiB
  std::vector<uint8_t> block(kBlock);
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const double start = Now();
    int fd = ::open(file.c_str(), O_RDONLY);
    size_t found = 0;
    for (;;) {
      const ssize_t got = ::read(fd, block.data(), kBlock);
      if (got <= 0) break;
      for (size_t at = 0; at + msghdr::kSize <= static_cast<size_t>(got); at += msghdr::kSize) {
        const uint8_t* h = block.data() + at;
        const size_t len = std::min<size_t>(h[msghdr::kWHOFROM], msghdr::kNameCapacity);
        const std::string_view sender(reinterpret_cast<const char*>(h + msghdr::kWHOFROM + 1), len);
        for (const PlainNode* node = root; node != nullptr;) {
          const int order = ByteCompare(node->name, sender);
          if (order == 0) {
            ++found;
            break;
          }
          node = order > 0 ? node->left : node->right;
        }
      }
    }
    ::close(fd);
    best = std::min(best, Now() - start);
    if (found != 0) std::fprintf(stderr, "unexpected hit\n");
  }
  return best;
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
  const std::string one = root + "/one", hits = root + "/hits";
  const std::string empty = root + "/empty", small = root + "/small";
  const std::string prefix = root + "/prefix", first = root + "/first";
  const std::string ascending = root + "/ascending", shuffled = root + "/shuffled";
  const std::string big_file = MakeBoard(one, kBig, "Nobody Listed\r\n");
  std::filesystem::create_directories(hits);
  std::filesystem::create_hard_link(big_file, hits + "/MSGHDR.BBS");
  WriteFile(hits + "/TWITSWAT.LST", std::string(kTwit) + "\r\n");
  MakeBoard(empty, 0, "Nobody Listed\r\n");
  MakeBoard(small, kSmall, "Nobody Listed\r\n");

  std::vector<std::string> prefix_listed, prefix_senders, first_listed, first_senders;
  NamesAndSenders(true, 1000, &prefix_listed, &prefix_senders);
  NamesAndSenders(false, 1000, &first_listed, &first_senders);
  const std::string prefix_file = MakeBoard(prefix, kBig, ListOf(prefix_listed), prefix_senders);
  const std::string first_file = MakeBoard(first, kBig, ListOf(first_listed), first_senders);

  // The chain: "Caller 00000" to "Caller 09999" in ascending order, senders
  // that sort after every listed name, so each descent walks the whole chain.
  std::vector<std::string> chain_names, chain_senders;
  for (size_t i = 0; i < kChainNames; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Caller %05zu", i);
    chain_names.push_back(name);
  }
  for (size_t i = 0; i < kChainSenders; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Caller %05zu", kChainNames + i * 97);
    chain_senders.push_back(name);
  }
  const std::string chain_file =
      MakeBoard(ascending, kChainHeaders, ListOf(chain_names), chain_senders);
  std::shuffle(chain_names.begin(), chain_names.end(), std::mt19937(1991));
  std::filesystem::create_directories(shuffled);
  std::filesystem::create_hard_link(chain_file, shuffled + "/MSGHDR.BBS");
  WriteFile(shuffled + "/TWITSWAT.LST", ListOf(chain_names));

  // Warm the page cache; the hit run once, so its headers are marked
  // already and every later run writes the same bytes.
  BestCat(big_file);
  BestCat(prefix_file);
  BestCat(first_file);
  Spawn({TWITSWAT_BIN}, {"RA=" + hits}, hits);

  const Run r_empty = Best(empty);
  const Run r_small = Best(small);
  const Run r_one = Best(one);
  const Run r_prefix = Best(prefix);
  const Run r_first = Best(first);
  const Run r_ascending = Best(ascending, kChainRounds);
  const Run r_shuffled = Best(shuffled, kChainRounds);
  const Run r_hits = Best(hits);
  const double cat = BestCat(big_file);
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

  std::printf("\nBases of %zu headers (%zu bytes), best of %d runs, no terminal.\n", kBig,
              kBig * msghdr::kSize, kRounds);
  std::printf("  run on an empty base                    %8.1f ms\n", r_empty.seconds * 1e3);
  std::printf("(a) no hits, one listed name: scan        %8.1f ms\n", scan * 1e3);
  std::printf("    cat MSGHDR.BBS > /dev/null            %8.1f ms\n", cat * 1e3);
  std::printf("    scan / cat                            %8.2f x   (target <= 1.5)\n", scan / cat);
  std::printf("(b) 1,000 names \"Caller 0NNNNN\", random order, 1,000 senders, no hits\n");
  std::printf("    scan                                  %8.1f ns per header\n", scan_prefix * ns);
  std::printf("    plain block-buffered tree scan        %8.1f ns per header\n", plain_prefix * ns);
  std::printf("    scan / plain                          %8.2f x   (target <= 0.7)\n",
              scan_prefix / plain_prefix);
  std::printf("(b') the same, names differing in their first byte\n");
  std::printf("    scan                                  %8.1f ns per header\n", scan_first * ns);
  std::printf("    plain block-buffered tree scan        %8.1f ns per header\n", plain_first * ns);
  std::printf("    scan / plain                          %8.2f x   (target <= 0.7)\n",
              scan_first / plain_first);
  std::printf("(c) %zu names against %zu headers from %zu senders, whole run, best of %d\n",
              kChainNames, kChainHeaders, kChainSenders, kChainRounds);
  std::printf("    list in ascending order               %8.1f ms\n", r_ascending.seconds * 1e3);
  std::printf("    the same list shuffled                %8.1f ms\n", r_shuffled.seconds * 1e3);
  std::printf("    ascending / shuffled                  %8.2f x   (target <= 5)\n",
              r_ascending.seconds / r_shuffled.seconds);
  std::printf("(d) 1%% hits: added cost per hit           %8.2f us\n", per_hit * 1e6);
  std::printf("    one 187-byte pwrite                   %8.2f us  (%.2f us with a final fdatasync)\n",
              pwrite_s * 1e6, pwrite_synced_s * 1e6);
  std::printf("    per hit / pwrite                      %8.2f x   (%.2f x against the synced one)\n",
              per_hit / pwrite_s, per_hit / pwrite_synced_s);
  std::printf("(e) record-at-a-time scan (read + fstat)  %8.1f ms\n", naive * 1e3);
  std::printf("    record-at-a-time / ours               %8.1f x   (target >= 10)\n", naive / scan);
  std::printf("(f) peak memory, %7zu headers           %8.1f MB\n", kSmall,
              static_cast<double>(r_small.maxrss_kb) / 1024.0);
  std::printf("    peak memory, %7zu headers           %8.1f MB  (target < 16, the same)\n", kBig,
              static_cast<double>(r_one.maxrss_kb) / 1024.0);
  std::printf("    peak memory, 1,000 names, 1,000 senders %6.1f MB\n",
              static_cast<double>(std::max(r_prefix.maxrss_kb, r_first.maxrss_kb)) / 1024.0);
  std::printf("    peak memory, 1%% hits                  %8.1f MB\n",
              static_cast<double>(r_hits.maxrss_kb) / 1024.0);

  std::filesystem::remove_all(root);
  return 0;
}
