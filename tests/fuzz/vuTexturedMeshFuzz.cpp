// libFuzzer target: the textured-mesh file form (the mesh record followed by
// one pair of floats per vertex), read from a memory stream. A mesh that loads
// is written, read back and written again: both writes must be the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Error/vuErrorReporter.h"
#include "geometry/Geometry/vuMesh3DTextured.h"

namespace {

// Check sites report through the handler: nothing is shown, nothing is logged.
bool IgnoreCheck(const char*, const char*, int, const char*, bool*, bool* log) {
  *log = false;
  return false;
}

bool SaveToBytes(const vucMesh3DTextured& mesh, std::string& bytes) {
  FILE* file = std::tmpfile();
  if (!file) return false;
  bool ok = mesh.save(file);
  const long size = std::ftell(file);
  std::rewind(file);
  bytes.assign(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  ok = ok && size > 0 && std::fread(&bytes[0], 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AssertionHandler = &IgnoreCheck;
  FILE* file = size == 0 ? std::tmpfile() : fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  vucMesh3DTextured mesh(file);
  std::fclose(file);
  if (mesh.HasLoadError() || mesh.HasTexCoordError()) return 0;
  // Written back and read again, the mesh writes the same bytes (NaN included).
  std::string first, second;
  if (!SaveToBytes(mesh, first)) return 0;
  FILE* copy = fmemopen(&first[0], first.size(), "rb");
  if (!copy) return 0;
  vucMesh3DTextured again(copy);
  std::fclose(copy);
  if (again.HasLoadError() || again.HasTexCoordError()) std::abort();
  if (!SaveToBytes(again, second) || second != first) std::abort();
  return 0;
}
