#include "tracker/RUD/DebugView/vuRUD_DebugView.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/VRML/vuVRMLScene.h"
#include "tests/geometry/Geometry/vuGLTestContext.h"
#include "tests/tracker/RUD/PointingDetection/vuPointingFixtures.h"
#include "tests/tracker/RUD/Tracker/vuTrackingSequenceRun.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "video/Input/vuRUD_SubImage.h"
#include "vuTestCamera.h"
#include "tests/support/vuTestFiles.h"

namespace {

constexpr int kDebugW = 320, kDebugH = 240;
constexpr double kDebugF = 300.0, kCx = 160.0, kCy = 120.0, kDepth = 40.0;
constexpr double kHalf = 5.0;  // the model: a 10 x 10 square at z = 0

struct ImageDeleter {
  void operator()(IplImage* image) const { cvReleaseImage(&image); }
};
using Image = std::unique_ptr<IplImage, ImageDeleter>;

Image NewImage(int width, int height, int channels) {
  Image image(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels));
  cvZero(image.get());
  return image;
}

/// A dim, photograph-like colour frame: soft shading, texture and sensor noise.
Image MakeFrame(int width = kDebugW, int height = kDebugH) {
  Image image = NewImage(width, height, 3);
  cv::Mat m = cv::cvarrToMat(image.get());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(40 + (x * 30) / width),
                                        static_cast<uchar>(50 + (y * 30) / height),
                                        static_cast<uchar>(60 + ((x + y) / 8 % 2) * 20));
  cv::Mat noise(m.size(), m.type());
  cv::RNG rng(7);
  rng.fill(noise, cv::RNG::NORMAL, 0, 4);
  m += noise;
  cv::GaussianBlur(m, m, cv::Size(3, 3), 0.8);
  return image;
}

/// Pixel of a model point, by the pinhole formula (camera looking down +z),
/// for the model facing the camera: its y up, its z towards the camera.
cv::Point2d ProjectPoint(double x, double y) { return {kDebugF * x / kDepth + kCx, kCy - kDebugF * y / kDepth}; }

/// Wound counter-clockwise about its z axis, as the targets' planes are.
std::unique_ptr<vucMesh3D> SquareMesh() {
  auto mesh = std::make_unique<vucMesh3D>(4, 2, 0);
  mesh->SetVertex(0, -kHalf, -kHalf, 0);
  mesh->SetVertex(1, kHalf, -kHalf, 0);
  mesh->SetVertex(2, kHalf, kHalf, 0);
  mesh->SetVertex(3, -kHalf, kHalf, 0);
  mesh->SetTriangle(0, 0, 1, 2);
  mesh->SetTriangle(1, 0, 2, 3);
  return mesh;
}

/// The model facing the camera at kDepth, moved by tx along the camera's x.
FptProjectionMatrix PoseRecord(double tx = 0.0) {
  FptProjectionMatrix pose;
  pose.SetCamera(vuTest::Pinhole(kDebugW, kDebugH, kDebugF, kDebugF, kCx, kCy));
  const double frontal[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1}, t[3] = {tx, 0, kDepth};
  pose.SetPose(frontal, t);
  return pose;
}

bool IsWireGreen(const uint8_t* p) { return p[1] > 150 && p[0] < 110 && p[2] < 110; }

/// A green wireframe pixel within `radius` of (x, y) of the read-back picture.
bool GreenNear(vuGLTestContext& gl, double x, double y, int radius = 1) {
  const int width = gl.Context().GetWidth(), height = gl.Context().GetHeight();
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      const int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
      if (px >= 0 && py >= 0 && px < width && py < height && IsWireGreen(gl.Pixel(px, py)))
        return true;
    }
  return false;
}

/// Pixels whose colour differs between two read-back pictures, and how many lie outside `layer`.
void CountChanges(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int width,
                  const cv::Rect& layer, int& changed, int& outside) {
  changed = outside = 0;
  for (size_t at = 0; at + 3 < before.size(); at += 4) {
    if (std::abs(before[at] - after[at]) + std::abs(before[at + 1] - after[at + 1]) +
            std::abs(before[at + 2] - after[at + 2]) <= 3)
      continue;
    ++changed;
    const int i = static_cast<int>(at / 4);
    if (!layer.contains(cv::Point(i % width, i / width))) ++outside;
  }
}

class vuRUD_DebugView : public ::testing::Test {
 protected:
  vuRUD_DebugView() : gl(kDebugW, kDebugH), mesh(SquareMesh()), pose(PoseRecord()), frame(MakeFrame()) {}

  void SetUp() override {
    VU_REQUIRE_GL(gl);
    view.InitGL();
    view.ApplySettings(vusRUD_RenderingRecord(), vuTest::Pinhole(kDebugW, kDebugH, kDebugF, kDebugF, kCx, kCy), kDebugW, kDebugH);
    view.InitFonts();
    SetupPixelView(kDebugW, kDebugH, kDebugW, kDebugH);
  }

  vusRUD_DebugObject Object(int state) {
    vusRUD_DebugObject o;
    o.state = state;
    o.targetType = VU_TARGET_PLANAR;
    o.pose = &pose;
    o.mesh = mesh.get();
    return o;
  }

  /// Adds a VRML square of 6 x 6 around the target's origin with the given
  /// appearance fields (and extra geometry fields); the object draws it alone.
  vusRUD_DebugObject VRMLSquare(const std::string& appearance, const std::string& geometry = "") {
    auto scene = std::make_unique<vucVRMLScene>();
    const std::string text =
        "#VRML V2.0 utf8\nShape { appearance Appearance { " + appearance +
        " } geometry IndexedFaceSet { solid FALSE coord Coordinate { point [ -3 -3 0, 3 -3 0, "
        "3 3 0, -3 3 0 ] } " + geometry + "coordIndex [ 0 1 2 3 -1 ] } }\n";
    EXPECT_TRUE(scene->Parse(text.data(), text.size())) << text;
    view.AddVRMLScene(std::move(scene), false, false);
    vusRUD_DebugObject o = Object(VU_RUD_STATE_TRACKED);
    o.mesh = nullptr;
    o.hasVRML = true;
    view.Options().showTexts = false;
    return o;
  }

  /// Draws the objects over a copy of the frame (the view annotates it) and reads back.
  Image Render(std::vector<vusRUD_DebugObject> objects, int k = -1, int p = -1,
               const vucRUD_FeaturePointTable* shared = nullptr) {
    Image copy(cvCloneImage(frame.get()));
    view.Draw(objects, shared, copy.get(), k, p, nullptr);
    gl.Read();
    return copy;
  }
  std::vector<uint8_t> Picture() { return std::vector<uint8_t>(gl.Pixel(0, 0), gl.Pixel(0, 0) + kDebugW * kDebugH * 4); }
  /// The frame's pixel as read back (RGB).
  cv::Vec3b FrameRGB(int x, int y) const {
    const cv::Vec3b bgr = cv::cvarrToMat(frame.get()).at<cv::Vec3b>(y, x);
    return {bgr[2], bgr[1], bgr[0]};
  }

  vuGLTestContext gl;
  std::unique_ptr<vucMesh3D> mesh;
  FptProjectionMatrix pose;
  Image frame;
  vucRUD_DebugView view;
};

}  // namespace

