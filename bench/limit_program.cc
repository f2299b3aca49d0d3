// The limit program: the same work as a run of twitswat on a board,
// written as plainly as C allows, with only the calls any run must make,
// so that scan_bench can say how close the program comes to what the work
// itself costs. `limit_program M DIR` or `limit_program P DIR`:
//   - the log DIR/LIMIT.LOG opened (made when missing) and locked first,
//     its last 128 bytes read for a Ctrl-Z, and a dated start line;
//   - the list DIR/TWITSWAT.LST read whole into a hash set of the names
//     (a name twice ends the run with status 0);
//   - DIR/MSGHDR.BBS read with 1 MiB positional reads; per block of 1,024
//     headers an fstat of the file and a stat of its path (the checks for
//     a file cut or replaced under the run);
//   - per hit, byte 24 set to 1 with a one-byte pwrite (P) or one store
//     through a single MAP_SHARED mapping of the whole file (M), then an
//     fstat (the size check after the mark), and the hit's log line handed
//     to the log in 128-byte writes;
//   - at the end the rest of the log text written, fdatasync of the header
//     file and of the log, and an fsync of the board directory.
// No C++ library: it is linked like the program, and starts as fast as a
// C program does.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plain_rules.h"

namespace {

namespace msghdr = twitswat::msghdr;

// The log's text, handed to the file 128 bytes at a time.
struct Log {
  int fd = -1;
  char buffer[128];
  size_t used = 0;
  bool ok = true;

  void Put(const char* bytes, size_t n) {
    while (n > 0) {
      const size_t take = n < sizeof buffer - used ? n : sizeof buffer - used;
      std::memcpy(buffer + used, bytes, take);
      used += take;
      bytes += take;
      n -= take;
      if (used == sizeof buffer) Flush();
    }
  }
  void Flush() {
    if (used != 0 && ::write(fd, buffer, used) != static_cast<ssize_t>(used)) ok = false;
    used = 0;
  }
};

// An open-addressed set of names, linear probing, at most half full. A
// name of at most 35 bytes (all a sender can be) is hashed as five 8-byte
// words, the bytes past its end zero: a sender is hashed straight from its
// header, 40 bytes read and masked to its length, with no loop over its
// bytes, and compared only when its hash matches. A longer name is kept
// only to find a name listed twice; no sender ever equals it.
struct NameSet {
  static constexpr size_t kWords = 5;
  static constexpr size_t kShort = 35;
  // The slots' hashes (0: empty) apart from their names, so that a probe
  // reads one small array.
  struct Entry {
    const char* bytes;
    size_t size;
  };
  uint64_t* hashes = nullptr;
  Entry* slots = nullptr;
  size_t mask = 0, count = 0;
  unsigned shift = 64;

