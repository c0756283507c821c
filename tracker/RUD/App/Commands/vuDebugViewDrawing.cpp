// What the own view draws: its frames, the pointing pages, the displayed
// keyframe, the sub-image outline and the correlation windows.
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"

#include <GL/gl.h>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "core/Config/vuCameraBaseConfig.h"
#include "core/Error/vuStructuredException.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/VRML/vuVRMLScene.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/DebugView/vuRUD_CorrelationWindows.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuRUD_GraphInputManager.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Video/vuImageBuffer.h"

namespace {

// Draws the application's own view through the debug view and builds the pictures it shows. The
// Render functions first try to make the view's context current, then compose or fetch an image,
// hand it to the debug view and wait for OpenGL to finish; structured exceptions raised while
// drawing go to ExitOnFault. Outlines are painted on colour copies, so the input and reference
// images stay unmarked. DisplayKeyframe works differently: it draws nothing itself but leaves a
// picture, camera and pose in the debug view for later frames. OpenCV colours here are in blue,
// green, red order.
constexpr int kOutlineWidth = 5;

const char* const kRenderingFailed =
    "   DirureVuviZiduvara Rendering Failed\n\nApplication must Exit";

// The debug view's frame: the captured frame in high quality, else the processed one.
IplImage* ViewImage(TrackingApp& app) {
  // The image is borrowed from the input graph and must not be released by the caller. Null covers
  // a missing input graph, debug view or buffer alike.
  vucRUD_GraphInputManager* input = InputGraph(app);
  const vucRUD_DebugView* debugView = DebugView(app);
  if (!input || !debugView) return nullptr;
  vusImageBuffer* buffer =
      debugView->GetHighQuality() ? input->GetHighQualityImage() : input->GetProcessedImage();
  return buffer ? buffer->image : nullptr;
}

// intoView: the view's context is current. Without it nothing is drawn (a
// context current on the thread is not the view's); the correlation windows
// are the view's own and still show.
void DrawView(TrackingApp& app, bool intoView) {
  vucRUD_DebugView* debugView = DebugView(app);
  IplImage* image = ViewImage(app);
  if (intoView && debugView && image) {
    MarkVRMLModels(app);
    vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager();
    const vusTrackingViewState& view = app.GetViewState();
    // Without tracked objects there is nothing to overlay, so the plain frame is shown instead of
    // an empty view.
    if (manager && manager->GetCount() > 0)
      debugView->Draw(*manager, image, view.keyframeObject, view.interestPointsObject, nullptr);
    else
      debugView->DrawFrame(image, nullptr);
    if (view.drawAxis) vucRUD_DebugView::DrawAxes();
    glFlush();
  }
  // Outside the condition on purpose: these windows do not depend on the view's context or on an
  // image being available.
  ShowCorrelationWindows(app);
}

// Colour copy of a pointing page's image, 8-bit BGR.
cv::Mat ColourCopy(const IplImage* image) {
  // cvarrToMat shares the pixels of the IplImage. Three-channel input therefore needs the clone
  // below, or outlines drawn by the callers would land in the source image; the two conversions
  // allocate a new matrix anyway.
  const cv::Mat source = cv::cvarrToMat(image);
  cv::Mat colour;
  if (source.channels() == 1)
    cv::cvtColor(source, colour, cv::COLOR_GRAY2BGR);
  else if (source.channels() == 4)
    cv::cvtColor(source, colour, cv::COLOR_BGRA2BGR);
  else
    colour = source.clone();
  return colour;
}

// Composes the page in memory and draws it as an ordinary frame. The page is scaled first and
// outlined afterwards, so the lines stay one pixel wide whatever the page's size.
void DrawPointingZones(TrackingApp& app, int32_t objectIndex, int32_t page, int32_t zone) {
  vucRUD_ObjectTracking* object = CommandObject(app, objectIndex);
  const vucRUD_PointingDetectionManager* pointing = object ? object->GetPointingDetection() : nullptr;
  const IplImage* rendered = pointing ? pointing->GetReferenceImage(page) : nullptr;
  vucRUD_DebugView* debugView = DebugView(app);
  const int width = app.GetProcessWidth(), height = app.GetProcessHeight();
  // The size tests also protect the scale factors below from a division by zero, and cv::resize
  // from an empty source or target.
  if (!rendered || !debugView || rendered->depth != IPL_DEPTH_8U || rendered->width <= 0 ||
      rendered->height <= 0 || width <= 0 || height <= 0)
    return;
  cv::Mat view;
  cv::resize(ColourCopy(rendered), view, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);

  const vusPointingZoneDrawing& drawing = app.GetPointingZoneDrawing();
  // The zone being drawn is held as fractions of the picture, unlike the areas below, which are in
  // page pixels. At a width of 640, x 0.25 and width 0.5 give columns 160 and 480.
  if (drawing.show)
    cv::rectangle(view, cv::Point(static_cast<int>(width * drawing.x), static_cast<int>(height * drawing.y)),
                  cv::Point(static_cast<int>(width * (drawing.x + drawing.width)),
                            static_cast<int>(height * (drawing.y + drawing.height))),
                  cv::Scalar(255, 0, 0), 1);
  const double sx = static_cast<double>(width) / rendered->width;
  const double sy = static_cast<double>(height) / rendered->height;
  // Both corners are scaled before rounding, so areas that touch on the page still share an edge.
  // A 1280-pixel page shown at 640 has sx 0.5: an area at x 100 with width 60 spans columns 50 to
  // 80. A zone number that matches no area leaves all outlines green.
  for (int32_t a = 0; a < pointing->GetAreaCount(page); ++a) {
    const double x = pointing->GetAreaX(page, a) * sx, y = pointing->GetAreaY(page, a) * sy;
    const double w = pointing->GetAreaWidth(page, a) * sx, h = pointing->GetAreaHeight(page, a) * sy;
    cv::rectangle(view, cv::Point(cvRound(x), cvRound(y)), cv::Point(cvRound(x + w), cvRound(y + h)),
                  a == zone ? cv::Scalar(0, 0, 255) : cv::Scalar(0, 255, 0), 1);
  }
  // This is just a header over the matrix's pixels, so view has to stay alive until DrawFrame
  // returns.
  IplImage frame = cvIplImage(view);
  debugView->DrawFrame(&frame, nullptr);
  glFlush();
}

}  // namespace

