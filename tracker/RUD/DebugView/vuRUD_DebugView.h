#pragma once
// The tracker's debug view: the camera frame and, over it, what the tracker
// knows of each tracked object (model at the computed pose, interest points,
// search rectangle and bucket grid, correlations, keyframe thumbnail, VRML
// models, status texts). Draws with OpenGL in the context current on the
// calling thread and annotates the given OpenCV frame in place.
//
// Colours drawn into an image are image values in the frame's channel order
// (blue, green, red); OpenGL colours are red, green, blue, alpha.
//
// Thread: only the thread that owns the OpenGL context (the tracking
// application's render path).

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Base/vuTrackingStates.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/DebugView/vuRUD_DebugObject.h"

class vucRUD_FeaturePointTable;
class vucRUD_ObjectTrackingManager;
class vucRUD_SubImage;
class vucTrackingContext;
class vucMesh3D;
class vucVRMLScene;
struct vusRUD_RenderingRecord;

/// Display options; the key that toggles each (tracking application keyboard) in brackets.
struct vusRUD_DebugViewOptions {
  bool showRate = true;
  bool showState = true;
  bool showMatchCounts = false;  ///< [m]
  bool showSearchRegion = false;  ///< [e] darkens the frame outside the search region
  bool vrmlWireframe = false;
  bool showModel = true;
  bool showPreviousPose = false;
  bool showCorrelations = false;  ///< [M]
  bool showTexts = true;  ///< [i]
  bool showVRML = false;
  bool solidModel = true;  ///< [W] translucent solid plus wireframe
};

/// How a tracker build's view differs: the state numbering of its texts and
/// "tracked" tests, and what it draws. The reference build's view is the
/// default value; the older build (states 0 off, 1 auto-initialisation,
/// 2 initialisation, 3 object initialised, 4 tracked) has no match-count texts
/// and no landmark crosses, crosses the object's own points whatever its
/// state, draws the matches of the selected keyframe in their own colours
/// before the other matches, and shows the first object's state text. The program's profile chooses it.
struct vusRUD_DebugViewVariant {
  vusTrackingStateNumbering states;
  bool matchCounts = true;    ///< the line of match counts
  bool faceLandmarks = true;  ///< landmark crosses of an untracked face target
  bool ownPointsWhatever = false;        ///< the object's own points in every state
  bool selectedKeyframeMatches = false;  ///< the selected keyframe's matches apart
  bool firstObjectState = false;         ///< the state text of the first object, not the last

  /// The older build's view.
  static vusRUD_DebugViewVariant InitialisedState();
};

/// The variant of views made without one: the default until the program
/// sets its own at start-up.
vusRUD_DebugViewVariant DebugViewVariant();
void SetDebugViewVariant(const vusRUD_DebugViewVariant& variant);

/// Texts of the view.
extern const char* const kDebugViewRateFormat;  ///< "tracking : %.2f Hz"
/// State text of an object state ("..." for an unknown one).
const char* DebugViewStateText(int32_t state,
                               const vusRUD_DebugViewVariant& variant = vusRUD_DebugViewVariant());

/// Process-wide pixel aspect of the pixel view (1.0).
float GetPixelAspect();
void SetPixelAspect(float aspect);

/// 2D pixel view: nothing when a view size is not positive; identity
/// matrices, an orthographic projection of the image, viewport of the view and
/// a pixel zoom that draws images top row first, scaled to the view.
void SetupPixelView(int imageWidth, int imageHeight, int viewWidth, int viewHeight);

class vucRUD_DebugView {
 public:
  /// A view of the program's variant.
  vucRUD_DebugView();
  explicit vucRUD_DebugView(const vusRUD_DebugViewVariant& variant);
  ~vucRUD_DebugView();
  vucRUD_DebugView(const vucRUD_DebugView&) = delete;
  vucRUD_DebugView& operator=(const vucRUD_DebugView&) = delete;