  static uint64_t Load(const uint8_t* at) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  }
  // The words of `size` (<= 35) bytes at `bytes`, which hold 40.
  static void Words(const uint8_t* bytes, size_t size, uint64_t* w) {
    static const uint8_t kMask[2 * 8 * kWords] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t* m = kMask + 8 * kWords - size;
    for (size_t k = 0; k < kWords; ++k) w[k] = Load(bytes + 8 * k) & Load(m + 8 * k);
  }
  static uint64_t HashWords(const uint64_t* w, size_t size) {
    const uint64_t h = size * 0x9E3779B97F4A7C15u + w[0] * 0xC2B2AE3D27D4EB4Fu +
                       w[1] * 0x165667B19E3779F9u + w[2] * 0xD6E8FEB86659FD93u +
                       w[3] * 0xFF51AFD7ED558CCDu + w[4] * 0xC4CEB9FE1A85EC53u;
    return h | 1;
  }
  static uint64_t HashLong(const char* bytes, size_t size) {
    uint64_t h = size * 0x9E3779B97F4A7C15u;
    for (size_t at = 0; at < size; ++at) h = (h ^ static_cast<uint8_t>(bytes[at])) * 0x100000001B3u;
    return h | 1;
  }
  bool Grow() {
    const size_t size = mask == 0 ? 1024 : 2 * (mask + 1);
    Entry* fresh = static_cast<Entry*>(std::calloc(size, sizeof(Entry)));
    uint64_t* fresh_hashes = static_cast<uint64_t*>(std::calloc(size, sizeof(uint64_t)));
    if (fresh == nullptr || fresh_hashes == nullptr) return false;
    unsigned log2 = 0;
    while ((size_t{1} << log2) < size) ++log2;
    const unsigned fresh_shift = 64 - log2;
    for (size_t i = 0; i <= mask && slots != nullptr; ++i)
      if (hashes[i] != 0) {
        size_t at = hashes[i] >> fresh_shift;
        while (fresh_hashes[at] != 0) at = (at + 1) & (size - 1);
        fresh_hashes[at] = hashes[i];
        fresh[at] = slots[i];
      }
    std::free(slots);
    std::free(hashes);
    slots = fresh;
    hashes = fresh_hashes;
    mask = size - 1;
    shift = fresh_shift;
    return true;
  }
  // Whether a sender of `size` (<= 35) bytes at `bytes`, which hold 40, is
  // in the set.
  bool HasSender(const uint8_t* bytes, size_t size) const {
    uint64_t w[kWords];
    Words(bytes, size, w);
    const uint64_t h = HashWords(w, size);
    for (size_t at = h >> shift; hashes[at] != 0; at = (at + 1) & mask) {
      if (hashes[at] != h) continue;
      const Entry& e = slots[at];
      if (e.size == size && std::memcmp(e.bytes, bytes, size) == 0) return true;
    }
    return false;
  }
  // Adds a listed name; false when it was there already.
  bool Add(const char* bytes, size_t size) {
    const Entry e{size == 0 ? "" : bytes, size};
    uint64_t h;
    if (size <= kShort) {
      uint8_t padded[8 * kWords] = {};
      std::memcpy(padded, bytes, size);
      uint64_t w[kWords];
      Words(padded, size, w);
      h = HashWords(w, size);
    } else {
      h = HashLong(bytes, size);
    }
    size_t at = h >> shift;
    for (; hashes[at] != 0; at = (at + 1) & mask)
      if (hashes[at] == h && slots[at].size == size &&
          std::memcmp(slots[at].bytes, bytes, size) == 0)
        return false;
    hashes[at] = h;
    slots[at] = e;
    if (2 * ++count > mask && !Grow()) std::exit(203);
    return true;
  }
};