TEST_F(vuRUD_DebugView, FrameTopRowFirstAndWireframeAtProjectedVertices) {
  view.Options().solidModel = false;
  Render({Object(VU_RUD_STATE_TRACKED)});
  const double corners[4][2] = {{-kHalf, -kHalf}, {kHalf, -kHalf}, {kHalf, kHalf}, {-kHalf, kHalf}};
  for (const auto& c : corners) {
    const cv::Point2d at = ProjectPoint(c[0], c[1]);
    EXPECT_TRUE(GreenNear(gl, at.x, at.y)) << at;
  }
  // Middle of the top edge, and the diagonal of the two triangles.
  EXPECT_TRUE(GreenNear(gl, kCx, ProjectPoint(0, -kHalf).y));
  EXPECT_TRUE(GreenNear(gl, kCx, kCy));
  // Inside and outside the model the frame shows unchanged, the right way up.
  for (const cv::Point& p : {cv::Point(170, 130), cv::Point(10, 230), cv::Point(300, 5)}) {
    const cv::Vec3b want = FrameRGB(p.x, p.y);
    EXPECT_TRUE(gl.IsColour(p.x, p.y, want[0], want[1], want[2], 2)) << p;
  }
}

TEST_F(vuRUD_DebugView, SolidModelColourFollowsStateAndPreviousOnlyFrames) {
  struct Case {
    const char* name;
    int state;
    int previousOnly, limit;
    bool wireframeOnInit;
    double r, g, b, alpha;  // alpha 0: no model drawn
  };
  const Case cases[] = {
      {"tracked on keyframes", VU_RUD_STATE_TRACKED, 0, 5, false, 0.2, 0.2, 1.0, 0.3},
      {"tracked on previous frames only", VU_RUD_STATE_TRACKED, 1, 4, false, 0.2, 1.0, 0.2, 0.75},
      {"no limit", VU_RUD_STATE_TRACKED, 3, 0, false, 0.2, 0.2, 1.0, 0.3},
      {"lost, shown on init", VU_RUD_STATE_INIT, 0, 5, true, 1.0, 0.2, 0.2, 0.3},
      {"lost", VU_RUD_STATE_INIT, 0, 5, false, 0, 0, 0, 0.0},
      {"auto-initialising", VU_RUD_STATE_AUTOINIT, 0, 5, false, 0, 0, 0, 0.0},
  };
  const cv::Point inside(175, 100);  // away from the edges and the diagonal
  for (const Case& c : cases) {
    vusRUD_RenderingRecord rendering;
    rendering.showWireframeOnInit = c.wireframeOnInit;
    view.ApplySettings(rendering, vuTest::Pinhole(kDebugW, kDebugH, kDebugF, kDebugF, kCx, kCy), kDebugW, kDebugH);
    vusRUD_DebugObject o = Object(c.state);
    o.previousOnlyCount = c.previousOnly;
    o.maxIterPreviousOnly = c.limit;
    Render({o});
    const cv::Vec3b f = FrameRGB(inside.x, inside.y);
    const double colour[3] = {c.r, c.g, c.b};
    int want[3];
    for (int i = 0; i < 3; ++i) want[i] = static_cast<int>(colour[i] * 255 * c.alpha + f[i] * (1 - c.alpha) + 0.5);
    EXPECT_TRUE(gl.IsColour(inside.x, inside.y, want[0], want[1], want[2], 3))
        << c.name << ": " << int(gl.Pixel(inside.x, inside.y)[0]) << " "
        << int(gl.Pixel(inside.x, inside.y)[1]) << " " << int(gl.Pixel(inside.x, inside.y)[2]);
    const cv::Point2d corner = ProjectPoint(kHalf, kHalf);
    EXPECT_EQ(GreenNear(gl, corner.x, corner.y), c.alpha > 0.0) << c.name;
  }
}

/// The fill over the frame at p: the colour at `alpha` over the frame's pixel.
bool FilledAt(vuGLTestContext& gl, const cv::Vec3b& frame, cv::Point p, const double colour[3],
              double alpha) {
  int want[3];
  for (int i = 0; i < 3; ++i) want[i] = static_cast<int>(colour[i] * 255 * alpha + frame[i] * (1 - alpha) + 0.5);
  return gl.IsColour(p.x, p.y, want[0], want[1], want[2], 3);
}

TEST_F(vuRUD_DebugView, SolidModelKeepsItsColoursUnderLightingLeftOn) {
  // The axes turn lighting on and leave it so for the next frame's layers.
  view.Options().showTexts = false;
  const cv::Point inside(175, 130);
  const double blue[3] = {0.2, 0.2, 1.0};
  for (int frame = 0; frame < 2; ++frame) {
    Render({Object(VU_RUD_STATE_TRACKED)});
    EXPECT_TRUE(FilledAt(gl, FrameRGB(inside.x, inside.y), inside, blue, 0.3))
        << frame << ": " << int(gl.Pixel(inside.x, inside.y)[0]) << " "
        << int(gl.Pixel(inside.x, inside.y)[1]) << " " << int(gl.Pixel(inside.x, inside.y)[2]);
    vucRUD_DebugView::DrawAxes();
    ASSERT_TRUE(glIsEnabled(GL_LIGHTING));
  }
  // The layers leave lighting as they found it.
  Render({Object(VU_RUD_STATE_TRACKED)});
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
}

