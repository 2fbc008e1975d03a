// Whether the tests run in a sanitizer's build. There a program that
// crashes does not die of its signal: the sanitizer reports the fault on
// standard error and ends the program with an exit status of its own, so
// what a test sees of a crash (an instrument's, in its bridge) differs.
#ifndef TRELK_TEST_SANITIZED_BUILD_H
#define TRELK_TEST_SANITIZED_BUILD_H

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

#endif
