#pragma once
// Which sanitizer a test binary was built with. ThreadSanitizer slows every thread by a
// factor of five to fifteen, so bounds on how late a real-time thread may be hold only
// without it; what such a test checks of the result's form holds with it too.

namespace morlinex::testing {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool under_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool under_thread_sanitizer = true;
#else
inline constexpr bool under_thread_sanitizer = false;
#endif
#else
inline constexpr bool under_thread_sanitizer = false;
#endif

}  // namespace morlinex::testing
