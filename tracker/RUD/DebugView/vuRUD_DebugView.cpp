/*
 * Renders the tracker's debug picture with fixed-function OpenGL, on top of annotations painted by
 * OpenCV. A Draw call has two stages: masks, boxes, grids, crosses and texts are written into the
 * caller's image, then that image is sent to the screen and model outlines, match lines and VRML
 * scenes are drawn over it with each object's pose. ApplySettings supplies the camera record,
 * clipping planes and line width those layers read, and SetupPixelView the pixel zoom the picture
 * needs. InitGL has to run first on the context, since the pixel uploads depend on its unpack
 * alignment.
 */
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Error/vuStructuredException.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Geometry/vuRotation.h"
#include "geometry/VRML/vuVRMLScene.h"
#include "geometry/VRML/vuVRMLView.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuCaptureFrameTimer.h"
#include "video/Input/vuRUD_SubImage.h"

const char* const kDebugViewRateFormat = "tracking : %.2f Hz";

namespace {

const char kStateOff[] = "Tracking Off";
const char kStateAutoInit[] = "Auto Initialization";
const char kStateInit[] = "Initialization";
const char kStateTracked[] = "Object Tracked";
const char kStateInitialised[] = "Object Initiatilzed";
const char kStateUnknown[] = "...";
const char kKeyframeCountsFormat[] = "FP_KF %d -- In_KF %d -- Out_KF %d";
const char kFrameCountsFormat[] = "FP_CF %d -- In_PF %d -- Out_PF %d";

// Image colours, blue-green-red.
const cv::Scalar kBlue(255, 0, 0);
const cv::Scalar kGreen(0, 255, 0);
const cv::Scalar kRed(0, 0, 255);
const cv::Scalar kWhite(255, 255, 255);

// Text font: plain sans-serif, scale 0.5, thickness 1, 4-connected strokes.
constexpr int kFontFace = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kFontScale = 0.5;
constexpr int kFontThickness = 1;
constexpr int kFontLineType = cv::LINE_4;

// Frame darkening by the search-region mask: 0.0039 rather than 1/255, so a
// full mask value keeps 99.45 % of the pixel.
constexpr double kMaskScale = 0.0039;
// Depth of the reference rectangle above the object's plane.
constexpr double kReferenceRectZ = 0.001;
constexpr double kAxesScale = 10000.0;

// Multiplies the image width in SetupPixelView, so a new value shows only after the next call of
// that function.
float g_pixelAspect = 1.0f;

// Test seam: VU_TEST_DRAW_FAULT set to anything but "" or "0" makes every
// frame drawn raise, as the engine's reporters do, so that tests reach the
// guards of the application's drawing steps. Read once.
bool DrawFaultForTests() {
  // The lambda runs at the first call only; changing the environment variable later in the process
  // has no effect.
  static const bool fault = [] {
    const char* text = std::getenv("VU_TEST_DRAW_FAULT");
    return text && *text && std::strcmp(text, "0") != 0;
  }();
  return fault;
}

// Gate for the code that wraps an IplImage in a cv::Mat or uploads it as GL_UNSIGNED_BYTE. Null,
// empty and non-8-bit images all give false, so callers need no separate null test. The channel
// count is not looked at here and is checked where it matters.
bool IsByteImage(const IplImage* image) {
  return image && image->depth == IPL_DEPTH_8U && image->width > 0 && image->height > 0;
}

/// Cross with arms of `arm` pixels.
void DrawCross(cv::Mat& image, int x, int y, int arm, const cv::Scalar& colour) {
  cv::line(image, cv::Point(x - arm, y), cv::Point(x + arm, y), colour, 1);
  cv::line(image, cv::Point(x, y - arm), cv::Point(x, y + arm), colour, 1);
}

/// Factors from the camera record's pixels to the image's; 1 without a record size.
void RecordToImage(const FptProjectionMatrix& camera, int width, int height, double& sx,
                   double& sy) {
  // Feature points are stored in the pixels of the camera record, which may differ in size from
  // the frame shown. With a record 320 wide and an image 640 wide, sx is 2, so a point at u =
  // 100.4 is marked by CrossPoints at column 201 (200.8 rounded).
  sx = camera.width > 0 ? static_cast<double>(width) / camera.width : 1.0;
  sy = camera.height > 0 ? static_cast<double>(height) / camera.height : 1.0;
}

void CrossPoints(cv::Mat& image, const vucRUD_FeaturePointTable& points, double sx, double sy,
                 int arm, const cv::Scalar& colour) {
  for (int i = 0; i < points.GetCount(); ++i) {
    const vucRUD_FeaturePoint& point = points[i];
    DrawCross(image, static_cast<int>(std::lround(point.u * sx)),
              static_cast<int>(std::lround(point.v * sy)), arm, colour);
  }
}

/// Calls f(p0, p1, p2) with the corners of every triangle whose indices are valid.
template <typename F>
void ForEachTriangle(const vucMesh3D& mesh, F f) {
  const double* vertices = mesh.GetVertices();
  const int32_t* triangles = mesh.GetTriangles();
  if (!vertices || !triangles) return;
  // Held in 64 bits so that the signed indices are compared by value. A triangle with an index
  // outside 0 to count - 1 is skipped by itself and the rest of the mesh is still visited.
  const int64_t count = mesh.GetNbVertices();
  for (uint32_t t = 0; t < mesh.GetNbTriangles(); ++t) {
    const int32_t* corner = triangles + 3 * t;
    if (corner[0] < 0 || corner[1] < 0 || corner[2] < 0 || corner[0] >= count ||
        corner[1] >= count || corner[2] >= count)
      continue;
    f(vertices + 3 * corner[0], vertices + 3 * corner[1], vertices + 3 * corner[2]);
  }
}

/// Every triangle of the mesh with the primitive.
void DrawTriangles(const vucMesh3D& mesh, GLenum primitive) {
  ForEachTriangle(mesh, [primitive](const double* p0, const double* p1, const double* p2) {
    // One begin/end pair per triangle, because GL_LINE_LOOP closes at glEnd: a single pair around
    // the whole mesh would join all triangles into one long loop. No matrix or attribute is set
    // here, so the caller has to load the pose and colour beforehand.
    glBegin(primitive);
    for (const double* p : {p0, p1, p2}) glVertex3dv(p);
    glEnd();
  });
}

/// Colours of the view's white lights: diffuse 0.7, specular 0.3.
void SetLightColours(GLenum light) {
  const GLfloat diffuse[4] = {0.7f, 0.7f, 0.7f, 1.0f};
  const GLfloat specular[4] = {0.3f, 0.3f, 0.3f, 0.3f};
  glLightfv(light, GL_DIFFUSE, diffuse);
  glLightfv(light, GL_SPECULAR, specular);
}

void PutText(cv::Mat& image, const char* text, int x, int y, const cv::Scalar& colour) {
  cv::putText(image, text, cv::Point(x, y), kFontFace, kFontScale, colour, kFontThickness,
              kFontLineType);
}

}  // namespace

