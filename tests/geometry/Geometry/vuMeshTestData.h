#pragma once
// Test meshes: a reproducible soup of random triangles and small hand-made meshes.

#include <cstdio>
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