  /// Fixed-function state the view expects.
  void InitGL();
  /// RENDERING settings, the view camera from CAMERABASE and the processing size.
  void ApplySettings(const vucTrackingContext& context);
  /// The same from the values themselves (camera in its own pixels, rescaled
  /// to the processing size).
  void ApplySettings(const vusRUD_RenderingRecord& rendering, const vusCameraParameters& camera,
                     int processingWidth, int processingHeight);
  /// Text font; prepares the overlay scene while it is empty, and every
  /// visible VRML scene.
  void InitFonts();

  /// Draws the image at (x, y) (view pixels from the top left) with the pixel
  /// zoom of SetupPixelView; 1, 3 (BGR) and 4 (BGRA) channel 8-bit images.
  /// Test seam: with VU_TEST_DRAW_FAULT set (not "" or "0") it raises
  /// vucStructuredException instead.
  static void DrawPixels(const IplImage* image, int x, int y, int viewWidth, int viewHeight,
                         bool noDepth);
  /// The frame alone (with the sub-image outline on a colour frame).
  void DrawFrame(IplImage* image, const vucRUD_SubImage* subImage);
  /// The frame and the objects of the manager. k: object whose keyframe
  /// thumbnail is shown, p: object whose interest points are crossed (-1 none).
  void Draw(vucRUD_ObjectTrackingManager& manager, IplImage* image, int k, int p,
            const vucRUD_SubImage* subImage);
  /// The same over object records; sharedPoints: the manager's interest points.
  void Draw(std::vector<vusRUD_DebugObject>& objects, const vucRUD_FeaturePointTable* sharedPoints,
            IplImage* image, int k, int p, const vucRUD_SubImage* subImage);
  /// Axes x red, y green, z blue, half a unit long times 10000, with arrowheads.
  static void DrawAxes();
  /// Clears the colour and depth buffers.
  static void Clear();
  /// Light 0 as a headlight: white diffuse 0.7 and specular 0.3, shining
  /// along the view direction whatever the model-view; light 0 and lighting on.
  static void SetupLight0();
  /// The mesh's triangles filled in colour (red, green, blue, alpha), blended
  /// by alpha, with the current matrices; lighting and culling off meanwhile.
  static void DrawFilledModel(const vucMesh3D& mesh, const float colour[4]);
  /// The mesh scaled by scale, turned by the angles (a, b, c) of
  /// AnglesToRotation3d (radians), then moved by translation, under the
  /// current matrices; lit by the enabled lights with flat triangle normals
  /// turned towards the eye, colour as the material's ambient and diffuse.
  static void DrawLitModel(const vucMesh3D& mesh, const double angles[3],
                           const double translation[3], double scale, const float colour[4]);

  /// Releases everything the view holds (VRML scenes and entries, the
  /// overlay, editing image, thumbnail, camera record), the scenes' GL
  /// objects first: the view's context must be current. The view stays
  /// usable, as new, with its options kept.
  void Destroy();

  const vusRUD_DebugViewVariant& GetVariant() const { return m_variant; }
  vusRUD_DebugViewOptions& Options() { return m_options; }
  const vusRUD_DebugViewOptions& Options() const { return m_options; }
  /// Toggles the option of a key (m, e, M, i, W); false for another key.
  bool ToggleOptionByKey(int key);

  /// Object shown by the model layers and pose editing; -1 every object.
  int32_t GetSelectedObject() const { return m_selectedObject; }
  void SetSelectedObject(int32_t index) { m_selectedObject = index; }
  /// Objects whose search rectangle and bucket grid are drawn; -1 none.
  int32_t GetSearchRectObject() const { return m_searchRectObject; }
  int32_t GetGridObject() const { return m_gridObject; }
  void SetSearchRectObject(int32_t index) { m_searchRectObject = index; }
  void SetGridObject(int32_t index) { m_gridObject = index; }
  /// Key B: both indexes to the next object, -1 after the last.
  void AdvanceSearchObjects(int32_t objectCount);

  bool IsPoseEditing() const { return m_poseEditing; }
  void SetPoseEditing(bool editing) { m_poseEditing = editing; }
  /// Frame shown instead of the camera frame while editing poses (the view takes it).
  void SetEditingImage(IplImage* image);
  const IplImage* GetEditingImage() const { return m_editingImage.get(); }