vusRUD_DebugViewVariant vusRUD_DebugViewVariant::InitialisedState() {
  vusRUD_DebugViewVariant variant;
  // In this numbering the initialised state takes the value VU_RUD_STATE_TRACKED and tracked moves
  // one up. The same number therefore means different things in different variants, which is why
  // tests for tracking go through IsTracked and not through the constant.
  variant.states.initialised = VU_RUD_STATE_TRACKED;
  variant.states.tracked = VU_RUD_STATE_TRACKED + 1;
  variant.matchCounts = false;
  variant.faceLandmarks = false;
  variant.ownPointsWhatever = true;
  variant.selectedKeyframeMatches = true;
  variant.firstObjectState = true;
  return variant;
}

namespace {
std::mutex g_variantLock;
vusRUD_DebugViewVariant g_variant;
}  // namespace

vusRUD_DebugViewVariant DebugViewVariant() {
  // The lock covers just the copy into the return value. Callers work on their own copy and never
  // hold the lock while drawing.
  std::lock_guard<std::mutex> lock(g_variantLock);
  return g_variant;
}

void SetDebugViewVariant(const vusRUD_DebugViewVariant& variant) {
  std::lock_guard<std::mutex> lock(g_variantLock);
  g_variant = variant;
}

const char* DebugViewStateText(int32_t state, const vusRUD_DebugViewVariant& variant) {
  const vusTrackingStateNumbering& states = variant.states;
  // The numbers are run-time values, so this is a chain of tests and not a switch. Tracked is
  // tested first and wins if two states of a variant share a number; a state that matches nothing
  // gives "...".
  if (state == states.tracked) return kStateTracked;
  // -1: the build has no initialised state.
  if (states.initialised != -1 && state == states.initialised) return kStateInitialised;
  if (state == states.off) return kStateOff;
  if (state == states.autoInit) return kStateAutoInit;
  if (state == states.init) return kStateInit;
  return kStateUnknown;
}

float GetPixelAspect() { return g_pixelAspect; }
void SetPixelAspect(float aspect) { g_pixelAspect = aspect; }

void SetupPixelView(int imageWidth, int imageHeight, int viewWidth, int viewHeight) {
  // All four sizes are divisors or projection extents below, so a zero would give an infinite zoom
  // or an invalid glOrtho. On such input the previous view is left as it was.
  if (viewWidth <= 0 || viewHeight <= 0 || imageWidth <= 0 || imageHeight <= 0) return;
  const double width = imageWidth * static_cast<double>(g_pixelAspect);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, width, 0.0, imageHeight, -1.0, 1.0);
  glViewport(0, 0, viewWidth, viewHeight);
  // The zoom stretches the image over the whole view: 640 x 480 in a view of 1280 x 960 gives 2
  // and -2 at aspect 1. The y factor is negative because glDrawPixels puts rows upwards while
  // images are stored top row first. DrawPixels relies on this zoom and does not set it.
  glPixelZoom(static_cast<float>(viewWidth / width),
              -static_cast<float>(viewHeight) / imageHeight);
}

// ---------------------------------------------------------------------------

void vucRUD_DebugView::ImageRelease::operator()(IplImage* image) const {
  // cvReleaseImage takes the address of a pointer and nulls it; here that is the local parameter,
  // which is enough for a smart pointer's deleter.
  if (image) cvReleaseImage(&image);
}

// Takes the process-wide variant as it stands at construction. A later SetDebugViewVariant reaches
// new views, not this one.
vucRUD_DebugView::vucRUD_DebugView() : vucRUD_DebugView(DebugViewVariant()) {}

vucRUD_DebugView::vucRUD_DebugView(const vusRUD_DebugViewVariant& variant)
    : m_variant(variant), m_overlay(std::make_unique<vucVRMLScene>()) {}

bool vucRUD_DebugView::IsTracked(int32_t state) const {
  return IsTrackedState(state, m_variant.states);
}

vucRUD_DebugView::~vucRUD_DebugView() = default;

