#pragma once
// The program's registry values: one small text file per key under the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config). A key of levels
// "A/B/C" is the file "A/B/C.reg" there; each line is "Name=value" (CR LF or LF).

#include <cstddef>
#include <string>

/// The file that holds the key; EINVAL for a key with an empty, "." or ".." level.
int PlatformRegistryKeyPath(const std::string& key, std::string& path);

/// The value's first `maxBytes` bytes. ENOENT when the key's file or the name
/// is missing, EINVAL for a bad key, else the errno value of the read.
int PlatformRegistryReadValue(const std::string& key, const std::string& name, std::string& value,
                              size_t maxBytes);
