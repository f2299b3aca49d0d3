// For tests: TWITSWAT_UNDER_ASAN is defined when the tests are built with
// AddressSanitizer, whose shadow memory an address-space limit cannot hold.
#ifndef TWITSWAT_TESTING_ASAN_H_
#define TWITSWAT_TESTING_ASAN_H_

#if defined(__SANITIZE_ADDRESS__)
#define TWITSWAT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TWITSWAT_UNDER_ASAN 1
#endif
#endif

#endif  // TWITSWAT_TESTING_ASAN_H_