void vucRUD_DebugView::InitGL() {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // With an alignment of 1, OpenGL takes rows as tightly packed; with its default of 4, an image 5
  // pixels wide with 3 channels (15 bytes a row) would be read with a skipped byte after each row.
  // The transfer scales and biases below are put to neutral so that glDrawPixels shows pixel
  // values unchanged.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
  glPixelTransferf(GL_RED_SCALE, 1.0f);
  glPixelTransferf(GL_GREEN_SCALE, 1.0f);
  glPixelTransferf(GL_BLUE_SCALE, 1.0f);
  glPixelTransferf(GL_ALPHA_SCALE, 1.0f);
  glPixelTransferf(GL_RED_BIAS, 0.0f);
  glPixelTransferf(GL_GREEN_BIAS, 0.0f);
  glPixelTransferf(GL_BLUE_BIAS, 0.0f);
  glPixelTransferf(GL_ALPHA_BIAS, 0.0f);
  glShadeModel(GL_SMOOTH);
  glDepthMask(GL_TRUE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
}

void vucRUD_DebugView::ApplySettings(const vucTrackingContext& context) {
  ApplySettings(context.GetRenderingConfig()->GetRecord(), ProcessCameraParameters(),
                context.GetPreProcessingConfig()->GetRecord().processingWidth,
                context.GetPreProcessingConfig()->GetRecord().processingHeight);
}

void vucRUD_DebugView::ApplySettings(const vusRUD_RenderingRecord& rendering,
                                     const vusCameraParameters& camera, int processingWidth,
                                     int processingHeight) {
  m_showWireframeOnInit = rendering.showWireframeOnInit;
  m_showVRMLOnInit = rendering.showVRMLOnInit;
  // Cut to whole pixels (1.5 draws 1); a width that is no number counts as
  // the default's.
  const double width = std::isfinite(rendering.wireFrameLineWidth) ? rendering.wireFrameLineWidth : 1.5;
  // The clamp comes before the cast because converting a double outside the int32 range is
  // undefined in C++. The isfinite test above is needed as well, since std::clamp passes a NaN
  // through.
  m_lineWidth = static_cast<int32_t>(std::clamp(width, -2147483648.0, 2147483647.0));
  m_highQuality = rendering.highQuality;
  // The clipping planes go into the projection built by LoadPose, so every posed layer needs them
  // set before it is drawn.
  m_front = rendering.frontClippingPlane;
  m_back = rendering.backClippingPlane;
  // Both parameter sets, so that the rescale to the processing size starts
  // from the calibrated values.
  m_camera.SetCamera(camera);
  m_camera.SetImageSize(processingWidth, processingHeight);
  m_processingWidth = processingWidth;
  m_processingHeight = processingHeight;
}

void vucRUD_DebugView::InitFonts() {
  // The two tests are opposite: the overlay is initialised while it has no root, a registered
  // scene only if it has one. A scene that is hidden now is passed over, and showing it later does
  // not initialise it; another call of this method does.
  if (!m_overlay->GetRoot()) m_overlay->Initialize();
  for (SceneEntry& entry : m_scenes)
    if (!entry.hidden && entry.scene && entry.scene->GetRoot()) entry.scene->Initialize();
}

bool vucRUD_DebugView::ToggleOptionByKey(int key) {
  bool* option = nullptr;
  // Keys are case-sensitive: 'm' switches the match counts and 'M' the match lines. False tells
  // the caller that the key was not used and nothing changed.
  switch (key) {
    case 'm': option = &m_options.showMatchCounts; break;
    case 'e': option = &m_options.showSearchRegion; break;
    case 'M': option = &m_options.showCorrelations; break;
    case 'i': option = &m_options.showTexts; break;
    case 'W': option = &m_options.solidModel; break;
    default: return false;
  }
  *option = !*option;
  return true;
}

void vucRUD_DebugView::AdvanceSearchObjects(int32_t objectCount) {
  // Steps through the objects and then through "none": with two objects the index goes -1, 0, 1,
  // -1. The search rectangle and the grid move together, and with no objects the result is -1.
  int32_t next = m_searchRectObject + 1;
  if (next >= objectCount) next = -1;
  m_searchRectObject = next;
  m_gridObject = next;
}

// Takes ownership and releases the image held before, so the argument must not be the image
// already held. Null drops the editing image, and Draw goes back to showing the live frame.
void vucRUD_DebugView::SetEditingImage(IplImage* image) { m_editingImage.reset(image); }

int vucRUD_DebugView::AddVRMLScene(std::unique_ptr<vucVRMLScene> scene, bool hidden,
                                   bool occlusion) {
  if (!scene) return -1;
  SceneEntry entry;
  entry.scene = std::move(scene);
  entry.hidden = hidden;
  entry.occlusion = occlusion;
  m_scenes.push_back(std::move(entry));
  // The index is the entry's position and serves as its handle in the calls below. It stays valid
  // when other scenes are released, because ReleaseVRMLScene empties the slot and keeps it;
  // Destroy removes the slots and ends all handles.
  return static_cast<int>(m_scenes.size()) - 1;
}

vucVRMLScene* vucRUD_DebugView::GetVRMLScene(int index) const {
  if (index < 0 || index >= static_cast<int>(m_scenes.size())) return nullptr;
  return m_scenes[index].scene.get();
}

void vucRUD_DebugView::ReleaseVRMLScene(int index) {
  if (index < 0 || index >= static_cast<int>(m_scenes.size()) || !m_scenes[index].scene) return;
  // OpenGL resources go first, while the scene object still exists. A second release of the same
  // index returns early at the null test.
  m_scenes[index].scene->ReleaseGL();
  m_scenes[index].scene.reset();
}

void vucRUD_DebugView::SetVRMLSceneHidden(int index, bool hidden) {
  if (index >= 0 && index < static_cast<int>(m_scenes.size())) m_scenes[index].hidden = hidden;
}

void vucRUD_DebugView::SetVRMLSceneOcclusion(int index, bool occlusion) {
  if (index >= 0 && index < static_cast<int>(m_scenes.size())) m_scenes[index].occlusion = occlusion;
}

// ---------------------------------------------------------------------------
// Frame

void vucRUD_DebugView::DrawPixels(const IplImage* image, int x, int y, int viewWidth,
                                  int viewHeight, bool noDepth) {
  // Raised before any matrix is pushed or state changed, so the OpenGL stacks are balanced when
  // the exception leaves.
  if (DrawFaultForTests()) throw vucStructuredException();
  if (!IsByteImage(image) || viewWidth <= 0 || viewHeight <= 0) return;
  GLenum format;
  switch (image->nChannels) {
    case 1: format = GL_LUMINANCE; break;
    case 3: format = GL_BGR; break;
    case 4: format = GL_BGRA; break;
    default: return;
  }
  // OpenGL reads packed rows (unpack alignment 1, set once by InitGL). A grey image is drawn with
  // its row length in bytes as width (padding columns included); a padded
  // colour image is drawn from a packed copy so that its rows do not shear.
  int drawWidth = image->width;
  // Declared outside the branch because glDrawPixels below reads from its buffer; a copy local to
  // the branch would be freed before the upload.
  cv::Mat packed;
  const void* pixels = image->imageData;
  if (image->nChannels == 1) {
    drawWidth = image->widthStep;
  } else if (image->widthStep != image->width * image->nChannels) {
    packed = cv::cvarrToMat(image).clone();
    pixels = packed.data;
  }
  if (noDepth) glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // Identity matrices make this a position in -1..1: in a view 1280 wide, x = 320 gives -0.5, and
  // y = 0 gives 1, the top edge. x and y count view pixels, not image pixels. OpenGL treats a
  // raster position outside the view as invalid and then draws nothing, so the top left corner has
  // to lie inside.
  glRasterPos2f(static_cast<float>(x) / viewWidth * 2.0f - 1.0f,
                1.0f - static_cast<float>(y) / viewHeight * 2.0f);
  glDrawPixels(drawWidth, image->height, format, GL_UNSIGNED_BYTE, pixels);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  // Depth testing is on after each completed draw, whether or not noDepth was set and whatever it
  // was before. Code that needs it off has to disable it again.
  glEnable(GL_DEPTH_TEST);
}

void vucRUD_DebugView::OutlineSubImage(IplImage* image, const vucRUD_SubImage* subImage) const {
  if (!subImage || !subImage->IsEnabled() || !IsByteImage(image) || image->nChannels != 3) return;
  // The cv::Mat is only a header over the image's own pixels, so the rectangle is painted into the
  // caller's frame.
  cv::Mat frame = cv::cvarrToMat(image);
  cv::rectangle(frame, cv::Point(subImage->m_iAbsoluteMinU, subImage->m_iAbsoluteMinV),
                cv::Point(subImage->m_iAbsoluteMaxU, subImage->m_iAbsoluteMaxV), kBlue, 1);
}

void vucRUD_DebugView::DrawFrame(IplImage* image, const vucRUD_SubImage* subImage) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Has to come before DrawPixels, as the outline is part of the uploaded pixels. An image that
  // cannot be drawn leaves just the cleared screen, without an error.
  OutlineSubImage(image, subImage);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  DrawPixels(image, 0, 0, viewport[2], viewport[3], true);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
}