TEST_F(vuRUD_DebugView, LayersLeaveTheirStateAndTheFrameCullsBackFaces) {
  // One triangle faces the camera, the other (wound the other way) turns its
  // back: the first frame after InitGL fills both, the later ones, with the
  // culling the frame leaves on, only the one that faces the camera.
  vucMesh3D halves(4, 2, 0);
  for (int i = 0; i < 4; ++i) halves.SetVertex(i, mesh->GetVertices()[3 * i], mesh->GetVertices()[3 * i + 1], 0);
  halves.SetTriangle(0, 0, 1, 2);  // lower right on screen, facing
  halves.SetTriangle(1, 0, 3, 2);  // upper left, turned away
  vusRUD_DebugObject o = Object(VU_RUD_STATE_TRACKED);
  o.mesh = &halves;
  view.Options().showTexts = false;
  const cv::Point facing(185, 140), away(135, 100);
  const double blue[3] = {0.2, 0.2, 1.0};
  for (int frame = 0; frame < 3; ++frame) {
    Render({o});
    EXPECT_TRUE(FilledAt(gl, FrameRGB(facing.x, facing.y), facing, blue, 0.3)) << frame;
    EXPECT_EQ(FilledAt(gl, FrameRGB(away.x, away.y), away, blue, 0.3), frame == 0) << frame;
  }
  // The layers' line and depth settings stay; the frame ends with culling on
  // and blending off.
  vusRUD_RenderingRecord rendering;
  rendering.wireFrameLineWidth = 3.0;
  view.ApplySettings(rendering, vuTest::Pinhole(kDebugW, kDebugH, kDebugF, kDebugF, kCx, kCy), kDebugW, kDebugH);
  Render({o});
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  GLint depthFunction = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
  EXPECT_EQ(width, 3.0f);
  EXPECT_EQ(depthFunction, GL_LEQUAL);
  EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(vuRUD_DebugView, CorrelationLinesLeaveTheirLineSettingsAndThePoseMatrices) {
  vucRUD_FeaturePointTable points, previous;
  points.SetCount(1);
  previous.SetCount(1);
  points[0].valid = points[0].matchConsistent = 1;
  points[0].u = 260, points[0].v = 200.5;
  previous[0].u = 60, previous[0].v = 200.5;
  points[0].secondReference = &previous[0];
  vusRUD_DebugObject o = Object(VU_RUD_STATE_TRACKED);
  o.currentPoints = &points;
  vusRUD_RenderingRecord rendering;
  rendering.wireFrameLineWidth = 3.0;
  view.ApplySettings(rendering, vuTest::Pinhole(kDebugW, kDebugH, kDebugF, kDebugF, kCx, kCy), kDebugW, kDebugH);
  view.Options().showTexts = false;
  auto matrices = [] {
    std::vector<GLdouble> m(32);
    glGetDoublev(GL_PROJECTION_MATRIX, m.data());
    glGetDoublev(GL_MODELVIEW_MATRIX, m.data() + 16);
    return m;
  };
  Render({o});
  const std::vector<GLdouble> ofThePose = matrices();
  view.Options().showCorrelations = true;
  // The axes turn lighting on for the next frame: the lines keep their colours.
  vucRUD_DebugView::DrawAxes();
  Render({o});
  EXPECT_TRUE(gl.IsColour(150, 200, 0, 217, 0, 30)) << int(gl.Pixel(150, 200)[0]) << " "
                                                     << int(gl.Pixel(150, 200)[1]) << " "
                                                     << int(gl.Pixel(150, 200)[2]);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_EQ(matrices(), ofThePose);
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 1.0f);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(vuRUD_DebugView, TexturedVRMLModelLeavesTheNextFrameUntinted) {
  // A 1 x 1 red image file for the model's ImageTexture, read when the scene is parsed.
  const std::string image = testing::TempDir() + "vu-debug-view-red.ppm";
  ASSERT_TRUE(vuTest::WriteOnePixelPicture(image, 255, 0, 0));
  vusRUD_DebugObject o =
      VRMLSquare("texture ImageTexture { url \"" + image + "\" }",
                 "texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] } ");
  std::remove(image.c_str());
  view.Options().showVRML = true;
  for (int frame = 0; frame < 2; ++frame) {
    Render({o});
    const uint8_t* model = gl.Pixel(static_cast<int>(kCx) + 5, static_cast<int>(kCy) + 5);
    EXPECT_TRUE(model[0] > 150 && model[1] < 60 && model[2] < 60) << frame << ": textured red";
    const cv::Vec3b f = FrameRGB(20, 200);
    EXPECT_TRUE(gl.IsColour(20, 200, f[0], f[1], f[2], 2))
        << frame << ": " << int(gl.Pixel(20, 200)[0]) << " " << int(gl.Pixel(20, 200)[1]) << " "
        << int(gl.Pixel(20, 200)[2]);
  }
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(vuRUD_DebugView, PointedAreaIsOutlinedOnTheSolidModel) {
  // The plane faces the camera (its y up, its z towards the camera): the
  // reference image's top left quarter covers the square's top left quarter.
  vusRUD_DebugObject o = Object(VU_RUD_STATE_TRACKED);
  o.planeWidth = o.planeHeight = 2 * kHalf;
  o.hasReferenceRect = true;
  const double rect[4] = {0, 0, 50, 60};
  std::copy(rect, rect + 4, o.referenceRect);
  o.referenceImageWidth = 100;
  o.referenceImageHeight = 120;
  view.Options().showTexts = false;
  Render({o});
  // Model fill (0.2, 0.2, 1) at 0.3 over the frame, the area's (1, 0.2, 0.2) at 0.3 over that.
  auto blend = [](double colour, double under) { return colour * 255 * 0.3 + under * 0.7; };
  const cv::Point inArea(140, 100), modelOnly(175, 140);
  const double model[3] = {0.2, 0.2, 1.0}, area[3] = {1.0, 0.2, 0.2};
  for (const cv::Point& p : {inArea, modelOnly}) {
    const cv::Vec3b f = FrameRGB(p.x, p.y);
    int want[3];
    for (int i = 0; i < 3; ++i) {
      const double filled = blend(model[i], f[i]);
      want[i] = static_cast<int>((p == inArea ? blend(area[i], filled) : filled) + 0.5);
    }
    EXPECT_TRUE(gl.IsColour(p.x, p.y, want[0], want[1], want[2], 3))
        << p << ": " << int(gl.Pixel(p.x, p.y)[0]) << " " << int(gl.Pixel(p.x, p.y)[1]) << " "
        << int(gl.Pixel(p.x, p.y)[2]);
  }
  // The wireframe alone draws no area.
  view.Options().solidModel = false;
  Render({o});
  const cv::Vec3b f = FrameRGB(inArea.x, inArea.y);
  EXPECT_TRUE(gl.IsColour(inArea.x, inArea.y, f[0], f[1], f[2], 2));
}

// The record's rectangle is the area the pointing detection points at, on the
// page it examined, in that page's reference-image pixels.
TEST(vuRUD_DebugObject, ReferenceRectangleIsThePointedArea) {
  using namespace vuPointingFixture;
  const cv::Mat print = PrintTexture(600, 400);
  vusKeyframeDesc page = FrontalKeyframe(print);
  vusRUD_PointingDetectionRecord section;
  section.usePointingDetection = true;
  section.ptDetFilterBufferSize = 6;
  section.ptDetFilterNbOfSameIdxConsecutive = 2;
  section.ptDetfilterNbOfNegative = 1;
  section.ptDetFilterNbOfSameIdxMin = 5;
  section.areaSearchMode = VU_SEARCH_FROM_DECLAR_ORDER;
  vucRUD_PointingDetectionManager pointing;
  pointing.Configure(section, kPlaneWidth, kPlaneHeight, {&page}, CameraSet());
  ASSERT_EQ(pointing.GetPageCount(), 1);

  vusRUD_DebugObject record;
  DescribePointedArea(pointing, record);
  EXPECT_FALSE(record.hasReferenceRect) << "nothing pointed yet";

  const FptProjectionMatrix at = Pose();
  cv::Mat frame = CameraFrame(print, at);
  CoverZone(frame, print, at, 1);
  IplImage header = cvIplImage(frame);
  for (int i = 0; i < 4; ++i) pointing.Update(0, true, at, &header);
  ASSERT_EQ(pointing.GetPointedArea(), 1);
  DescribePointedArea(pointing, record);
  ASSERT_TRUE(record.hasReferenceRect);
  const IplImage* reference = pointing.GetReferenceImage(0);
  EXPECT_EQ(record.referenceImageWidth, reference->width);
  EXPECT_EQ(record.referenceImageHeight, reference->height);
  EXPECT_EQ(record.referenceRect[0], static_cast<int>(reference->width * kZones[1].u));
  EXPECT_EQ(record.referenceRect[1], static_cast<int>(reference->height * kZones[1].v));
  EXPECT_EQ(record.referenceRect[2], static_cast<int>(reference->width * kZones[1].w));

  // Lost: no page examined, no rectangle.
  pointing.Update(0, false, at, &header);
  pointing.Update(0, false, at, &header);
  vusRUD_DebugObject lost;
  DescribePointedArea(pointing, lost);
  EXPECT_FALSE(lost.hasReferenceRect);
}

TEST_F(vuRUD_DebugView, EachKeyChangesExactlyItsLayer) {
  // A tracked object with one inlier keyframe match, a search region that
  // blanks the left half, a keyframe with points.
  vucRUD_FeaturePointTable points, keyframePoints;
  points.SetCount(1);
  keyframePoints.SetCount(1);
  keyframePoints[0].u = 60;
  keyframePoints[0].v = 200;
  points[0].valid = 1;
  points[0].u = 260;
  points[0].v = 200;
  points[0].firstReference = &keyframePoints[0];
  points[0].referenceConsistent = 1;
  Image region = NewImage(kDebugW, kDebugH, 3);
  cv::cvarrToMat(region.get())(cv::Rect(kDebugW / 2, 0, kDebugW / 2, kDebugH)).setTo(cv::Scalar::all(255));
  vusRUD_DebugObject o = Object(VU_RUD_STATE_TRACKED);
  o.currentPoints = &points;
  o.searchRegion = region.get();
  o.hasSelectedKeyframe = true;
  o.keyframePointCount = 40;

  const cv::Point2d tl = ProjectPoint(-kHalf, kHalf), br = ProjectPoint(kHalf, -kHalf);
  struct Case {
    char key;
    cv::Rect layer;  // every changed pixel lies here
  };
  const Case cases[] = {
      {'W', cv::Rect(cv::Point(tl) - cv::Point(2, 2), cv::Point(br) + cv::Point(3, 3))},
      {'i', cv::Rect(0, 0, kDebugW, 26)},                    // rate and state texts
      {'m', cv::Rect(0, 26, kDebugW, 40)},                   // match counts under them
      {'M', cv::Rect(58, 196, 206, 8)},                 // the correlation line
      {'e', cv::Rect(0, 0, kDebugW / 2, kDebugH)},                // darkened outside the region
  };
  for (const Case& c : cases) {
    Render({o});
    const std::vector<uint8_t> before = Picture();
    ASSERT_TRUE(view.ToggleOptionByKey(c.key)) << c.key;
    Render({o});
    const std::vector<uint8_t> after = Picture();
    int changed, outside;
    CountChanges(before, after, kDebugW, c.layer, changed, outside);
    EXPECT_GT(changed, 20) << c.key;
    EXPECT_EQ(outside, 0) << c.key;
    view.ToggleOptionByKey(c.key);  // back to the default
  }
  EXPECT_FALSE(view.ToggleOptionByKey('x'));
}

TEST_F(vuRUD_DebugView, QuillonBuildTracksInStateFourAndColoursTheSelectedKeyframesMatches) {
  vucRUD_DebugView quillon(vusRUD_DebugViewVariant::InitialisedState());
  quillon.InitGL();
  quillon.ApplySettings(vusRUD_RenderingRecord(), vuTest::Pinhole(kDebugW, kDebugH, kDebugF, kDebugF, kCx, kCy), kDebugW,
                        kDebugH);
  quillon.Options().solidModel = false;
  quillon.Options().showTexts = false;
  quillon.Options().showCorrelations = true;
  // Two keyframe inliers: one of the selected keyframe (2), one of another.
  vucRUD_FeaturePointTable points, keyframePoints;
  points.SetCount(2);
  keyframePoints.SetCount(2);
  for (int i = 0; i < 2; ++i) {
    points[i].valid = points[i].referenceConsistent = 1;
    // On the rows' centres: the lines are smoothed and blended like the model's.
    points[i].u = 260, points[i].v = 150.5 + 50 * i;
    keyframePoints[i].u = 60, keyframePoints[i].v = 150.5 + 50 * i;
    points[i].firstReference = &keyframePoints[i];
  }
  points[0].referenceIndex = 2;
  vusRUD_DebugObject o = Object(VU_RUD_STATE_TRACKED);  // quillon: initialised, not tracked
  o.currentPoints = &points;
  o.selectedKeyframe = 2;
  auto draw = [&] {
    Image copy(cvCloneImage(frame.get()));
    std::vector<vusRUD_DebugObject> objects = {o};
    quillon.Draw(objects, nullptr, copy.get(), -1, -1, nullptr);
    gl.Read();
  };
  auto near = [&](int x, int y, int r, int g, int b) {
    for (int dy = -1; dy <= 1; ++dy)
      if (gl.IsColour(x, y + dy, r, g, b, 40)) return true;
    return false;
  };
  const cv::Point2d corner = ProjectPoint(kHalf, kHalf);
  draw();
  EXPECT_FALSE(GreenNear(gl, corner.x, corner.y)) << "state 3 is not tracked here";
  EXPECT_FALSE(near(257, 150, 255, 0, 255));
  o.state = 4;
  draw();
  EXPECT_TRUE(GreenNear(gl, corner.x, corner.y));
  EXPECT_TRUE(near(257, 150, 255, 0, 255)) << "selected keyframe's inlier: magenta";
  EXPECT_TRUE(near(63, 150, 178, 0, 255));
  EXPECT_TRUE(near(257, 200, 255, 0, 0)) << "another keyframe's inlier: red";

  const std::pair<int, const char*> texts[] = {
      {0, "Tracking Off"}, {2, "Initialization"}, {3, "Object Initiatilzed"}, {4, "Object Tracked"},
      {5, "..."}};
  for (const auto& t : texts)
    EXPECT_STREQ(t.second, DebugViewStateText(t.first, vusRUD_DebugViewVariant::InitialisedState()));
  EXPECT_STREQ("...", DebugViewStateText(4));
}

TEST_F(vuRUD_DebugView, RateAndStateTexts) {
  Render({Object(VU_RUD_STATE_TRACKED)});
  auto count = [&](cv::Rect band, bool (*test)(const uint8_t*)) {
    int n = 0;
    for (int y = band.y; y < band.y + band.height; ++y)
      for (int x = band.x; x < band.x + band.width; ++x) n += test(gl.Pixel(x, y));
    return n;
  };
  auto green = [](const uint8_t* p) { return p[1] > 200 && p[0] < 40 && p[2] < 40; };
  auto white = [](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
  EXPECT_GT(count(cv::Rect(5, 8, 150, 14), green), 40);   // "tracking : 0.00 Hz"
  EXPECT_GT(count(cv::Rect(220, 8, 100, 14), white), 40);  // "Object Tracked"
  EXPECT_EQ(count(cv::Rect(0, 30, kDebugW, 40), white), 0);     // no match counts by default

  const std::string texts[] = {DebugViewStateText(0), DebugViewStateText(1), DebugViewStateText(2),
                               DebugViewStateText(3), DebugViewStateText(7)};
  EXPECT_EQ(texts[0], "Tracking Off");
  EXPECT_EQ(texts[1], "Auto Initialization");
  EXPECT_EQ(texts[2], "Initialization");
  EXPECT_EQ(texts[3], "Object Tracked");
  EXPECT_EQ(texts[4], "...");
  // The reference build has no initialised state: -1 is another state too.
  EXPECT_STREQ(DebugViewStateText(-1), "...");
  EXPECT_STREQ(kDebugViewRateFormat, "tracking : %.2f Hz");
}

// The state text is the last object's in the reference build, the first
// object's in the older one.
TEST_F(vuRUD_DebugView, StateTextIsTheLastObjectsOrTheFirstObjectsByBuild) {
  vucRUD_DebugView quillon(vusRUD_DebugViewVariant::InitialisedState());
  quillon.InitGL();
  quillon.ApplySettings(vusRUD_RenderingRecord(), vuTest::Pinhole(kDebugW, kDebugH, kDebugF, kDebugF, kCx, kCy),
                        kDebugW, kDebugH);
  const cv::Rect band(215, 4, kDebugW - 215, 22);
  auto text = [&](vucRUD_DebugView& v, std::vector<vusRUD_DebugObject> objects) {
    v.Options().solidModel = false;
    v.Options().showModel = false;
    Image copy(cvCloneImage(frame.get()));
    v.Draw(objects, nullptr, copy.get(), -1, -1, nullptr);
    return cv::cvarrToMat(copy.get())(band).clone();
  };
  auto same = [](const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; };
  const vusRUD_DebugObject off = Object(VU_RUD_STATE_OFF), init = Object(VU_RUD_STATE_INIT);
  for (vucRUD_DebugView* v : {&view, &quillon}) {
    const bool first = v == &quillon;
    const cv::Mat both = text(*v, {off, init});
    ASSERT_FALSE(same(text(*v, {off}), text(*v, {init}))) << first;
    EXPECT_TRUE(same(both, text(*v, {first ? off : init}))) << first;
  }
}

TEST_F(vuRUD_DebugView, FrameAnnotations) {
  vucRUD_FeaturePointTable current, shared, moving;
  current.SetCount(1);
  current[0].u = 100.4;
  current[0].v = 50.6;
  shared.SetCount(1);
  shared[0].u = 30;
  shared[0].v = 40;
  moving.SetCount(1);
  moving[0].u = 200;
  moving[0].v = 180;
  vusRUD_DebugObject o = Object(VU_RUD_STATE_TRACKED);
  o.currentPoints = &current;
  o.moveDetectorPoints = &moving;
  o.box[0] = 120, o.box[1] = 80, o.box[2] = 200, o.box[3] = 160;
  o.searchMarginU = 15, o.searchMarginV = 10;
  o.bucketColumns = 4, o.bucketRows = 3;
  view.Options().showTexts = false;
  view.SetSearchRectObject(0);
  view.SetGridObject(0);

  auto at = [](const Image& image, int x, int y) { return cv::cvarrToMat(image.get()).at<cv::Vec3b>(y, x); };
  const cv::Vec3b blue(255, 0, 0), white(255, 255, 255), red(0, 0, 255);
  Image drawn = Render({o}, -1, 0, &shared);
  EXPECT_EQ(at(drawn, 105, 70), blue);   // search rectangle: left side at 120 - 15
  EXPECT_EQ(at(drawn, 150, 170), blue);  // bottom side at 160 + 10
  EXPECT_EQ(at(drawn, 80, 5), blue);     // grid column 1 at 320 / 4
  EXPECT_EQ(at(drawn, 5, 160), blue);    // grid row 2 at 240 / 3 x 2
  EXPECT_EQ(at(drawn, 103, 51), white);  // cross at the rounded point, 3-pixel arms
  EXPECT_EQ(at(drawn, 100, 48), white);
  EXPECT_NE(at(drawn, 104, 51), white);
  EXPECT_NE(at(drawn, 30, 40), white);   // tracked: its own points, not the manager's
  EXPECT_EQ(at(drawn, 201, 180), red);   // move detector, 1-pixel arms
  EXPECT_NE(at(drawn, 202, 180), red);

  // Not tracked: the manager's points, no rectangle or grid.
  o.state = VU_RUD_STATE_INIT;
  drawn = Render({o}, -1, 0, &shared);
  EXPECT_EQ(at(drawn, 33, 40), white);
  EXPECT_NE(at(drawn, 105, 70), blue);
  EXPECT_NE(at(drawn, 80, 5), blue);
  // Auto-initialising: no crosses at all.
  o.state = VU_RUD_STATE_AUTOINIT;
  drawn = Render({o}, -1, 0, &shared);
  EXPECT_NE(at(drawn, 33, 40), white);
  EXPECT_NE(at(drawn, 201, 180), red);

  // The grid divides the camera record's size: without one, every line lies
  // on the first column and row.
  o.state = VU_RUD_STATE_TRACKED;
  view.GetCamera().width = view.GetCamera().height = 0;
  drawn = Render({o});
  EXPECT_NE(at(drawn, 80, 5), blue);
  EXPECT_EQ(at(drawn, 0, 5), blue);
  EXPECT_EQ(at(drawn, 5, 0), blue);
  view.GetCamera().width = kDebugW, view.GetCamera().height = kDebugH;

  // A grid of one direction only still draws that direction's lines.
  struct GridCase {
    int columns, rows;
    bool column1, row2;
  };
  for (const GridCase& g : {GridCase{4, 0, true, false}, GridCase{0, 3, false, true},
                            GridCase{4, 3, true, true}, GridCase{0, 0, false, false}}) {
    vusRUD_DebugObject grid = o;
    grid.bucketColumns = g.columns, grid.bucketRows = g.rows;
    grid.currentPoints = nullptr, grid.moveDetectorPoints = nullptr;
    drawn = Render({grid});
    EXPECT_EQ(at(drawn, 80, 5) == blue, g.column1) << g.columns << " x " << g.rows;
    EXPECT_EQ(at(drawn, 5, 160) == blue, g.row2) << g.columns << " x " << g.rows;
  }

  // A face target that is not tracked shows the first detector's landmarks.
  vusRUD_DebugObject face = Object(VU_RUD_STATE_AUTOINIT);
  face.targetType = VU_TARGET_FACE_AUTOINIT;
  face.hasLandmarks = true;
  for (int i = 0; i < 5; ++i) face.landmarks[i][0] = 40 + 20 * i, face.landmarks[i][1] = 200;
  drawn = Render({o, face});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(at(drawn, 43 + 20 * i, 200), white) << i;
}

TEST_F(vuRUD_DebugView, KeyframeThumbnail) {
  Image keyframe = NewImage(kDebugW, kDebugH, 1);
  cvSet(keyframe.get(), cvScalarAll(255));
  vusRUD_DebugObject o = Object(VU_RUD_STATE_TRACKED);
  o.mesh = nullptr;
  view.Options().showTexts = false;
  o.hasSelectedKeyframe = true;
  o.keyframeImage = keyframe.get();
  Render({o}, 0);
  // A quarter of the frame in each direction, at (W / 2, 0).
  EXPECT_TRUE(gl.IsColour(kDebugW / 2 + 2, 2, 255, 255, 255, 0));
  EXPECT_TRUE(gl.IsColour(kDebugW * 3 / 4 - 2, kDebugH / 4 - 2, 255, 255, 255, 0));
  EXPECT_FALSE(gl.IsColour(kDebugW * 3 / 4 + 2, 2, 255, 255, 255, 20));
  EXPECT_FALSE(gl.IsColour(kDebugW / 2 + 2, kDebugH / 4 + 2, 255, 255, 255, 20));
  ASSERT_NE(view.GetThumbnail(), nullptr);
  EXPECT_EQ(view.GetThumbnail()->width, kDebugW / 4);

  // Made once: a frame of another size keeps the thumbnail as it was made.
  const IplImage* made = view.GetThumbnail();
  {
    Image small = NewImage(kDebugW / 2, kDebugH / 2, 3);
    cvZero(small.get());
    std::vector<vusRUD_DebugObject> objects{o};
    view.Draw(objects, nullptr, small.get(), 0, -1, nullptr);
  }
  EXPECT_EQ(view.GetThumbnail(), made);
  EXPECT_EQ(view.GetThumbnail()->width, kDebugW / 4);
  EXPECT_EQ(view.GetThumbnail()->height, kDebugH / 4);

  // Without a selected keyframe: black.
  o.hasSelectedKeyframe = false;
  Render({o}, 0);
  EXPECT_TRUE(gl.IsColour(kDebugW / 2 + 2, 2, 0, 0, 0, 0));
  // Another object index: no thumbnail.
  Render({o}, 1);
  const cv::Vec3b f = FrameRGB(kDebugW / 2 + 2, 2);
  EXPECT_TRUE(gl.IsColour(kDebugW / 2 + 2, 2, f[0], f[1], f[2], 2));
}

TEST_F(vuRUD_DebugView, RenderingSettings) {
  vucTrackingContext context;
  vusRUD_RenderingRecord& rendering = context.GetRenderingConfig()->GetRecord();
  rendering.wireFrameLineWidth = 2.9;
  rendering.showVRMLOnInit = true;
  rendering.frontClippingPlane = 1.0;
  rendering.backClippingPlane = 100.0;
  context.GetPreProcessingConfig()->GetRecord().processingWidth = 160;
  context.GetPreProcessingConfig()->GetRecord().processingHeight = 120;
  view.ApplySettings(context);
  EXPECT_EQ(view.GetLineWidth(), 2);
  // The width is cut to a whole number, whatever its size.
  const std::pair<double, int32_t> widths[] = {{1.5, 1}, {0.2, 0}, {2000.7, 2000}, {-3.5, -3}};
  for (const auto& w : widths) {
    rendering.wireFrameLineWidth = w.first;
    view.ApplySettings(context);
    EXPECT_EQ(view.GetLineWidth(), w.second) << w.first;
  }
  EXPECT_TRUE(view.GetShowVRMLOnInit());
  EXPECT_FALSE(view.GetShowWireframeOnInit());
  EXPECT_DOUBLE_EQ(view.GetFrontClippingPlane(), 1.0);
  EXPECT_DOUBLE_EQ(view.GetBackClippingPlane(), 100.0);
  EXPECT_EQ(view.GetProcessingWidth(), 160);
  EXPECT_EQ(view.GetCamera().width, 160);
  EXPECT_EQ(view.GetCamera().height, 120);

  // Lines 2 pixels wide cover more of a column than the default 1.
  auto greenRows = [&](double lineWidth) {
    vusRUD_RenderingRecord r;
    r.wireFrameLineWidth = lineWidth;
    view.ApplySettings(r, vuTest::Pinhole(kDebugW, kDebugH, kDebugF, kDebugF, kCx, kCy), kDebugW, kDebugH);
    view.Options().solidModel = false;
    Render({Object(VU_RUD_STATE_TRACKED)});
    int rows = 0;
    for (int y = 60; y < 100; ++y) rows += IsWireGreen(gl.Pixel(140, y));
    return rows;
  };
  const int thin = greenRows(1.5), thick = greenRows(2.9);
  EXPECT_GE(thin, 1);
  EXPECT_GT(thick, thin);
  // Below one pixel the width is 0, which OpenGL refuses: the width before stays.
  EXPECT_EQ(greenRows(0.2), thick);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  EXPECT_EQ(greenRows(1.5), thin);
}

TEST_F(vuRUD_DebugView, PreviousAndAutoInitPoses) {
  FptProjectionMatrix previous = PoseRecord(-8.0), autoInit = PoseRecord(8.0);
  int32_t counter = 2;
  vusRUD_DebugObject o = Object(VU_RUD_STATE_AUTOINIT);
  o.previousPose = &previous;
  o.autoInitPose = &autoInit;
  o.autoInitDrawCounter = &counter;
  o.autoInitDrawing = true;
  view.Options().showPreviousPose = true;
  auto colourNear = [&](double x, double y, int channel) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const uint8_t* p = gl.Pixel(static_cast<int>(x) + dx, static_cast<int>(y) + dy);
        if (p[channel] > 150 && p[(channel + 1) % 3] < 110 && p[(channel + 2) % 3] < 110) return true;
      }
    return false;
  };
  const double shift = kDebugF * 8.0 / kDepth;
  const cv::Point2d corner = ProjectPoint(kHalf, kHalf);
  for (int frame = 0; frame < 3; ++frame) {
    Render({o});
    EXPECT_EQ(colourNear(corner.x + shift, corner.y, 0), frame < 2) << frame;  // red, counted down
    EXPECT_TRUE(colourNear(corner.x - shift, corner.y, 2)) << frame;           // blue previous pose
  }
  EXPECT_EQ(counter, 0);
}

TEST_F(vuRUD_DebugView, SelectionPoseEditingAndSearchObjects) {
  FptProjectionMatrix other = PoseRecord(-8.0);
  vusRUD_DebugObject a = Object(VU_RUD_STATE_TRACKED), b = Object(VU_RUD_STATE_TRACKED);
  b.pose = &other;
  view.Options().solidModel = false;
  view.SetSelectedObject(1);
  Render({a, b});
  const cv::Point2d corner = ProjectPoint(kHalf, kHalf);
  EXPECT_FALSE(GreenNear(gl, corner.x, corner.y));
  EXPECT_TRUE(GreenNear(gl, corner.x - kDebugF * 8.0 / kDepth, corner.y));

  // Pose editing: the selected object takes the view camera's pose and focal
  // lengths, and the editing image replaces the frame.
  view.GetCamera().SetPoseEuler(3, 0, 50, 0, 0, 0);
  view.SetPoseEditing(true);
  Image editing = NewImage(kDebugW, kDebugH, 3);
  cvSet(editing.get(), cvScalar(0, 0, 200));
  view.SetEditingImage(editing.release());
  Render({a, b});
  EXPECT_DOUBLE_EQ(other.T[0], 3.0);
  EXPECT_DOUBLE_EQ(other.T[2], 50.0);
  EXPECT_DOUBLE_EQ(other.fx, view.GetCamera().fx);
  EXPECT_DOUBLE_EQ(pose.T[0], 0.0);
  EXPECT_TRUE(gl.IsColour(2, 230, 200, 0, 0, 1));

  // Key B: both indexes step through the objects, then back to -1.
  const int expected[] = {0, 1, -1, 0};
  for (int want : expected) {
    view.AdvanceSearchObjects(2);
    EXPECT_EQ(view.GetSearchRectObject(), want);
    EXPECT_EQ(view.GetGridObject(), want);
  }
}

TEST_F(vuRUD_DebugView, FrameAloneAndPaddedRows) {
  // Odd widths pad the rows of an image; the picture must not shear.
  const int w = 161, h = 120;
  Image odd = NewImage(w, h, 3);
  cv::cvarrToMat(odd.get())(cv::Rect(w - 10, h - 10, 10, 10)).setTo(cv::Scalar(0, 255, 255));
  ASSERT_NE(odd->widthStep, w * 3);
  vucRUD_SubImage sub;
  sub.SetEnabled(true);
  sub.m_iAbsoluteMinU = 20, sub.m_iAbsoluteMinV = 10, sub.m_iAbsoluteMaxU = 60, sub.m_iAbsoluteMaxV = 50;
  SetupPixelView(w, h, kDebugW, kDebugH);  // scaled twice to the view
  view.DrawFrame(odd.get(), &sub);
  gl.Read();
  EXPECT_TRUE(gl.IsColour(kDebugW - 4, kDebugH - 4, 255, 255, 0, 0));
  EXPECT_TRUE(gl.IsColour(kDebugW - 24, kDebugH - 24, 0, 0, 0, 0));
  EXPECT_TRUE(gl.IsColour(2 * 40, 2 * 10, 0, 0, 255, 0));  // sub-image outline, blue

  Image grey = NewImage(w, h, 1);
  cv::cvarrToMat(grey.get())(cv::Rect(w - 10, 0, 10, 10)).setTo(200);
  view.DrawFrame(grey.get(), &sub);
  gl.Read();
  EXPECT_TRUE(gl.IsColour(kDebugW - 4, 4, 200, 200, 200, 0));
  EXPECT_TRUE(gl.IsColour(kDebugW - 24, 4, 0, 0, 0, 0));
  EXPECT_TRUE(gl.IsColour(2 * 40, 2 * 10, 0, 0, 0, 0));  // no outline on a grey frame

  // A grey image is drawn with its row length in bytes as width: its padding
  // bytes show as columns past its width, every row in place.
  glClear(GL_COLOR_BUFFER_BIT);
  SetupPixelView(kDebugW, kDebugH, kDebugW, kDebugH);
  Image narrow = NewImage(61, 20, 1);
  ASSERT_EQ(narrow->widthStep, 64);
  for (int y = 0; y < 20; ++y) {
    uint8_t* row = reinterpret_cast<uint8_t*>(narrow->imageData + y * narrow->widthStep);
    row[y] = 90;                            // a diagonal inside the image
    for (int x = 61; x < 64; ++x) row[x] = 250;  // the padding
  }
  vucRUD_DebugView::DrawPixels(narrow.get(), 0, 0, kDebugW, kDebugH, true);
  gl.Read();
  for (int y : {0, 7, 19}) {
    EXPECT_TRUE(gl.IsColour(y, y, 90, 90, 90, 0)) << y;
    EXPECT_TRUE(gl.IsColour(62, y, 250, 250, 250, 0)) << y;
    EXPECT_TRUE(gl.IsColour(64, y, 0, 0, 0, 0)) << y;
  }

  // The unpack alignment is InitGL's alone: drawing leaves it as it finds it.
  GLint alignment = 0;
  view.InitGL();
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  vucRUD_DebugView::DrawPixels(narrow.get(), 0, 0, kDebugW, kDebugH, true);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

TEST_F(vuRUD_DebugView, VRMLLayerDrawsTheModelAtThePose) {
  // VRML models are authored y up, facing +z: seen from the front.
  vusRUD_DebugObject o =
      VRMLSquare("material Material { diffuseColor 1 1 0 emissiveColor 1 1 0 }");
  auto yellow = [&] {
    const uint8_t* p = gl.Pixel(static_cast<int>(kCx) + 5, static_cast<int>(kCy) + 5);
    return p[0] > 200 && p[1] > 200 && p[2] < 100;
  };
  Render({o});
  EXPECT_FALSE(yellow());  // the VRML layer is off by default
  view.Options().showVRML = true;
  Render({o});
  EXPECT_TRUE(yellow());
  o.state = VU_RUD_STATE_INIT;
  Render({o});
  EXPECT_FALSE(yellow());
  view.SetVRMLSceneHidden(0, true);
  o.state = VU_RUD_STATE_TRACKED;
  Render({o});
  EXPECT_FALSE(yellow());

  // A released scene leaves its entry: later indexes keep their scenes.
  auto second = std::make_unique<vucVRMLScene>();
  vucVRMLScene* kept = second.get();
  EXPECT_EQ(view.AddVRMLScene(std::move(second), false, false), 1);
  view.SetVRMLSceneHidden(0, false);
  view.ReleaseVRMLScene(0);
  EXPECT_EQ(view.GetVRMLScene(0), nullptr);
  EXPECT_EQ(view.GetVRMLScene(1), kept);
  EXPECT_EQ(view.GetVRMLSceneCount(), 2);
  view.ReleaseVRMLScene(0);
  view.ReleaseVRMLScene(5);
  view.InitFonts();
  Render({o});
  EXPECT_FALSE(yellow());
}

// The bundled sample tracked through the capture graph, then drawn.
TEST(vuRUD_DebugViewOnSample, DrawsTheTrackedTargetAtItsPose) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  vusSequenceTruth& truth = sample.truth;
  vucTrackingContext& context = sample.context;
  const int width = truth.camera.width, height = truth.camera.height;
  vuGLTestContext gl(width, height);
  VU_REQUIRE_GL(gl);
  // Initialised from its keyframe: the tracker alone, without the recogniser.
  sample.UseKeyframeInitialisation();
  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(context);
  ASSERT_EQ(manager.GetCount(), 1);
  truth.frames.resize(std::min<size_t>(truth.frames.size(), 30));
  const std::vector<vuTest::TrackedFrame> frames =
      vuTest::PlayThrough(manager, sample.folder + "sequence.mp4", truth, nullptr);
  ASSERT_EQ(frames.size(), truth.frames.size());
  ASSERT_EQ(frames.back().state, VU_RUD_STATE_TRACKED);
  vucRUD_ObjectTracking& object = *manager.GetObject(0);

  vucRUD_DebugView view;
  view.InitGL();
  view.ApplySettings(context);
  view.InitFonts();
  view.Options().solidModel = false;
  SetupPixelView(width, height, width, height);
  Image colour = NewImage(width, height, 3);
  auto draw = [&] {
    cv::Mat out = cv::cvarrToMat(colour.get());
    cv::cvtColor(cv::cvarrToMat(object.GetCurrentFrame().GetImage()), out, cv::COLOR_GRAY2BGR);
    view.Draw(manager, colour.get(), -1, -1, nullptr);
    gl.Read();
    return std::vector<uint8_t>(gl.Pixel(0, 0), gl.Pixel(0, 0) + width * height * 4);
  };
  const std::vector<uint8_t> wire = draw();

  // The wireframe's corners where the ground truth puts the plane's corners.
  const vusSequenceTruthFrame& last = truth.frames.back();
  cv::Rect model = cv::boundingRect(std::vector<cv::Point>(
      {cv::Point(last.corners[0]), cv::Point(last.corners[1]), cv::Point(last.corners[2]),
       cv::Point(last.corners[3])}));
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(GreenNear(gl, last.corners[i].x, last.corners[i].y, 3)) << last.corners[i];
  // The rate text.
  int green = 0;
  for (int y = 8; y < 22; ++y)
    for (int x = 5; x < 155; ++x) {
      const uint8_t* p = gl.Pixel(x, y);
      green += p[1] > 200 && p[0] < 40 && p[2] < 40;
    }
  EXPECT_GT(green, 40);

  // Key W: the solid model, inside the model's outline only.
  ASSERT_TRUE(view.ToggleOptionByKey('W'));
  const std::vector<uint8_t> solid = draw();
  int changed, outside;
  CountChanges(wire, solid, width, cv::Rect(model.tl() - cv::Point(4, 4), model.br() + cv::Point(5, 5)),
               changed, outside);
  EXPECT_GT(changed, model.area() / 4);
  EXPECT_EQ(outside, 0);

  // Lost: no model.
  object.SetState(VU_RUD_STATE_INIT);
  draw();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(GreenNear(gl, last.corners[i].x, last.corners[i].y, 3));
}

TEST_F(vuRUD_DebugView, AxesRedGreenBlue) {
  // An orthographic view 2 x 10000 units across: the half-unit axes, scaled
  // by 10000, reach half way to the border.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-10000, 10000, -10000, 10000, -10000, 10000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotated(10, 1, 0, 0);  // z leans towards -y on screen
  vucRUD_DebugView::DrawAxes();
  gl.Read();
  auto pure = [&](int x, int y, int channel) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const uint8_t* p = gl.Pixel(x + dx, y + dy);
        if (p[channel] > 200 && p[(channel + 1) % 3] < 50 && p[(channel + 2) % 3] < 50) return true;
      }
    return false;
  };
  EXPECT_TRUE(pure(kDebugW / 2 + kDebugW / 8, kDebugH / 2, 0));   // x: red, to the right
  EXPECT_FALSE(pure(kDebugW / 2 - kDebugW / 8, kDebugH / 2, 0));
  EXPECT_TRUE(pure(kDebugW / 2, kDebugH / 2 - kDebugH / 8, 1));   // y: green, up
  EXPECT_FALSE(pure(kDebugW / 2 + kDebugW / 8, kDebugH / 2 + 40, 2));
  int blue = 0;
  for (int y = kDebugH / 2 + 2; y < kDebugH / 2 + 20; ++y) blue += pure(kDebugW / 2, y, 2);
  EXPECT_GT(blue, 5);  // z: blue, leaning down
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
}