// A missing context stops the drawing but not the tracking: Process still runs and the correlation
// windows are still updated. Process stands outside the try block, so an exception leaving it is
// not handled here.
void RenderViewFrame(TrackingApp& app) {
  const bool current = MakeViewCurrent(app);
  if (!app.IsReady()) return;
  app.Process(nullptr);
  try {
    DrawView(app, current);
    if (current) glFinish();  // an offscreen view has no buffers to swap
  } catch (const vucStructuredException&) {
    app.ExitOnFault(kRenderingFailed);
  }
}

bool RenderPointingView(TrackingApp& app, int32_t object, int32_t page, int32_t zone) {
  const bool current = MakeViewCurrent(app);
  // The answer reports the context alone. True can therefore mean that nothing was drawn, because
  // the application is not ready or the page has no usable image.
  if (!current || !app.IsReady()) return current;
  try {
    DrawPointingZones(app, object, page, zone);
    glFinish();
  } catch (const vucStructuredException&) {
    app.ExitOnFault(kRenderingFailed);
  }
  return true;
}

// The window comes from the configuration, not from the sub-image's current position; the
// sub-image supplies just the capture size that the scaling needs.
cv::Mat SubImageViewPicture(TrackingApp& app, const IplImage* frame) {
  vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager();
  const vucRUD_SubImage* sub = manager ? manager->GetSubImage() : nullptr;
  if (!sub || !frame || frame->depth != IPL_DEPTH_8U || sub->GetImageWidth() <= 0 ||
      sub->GetImageHeight() <= 0)
    return cv::Mat();
  // The configured window: its SUBIMAGE corner and the processing size, in
  // capture pixels.
  vucTrackingContext& context = app.GetContext();
  const vusRUD_SubImageRecord& window = context.GetSubImageConfig()->GetRecord();
  const vusRUD_PreProcessingRecord& size = context.GetPreProcessingConfig()->GetRecord();
  cv::Mat picture = ColourCopy(frame);
  // Converts capture pixels to pixels of the given frame, which may be the smaller processed one.
  // With a 1280-wide capture and a 640-wide frame sx is 0.5, so a corner at u 200 and a processing
  // width of 640 give columns 100 and 420.
  const double sx = static_cast<double>(picture.cols) / sub->GetImageWidth();
  const double sy = static_cast<double>(picture.rows) / sub->GetImageHeight();
  const double u = window.upperLeftCornerU, v = window.upperLeftCornerV;
  cv::rectangle(picture, cv::Point(cvRound(u * sx), cvRound(v * sy)),
                cv::Point(cvRound((u + size.processingWidth) * sx),
                          cvRound((v + size.processingHeight) * sy)),
                cv::Scalar(0, 0, 255), 1);
  return picture;
}

