// Cost of one debug-view frame: the frame drawn, a tracked object's model
// (solid and wireframe), its interest points crossed and its correlation
// lines, offscreen, at VGA.

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <memory>
#include <vector>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "platform/vuPlatformGL.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"

namespace {

// Times the drawing of one tracked object with its mesh, pose and point tables in an offscreen GL
// context. All setup runs once before the loop, and each iteration only restores the frame
// picture, draws and waits for GL. The drawn object refers to the pose, mesh and current points by
// address, and the points refer to the previous table, so these locals must stay alive and in
// place while the loop runs.
constexpr int kViewWidth = 640, kViewHeight = 480;

vusCameraParameters Camera() {
  vusCameraParameterSet set;
  set.width = kViewWidth;
  set.height = kViewHeight;
  set.fx = set.fy = 600.0;
  set.px = kViewWidth / 2.0;
  set.py = kViewHeight / 2.0;
  vusCameraParameters camera;
  camera.SetCurrent(set);
  return camera;
}

/// A plane grid of n x n cells, 20 units wide.
std::unique_ptr<vucMesh3D> Grid(int n) {
  auto mesh = std::make_unique<vucMesh3D>((n + 1) * (n + 1), 2 * n * n, 0);
  // The 20.0 comes first so that the division is done in doubles: for n = 10, x = 3 gives -4, and
  // the grid spans -10 to 10.
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) mesh->SetVertex(y * (n + 1) + x, 20.0 * x / n - 10, 20.0 * y / n - 10, 0);
  int t = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Vertices are stored row by row, so a + n + 1 lies one row on. For n = 10, x = 2, y = 1, a
      // is 13 and the triangles are 13, 14, 25 and 13, 25, 24, sharing a diagonal and a winding.
      const int a = y * (n + 1) + x;
      mesh->SetTriangle(t++, a, a + 1, a + n + 2);
      mesh->SetTriangle(t++, a, a + n + 2, a + n + 1);
    }
  return mesh;
}

void BM_DebugViewFrame(benchmark::State& state) {
  auto context = vucPlatformGLContext::CreateOffscreen(kViewWidth, kViewHeight);
  // GL calls need a current context, so this comes before InitGL and everything else that touches
  // GL.
  if (!context || !context->MakeCurrent()) {
    state.SkipWithError("no offscreen OpenGL");
    return;
  }
  vucRUD_DebugView view;
  view.InitGL();
  view.ApplySettings(vusRUD_RenderingRecord(), Camera(), kViewWidth, kViewHeight);
  view.InitFonts();
  view.Options().showCorrelations = true;
  SetupPixelView(kViewWidth, kViewHeight, kViewWidth, kViewHeight);

  const int points = static_cast<int>(state.range(0));
  // The fixed seed gives the same points and picture on each run.
  cv::RNG rng(3);
  vucRUD_FeaturePointTable current, previous;
  current.SetCount(points);
  previous.SetCount(points);
  for (int i = 0; i < points; ++i) {
    previous[i].u = rng.uniform(0.0, double(kViewWidth));
    previous[i].v = rng.uniform(0.0, double(kViewHeight));
    current[i].valid = 1;
    current[i].u = previous[i].u + rng.gaussian(2.0);
    current[i].v = previous[i].v + rng.gaussian(2.0);
    // Points into the previous table, which got its size above and must not be resized from here
    // on.
    current[i].secondReference = &previous[i];
    // Every fifth point is marked inconsistent, 20 of 100, so both kinds are present.
    current[i].matchConsistent = i % 5 != 0;
  }
  auto mesh = Grid(10);
  FptProjectionMatrix pose;
  pose.SetCamera(Camera());
  pose.SetPoseEuler(0, 0, 40, 0.2, 0.1, 0);
  vusRUD_DebugObject object;
  object.state = VU_RUD_STATE_TRACKED;
  object.pose = &pose;
  object.mesh = mesh.get();
  object.currentPoints = &current;
  std::vector<vusRUD_DebugObject> objects{object};

  cv::Mat pixels(kViewHeight, kViewWidth, CV_8UC3);
  rng.fill(pixels, cv::RNG::UNIFORM, 0, 255);
  IplImage* frame = cvCreateImage(cvSize(kViewWidth, kViewHeight), IPL_DEPTH_8U, 3);
  for (auto _ : state) {
    cv::Mat view3 = cv::cvarrToMat(frame);
    // The header shares the frame's buffer and matches it in size and type, so this overwrites
    // whatever the last Draw left there. The copy is part of the measured time.
    pixels.copyTo(view3);
    view.Draw(objects, nullptr, frame, -1, 0, nullptr);
    // Waits until GL has finished; without it the loop could time little more than the queueing of
    // commands.
    glFinish();
  }
  cvReleaseImage(&frame);
  state.SetItemsProcessed(state.iterations());
  context->DoneCurrent();
}
BENCHMARK(BM_DebugViewFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