// ---------------------------------------------------------------------------
// Draw

void vucRUD_DebugView::Draw(vucRUD_ObjectTrackingManager& manager, IplImage* image, int k, int p,
                            const vucRUD_SubImage* subImage) {
  std::vector<vusRUD_DebugObject> objects;
  objects.reserve(manager.GetCount());
  // Descriptions are rebuilt from the manager on each call, so the list lives only for this frame.
  // The poses in it are pointers, through which the second Draw can write back.
  for (int i = 0; i < manager.GetCount(); ++i)
    if (vucRUD_ObjectTracking* object = manager.GetObject(i))
      objects.push_back(DescribeTrackedObject(*object));
  // Pose editing: the edited object works with the view camera's focal lengths.
  if (m_poseEditing)
    if (vucRUD_ObjectTracking* object = manager.GetObject(m_selectedObject))
      object->SetFocal(m_camera.fx, m_camera.fy);
  Draw(objects, manager.GetSharedPoints(), image, k, p, subImage);
}

void vucRUD_DebugView::Draw(std::vector<vusRUD_DebugObject>& objects,
                            const vucRUD_FeaturePointTable* sharedPoints, IplImage* image, int k,
                            int p, const vucRUD_SubImage* subImage) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The buffers are already cleared, so a missing or unsupported image gives an empty screen and
  // not the previous frame. Everything below can take an 8-bit image of non-zero size for granted.
  if (!IsByteImage(image)) return;
  const int width = image->width, height = image->height;
  OutlineSubImage(image, subImage);

  // All painting into the image is done before DrawPixels uploads it; anything painted later would
  // not appear in this frame.
  for (int i = 0; i < static_cast<int>(objects.size()); ++i)
    AnnotateObject(objects[i], i, image, p, sharedPoints);

  if (!objects.empty()) {
    const vusRUD_DebugObject& last = objects.back();
    // Only the last object in the list is looked at, and only until it is tracked. The landmarks
    // are in record pixels and are scaled like the feature points.
    if (m_variant.faceLandmarks &&
        last.targetType == VU_TARGET_FACE_AUTOINIT && !IsTracked(last.state) && last.hasLandmarks) {
      cv::Mat frame = cv::cvarrToMat(image);
      double sx, sy;
      RecordToImage(m_camera, width, height, sx, sy);
      for (const int32_t* point : last.landmarks)
        DrawCross(frame, static_cast<int>(std::lround(point[0] * sx)),
                  static_cast<int>(std::lround(point[1] * sy)), 3, kWhite);
    }
  }

  if (m_options.showTexts) DrawTexts(objects, image);

  if (m_poseEditing) {
    for (int i = 0; i < static_cast<int>(objects.size()); ++i) {
      if (i != m_selectedObject || !objects[i].pose) continue;
      // While editing, the view camera's pose replaces that of the selected object. It is written
      // before the layers are drawn, so the model drawn below already follows the edit in this
      // frame.
      objects[i].pose->SetPose(m_camera.R, m_camera.T);
      objects[i].pose->fx = m_camera.fx;
      objects[i].pose->fy = m_camera.fy;
    }
  }

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  // The annotations above went into the live image, so they are not visible while an editing image
  // is shown in its place.
  const IplImage* frame = (m_poseEditing && m_editingImage) ? m_editingImage.get() : image;
  DrawPixels(frame, 0, 0, viewport[2], viewport[3], true);

  for (int i = 0; i < static_cast<int>(objects.size()); ++i) {
    const vusRUD_DebugObject& object = objects[i];
    if (i == k) DrawThumbnail(object, width, height, viewport[2], viewport[3]);
    // A selection of -1 draws the model layers of every object; any other value limits them to the
    // one with that index. The keyframe thumbnail is tied to k instead, independent of the
    // selection.
    if (m_selectedObject == i || m_selectedObject == -1) DrawModelLayers(object, width, height);
    if (m_options.showCorrelations) DrawCorrelations(object, width, height);
    if (m_options.showVRML && object.hasVRML &&
        (IsTracked(object.state) || m_showVRMLOnInit))
      DrawVRMLLayer(object, width, height);
    glMatrixMode(GL_MODELVIEW);
  }
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
}

