#include "platform/vuPlatformCrashProcess.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct VisitedModule {
  std::string path;
  uint64_t base;
};

void CollectModule(const vusPlatformCrashModule& module, void* context) {
  static_cast<std::vector<VisitedModule>*>(context)->push_back({module.path, module.base});
}

// What holds [address, address + size) in /proc/self/maps: "" when nothing
// does, "reserved" when one anonymous mapping without access does (the
// sanitizers keep the ranges they watch no memory in so), "taken" otherwise.
std::string HolderOf(uint64_t address, uint64_t size) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long start = 0, end = 0;
    char perms[8] = "";
    unsigned long long offset = 0;
    char device[16] = "";
    unsigned long long inode = 1;
    if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %15s %llu", &start, &end, perms, &offset, device,
                    &inode) != 6)
      continue;
    if (end <= address || start >= address + size) continue;
    const bool reserved = start <= address && end >= address + size && std::string(perms) == "---p" &&
                          inode == 0 && line.find('/') == std::string::npos;
    return reserved ? "reserved" : "taken";
  }
  return "";
}

// The module list reads each file mapping's first bytes for the ELF mark,
// wherever the mapping lies: also where a sanitizer keeps no shadow memory
// (its own files, mapped among its shadow). Two files are mapped, by the raw
// system call, in a range of the address space no sanitizer watches, an image
// and a text file: the image is listed, the text file passed over.
TEST(PlatformCrashModules, FilesMappedAnywhereAreReadForTheirMark) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the fixed addresses are x86-64's";
#else
  constexpr uint64_t kAt = 0x7c0000100000, kPage = 4096;
  const std::string holder = HolderOf(kAt, 2 * kPage);
  if (holder == "taken") GTEST_SKIP() << "the fixed addresses are taken";
  char pattern[] = "/tmp/vu_crash_modules_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  std::ifstream self("/proc/self/exe", std::ios::binary);
  std::string head(kPage, '\0');
  self.read(&head[0], static_cast<std::streamsize>(head.size()));
  ASSERT_TRUE(self);
  std::ofstream(root + "/image.so", std::ios::binary) << head;
  std::ofstream(root + "/notes.txt") << std::string(kPage, 'x');

  struct Mapped {
    std::string path;
    uint64_t address;
    bool listed;
  };
  const Mapped files[] = {{root + "/image.so", kAt, true}, {root + "/notes.txt", kAt + kPage, false}};
  int mapped = 0;
  for (const Mapped& file : files) {
    const int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    const int fixed = holder.empty() ? MAP_FIXED_NOREPLACE : MAP_FIXED;
    const long at = syscall(SYS_mmap, file.address, kPage, long{PROT_READ}, long{MAP_PRIVATE | fixed},
                            long{fd}, 0L);
    close(fd);
    if (at != static_cast<long>(file.address)) break;
    ++mapped;
  }
  std::vector<VisitedModule> modules;
  if (mapped == 2) {
    EXPECT_GT(PlatformCrashForEachModule(CollectModule, &modules), 0);
  }
  // The range goes back as it was: free, or reserved without access.
  for (int i = 0; i < mapped; ++i) {
    if (holder.empty())
      syscall(SYS_munmap, files[i].address, kPage);
    else
      syscall(SYS_mmap, files[i].address, kPage, long{PROT_NONE},
              long{MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE}, -1L, 0L);
  }
  std::filesystem::remove_all(root);
  ASSERT_EQ(mapped, 2) << "mapping at " << std::hex << kAt << " failed";

  for (const Mapped& file : files) {
    bool listed = false;
    for (const VisitedModule& module : modules)
      listed = listed || (module.path == file.path && module.base == file.address);
    EXPECT_EQ(listed, file.listed) << file.path;
  }
#endif
}

}  // namespace
