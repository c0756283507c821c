#pragma once
// The usage record that quillon may send after a normal run, and the edition's
// update page. The record is opt-in: it is sent only when the registry value
// "Metrics" of the edition's key starts with '1'. It carries the first
// network adapter's hardware address and the usage counters of the run.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// Counters of a run, filled by the edition hooks on the main thread and read
/// once after the run. Objects 0 to 3.
struct vusUsageCounters {
  int32_t lastFrameSecond = 0;  ///< integer part of the last frame's clock time
  int32_t foundCount[4] = {0, 0, 0, 0};
  int32_t seenSeconds[4] = {0, 0, 0, 0};
  int32_t xzPresses = 0;
  int32_t dPresses = 0;
  int32_t aPresses = 0;
};

/// The process-wide counters.
vusUsageCounters& UsageCounters();

/// Where the record and the update page go, and where the adapters come from.
struct vusUsageMetricsSetup {
  std::string registryKey;    ///< levels under the user's registry, '/' between them
  std::string recordService;  ///< the record's address up to the adapter text
  std::string updatePage;
  /// The adapters' hardware addresses in the system's order; false when they
  /// cannot be listed (the record is then not sent).
  std::function<bool(std::vector<std::vector<uint8_t>>& addresses)> listAdapters;
};

/// The process-wide set-up (defaults: the maker's site and the system's adapters).
vusUsageMetricsSetup& UsageMetricsSetup();

/// The first address whose bytes do not add up to 0; false when there is none.
bool FindAdapterAddress(const std::vector<std::vector<uint8_t>>& adapters,
                        std::vector<uint8_t>& address);

/// service + bytes in lower-case hexadecimal without leading zeros joined by
/// "-" + "_" + the counters in decimal joined by "_".
std::string BuildUsageRecordAddress(const std::string& service, const std::vector<uint8_t>& address,
                                    const vusUsageCounters& counters);

/// Sends the record of the process-wide counters when the flag allows it;
/// every step that cannot be done ends it silently.
void SendUsageMetrics();

/// Runs the program's run steps, then sends the record only when they ended
/// normally: a planned exit or a failure propagates and nothing is sent.
void RunThenSendUsageMetrics(const std::function<void()>& run);

/// Opens the update page with the desktop's browser; the answer is ignored.
void OpenUpdatePage();
