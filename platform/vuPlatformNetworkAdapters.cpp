/*
 * Walks the system's interface list and copies out the link-layer address of each AF_PACKET entry.
 */
#include "platform/vuPlatformNetworkAdapters.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <sys/socket.h>

#include <cerrno>

int PlatformGetAdapterAddresses(std::vector<std::vector<uint8_t>>& addresses) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return errno;
  // Cleared only after the list was read, so a failure leaves the caller's addresses as they were.
  addresses.clear();
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    // A length beyond the sll_addr array gives an empty address.
    const size_t length = link->sll_halen <= sizeof link->sll_addr ? link->sll_halen : 0;
    addresses.emplace_back(link->sll_addr, link->sll_addr + length);
  }
  freeifaddrs(list);
  return 0;
}