void vucRUD_DebugView::AnnotateObject(const vusRUD_DebugObject& object, int index,
                                      IplImage* image, int p,
                                      const vucRUD_FeaturePointTable* sharedPoints) const {
  cv::Mat frame = cv::cvarrToMat(image);
  const bool tracked = IsTracked(object.state);

  // The mask must have as many channels as the frame, because cv::multiply fails on arrays of
  // different type; a mask of another size is merely resized. It is applied first so that this
  // object's own lines stay at full brightness.
  if (m_options.showSearchRegion && IsByteImage(object.searchRegion) &&
      object.searchRegion->nChannels == image->nChannels) {
    cv::Mat mask = cv::cvarrToMat(object.searchRegion);
    cv::Mat sized;
    if (mask.size() != frame.size())
      cv::resize(mask, sized, frame.size(), 0, 0, cv::INTER_LINEAR);
    else
      sized = mask;
    // A pixel of 200 under a mask value of 128 becomes 200 * 128 * 0.0039, about 100. The frame is
    // changed in place, so masks of several objects multiply: a second such mask brings the same
    // pixel to 50.
    cv::multiply(frame, sized, frame, kMaskScale);
  }

  if (index == m_searchRectObject && tracked) {
    // The box holds minimum u, v and then maximum u, v, and is widened on both sides: 100 to 200
    // with a margin of 20 is drawn from 80 to 220.
    cv::rectangle(frame, cv::Point(object.box[0] - object.searchMarginU, object.box[1] - object.searchMarginV),
                  cv::Point(object.box[2] + object.searchMarginU, object.box[3] + object.searchMarginV),
                  kBlue, 1);
  }

  if (index == m_gridObject && tracked) {
    // Each direction on its own: a grid of one row still shows its columns.
    const int recordWidth = m_camera.width, recordHeight = m_camera.height;
    if (object.bucketColumns > 0) {
      for (int j = 1; j < object.bucketColumns; ++j) {
        // Whole-number cell size: 640 in 3 columns gives 213, with lines at 213 and 426, so the
        // last column takes the remaining 214. Starting at j = 1 leaves out the image border, and
        // a single column draws no line.
        const int x = recordWidth / object.bucketColumns * j;
        cv::line(frame, cv::Point(x, 0), cv::Point(x, frame.rows), kBlue, 1);
      }
    }
    if (object.bucketRows > 0) {
      for (int j = 1; j < object.bucketRows; ++j) {
        const int y = recordHeight / object.bucketRows * j;
        cv::line(frame, cv::Point(0, y), cv::Point(frame.cols, y), kBlue, 1);
      }
    }
  }

  if (index == p && object.state != VU_RUD_STATE_AUTOINIT) {
    double sx, sy;
    RecordToImage(m_camera, frame.cols, frame.rows, sx, sy);
    // A tracked object shows its own points. Before tracking, the variant decides between the
    // object's points and the table shared by all objects; either may be null, in which case no
    // white crosses are drawn.
    const bool own = tracked || m_variant.ownPointsWhatever;
    const vucRUD_FeaturePointTable* points = own ? object.currentPoints : sharedPoints;
    if (points) CrossPoints(frame, *points, sx, sy, 3, kWhite);
    if (object.moveDetectorPoints) CrossPoints(frame, *object.moveDetectorPoints, sx, sy, 1, kRed);
  }
}

void vucRUD_DebugView::DrawTexts(const std::vector<vusRUD_DebugObject>& objects,
                                 IplImage* image) const {
  cv::Mat frame = cv::cvarrToMat(image);
  char text[128];
  if (m_options.showRate) {
    std::snprintf(text, sizeof(text), kDebugViewRateFormat, GetCaptureFrameRate());
    PutText(frame, text, 5, 20, kGreen);
  }
  if (objects.empty()) return;
  const vusRUD_DebugObject& last = objects.back();
  if (m_options.showState) {
    // The state shown may be the first object's, while the counts below always come from the last
    // one; with several objects the texts can describe different ones.
    const int32_t state = m_variant.firstObjectState ? objects.front().state : last.state;
    PutText(frame, DebugViewStateText(state, m_variant), 220, 20, kWhite);
  }
  if (m_variant.matchCounts && m_options.showMatchCounts &&
      last.hasSelectedKeyframe && last.currentPoints) {
    int inKF = 0, outKF = 0, validCF = 0, inPF = 0, outPF = 0;
    const vucRUD_FeaturePointTable& points = *last.currentPoints;
    for (int i = 0; i < points.GetCount(); ++i) {
      const vucRUD_FeaturePoint& point = points[i];
      // Invalid points take no part in any count. A valid point can count in both lines of text,
      // since its keyframe and previous-frame references are judged separately. With 4 valid
      // points of which 3 have a firstReference and 2 of those are consistent, FP_CF is 4, In_KF 2
      // and Out_KF 1; a point without references raises FP_CF alone.
      if (!point.valid) continue;
      ++validCF;
      if (point.firstReference) ++(point.referenceConsistent ? inKF : outKF);
      if (point.secondReference) ++(point.matchConsistent ? inPF : outPF);
    }
    std::snprintf(text, sizeof(text), kKeyframeCountsFormat, last.keyframePointCount, inKF, outKF);
    PutText(frame, text, 5, 40, kWhite);
    std::snprintf(text, sizeof(text), kFrameCountsFormat, validCF, inPF, outPF);
    PutText(frame, text, 5, 60, kWhite);
  }
}

