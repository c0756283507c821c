#pragma once
// Path helpers of the scene loader. A normalised path uses '/' only, has no
// repeated '/', and ends with '/' when it names an existing directory.

#include <string>

namespace vuScenette {

std::string NormalizePath(const std::string& path);
/// 0 for an empty path or one naming nothing, 1 for a file, 2 for a directory.
int GetPathKind(const std::string& path);
/// True when the second character is ':'.
bool HasDrivePrefix(const std::string& path);
/// The first two characters when HasDrivePrefix, else empty.
std::string GetDrivePrefix(const std::string& path);
/// The part of the normalised path after its last '/'.
std::string GetFileName(const std::string& path);
/// The part of the file name after its last '.'; empty without one.
std::string GetFileExtension(const std::string& path);
/// The normalised path when it is a directory, else its part up to and with the
/// last '/' when that is a directory, else empty.
std::string GetDirectoryOf(const std::string& path);
std::string GetModulePathNormalized();
std::string GetCurrentDirectoryNormalized();
/// True on success; a failure is logged.
bool ChangeDirectory(const std::string& path);
/// Creates the directory and its missing parents; true also when it exists.
bool CreateDirectoryTree(const std::string& path);

}  // namespace vuScenette
