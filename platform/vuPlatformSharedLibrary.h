#pragma once
// Shared libraries through the dynamic loader (dlopen). Failures return
// null or a non-zero value and put the loader's text (dlerror) in *error.

#include <string>
#include <vector>

/// dlopen(RTLD_NOW | RTLD_LOCAL). A path without '/' goes through the system
/// loader's search order.
void* PlatformLoadLibrary(const char* path, std::string* error);

/// Loads a library file named without any folder (no '/') from the first of
/// the folders that holds it, never through the system loader's search.
/// *loadedPath is the file tried (empty when no folder holds it). Null when
/// the name has a folder part, no folder holds the file, or the loader fails.
void* PlatformLoadLibraryFromFolders(const char* fileName, const std::vector<std::string>& folders,
                                     std::string* loadedPath, std::string* error);

/// Keeps a library already loaded (by this path) in memory to the process's
/// end, whatever unloads it later (RTLD_NODELETE): code of it that a handler
/// or a thread still points to stays callable. 0 on success.
int PlatformKeepLibraryLoaded(const char* path, std::string* error);

/// dlclose(); 0 on success.
int PlatformFreeLibrary(void* handle, std::string* error);

/// dlsym(); null when the name is not exported (a symbol whose value is null
/// counts as not exported).
void* PlatformGetLibrarySymbol(void* handle, const char* name, std::string* error);

/// File path the loader recorded for a handle of PlatformLoadLibrary (dlinfo);
/// empty for the main program's own handle. 0 on success.
int PlatformGetLibraryPath(void* handle, std::string& path, std::string* error);