bool RenderSubImageView(TrackingApp& app) {
  const bool current = MakeViewCurrent(app);
  if (!current || !app.IsReady()) return current;
  try {
    vucRUD_DebugView* debugView = DebugView(app);
    cv::Mat picture = SubImageViewPicture(app, ViewImage(app));
    // The picture is empty when there is no frame, no sub-image or an unsuitable pixel depth; the
    // view then keeps what it had.
    if (debugView && !picture.empty()) {
      IplImage frame = cvIplImage(picture);
      debugView->DrawFrame(&frame, nullptr);
      glFlush();
      glFinish();
    }
  } catch (const vucStructuredException&) {
    app.ExitOnFault(kRenderingFailed);
  }
  return true;
}

// Unlike SubImageViewPicture, this shows the sub-image's present bounds on a black picture,
// without any camera frame.
IplImage* DisplayImage(TrackingApp& app) {
  vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager();
  const vucRUD_SubImage* sub = manager ? manager->GetSubImage() : nullptr;
  if (!sub || sub->GetImageWidth() <= 0 || sub->GetImageHeight() <= 0) return nullptr;
  const int height = sub->GetImageHeight();
  IplImage* image = cvCreateImage(cvSize(sub->GetImageWidth(), height), IPL_DEPTH_8U, 3);
  if (!image) return nullptr;
  cv::Mat pixels = cv::cvarrToMat(image);
  // cvCreateImage leaves the pixels uninitialised, so they are blackened before the outline is
  // drawn.
  pixels.setTo(cv::Scalar::all(0));
  // V counts from the bottom while image rows count from the top, hence the subtraction. With
  // height 480, V from 100 to 340 becomes rows 380 and 140; cv::rectangle accepts opposite corners
  // in either order.
  cv::rectangle(pixels, cv::Point(sub->m_iAbsoluteMinU, height - sub->m_iAbsoluteMinV),
                cv::Point(sub->m_iAbsoluteMaxU, height - sub->m_iAbsoluteMaxV),
                cv::Scalar(0, 0, 255), kOutlineWidth, cv::LINE_8);
  return image;
}

