#pragma once
// Whether a test binary was built with a sanitizer. The address and thread sanitizers
// (and the unoptimised build they come with) slow every thread several times over, so
// bounds on how late a real-time thread may be hold only without them; what such a test
// checks of the result's form holds with them too.

namespace morlinex::testing {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif
#else
inline constexpr bool sanitized_build = false;
#endif

}  // namespace morlinex::testing
