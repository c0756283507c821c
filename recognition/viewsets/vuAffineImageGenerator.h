#pragma once
// Synthetic training views of a planar target: a random affine transform warps
// the target region of the model image into a view, the view's pyramid and
// gradients are built, and every model point that falls well inside the view
// gives a patch labelled with its class. Every random draw comes from vuRand.

#include <cstdint>
#include <memory>
#include <vector>

#include "recognition/viewsets/vuYape.h"

namespace cv {
class Mat;
}
class gradient_pyramid;
class keypoint_orientation_corrector;

/// A labelled patch: class, model position at its level, the keypoint it was
/// cut around (centre u, v at the keypoint's level) and its own patch image.
struct example_patch {
  explicit example_patch(int patch_size);
  ~example_patch();
  example_patch(const example_patch&) = delete;
  example_patch& operator=(const example_patch&) = delete;

  int32_t class_index = -1;
  float model_u = 0, model_v = 0;
  keypoint point;
  const gradient_pyramid* pyramid = nullptr;  ///< not owned
  std::unique_ptr<cv::Mat> patch;             ///< 8-bit, patch_size x patch_size
};

/// One model keypoint, the class the forest recognises.
struct model_point {
  double u = 0, v = 0;  ///< at the point's level
  double w = 0;
  float level = 0;
  int32_t class_index = 0;
};

class example_generator {
 public:
  virtual ~example_generator();
  /// A set of labelled patches, valid until release(); false when none can be made.
  virtual bool generate(bool orientation, keypoint_orientation_corrector* corrector,
                        std::vector<example_patch*>& set);
  /// Frees the examples of the sets generated since the last release.
  virtual void release();
};

class affine_image_generator : public example_generator {
 public:
  enum { noise_table_size = 307189, point_buffer_size = 5000 };

  affine_image_generator();
  ~affine_image_generator() override;

  /// Copies of the model image (8-bit grey) become the model and the marked
  /// model; the view is a copy of the model when view_width < 0, else a new
  /// image of the given size. Then the region from eight corner integers
  /// (u, v of top-left, top-right, bottom-right, bottom-left; a negative first
  /// value means the whole image). False for an image that is not 8-bit grey.
  bool SetImage(const cv::Mat& model, const int corners[8], int view_width = -1,
                int view_height = -1);
  /// Model, marked model and view are copies of the image; the whole image is
  /// the region and the background is not marked.
  bool SetImage(const cv::Mat& model);
  void SetRegion(const int corners[8]);
  /// Inside the corners' bounding box shrunk by 2 pixels on every side.
  bool InRegion(float x, float y) const;

  void SetNoiseLevel(int amplitude);
  int GetNoiseLevel() const { return m_noiseLevel; }
  void SetThetaRange(float min, float max);
  void SetPhiRange(float min, float max);
  void SetScaleRanges(float min1, float max1, float min2, float max2);
  void SetScaleRangesWithProduct(float min1, float max1, float min2, float max2, float minProduct,
                                 float maxProduct);
  void SetPatchSize(int size) { m_patchSize = size; }
  int GetPatchSize() const { return m_patchSize; }
  /// Rebuilds the view pyramid when a view exists.
  void SetLevelNumber(int levels);
  int GetLevelNumber() const { return m_levels; }
  void SetSmoothingKernel(int size) { m_smoothing = size; }
  int GetSmoothingKernel() const { return m_smoothing; }
  void SetUseRandomBackground(bool use) { m_randomBackground = use; }
  bool GetUseRandomBackground() const { return m_randomBackground; }
  void SetDegradation(bool on, bool brightness) { m_degrade = on, m_brightness = brightness; }
  void SetPointJitter(float amplitude) { m_jitter = amplitude; }
  /// A share of the views (0 to 1) seen at a steep tilt: the second scale is
  /// then the first times cos(tilt), the tilt uniform in [minTilt, maxTilt]
  /// radians. Uniform scale pairs rarely foreshorten a view by more than half.
  void SetSteepViews(float share, float minTilt, float maxTilt);
  float GetSteepShare() const { return m_steep[0]; }
  /// Not owned; classes are the points' class indices.
  void SetModelPoints(const model_point* points, int count);
  const model_point* GetModelPoints() const { return m_points; }
  int GetModelPointCount() const { return m_pointCount; }
  /// The generator's own point buffer becomes the model points, with count 0.
  void EmptyPointBuffer();
  /// Appends to the own buffer; false when it is full.
  bool AddPoint(double u, double v, float level, int classIndex);
  /// The identity about the view centre.
  void ResetAffinity();

