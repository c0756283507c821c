#pragma once
// One virtual button of a pointing page: a rectangle of the page's reference
// image (the keyframe rectified to the frontal view of the plane), the
// interest points found in it, and per frame which of them can still be found
// in the rectified camera frame. An area whose points mostly disappear (a hand
// covers it) is activated. All images are 8-bit grey; coordinates are pixels
// of the reference image, which the rectified frame shares.

#include <cstdint>
#include <string>
#include <vector>

struct _IplImage;
typedef struct _IplImage IplImage;
class FptProjectionMatrix;

struct vusAreaParameters {
  int32_t locU = 0;  ///< top-left corner
  int32_t locV = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::string objectString;  ///< the object the area stands for
  double detectionThreshold = 0.6;  ///< activated below this fraction of confirmed points
  int32_t searchAreaSize = 13;  ///< side of the localisation search window
  int32_t corrWinSizeLoc = 9;
  double corrThreshLoc = 0.6;
  int32_t corrWinSizeDec = 13;  ///< correlation window of the confirmation
  double corrThreshDec = 0.6;
  double ipQuality = 0.01;
  double ipdist = 7.0;
};

/// A point and the statistics of its square patch.
struct vusAreaPoint {
  int32_t x = 0;
  int32_t y = 0;
  double mean = 0.0;
  double deviation = 0.0;
};

class vucRUD_AreaDescriptor {
 public:
  vucRUD_AreaDescriptor() = default;
  virtual ~vucRUD_AreaDescriptor() = default;

  /// Stores the parameters and the reference image (not owned; it must live
  /// as long as the area uses it) and finds the area's points in it.
  void Init(const vusAreaParameters& parameters, const IplImage* reference);
  /// Looks for every point in the rectified current image (the reference's
  /// size); true when the area is activated.
  bool Detect(const IplImage* current);
  /// Best match of point i around its reference position; false when no
  /// candidate correlates strictly above corrThreshLoc.
  bool LocalizePoint(int i, const IplImage* current);
  /// True when a corner of the area projects outside the camera image.
  bool IsOutOfView(const FptProjectionMatrix& projection, double planeWidth, double planeHeight,
                   int imageWidth, int imageHeight) const;

  /// Distance from the reference image's border a point keeps, pixels.
  int32_t GetMargin() const;
  /// The larger correlation window side.
  int32_t GetMaxWindow() const;

  int32_t GetPointCount() const { return static_cast<int32_t>(m_refLoc.size()); }
  bool IsFound(int i) const { return m_found[i] != 0; }
  bool IsConfirmed(int i) const { return m_confirmed[i] != 0; }
  const vusAreaPoint& GetReferencePoint(int i) const { return m_refLoc[i]; }
  const vusAreaPoint& GetDecisionPoint(int i) const { return m_refDec[i]; }
  const vusAreaPoint& GetCurrentPoint(int i) const { return m_current[i]; }
  double GetLostCentroidX() const { return m_lostCentroidX; }
  double GetLostCentroidY() const { return m_lostCentroidY; }
  const vusAreaParameters& GetParameters() const { return m_parameters; }

  int32_t GetLocU() const { return m_parameters.locU; }
  int32_t GetLocV() const { return m_parameters.locV; }
  int32_t GetWidth() const { return m_parameters.width; }
  int32_t GetHeight() const { return m_parameters.height; }
  const std::string& GetObjectString() const { return m_parameters.objectString; }

  // The setters only store; the detector's UpdateArea applies them.
  double GetDetectionThreshold() const { return m_parameters.detectionThreshold; }
  void SetDetectionThreshold(double v) { m_parameters.detectionThreshold = v; }
  int32_t GetSearchAreaSize() const { return m_parameters.searchAreaSize; }
  void SetSearchAreaSize(int32_t v) { m_parameters.searchAreaSize = v; }
  int32_t GetCorrWinSizeLoc() const { return m_parameters.corrWinSizeLoc; }
  void SetCorrWinSizeLoc(int32_t v) { m_parameters.corrWinSizeLoc = v; }
  double GetCorrThreshLoc() const { return m_parameters.corrThreshLoc; }
  void SetCorrThreshLoc(double v) { m_parameters.corrThreshLoc = v; }
  int32_t GetCorrWinSizeDec() const { return m_parameters.corrWinSizeDec; }
  void SetCorrWinSizeDec(int32_t v) { m_parameters.corrWinSizeDec = v; }
  double GetCorrThreshDec() const { return m_parameters.corrThreshDec; }
  void SetCorrThreshDec(double v) { m_parameters.corrThreshDec = v; }
  double GetIpQuality() const { return m_parameters.ipQuality; }
  void SetIpQuality(double v) { m_parameters.ipQuality = v; }
  double GetIpDist() const { return m_parameters.ipdist; }
  void SetIpDist(double v) { m_parameters.ipdist = v; }

 private:
  vusAreaParameters m_parameters;
  std::vector<uint8_t> m_confirmed;
  std::vector<uint8_t> m_found;
  std::vector<vusAreaPoint> m_refLoc;
  std::vector<vusAreaPoint> m_refDec;
  std::vector<vusAreaPoint> m_current;
  const IplImage* m_reference = nullptr;
  double m_lostCentroidX = 0.0;
  double m_lostCentroidY = 0.0;
};
