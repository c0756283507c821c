/*
 * Builds a one-line usage record after a run and sends it as a web request, if the user's registry
 * flag permits. SendUsageMetrics checks the flag, picks a network adapter address, joins it with
 * the process-wide counters and requests the resulting address. Counters and set-up are single
 * shared objects that callers change through the returned references, so changes must be made
 * before the send.
 */
#include "apps/quillon/app/vuUsageMetrics.h"

#include <cstdio>

#include "apps/quillon/app/vuDownloadManager.h"
#include "platform/vuPlatformNetworkAdapters.h"
#include "platform/vuPlatformRegistry.h"
#include "platform/vuPlatformShellOpen.h"

namespace {

// The value is read as at most 64 bytes; only its first byte counts.
constexpr size_t kFlagBytes = 64;

vusUsageMetricsSetup DefaultSetup() {
  vusUsageMetricsSetup setup;
  setup.registryKey = "Carvel/MiradorLounge/Quillon";
  // HTTPS: the record carries a hardware address.
  setup.recordService = "https://www.carvel.example/index.php/record/data/";
  setup.updatePage = "https://www.carvel.example/quillon/updates/updates.htm";
  setup.listAdapters = [](std::vector<std::vector<uint8_t>>& addresses) {
    // The platform call reports success as 0; the set-up expects true.
    return PlatformGetAdapterAddresses(addresses) == 0;
  };
  return setup;
}

}  // namespace

vusUsageCounters& UsageCounters() {
  static vusUsageCounters counters;
  return counters;
}

vusUsageMetricsSetup& UsageMetricsSetup() {
  // Built from the defaults at the first call; later calls return the same object with the changes
  // made to it.
  static vusUsageMetricsSetup setup = DefaultSetup();
  return setup;
}

// Skips empty and all-zero addresses, whose sum is 0. `address` is left as it was when nothing
// fits.
bool FindAdapterAddress(const std::vector<std::vector<uint8_t>>& adapters,
                        std::vector<uint8_t>& address) {
  for (const auto& candidate : adapters) {
    unsigned sum = 0;
    for (uint8_t byte : candidate) sum += byte;
    if (sum != 0) {
      address = candidate;
      return true;
    }
  }
  return false;
}

std::string BuildUsageRecordAddress(const std::string& service, const std::vector<uint8_t>& address,
                                    const vusUsageCounters& counters) {
  std::string text = service;
  // Room for two hexadecimal digits and the terminator, the longest text of one byte. Bytes 0, 26,
  // 11 become "0-1a-b".
  char hex[3];
  for (size_t i = 0; i < address.size(); ++i) {
    if (i) text += '-';
    std::snprintf(hex, sizeof hex, "%x", address[i]);
    text += hex;
  }
  // The order is the record's format: values carry no names, so the reader can tell them apart by
  // position alone.
  const int32_t values[] = {counters.lastFrameSecond,
                            counters.foundCount[0], counters.seenSeconds[0],
                            counters.foundCount[1], counters.seenSeconds[1],
                            counters.foundCount[2], counters.seenSeconds[2],
                            counters.foundCount[3], counters.seenSeconds[3],
                            counters.xzPresses, counters.dPresses, counters.aPresses};
  for (int32_t value : values) text += "_" + std::to_string(value);
  return text;
}

void SendUsageMetrics() {
  const vusUsageMetricsSetup& setup = UsageMetricsSetup();
  std::string flag;
  if (PlatformRegistryReadValue(setup.registryKey, "Metrics", flag, kFlagBytes) != 0) return;
  // Tested before the adapters are listed, so without the flag no hardware address is read.
  if (flag.empty() || flag[0] != '1') return;

  std::vector<std::vector<uint8_t>> adapters;
  if (!setup.listAdapters || !setup.listAdapters(adapters)) return;
  std::vector<uint8_t> address;
  if (!FindAdapterAddress(adapters, address)) return;
  const std::string record = BuildUsageRecordAddress(setup.recordService, address, UsageCounters());

  vucDownloadManager* manager = vucDownloadManager::GetInstance();
  if (!manager) return;
  CollectingDownloadHandler answer;  // not looked at
  manager->Download(record, &answer);
  DownloadManagerRelease();
}

void RunThenSendUsageMetrics(const std::function<void()>& run) {
  // An exception from `run` is not caught here and so skips the send. An empty function throws as
  // well.
  run();
  SendUsageMetrics();
}

void OpenUpdatePage() { PlatformShellOpen(UsageMetricsSetup().updatePage); }
