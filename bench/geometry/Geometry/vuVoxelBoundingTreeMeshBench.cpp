// First triangle along a ray: the voxel OBB tree against testing every
// triangle, on a soup of about 2,000 triangles.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Geometry/vuVoxelBoundingTreeMesh.h"

namespace {

// Compares ray queries through a voxel tree with a linear scan, and times building the tree. One
// static scene, made from a fixed seed, supplies the same mesh and the same 1,024 rays to the
// benchmarks. A ray is kept both as end points a and b, which the tree query takes, and as a unit
// direction, which the scan takes. The tree is built before the query loop, so its cost appears
// only in the build benchmark.
struct Ray {
  double a[3], b[3], dir[3];
};

struct Scene {
  std::unique_ptr<vucMesh3D> mesh;
  std::vector<Ray> rays;

  Scene() {
    const uint32_t count = 2000;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Triangles share no vertices: triangle t owns vertices 3t to 3t + 2, so triangle 5 uses 15,
    // 16 and 17.
    mesh = std::make_unique<vucMesh3D>(3 * count, count, 0u);
    for (uint32_t t = 0; t < count; ++t) {
      const double c[3] = {unit(rng) * 4, unit(rng) * 2, unit(rng)};
      // Each coordinate strays at most 0.15 from the centre, which keeps the triangles small
      // beside the 4 x 2 x 1 region of centres.
      for (uint32_t k = 0; k < 3; ++k)
        mesh->SetVertex(3 * t + k, c[0] + (unit(rng) - 0.5) * 0.3, c[1] + (unit(rng) - 0.5) * 0.3,
                        c[2] + (unit(rng) - 0.5) * 0.3);
      mesh->SetTriangle(t, 3 * t, 3 * t + 1, 3 * t + 2);
    }
    for (int r = 0; r < 1024; ++r) {
      Ray ray;
      // Origins reach one unit beyond the region of centres on each side, so rays start both
      // inside and outside it, and some miss.
      const double a[3] = {-1 + 6 * unit(rng), -1 + 4 * unit(rng), -1 + 3 * unit(rng)};
      double d[3] = {unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5};
      const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (int i = 0; i < 3; ++i) {
        ray.a[i] = a[i];
        ray.dir[i] = d[i] / n;
        // The box of origins encloses the mesh and has a diagonal of about 7.8, so a length of 20
        // carries each segment right through the scene.
        ray.b[i] = a[i] + 20 * ray.dir[i];
      }
      rays.push_back(ray);
    }
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_VoxelTreeQueryRay(benchmark::State& state) {
  Scene& scene = TheScene();
  auto voxels =
      LoadOrCreateVoxelOBBTreeMesh(nullptr, scene.mesh.get(), static_cast<uint32_t>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    const Ray& ray = scene.rays[i++ % scene.rays.size()];
    double point[3], distance;
    benchmark::DoNotOptimize(voxels->QueryRay(point, distance, ray.a, ray.b, true));
  }
}
BENCHMARK(BM_VoxelTreeQueryRay)->Arg(1)->Arg(10);

void BM_BruteForceRay(benchmark::State& state) {
  Scene& scene = TheScene();
  const vucMesh3D& mesh = *scene.mesh;
  size_t i = 0;
  for (auto _ : state) {
    const Ray& ray = scene.rays[i++ % scene.rays.size()];
    // A negative index means no hit so far, so best is not compared until a triangle has been
    // found. Accepted distances of 5, 3 and 4 leave best at 3; on a tie the earlier triangle
    // stays.
    int32_t found = -1;
    double best = 0;
    for (uint32_t t = 0; t < mesh.GetNbTriangles(); ++t) {
      const int32_t* tri = &mesh.GetTriangles()[3 * t];
      const double* v = mesh.GetVertices();
      double d, u, w;
      if (IntersectRayTriangle(ray.a, ray.dir, &v[3 * tri[0]], &v[3 * tri[1]], &v[3 * tri[2]],
                               false, d, u, w) &&
          d >= 0 && (found < 0 || d < best)) {
        found = static_cast<int32_t>(t);
        best = d;
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_BruteForceRay);

void BM_VoxelTreeBuild(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state)
    benchmark::DoNotOptimize(LoadOrCreateVoxelOBBTreeMesh(nullptr, scene.mesh.get(),
                                                          static_cast<uint32_t>(state.range(0))));
}
BENCHMARK(BM_VoxelTreeBuild)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