namespace {

/// Projection and model-view of the fixture's pose record, nothing else drawn.
void LoadFixturePose(FptProjectionMatrix& pose) {
  pose.LoadGLProjection(kDebugW, kDebugH, 0.1, 800.0);
  pose.LoadGLModelView();
}

int Grey(const uint8_t* p) { return (p[0] + p[1] + p[2]) / 3; }

}  // namespace

TEST_F(vuRUD_DebugView, ClearEmptiesColourAndDepth) {
  Render({Object(VU_RUD_STATE_TRACKED)});
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClearDepth(1.0);
  vucRUD_DebugView::Clear();
  gl.Read();
  int other = 0;
  for (int y = 0; y < kDebugH; y += 7)
    for (int x = 0; x < kDebugW; x += 7) other += !gl.IsColour(x, y, 51, 102, 153, 1);
  EXPECT_EQ(other, 0);
  GLfloat depth = 0.0f;
  glReadPixels(static_cast<int>(kCx), static_cast<int>(kCy), 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
               &depth);
  EXPECT_FLOAT_EQ(depth, 1.0f);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

TEST_F(vuRUD_DebugView, FilledModelIsBlendedByItsAlpha) {
  vucRUD_DebugView::Clear();
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  LoadFixturePose(pose);
  const float colour[4] = {1.0f, 0.5f, 0.0f, 0.5f};
  vucRUD_DebugView::DrawFilledModel(*mesh, colour);
  gl.Read();
  const cv::Point2d inside = ProjectPoint(2.0, 1.0), outside = ProjectPoint(kHalf + 1.5, 0.0);
  EXPECT_TRUE(gl.IsColour(static_cast<int>(inside.x), static_cast<int>(inside.y), 128, 64, 0, 2));
  EXPECT_TRUE(gl.IsColour(static_cast<int>(outside.x), static_cast<int>(outside.y), 0, 0, 0, 0));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));  // the caller's state comes back
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

