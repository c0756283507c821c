#pragma once
// Abstract base of the per-target detectors that start tracking (planar
// textured targets, faces). The object-detection manager creates one through
// a registered factory, calls Init once, then Detect on frames; after an
// accepted detection it asks ComputePose and has the detector render its
// keyframe through the renderer it owns. Called from one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct _IplImage;
typedef struct _IplImage IplImage;
class vucDetecParams;
class vucKfRender;
class vucMesh3D;
struct vusCameraParameters;
class vucTargetConfig;

/// Detector kind codes. Bit 0 set: the detector rates its detections
/// (GetDetectQuality); the others' detections are rated the largest double.
enum : int32_t {
  VU_DETECTOR_KIND_BASE = 0,
  VU_DETECTOR_KIND_FACE = 14,
  VU_DETECTOR_KIND_PLANAR = 15,
};

/// True when detections of that kind carry a quality of their own.
inline bool DetectorKindRatesQuality(int32_t kind) { return (kind & 1) != 0; }

/// Five image points of a detected face, pixels: nose, left and right mouth
/// corners, left and right eyes.
struct vusFaceLandmarks {
  int32_t x[5] = {0, 0, 0, 0, 0};
  int32_t y[5] = {0, 0, 0, 0, 0};
};

class vucObjectDetector {
 public:
  vucObjectDetector();
  /// Deletes the renderer.
  virtual ~vucObjectDetector();
  vucObjectDetector(const vucObjectDetector&) = delete;
  vucObjectDetector& operator=(const vucObjectDetector&) = delete;

  /// Called once after construction with the manager's instance number, this
  /// detector's parameter record (not taken), the folders of its trained data
  /// and the tracking context's camera. False: the detector cannot run.
  virtual bool Init(int32_t instance, vucDetecParams* params, const std::string& autoInitFolder,
                    const std::string& baseFolder, const vusCameraParameters* camera) = 0;
  /// Looks for the target in the grey frame; `frameIndex` counts the
  /// manager's runs, `mask` (may be null) marks with 255 where to look.
  virtual bool Detect(const IplImage* frame, int32_t frameIndex, const IplImage* mask) = 0;
  /// Quality of the last successful detection, larger is better; 0 here.
  virtual double GetDetectQuality();
  /// Pose of the last accepted detection, object to camera: rotation 3x3
  /// row-major, translation. False (nothing written) here.
  virtual bool ComputePose(double rotation[9], double translation[3]);
  /// Renders the detector's keyframe seen from the pose; nothing without a renderer.
  virtual void RenderKeyframe(const double rotation[9], const double translation[3]);
  /// The mesh tracking uses for the target, kept by the detector; null here.
  virtual vucMesh3D* GenerateMesh();
  /// A face rectangle (pixels) to ignore; nothing here.
  virtual void AddExcludedRegion(int32_t x, int32_t y, int32_t width, int32_t height);
  virtual void ClearExcludedRegions();
  /// Writes the trained model under `name`; nothing here.
  virtual void Save(const std::string& name, int32_t frameIndex);
  /// Fills the detected face's landmarks; nothing here.
  virtual void GetLandmarks(vusFaceLandmarks& landmarks);

  bool IsInitialised() const { return m_initialised; }
  const std::string& GetName() const { return m_name; }
  int32_t GetKind() const { return m_kind; }
  /// Null until the concrete detector gives one.
  vucKfRender* GetRenderer() const { return m_renderer.get(); }
  /// The renderer's last image (owned by it); null without a renderer or image.
  const IplImage* GetRenderedImage() const;

 protected:
  /// Takes the renderer, deleting a previous one.
  void SetRenderer(std::unique_ptr<vucKfRender> renderer);

  bool m_initialised = false;  ///< set at the end of a successful Init
  std::string m_name;          ///< the target's name, set by Init
  int32_t m_kind = VU_DETECTOR_KIND_BASE;

 private:
  std::unique_ptr<vucKfRender> m_renderer;
};

/// A named parameter of a detector kind, in the type its setter wrote
/// (byte, 32-bit integer, float or double).
struct vusDetectorParameter {
  std::string name;
  std::variant<uint8_t, int32_t, float, double> value;

  /// The value when it holds that type, else `fallback`.
  template <class T>
  T Get(T fallback) const {
    const T* held = std::get_if<T>(&value);
    return held ? *held : fallback;
  }
};
using vusDetectorParameters = std::vector<vusDetectorParameter>;

/// The parameter of that name, or null.
const vusDetectorParameter* FindDetectorParameter(const vusDetectorParameters& parameters,
                                                  const std::string& name);

/// Factory of a detector kind: a new detector, owned by the caller.
using vucObjectDetectorFactory = std::unique_ptr<vucObjectDetector> (*)();
/// Factory of a detector kind's parameter record for the detector at
/// `position` among the target's detectors (for a planar target, the
/// position-th auto-initialisation keyframe); null: no detector there.
using vucDetectorParamsFactory = std::unique_ptr<vucDetecParams> (*)(
    const vucTargetConfig& target, int32_t position, const vusDetectorParameters& parameters);