void vucRUD_DebugView::DrawThumbnail(const vusRUD_DebugObject& object, int width, int height,
                                     int viewWidth, int viewHeight) {
  // Made at the first keyframe display, a quarter of that frame, and kept.
  if (!m_thumbnail) {
    // A frame under 4 pixels in either direction has no quarter size, and the method gives up
    // before creating an empty image. The size is fixed from here on: later frames of another size
    // are fitted to it until Destroy drops the thumbnail.
    const int tw = width / 4, th = height / 4;
    if (tw <= 0 || th <= 0) return;
    m_thumbnail.reset(cvCreateImage(cvSize(tw, th), IPL_DEPTH_8U, 1));
    if (!m_thumbnail) return;
    cvZero(m_thumbnail.get());
  }
  cv::Mat thumbnail = cv::cvarrToMat(m_thumbnail.get());
  const IplImage* source = object.hasSelectedKeyframe ? object.keyframeImage : nullptr;
  if (IsByteImage(source) && (source->nChannels == 1 || source->nChannels == 3)) {
    cv::Mat grey = cv::cvarrToMat(source);
    // grey starts as a header over the keyframe's own pixels. The one-channel result does not fit
    // that type, so OpenCV gives grey a new buffer and the keyframe image is not written to.
    if (source->nChannels == 3) cv::cvtColor(cv::cvarrToMat(source), grey, cv::COLOR_BGR2GRAY);
    // Source type and target size already match the thumbnail, so resize writes straight into the
    // buffer of m_thumbnail that is drawn below and does not allocate another.
    cv::resize(grey, thumbnail, thumbnail.size(), 0, 0, cv::INTER_LINEAR);
  } else {
    // Without a usable keyframe the thumbnail turns black; otherwise the picture of an earlier
    // keyframe would remain.
    thumbnail.setTo(0);
  }
  DrawPixels(m_thumbnail.get(), width / 2, 0, viewWidth, viewHeight, true);
}

void vucRUD_DebugView::LoadPose(const FptProjectionMatrix& pose, int width, int height) const {
  // Works on a copy because SetImageSize rescales the record to the frame, and the tracker's pose
  // must keep its own size.
  FptProjectionMatrix record = pose;
  record.SetImageSize(width, height);
  record.LoadGLProjection(width, height, m_front, m_back);
  record.LoadGLModelView();
}

void vucRUD_DebugView::DrawModelLayers(const vusRUD_DebugObject& object, int width,
                                       int height) const {
  if (!object.mesh) return;
  const vucMesh3D& mesh = *object.mesh;
  const bool tracked = IsTracked(object.state);
  // A width of 0 or less is refused by OpenGL: the width before stays.
  glLineWidth(static_cast<GLfloat>(m_lineWidth));
  glEnable(GL_DEPTH_TEST);
  // LEQUAL lets the green outline pass where it has the same depth as the filled triangles drawn
  // just before it from the same vertices.
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Lighting left on (the axes, the pick render, a VRML layer) would shade
  // the layers' colours away; it is back as it was after them.
  const GLboolean lit = glIsEnabled(GL_LIGHTING);
  glDisable(GL_LIGHTING);

  if (object.autoInitDrawing && object.autoInitPose && object.autoInitDrawCounter &&
      *object.autoInitDrawCounter > 0) {
    // The counter belongs to the tracked object and is reached by pointer, so this const method
    // does change it. A value of 10 shows the red outline in the next 10 draws, after which the
    // layer stops by itself.
    --*object.autoInitDrawCounter;
    LoadPose(*object.autoInitPose, width, height);
    glColor3f(1.0f, 0.0f, 0.0f);
    DrawTriangles(mesh, GL_LINE_LOOP);
  }

  if (m_options.showModel && object.pose && (tracked || m_showWireframeOnInit)) {
    LoadPose(*object.pose, width, height);
    if (m_options.solidModel) {
      // Shows how long the object has gone on previous-frame matches alone: 3 of at most 10 gives
      // green with alpha 0.7, fading out as the count nears the limit. A count of 0 gives the
      // plain blue, and an untracked object is red whatever its counts.
      const int32_t f = object.previousOnlyCount, limit = object.maxIterPreviousOnly;
      // A real ratio: in whole numbers f / L is 0 or at least 1, and the green
      // would never show. No limit counts as 0.
      const double ratio = limit != 0 ? static_cast<double>(f) / limit : 0.0;
      if (!tracked)
        glColor4f(1.0f, 0.2f, 0.2f, 0.3f);
      else if (f > 0 && ratio != 0.0)
        glColor4f(0.2f, 1.0f, 0.2f, static_cast<float>(1.0 - ratio));
      else
        glColor4f(0.2f, 0.2f, 1.0f, 0.3f);
      DrawTriangles(mesh, GL_TRIANGLES);
      if (object.hasReferenceRect && object.referenceImageWidth > 0 &&
          object.referenceImageHeight > 0) {
        const double sx = object.planeWidth, sy = object.planeHeight;
        const double x = object.referenceRect[0] / object.referenceImageWidth;
        const double y = object.referenceRect[1] / object.referenceImageHeight;
        const double w = object.referenceRect[2] / object.referenceImageWidth;
        const double h = object.referenceRect[3] / object.referenceImageHeight;
        // The fractions run from the top left of the reference image with v down, while the plane
        // is centred on the origin with y up. On a plane of 80 x 40, a rectangle starting at a
        // quarter and half as large each way has corners (-20, 10) and (20, -10).
        const double x0 = x * sx - sx / 2, y0 = sy / 2 - y * sy;
        const double x1 = x0 + w * sx, y1 = y0 - h * sy;
        glColor4f(1.0f, 0.2f, 0.2f, 0.3f);
        glBegin(GL_QUADS);
        glVertex3d(x0, y0, kReferenceRectZ);
        glVertex3d(x1, y0, kReferenceRectZ);
        glVertex3d(x1, y1, kReferenceRectZ);
        glVertex3d(x0, y1, kReferenceRectZ);
        glEnd();
      }
    }
    glColor3f(0.0f, 1.0f, 0.0f);
    DrawTriangles(mesh, GL_LINE_LOOP);
  }

  if (m_options.showPreviousPose && object.previousPose) {
    LoadPose(*object.previousPose, width, height);
    glColor3f(0.0f, 0.0f, 1.0f);
    DrawTriangles(mesh, GL_LINE_LOOP);
  }
  if (lit) glEnable(GL_LIGHTING);
}