// Light 0 from the viewer: a face turned by 60 degrees gets half the diffuse
// light of a facing one, on top of the scene's ambient 0.2.
TEST_F(vuRUD_DebugView, LitModelIsPlacedScaledAndShadedByItsTurn) {
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const double none[3] = {0.0, 0.0, 0.0}, kPi = 3.14159265358979;
  auto draw = [&](const double angles[3], const double t[3], double scale) {
    vucRUD_DebugView::Clear();
    glDisable(GL_DEPTH_TEST);
    LoadFixturePose(pose);
    vucRUD_DebugView::SetupLight0();
    vucRUD_DebugView::DrawLitModel(*mesh, angles, t, scale, white);
    gl.Read();
  };
  const int cx = static_cast<int>(kCx) + 3, cy = static_cast<int>(kCy) + 2;
  draw(none, none, 1.0);
  EXPECT_NEAR(Grey(gl.Pixel(cx, cy)), 0.9 * 255, 3);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
  for (int axis : {0, 1}) {
    double turned[3] = {0.0, 0.0, 0.0};
    turned[axis] = kPi / 3;
    draw(turned, none, 1.0);
    EXPECT_NEAR(Grey(gl.Pixel(cx, cy)), 0.55 * 255, 4) << axis;
  }
  // Half size, moved 8 units to the right.
  const double moved[3] = {8.0, 0.0, 0.0};
  draw(none, moved, 0.5);
  const cv::Point2d centre = ProjectPoint(8.3, 0.2), beyond = ProjectPoint(8.0 + 0.5 * kHalf + 1.0, 0.0);
  EXPECT_NEAR(Grey(gl.Pixel(static_cast<int>(centre.x), static_cast<int>(centre.y))), 0.9 * 255, 3);
  EXPECT_EQ(Grey(gl.Pixel(static_cast<int>(beyond.x), static_cast<int>(beyond.y))), 0);
  EXPECT_EQ(Grey(gl.Pixel(cx, cy)), 0);
}