// The whole of a file, or null.
char* ReadAll(const char* path, size_t* size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return nullptr;
  char* bytes = static_cast<char*>(std::malloc(static_cast<size_t>(st.st_size) + 1));
  size_t done = 0;
  while (bytes != nullptr && done < static_cast<size_t>(st.st_size)) {
    const ssize_t got = ::read(fd, bytes + done, static_cast<size_t>(st.st_size) - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  *size = done;
  return bytes;
}

// A number as decimal text at `out`; returns its length.
size_t Decimal(long value, char* out) {
  char digits[24];
  size_t n = 0;
  const bool negative = value < 0;
  unsigned long v =
      negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do digits[n++] = static_cast<char>('0' + v % 10);
  while ((v /= 10) != 0);
  size_t len = 0;
  if (negative) out[len++] = '-';
  while (n > 0) out[len++] = digits[--n];
  return len;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (argv[1][0] != 'M' && argv[1][0] != 'P')) {
    std::fprintf(stderr, "usage: limit_program M|P DIR\n");
    return 2;
  }
  const bool mapped = argv[1][0] == 'M';
  const char* dir = argv[2];
  char log_path[4096], list_path[4096], base_path[4096];
  std::snprintf(log_path, sizeof log_path, "%s/LIMIT.LOG", dir);
  std::snprintf(list_path, sizeof list_path, "%s/TWITSWAT.LST", dir);
  std::snprintf(base_path, sizeof base_path, "%s/MSGHDR.BBS", dir);

  // The log first: opened, locked, its end read for a Ctrl-Z, the start line.
  Log log;
  log.fd = ::open(log_path, O_RDWR | O_CREAT | O_CLOEXEC, 0640);
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (log.fd < 0 || ::fcntl(log.fd, F_OFD_SETLK, &whole) != 0) return 5;
  struct stat st;
  if (::fstat(log.fd, &st) != 0) return 5;
  off_t end = st.st_size;
  if (end > 0) {
    char tail[128];
    const off_t from = end > 128 ? end - 128 : 0;
    const ssize_t got = ::pread(log.fd, tail, static_cast<size_t>(end - from), from);
    for (ssize_t i = 0; i < got; ++i)
      if (tail[i] == '\x1A') {
        end = from + i;
        break;
      }
  }
  if (::lseek(log.fd, end, SEEK_SET) != end) return 5;
  const time_t now = ::time(nullptr);
  struct tm today;
  ::localtime_r(&now, &today);
  char line[160];
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const int n = std::snprintf(line, sizeof line, "\r\n Started %02d-%.3s-%04d\r\n\r\n",
                              today.tm_mday, kMonths + 3 * today.tm_mon, today.tm_year + 1900);
  log.Put(line, static_cast<size_t>(n));

  // The list, into the set.
  size_t list_size = 0;
  char* list = ReadAll(list_path, &list_size);
  if (list == nullptr) return 2;
  NameSet names;
  if (!names.Grow()) return 203;
  if (!plain::EveryListedName(list, list_size,
                              [&](const char* name, size_t size) { return names.Add(name, size); }))
    return 0;  // a name listed twice

  // The headers.
  const int fd = ::open(base_path, O_RDWR | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &st) != 0) return 2;
  uint8_t* view = nullptr;
  const size_t file_size = static_cast<size_t>(st.st_size);
  if (mapped && file_size != 0) {
    void* at = ::mmap(nullptr, file_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) return 5;
    view = static_cast<uint8_t*>(at);
  }
  static uint8_t buffer[1 << 20];
  size_t seen = 0, hits = 0;
  const bool scanned =
      plain::EveryHeader(fd, buffer, sizeof buffer, [&](const uint8_t* h, off_t at) {
        struct stat now_st;
        if (seen++ % 1024 == 0 && (::fstat(fd, &now_st) != 0 || ::stat(base_path, &now_st) != 0))
          return false;
        const size_t size = plain::SenderSize(h);
        const char* sender = plain::SenderBytes(h);
        if (!names.HasSender(h + msghdr::kWHOFROM + 1, size)) return true;
        ++hits;
        const off_t mark_at = at + static_cast<off_t>(msghdr::kMSGATTR);
        if (view != nullptr) {
          view[mark_at] = msghdr::kDeleted;
        } else {
          const uint8_t mark = msghdr::kDeleted;
          if (::pwrite(fd, &mark, 1, mark_at) != 1) return false;
        }
        if (::fstat(fd, &now_st) != 0) return false;
        char text[160];
        size_t len = 0;
        std::memcpy(text, " Msg: ", 6);
        len = 6 + Decimal(static_cast<int16_t>(h[0] | (h[1] << 8)), text + 6);
        std::memcpy(text + len, " From: ", 7);
        len += 7;
        std::memcpy(text + len, sender, size);
        len += size;
        std::memcpy(text + len, " --> ", 5);
        len += 5;
        const size_t to = h[msghdr::kWHOTO] < 35 ? h[msghdr::kWHOTO] : 35;
        std::memcpy(text + len, h + msghdr::kWHOTO + 1, to);
        len += to;
        std::memcpy(text + len, ".\r\n", 3);
        log.Put(text, len + 3);
        return true;
      });
  if (!scanned) return 101;
  if (view != nullptr && ::munmap(view, file_size) != 0) return 101;

  // The end: the log's rest, both files synced, the directory synced.
  const int count_len = std::snprintf(line, sizeof line, " %zu twits removed.\r\n", hits);
  log.Put(line, static_cast<size_t>(count_len));
  log.Flush();
  if (!log.ok || ::fdatasync(fd) != 0 || ::fdatasync(log.fd) != 0) return 101;
  const int dir_fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0 || ::fsync(dir_fd) != 0) return 101;
  ::close(dir_fd);
  ::close(fd);
  ::close(log.fd);
  return 0;
}
