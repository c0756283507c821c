#pragma once
// Hardware addresses of the network adapters (getifaddrs, AF_PACKET entries).

#include <cstdint>
#include <vector>

/// The adapters' link-layer addresses, in the order the system lists the
/// interfaces (loopback included: its address is all zeros). 0 or the errno value.
int PlatformGetAdapterAddresses(std::vector<std::vector<uint8_t>>& addresses);
