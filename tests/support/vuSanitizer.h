#pragma once
// Tests that crash a child on purpose: the address sanitizer takes the crash
// signals for itself, so the program's own handlers never run under it.

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define VU_SKIP_UNDER_ADDRESS_SANITIZER() \
  GTEST_SKIP() << "crash handlers cannot be tested under the address sanitizer"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VU_SKIP_UNDER_ADDRESS_SANITIZER() \
  GTEST_SKIP() << "crash handlers cannot be tested under the address sanitizer"
#endif
#endif
#ifndef VU_SKIP_UNDER_ADDRESS_SANITIZER
#define VU_SKIP_UNDER_ADDRESS_SANITIZER() (void)0
#endif