bool DisplayKeyframe(TrackingApp& app, int32_t objectIndex, int32_t k) {
  vucTargetConfig* target = CommandTarget(app, objectIndex);
  const vucKeyframeManagerConfig* keyframes = target ? target->GetKeyframeManager() : nullptr;
  const vusKeyframeDesc* described = keyframes ? keyframes->GetKeyframeDesc(k) : nullptr;
  // This is the one failing exit, and it comes before anything is changed. The later returns
  // answer true even when no picture can be shown, because the keyframe exists.
  if (!described) return false;
  vucRUD_DebugView* debugView = DebugView(app);
  // Cleared first, so the returns below that produce no picture do not leave the previous keyframe
  // set as the editing image.
  if (debugView) debugView->SetEditingImage(nullptr);

  // Fitting works on a copy: the configured description stays as it is and still provides the
  // original camera to fit from.
  vusKeyframeDesc copy(*described);
  const vusRUD_TargetTrackingRecord& tracking = target->GetTargetTracking()->GetRecord();
  const vusCameraParameterSet& sectionCamera = keyframes->GetCamera().current;
  const bool planar =
      tracking.targetType == VU_TARGET_PLANAR || tracking.targetType == VU_TARGET_PLANAR_AUTOINIT;
  // Refitting concerns planar targets whose keyframe camera differs from the section's, except
  // with the image-only method. Other keyframes are displayed with their own camera.
  if (planar && !vusCameraParameters::IsEqual(copy.camera, sectionCamera) &&
      copy.detectorParams->Method != VU_PLANAR_USE_ONLY_IMAGE) {
    copy.camera = sectionCamera;
    const vucRUD_ObjectTracking* object = CommandObject(app, objectIndex);
    // With a running keyframe manager the tracker's keyframe is rebuilt as well, so calling this
    // for display can alter what the object tracks with. Without one, just the local copy is
    // fitted, using the plane's size.
    if (vucRUD_KeyframesManager* running = object ? object->GetKeyframesManager() : nullptr)
      running->LoadKeyframe(*target, k, copy);
    else
      FitKeyframeToCamera(copy, *described, tracking.planeWidth, tracking.planeHeight);
  }

  // Read after the fitting step, so that the picture, camera and pose below all come from the same
  // version of the keyframe.
  const IplImage* image = copy.GetImage();
  const int width = app.GetProcessWidth(), height = app.GetProcessHeight();
  if (!debugView || !image || image->depth != IPL_DEPTH_8U || width <= 0 || height <= 0)
    return true;
  IplImage* shown = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, image->nChannels);
  if (!shown) return true;
  cv::Mat pixels = cv::cvarrToMat(shown);
  // pixels already has the target's size and type, so cv::resize writes straight into the memory
  // of shown instead of allocating another matrix.
  cv::resize(cv::cvarrToMat(image), pixels, pixels.size(), 0, 0, cv::INTER_LINEAR);
  debugView->SetEditingImage(shown);
  vusCameraParameters camera;
  camera.SetCurrent(copy.camera);
  // A reference to the view's own camera record, so the three settings take effect in the debug
  // view directly. The image size is that of the scaled picture, not of the stored keyframe.
  FptProjectionMatrix& record = debugView->GetCamera();
  record.SetCamera(camera);
  record.SetImageSize(width, height);
  record.SetPose(copy.rotation, copy.translation);
  return true;
}

vucRUD_DebugWindows& DebugWindows(TrackingApp& app) {
  vusTrackingViewState& view = app.GetViewState();
  if (!view.debugWindows) view.debugWindows = std::make_unique<vucRUD_DebugWindows>();
  return *view.debugWindows;
}

// The flag is written for each object every time, so unbinding a scene or losing the debug view
// also clears it.
void MarkVRMLModels(TrackingApp& app) {
  const vusTrackingViewState& view = app.GetViewState();
  const vucRUD_DebugView* debugView = DebugView(app);
  for (int32_t i = 0; i < TrackedObjectCount(app); ++i) {
    bool bound = false;
    // Several scenes may be bound to one object, and one loaded scene is enough. With sceneObjects
    // holding -1, 0, 0, object 0 is marked if scene 1 or scene 2 has a root; the -1 matches no
    // object.
    for (size_t index = 0; debugView && index < view.sceneObjects.size(); ++index) {
      const vucVRMLScene* scene = debugView->GetVRMLScene(static_cast<int>(index));
      bound |= view.sceneObjects[index] == i && scene && scene->GetRoot();  // unloaded: no root
    }
    CommandObject(app, i)->SetVRMLModel(bound);
  }
}

void ShowCorrelationWindows(TrackingApp& app) {
  if (!app.GetViewState().showCorrelationWindows) return;
  // DebugWindows is called inside this test, so the windows are not created here while object 0 is
  // missing.
  if (vucRUD_ObjectTracking* object = CommandObject(app, 0)) {
    ShowKeyframeInfo(*object, DebugWindows(app));
    ShowPreviousFrameInfo(*object, DebugWindows(app));
  }
}
