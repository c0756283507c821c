/*
 * Checks key-file reads and the adapter address list against the real file system and machine. The
 * registry case points XDG_CONFIG_HOME at a fresh temporary folder, so key paths resolve there,
 * and reads once before the key file exists and again after writing it.
 */
#include "platform/vuPlatformRegistry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/vuPlatformNetworkAdapters.h"
#include "vuRunProgram.h"

namespace {

TEST(PlatformRegistry, ReadsValuesOfTheKeyFile) {
  char pattern[] = "/tmp/vu_registry_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const char* previous = std::getenv("XDG_CONFIG_HOME");
  // Copied, since setenv may invalidate the pointer getenv gave.
  const std::string saved = previous ? previous : "";
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);

  std::string path;
  ASSERT_EQ(PlatformRegistryKeyPath("Maker/Product/Edition", path), 0);
  EXPECT_EQ(path, folder + "/Maker/Product/Edition.reg");
  // An empty key, an empty part, a parent step and a leading slash are each refused with EINVAL.
  for (const char* bad : {"", "Maker//Edition", "Maker/../x", "/Maker"})
    EXPECT_EQ(PlatformRegistryKeyPath(bad, path), EINVAL) << bad;

  std::string value = "unchanged";
  EXPECT_EQ(PlatformRegistryReadValue("Maker/Product/Edition", "Metrics", value, 64), ENOENT);
  mkdir((folder + "/Maker").c_str(), 0755);
  mkdir((folder + "/Maker/Product").c_str(), 0755);
  {
    std::ofstream file(folder + "/Maker/Product/Edition.reg", std::ios::binary);
    // MetricsOld comes first, so matching by prefix would give 0 instead of 10; the carriage
    // return must not reach the value. Long has 100 characters and is cut to the limit of 64
    // without an error.
    file << "MetricsOld=0\r\nMetrics=10\r\nLong=" << std::string(100, 'x') << "\n";
  }
  ASSERT_EQ(PlatformRegistryReadValue("Maker/Product/Edition", "Metrics", value, 64), 0);
  EXPECT_EQ(value, "10");
  ASSERT_EQ(PlatformRegistryReadValue("Maker/Product/Edition", "Long", value, 64), 0);
  EXPECT_EQ(value, std::string(64, 'x'));
  EXPECT_EQ(PlatformRegistryReadValue("Maker/Product/Edition", "Missing", value, 64), ENOENT);

  if (previous)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  vuTest::RunProgram({"rm", "-rf", folder});
}

TEST(PlatformNetworkAdapters, ListsTheLoopbackWithAnAllZeroAddress) {
  std::vector<std::vector<uint8_t>> addresses;
  ASSERT_EQ(PlatformGetAdapterAddresses(addresses), 0);
  ASSERT_FALSE(addresses.empty());
  bool zero = false;
  for (const auto& address : addresses) {
    // Unsigned bytes cannot cancel out: a zero sum means six zero bytes.
    unsigned sum = 0;
    for (uint8_t byte : address) sum += byte;
    zero = zero || (address.size() == 6 && sum == 0);
  }
  EXPECT_TRUE(zero);
}

}  // namespace
