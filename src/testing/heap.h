// For tests that run out of memory on purpose, in a child process of their
// own: leaves no more address space than is mapped now and takes every free
// byte of the heap, down to the smallest block. The child ends with status
// 124 when the limit cannot be set. And for tests that check memory is given
// back: the bytes the heap has handed out and not had back.
#ifndef TWITSWAT_TESTING_HEAP_H_
#define TWITSWAT_TESTING_HEAP_H_

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <new>

#include "testing/asan.h"
#ifdef TWITSWAT_UNDER_ASAN
// AddressSanitizer's run-time has it (not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace twitswat {

inline void UseUpTheHeap() {
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  const rlimit rl{limit, limit};
  if (pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(124);
  for (size_t size = size_t{1} << 20; size >= 8; size = size > 1024 ? size / 2 : size - 8)
    while (new (std::nothrow) char[size] != nullptr) {
    }
}

// The bytes allocated and not yet freed, by whichever allocator the build
// has (AddressSanitizer's keeps its own count).
inline size_t HeapInUse() {
#ifdef TWITSWAT_UNDER_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;  // the chunks in the heap, and those mapped alone
#endif
}

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_HEAP_H_