void vucRUD_DebugView::DrawCorrelations(const vusRUD_DebugObject& object, int width,
                                        int height) const {
  if (!IsTracked(object.state) || !object.currentPoints) return;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  // The pose's matrices come back afterwards: what is drawn after the frame
  // (the axes) stays placed by the pose, not by image pixels.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, width, height, 0.0, -1.0, 1.0);  // image pixels, y down
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  // Lighting left on (the axes, the pick render) would shade the lines'
  // colours away; it is back as it was after them.
  const GLboolean lit = glIsEnabled(GL_LIGHTING);
  glDisable(GL_LIGHTING);
  glLineWidth(1.0f);
  double sx, sy;
  RecordToImage(m_camera, width, height, sx, sy);
  const vucRUD_FeaturePointTable& points = *object.currentPoints;
  const bool selectedApart = m_variant.selectedKeyframeMatches;
  // Runs between glBegin(GL_LINES) and glEnd, so it must emit two vertices or none: a single one
  // would pair with the next point's vertex and shift all later lines. The current end is brighter
  // than the reference end, which shows the direction of motion and needs the smooth shading set
  // by InitGL.
  auto previousMatch = [&](const vucRUD_FeaturePoint& point) {
    const vucRUD_FeaturePoint* previous = point.secondReference;
    if (!previous) return;
    if (point.matchConsistent) glColor3f(0.0f, 1.0f, 0.0f); else glColor3f(0.0f, 1.0f, 1.0f);
    glVertex2d(point.u * sx, point.v * sy);
    if (point.matchConsistent) glColor3f(0.0f, 0.7f, 0.0f); else glColor3f(0.0f, 0.5f, 0.5f);
    glVertex2d(previous->u * sx, previous->v * sy);
  };
  auto keyframeMatch = [&](const vucRUD_FeaturePoint& point) {
    const vucRUD_FeaturePoint* keyframe = point.firstReference;
    if (!keyframe) return;
    const bool inlier = point.referenceConsistent != 0;
    if (selectedApart && point.referenceIndex == object.selectedKeyframe) {
      // Matches of the selected keyframe, the current point's x kept whole.
      if (inlier) glColor3f(1.0f, 0.0f, 1.0f); else glColor3f(1.0f, 1.0f, 1.0f);
      glVertex2d(point.u * sx, point.v * sy);
      if (inlier) glColor3f(0.7f, 0.0f, 1.0f); else glColor3f(0.5f, 0.5f, 1.0f);
    } else {
      if (inlier) glColor3f(1.0f, 0.0f, 0.0f); else glColor3f(1.0f, 1.0f, 0.0f);
      // Here the x is cut to whole record pixels before scaling: u = 100.7 with sx = 2 starts the
      // line at 200, not 201.4.
      glVertex2d(std::trunc(point.u) * sx, point.v * sy);
      if (inlier) glColor3f(0.7f, 0.0f, 0.0f); else glColor3f(0.5f, 0.5f, 0.0f);
    }
    glVertex2d(keyframe->u * sx, keyframe->v * sy);
  };
  glBegin(GL_LINES);
  // Depth testing is off, so what is drawn later covers what came before. In the first case all
  // previous-frame lines lie over all keyframe lines; in the other, the order follows the points.
  if (selectedApart) {
    for (int i = 0; i < points.GetCount(); ++i) keyframeMatch(points[i]);
    for (int i = 0; i < points.GetCount(); ++i) previousMatch(points[i]);
  } else {
    for (int i = 0; i < points.GetCount(); ++i) {
      previousMatch(points[i]);
      keyframeMatch(points[i]);
    }
  }
  glEnd();
  if (lit) glEnable(GL_LIGHTING);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void vucRUD_DebugView::DrawVRMLLayer(const vusRUD_DebugObject& object, int width, int height) {
  if (!object.pose) return;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // A textured model leaves texturing on, which would tint the next frame's
  // picture: it is back as it was after the layer.
  const GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
  // A fourth component of 0 makes these directional lights. They point in opposite directions, so
  // surfaces facing either way receive light.
  const GLfloat towardScene[4] = {0.0f, 0.0f, -1.0f, 0.0f};
  const GLfloat towardViewer[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  for (GLenum light : {GL_LIGHT0, GL_LIGHT1}) {
    SetLightColours(light);
    glEnable(light);
  }
  glLightfv(GL_LIGHT0, GL_POSITION, towardScene);
  glLightfv(GL_LIGHT1, GL_POSITION, towardViewer);
  glEnable(GL_LIGHTING);
  LoadPose(*object.pose, width, height);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  // The model layers wrote depth too; without this clear they could hide parts of the scenes. It
  // also makes the order below matter: occluding scenes come first, and later scenes are tested
  // against them with GL_LESS.
  glClear(GL_DEPTH_BUFFER_BIT);
  for (SceneEntry& entry : m_scenes) {
    if (entry.hidden || !entry.occlusion || !entry.scene || !entry.scene->GetRoot()) continue;
    entry.scene->Update();
    DrawVRMLOcclusion(*entry.scene, 1);
  }
  if (m_overlay->GetRoot()) DrawVRMLScene(*m_overlay, 2);
  // A scene is in exactly one of the two passes, chosen by its occlusion flag. Hidden, released
  // and rootless scenes are skipped in both, and their Update is not called.
  for (SceneEntry& entry : m_scenes) {
    if (entry.hidden || entry.occlusion || !entry.scene || !entry.scene->GetRoot()) continue;
    entry.scene->Update();
    DrawVRMLScene(*entry.scene, m_options.vrmlWireframe ? 0 : 2);
  }
  if (textured)
    glEnable(GL_TEXTURE_2D);
  else
    glDisable(GL_TEXTURE_2D);
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void vucRUD_DebugView::DrawAxes() {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // The vertices below are in units of the scaled frame: an axis of 0.5 is 5000 model units long.
  // The axes are placed by the model-view current at the call.
  glScaled(kAxesScale, kAxesScale, kAxesScale);
  glDisable(GL_LIGHTING);
  glBegin(GL_LINES);
  glColor3f(1.0f, 0.0f, 0.0f);
  glVertex3d(0, 0, 0); glVertex3d(0.5, 0, 0);
  glVertex3d(0.5, 0, 0); glVertex3d(0.45, 0.01, 0);
  glVertex3d(0.5, 0, 0); glVertex3d(0.45, -0.01, 0);
  glVertex3d(0.45, 0.1, 0); glVertex3d(0.5, 0.05, 0);  // letter X
  glVertex3d(0.5, 0.1, 0); glVertex3d(0.45, 0.05, 0);
  glColor3f(0.0f, 1.0f, 0.0f);
  glVertex3d(0, 0, 0); glVertex3d(0, 0.5, 0);
  glVertex3d(0, 0.5, 0); glVertex3d(0.01, 0.45, 0);
  glVertex3d(0, 0.5, 0); glVertex3d(-0.01, 0.45, 0);
  glColor3f(0.0f, 0.0f, 1.0f);
  glVertex3d(0, 0, 0); glVertex3d(0, 0, 0.5);
  glVertex3d(0, 0, 0.5); glVertex3d(0, 0.01, 0.45);
  glVertex3d(0, 0, 0.5); glVertex3d(0, -0.01, 0.45);
  glEnd();
  // Lighting is switched on here even if it was off before. The model and match layers allow for
  // this by turning it off and restoring it themselves.
  glEnable(GL_LIGHTING);
  glPopMatrix();
}

void vucRUD_DebugView::Clear() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

void vucRUD_DebugView::SetupLight0() {
  // Set in eye coordinates, which are the camera's (looking along +z): a
  // directional light from behind the viewer.
  const GLfloat fromViewer[4] = {0.0f, 0.0f, -1.0f, 0.0f};
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // OpenGL transforms a light's direction by the model-view current at the glLight call. With the
  // identity loaded, the light stays fixed to the viewer whatever pose is loaded.
  glLoadIdentity();
  SetLightColours(GL_LIGHT0);
  glLightfv(GL_LIGHT0, GL_POSITION, fromViewer);
  glPopMatrix();
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHTING);
}

void vucRUD_DebugView::DrawFilledModel(const vucMesh3D& mesh, const float colour[4]) {
  // These groups cover all that is changed below: the enable switches, the blend function (in the
  // colour buffer group) and the current colour. Matrices are not touched, so the pose must be
  // loaded by the caller.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4fv(colour);
  DrawTriangles(mesh, GL_TRIANGLES);
  glPopAttrib();
}

void vucRUD_DebugView::DrawLitModel(const vucMesh3D& mesh, const double angles[3],
                                    const double translation[3], double scale,
                                    const float colour[4]) {
  double R[9];
  // R is stored row by row and OpenGL expects columns, so R[0], R[3], R[6] form the first column
  // below. With scale 2 a vertex x lands at 2 * (R * x) + translation: the translation itself is
  // not scaled.
  AnglesToRotation3d(angles, R);
  // Column-major model matrix: translation + R (scale x).
  const GLdouble model[16] = {scale * R[0], scale * R[3], scale * R[6], 0.0,
                              scale * R[1], scale * R[4], scale * R[7], 0.0,
                              scale * R[2], scale * R[5], scale * R[8], 0.0,
                              translation[0], translation[1], translation[2], 1.0};
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glMultMatrixd(model);
  // The lighting group also saves the light model and the colour-material mode. The attribute
  // stack does not hold matrices, hence the separate push above.
  glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT);
  glEnable(GL_LIGHTING);
  glEnable(GL_NORMALIZE);  // the scale reaches the normals
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  // Each normal is turned to the side the viewer sees (below): one-sided.
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  // The mode is set before GL_COLOR_MATERIAL is enabled, so glColor does not feed the material
  // through a mode left by earlier code.
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glColor4fv(colour);
  // Model-view (column-major) to find which side of each triangle faces the
  // eye: the models' winding is not known, and the view may mirror it.
  GLdouble M[16];
  // Read after glMultMatrixd, so that it includes the model's own placement, and before glBegin,
  // because OpenGL does not allow queries inside a begin/end pair.
  glGetDoublev(GL_MODELVIEW_MATRIX, M);
  glBegin(GL_TRIANGLES);
  ForEachTriangle(mesh, [&M](const double* p0, const double* p1, const double* p2) {
    const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    double towardEye = 0.0;
    // Sums the negated dot product of normal and corner in eye space, where the eye is the origin;
    // a positive value means the normal points at the viewer. With an identity view, a normal (0,
    // 0, 1) at depth z = 5 gives -5 and is turned to (0, 0, -1). Using M directly on the normal is
    // exact for rotation, mirroring and uniform scale.
    for (int r = 0; r < 3; ++r) {
      const double eyeNormal = M[r] * n[0] + M[4 + r] * n[1] + M[8 + r] * n[2];
      const double eyePoint = M[r] * p0[0] + M[4 + r] * p0[1] + M[8 + r] * p0[2] + M[12 + r];
      towardEye -= eyeNormal * eyePoint;
    }
    if (towardEye < 0.0)
      for (double& v : n) v = -v;
    glNormal3dv(n);
    for (const double* p : {p0, p1, p2}) glVertex3dv(p);
  });
  glEnd();
  glPopAttrib();
  glPopMatrix();
}

void vucRUD_DebugView::Destroy() {
  // OpenGL resources are released while the scene objects still exist. The scenes go with their
  // entries afterwards.
  for (SceneEntry& entry : m_scenes)
    if (entry.scene) entry.scene->ReleaseGL();
  m_scenes.clear();
  if (m_overlay) m_overlay->ReleaseGL();
  // A fresh, empty overlay takes the old one's place because InitFonts and DrawVRMLLayer use
  // m_overlay without a null test. It has to go through InitFonts again before use.
  m_overlay = std::make_unique<vucVRMLScene>();
  m_editingImage.reset();
  m_thumbnail.reset();
  // The camera and processing size return to their initial state, so ApplySettings is needed
  // before the view draws posed layers again.
  m_camera = FptProjectionMatrix();
  m_processingWidth = m_processingHeight = 0;
}
