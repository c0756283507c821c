#pragma once
// Test meshes: a reproducible soup of random triangles and small hand-made meshes.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "geometry/Geometry/vuMesh3D.h"

/// count random triangles (edges up to maxEdge) inside [0, sx] x [0, sy] x [0, sz].
inline std::unique_ptr<vucMesh3D> MakeTriangleSoup(uint32_t count, unsigned seed, double sx = 4,
                                                  double sy = 2, double sz = 1,
                                                  double maxEdge = 0.3) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto mesh = std::make_unique<vucMesh3D>(3 * count, count, 0u);
  for (uint32_t t = 0; t < count; ++t) {
    const double c[3] = {unit(rng) * sx, unit(rng) * sy, unit(rng) * sz};
    for (uint32_t k = 0; k < 3; ++k) {
      double p[3];
      for (int i = 0; i < 3; ++i) p[i] = c[i] + (unit(rng) - 0.5) * maxEdge;
      mesh->SetVertex(3 * t + k, p[0], p[1], p[2]);
    }
    mesh->SetTriangle(t, 3 * t, 3 * t + 1, 3 * t + 2);
  }
  return mesh;
}

/// Bytes of a stream from its start to its current position.
inline std::vector<uint8_t> StreamBytes(FILE* f) {
  std::vector<uint8_t> out(static_cast<size_t>(std::ftell(f)));
  std::rewind(f);
  if (!out.empty() && std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
  return out;
}

/// A temporary stream holding the bytes, positioned at its start.
struct vuTempStream {
  FILE* f = std::tmpfile();
  vuTempStream() = default;
  explicit vuTempStream(const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
  }
  ~vuTempStream() {
    if (f) std::fclose(f);
  }
  vuTempStream(const vuTempStream&) = delete;
  vuTempStream& operator=(const vuTempStream&) = delete;
};

/// Expected record bytes written out by hand, field by field: least
/// significant byte first, IEEE floats and doubles, no padding.
struct vuLittleEndianBytes {
  std::vector<uint8_t> bytes;
  vuLittleEndianBytes& U8(uint8_t v) { return Bits(v, 1); }
  vuLittleEndianBytes& I32(int32_t v) { return Bits(static_cast<uint32_t>(v), 4); }
  vuLittleEndianBytes& U32(uint32_t v) { return Bits(v, 4); }
  vuLittleEndianBytes& F32(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return Bits(b, 4);
  }
  vuLittleEndianBytes& F64(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return Bits(b, 8);
  }
  vuLittleEndianBytes& F64s(std::initializer_list<double> values) {
    for (double v : values) F64(v);
    return *this;
  }
  vuLittleEndianBytes& I32s(std::initializer_list<int32_t> values) {
    for (int32_t v : values) I32(v);
    return *this;
  }

 private:
  vuLittleEndianBytes& Bits(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
};
