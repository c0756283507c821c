/*
 * Loads, pins, queries and unloads shared libraries through the dynamic loader and copies its
 * error text into the caller's string. Loader calls come after a dlerror() that drops older text,
 * so a reported message belongs to the step that failed. Loading from folders picks one existing
 * file and hands its full path to the plain load; the handle then serves symbol lookup, path query
 * and unloading.
 */
#include "platform/vuPlatformSharedLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

namespace {

// dlerror() forgets its text once read, so it is called even when the caller wants no message.
void TakeLoaderError(std::string* error, const char* fallback) {
  const char* text = dlerror();
  if (error) error->assign(text ? text : fallback);
}

}  // namespace

void* PlatformLoadLibrary(const char* path, std::string* error) {
  if (!path || !*path) {
    if (error) error->assign("empty library name");
    return nullptr;
  }
  dlerror();
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) TakeLoaderError(error, "cannot load library");
  return handle;
}

void* PlatformLoadLibraryFromFolders(const char* fileName, const std::vector<std::string>& folders,
                                     std::string* loadedPath, std::string* error) {
  if (loadedPath) loadedPath->clear();
  // A '/' could lead out of the listed folders, as "../x.so" would.
  if (!fileName || !*fileName || std::string(fileName).find('/') != std::string::npos) {
    if (error) error->assign("library name must be a bare file name");
    return nullptr;
  }
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::string path = folder;
    if (path.back() != '/') path += '/';
    path += fileName;
    // With a '/' in it the loader takes the path as it is and searches nothing.
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // The first file found decides: if it fails to load, later folders are not tried.
    if (loadedPath) *loadedPath = path;
    return PlatformLoadLibrary(path.c_str(), error);
  }
  if (error) error->assign(std::string(fileName) + ": not found in the library folders");
  return nullptr;
}

int PlatformKeepLibraryLoaded(const char* path, std::string* error) {
  if (!path || !*path) {
    if (error) error->assign("empty library name");
    return -1;
  }
  dlerror();
  // Marks the loaded library; the reference taken here goes again at once.
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  // RTLD_NOLOAD answers null instead of loading a library that is not in memory yet.
  if (!handle) {
    TakeLoaderError(error, "the library is not loaded");
    return -1;
  }
  dlclose(handle);
  return 0;
}

int PlatformFreeLibrary(void* handle, std::string* error) {
  if (!handle) return 0;
  dlerror();
  if (dlclose(handle) == 0) return 0;
  TakeLoaderError(error, "cannot unload library");
  return -1;
}

void* PlatformGetLibrarySymbol(void* handle, const char* name, std::string* error) {
  if (!handle || !name) {
    if (error) error->assign("no library or no name");
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle, name);
  if (!address) TakeLoaderError(error, "symbol has a null address");
  return address;
}

int PlatformGetLibraryPath(void* handle, std::string& path, std::string* error) {
  struct link_map* map = nullptr;
  dlerror();
  if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) {
    TakeLoaderError(error, "no library handle");
    return -1;
  }
  // The link map belongs to the loader, so its name is copied.
  path.assign(map->l_name ? map->l_name : "");
  return 0;
}