  /// Draws a random affinity within the ranges (or a steep view), the region
  /// placed against a border of the view. False when no pair of scales meets
  /// the product range.
  bool RandomAffinity();
  void WarpView();
  /// WarpView, then the view pyramid and its gradients.
  void GenerateView();
  /// View pixel to model pixel (level 0) through the current affinity.
  void ViewToModel(float x, float y, float& u, float& v) const;
  /// Model pixel to view pixel; false when the affinity is singular.
  bool ModelToView(float u, float v, float& x, float& y) const;

  bool generate(bool orientation, keypoint_orientation_corrector* corrector,
                std::vector<example_patch*>& set) override;
  void release() override;

  bool HasImage() const;
  const cv::Mat& GetModel() const { return *m_model; }
  const cv::Mat& GetMarkedModel() const { return *m_marked; }
  const cv::Mat& GetView() const { return *m_view; }
  gradient_pyramid* GetViewPyramid() { return m_pyramid.get(); }
  int ViewWidth() const;
  int ViewHeight() const;
  const float* GetAffinity() const { return m_a; }
  void SetAffinity(const float a[6]);
  /// u, v of the four corners: top-left, top-right, bottom-right, bottom-left.
  const float* GetCorners() const { return m_corners; }
  void GetCorners(int corners[8]) const;
  float min_theta() const { return m_theta[0]; }
  float max_theta() const { return m_theta[1]; }
  float min_phi() const { return m_phi[0]; }
  float max_phi() const { return m_phi[1]; }
  const float* scale_ranges() const { return m_scales; }  ///< min1 max1 min2 max2
  bool use_scale_product() const { return m_useProduct; }
  float min_scale_product() const { return m_product[0]; }
  float max_scale_product() const { return m_product[1]; }

  /// Most redraws of the two scales before RandomAffinity gives up.
  enum { max_scale_draws = 10000 };

 private:
  float Uniform();
  int NextCursor();

  std::unique_ptr<cv::Mat> m_model, m_marked, m_view;
  std::unique_ptr<gradient_pyramid> m_pyramid;
  float m_corners[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  float m_a[6] = {1, 0, 0, 0, 1, 0};
  float m_theta[2] = {0.0f, 6.2832f};
  float m_phi[2] = {0.0f, 3.1516f};
  float m_scales[4] = {0.5f, 1.5f, 0.5f, 1.5f};
  bool m_useProduct = false;
  float m_product[2] = {0, 0};
  int m_patchSize = 32;
  int m_levels = 3;
  int m_smoothing = 3;
  bool m_randomBackground = false;
  bool m_degrade = false;
  bool m_brightness = false;
  int m_noiseLevel = 20;
  std::vector<int16_t> m_noise;
  std::vector<uint8_t> m_bytes;
  int m_cursor = 0;
  float m_jitter = 0;
  float m_steep[3] = {0, 0, 0};  ///< share, least and greatest tilt
  const model_point* m_points = nullptr;
  int m_pointCount = 0;
  std::vector<model_point> m_pointBuffer;
  // Examples handed out since the last release; the pool keeps their patches
  // allocated from one view to the next.
  std::vector<std::unique_ptr<example_patch>> m_pool;
  size_t m_used = 0;
};
