#pragma once
// Which sanitizer the code is built with: VU_ADDRESS_SANITIZER and
// VU_THREAD_SANITIZER are defined to 1 under gcc's and clang's flags alike.

#if defined(__SANITIZE_ADDRESS__)
#define VU_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define VU_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(VU_ADDRESS_SANITIZER)
#define VU_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer) && !defined(VU_THREAD_SANITIZER)
#define VU_THREAD_SANITIZER 1
#endif
#endif