  /// The view's own camera (pose editing moves it).
  FptProjectionMatrix& GetCamera() { return m_camera; }
  int32_t GetProcessingWidth() const { return m_processingWidth; }
  int32_t GetProcessingHeight() const { return m_processingHeight; }
  /// Rendering settings as copied.
  bool GetShowWireframeOnInit() const { return m_showWireframeOnInit; }
  bool GetShowVRMLOnInit() const { return m_showVRMLOnInit; }
  int32_t GetLineWidth() const { return m_lineWidth; }
  bool GetHighQuality() const { return m_highQuality; }
  double GetFrontClippingPlane() const { return m_front; }
  double GetBackClippingPlane() const { return m_back; }
  void SetShowWireframeOnInit(bool show) { m_showWireframeOnInit = show; }
  void SetFrontClippingPlane(double front) { m_front = front; }
  void SetBackClippingPlane(double back) { m_back = back; }

  /// Adds a model of the VRML layer; returns its index.
  int AddVRMLScene(std::unique_ptr<vucVRMLScene> scene, bool hidden, bool occlusion);
  int GetVRMLSceneCount() const { return static_cast<int>(m_scenes.size()); }
  /// The scene of an entry; null outside the list or once released.
  vucVRMLScene* GetVRMLScene(int index) const;
  /// Deletes the scene of an entry (its GL objects first: the view's context
  /// must be current) and keeps the entry, so that later indexes do not shift.
  void ReleaseVRMLScene(int index);
  void SetVRMLSceneHidden(int index, bool hidden);
  void SetVRMLSceneOcclusion(int index, bool occlusion);
  vucVRMLScene& GetOverlayScene() { return *m_overlay; }
  /// The keyframe thumbnail (null before the first keyframe display).
  const IplImage* GetThumbnail() const { return m_thumbnail.get(); }

 private:
  struct ImageRelease {
    void operator()(IplImage* image) const;
  };
  using OwnedImage = std::unique_ptr<IplImage, ImageRelease>;
  struct SceneEntry {
    std::unique_ptr<vucVRMLScene> scene;
    bool hidden = false;
    bool occlusion = false;
  };

  /// The state this build's tracker calls tracked.
  bool IsTracked(int32_t state) const;
  void OutlineSubImage(IplImage* image, const vucRUD_SubImage* subImage) const;
  void AnnotateObject(const vusRUD_DebugObject& object, int index, IplImage* image, int p,
                      const vucRUD_FeaturePointTable* sharedPoints) const;
  void DrawTexts(const std::vector<vusRUD_DebugObject>& objects, IplImage* image) const;
  void DrawThumbnail(const vusRUD_DebugObject& object, int width, int height, int viewWidth,
                     int viewHeight);
  void DrawModelLayers(const vusRUD_DebugObject& object, int width, int height) const;
  void DrawCorrelations(const vusRUD_DebugObject& object, int width, int height) const;
  void DrawVRMLLayer(const vusRUD_DebugObject& object, int width, int height);
  /// Loads the projection and model-view of a copy of pose sized to width x height.
  void LoadPose(const FptProjectionMatrix& pose, int width, int height) const;

  vusRUD_DebugViewVariant m_variant;
  vusRUD_DebugViewOptions m_options;
  int32_t m_selectedObject = -1;
  bool m_poseEditing = false;
  OwnedImage m_editingImage;
  FptProjectionMatrix m_camera;
  std::vector<SceneEntry> m_scenes;
  std::unique_ptr<vucVRMLScene> m_overlay;
  OwnedImage m_thumbnail;
  int32_t m_searchRectObject = -1;
  int32_t m_gridObject = -1;
  bool m_showWireframeOnInit = false;
  bool m_showVRMLOnInit = false;
  int32_t m_lineWidth = 1;
  bool m_highQuality = false;
  double m_front = 0.1;
  double m_back = 800.0;
  int32_t m_processingWidth = 0, m_processingHeight = 0;
};
