// Writes the splash's media archive beside the program:
//   marbrel_splash_media <path of splash.zip>
#include <cstdio>
#include <string>

#include "apps/lounge/vuSplashMedia.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <path of splash.zip>\n", argv[0]);
    return 2;
  }
  std::string error;
  if (!vuSplashMedia::WriteSplashArchive(argv[1], &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
