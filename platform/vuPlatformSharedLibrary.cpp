#include "platform/vuPlatformSharedLibrary.h"

#include <dlfcn.h>
#include <link.h>

namespace {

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
  path.assign(map->l_name ? map->l_name : "");
  return 0;
}
