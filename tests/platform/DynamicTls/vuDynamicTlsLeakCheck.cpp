// Reproduces LeakSanitizer's tracer crash on a dynamic TLS block that glibc
// malloced 16 bytes into a page, and shows that the test programs' option
// avoids it.
//
// Where __tls_get_addr is intercepted, the runtimes of gcc 12 and clang-14
// record each new dynamic TLS block with the bounds they guess for it; a block
// that starts 16 bytes into a page is taken for glibc 2.19's layout, whose
// start and size sit in the 16 bytes before it. glibc 2.36 mallocs the block,
// and under the address sanitizer those 16 bytes are the allocator's chunk
// header: the leak check at exit scans a made-up range and dies
//   Tracer caught signal 11: addr=... pc=... sp=...
//   ==...==LeakSanitizer has encountered a fatal error.
// Run with ASAN_OPTIONS=intercept_tls_get_addr=1 to see it (the CTest entry
// "platform/DynamicTlsLeakCheck:intercepted" expects that report).
//
// The program puts the block there on purpose: with no quarantine a freed
// chunk is the next one its size class hands out on this thread, so it takes
// 24-byte chunks until one starts 16 bytes into a page, frees that one and
// then reaches the library's TLS block for the first time.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/vuSanitizerSuppressions.h"

extern "C" const char* __asan_default_options() {
  return VU_ASAN_DYNAMIC_TLS_OPTIONS ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
}

namespace {
constexpr size_t kBlockBytes = 24;  // the library's TLS block
constexpr uintptr_t kPage = 4096;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <library with a dynamic TLS block>\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  using BlockFunction = void* (*)();
  const auto block = reinterpret_cast<BlockFunction>(dlsym(library, "vuDynamicTlsBlock"));
  if (!block) return 2;

  std::vector<void*> taken;
  taken.reserve(4096);
  uintptr_t chosen = 0;  // the chunk's address, kept as a number once freed
  for (int i = 0; i < 4096 && !chosen; ++i) {
    void* chunk = std::malloc(kBlockBytes);
    if (reinterpret_cast<uintptr_t>(chunk) % kPage == 16) {
      chosen = reinterpret_cast<uintptr_t>(chunk);
      std::free(chunk);
    } else {
      taken.push_back(chunk);
    }
  }
  void* const tls = block();
  for (void* chunk : taken) std::free(chunk);
  if (!chosen || reinterpret_cast<uintptr_t>(tls) != chosen) {
    std::fprintf(stderr, "the TLS block is at %p, not in the chunk freed at %#zx\n", tls,
                 static_cast<size_t>(chosen));
    return 1;
  }
  std::printf("dynamic TLS block 16 bytes into a page: %p\n", tls);
  return 0;  // the leak check at exit scans the block's recorded bounds
}
