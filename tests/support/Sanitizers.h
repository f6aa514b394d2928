#pragma once

// Whether this build runs under AddressSanitizer, which reserves much address space and memory
// of its own: tests that cap the address space or measure memory allow for it. GCC and clang
// announce it differently.

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

} // namespace testsupport