TEST_F(vuRUD_DebugView, DestroyReleasesEverythingAndLeavesAUsableView) {
  const std::string text = "#VRML V2.0 utf8\nShape { geometry Box { size 1 1 1 } }\n";
  auto scene = std::make_unique<vucVRMLScene>();
  ASSERT_TRUE(scene->Parse(text.data(), text.size()));
  view.AddVRMLScene(std::move(scene), false, false);
  ASSERT_TRUE(view.GetOverlayScene().Parse(text.data(), text.size()));
  view.SetEditingImage(cvCloneImage(frame.get()));
  vusRUD_DebugObject o = Object(VU_RUD_STATE_TRACKED);
  o.hasVRML = true;
  view.Options().showVRML = true;
  Render({o}, 0);
  ASSERT_NE(view.GetThumbnail(), nullptr);

  view.Destroy();
  EXPECT_EQ(view.GetVRMLSceneCount(), 0);
  EXPECT_EQ(view.GetOverlayScene().GetRoot(), nullptr);
  EXPECT_EQ(view.GetEditingImage(), nullptr);
  EXPECT_EQ(view.GetThumbnail(), nullptr);
  EXPECT_EQ(view.GetProcessingWidth(), 0);
  EXPECT_TRUE(view.Options().showVRML);

  // Set up again, it draws as a new view does.
  view.ApplySettings(vusRUD_RenderingRecord(), vuTest::Pinhole(kDebugW, kDebugH, kDebugF, kDebugF, kCx, kCy), kDebugW, kDebugH);
  view.InitFonts();
  view.Options().solidModel = false;
  Render({Object(VU_RUD_STATE_TRACKED)});
  const cv::Point2d corner = ProjectPoint(kHalf, kHalf);
  EXPECT_TRUE(GreenNear(gl, corner.x, corner.y));
  view.Destroy();
  view.Destroy();
}

