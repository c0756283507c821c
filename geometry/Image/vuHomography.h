#pragma once
// Plane-to-plane transforms of the planar recogniser: `homography`, a 3x3
// projective transform estimated exactly from four point pairs or in the
// least-squares sense from any number, and `affinity`, an affine transform
// estimated exactly from three. Both hold their values as a 3x3
// single-precision row-major matrix that OpenCV routines can take directly
// (mat(), c_mat()); the last row of an affinity is 0, 0, 1.
//
// A pair maps (u, v) to (u', v'): u' = (h11 u + h12 v + h13) / (h31 u + h32 v + h33),
// v' = (h21 u + h22 v + h23) / (h31 u + h32 v + h33); affine: u' = a11 u + a12 v + a13,
// v' = a21 u + a22 v + a23. Failures are reported on the standard error
// stream and leave the values as they were.

#include <cstdint>
#include <iosfwd>
#include <vector>

struct CvMat;
struct _IplImage;
typedef struct _IplImage IplImage;
namespace cv {
class Mat;
}

class homography {
 public:
  /// The identity; no matches.
  homography();
  /// Constructs, then estimates through the four pairs (u, v, u', v' each).
  homography(float u1, float v1, float up1, float vp1, float u2, float v2, float up2, float vp2,
             float u3, float v3, float up3, float vp3, float u4, float v4, float up4, float vp4);
  homography(const homography& other);
  homography& operator=(const homography& other);
  ~homography();

  /// The exact homography through four pairs; false (values kept) when the
  /// system has no unique solution.
  bool estimate(float u1, float v1, float up1, float vp1, float u2, float v2, float up2,
                float vp2, float u3, float v3, float up3, float vp3, float u4, float v4,
                float up4, float vp4);

  /// Sizes the least-squares system for n pairs (n <= 0 changes nothing).
  void set_match_number(int n);
  /// Adds one pair; false when match_number pairs were already added or the
  /// system was released.
  bool add_match(float u, float v, float up, float vp);
  /// The least-squares homography over the added pairs; false (values kept)
  /// when fewer pairs than announced were added, no system is allocated
  /// (never sized, or released) or the system is degenerate.
  bool estimate();
  /// Frees the least-squares system; the two counts stay.
  void release_matrices();

  /// Applies the homography; the reciprocal of the denominator is rounded to
  /// single precision.
  void transform_point(double u, double v, double* up, double* vp) const;
  void transform_point(float u, float v, float* up, float* vp) const;

  /// Prints the matrix, the counts and the six systems with printf.
  void print(const char* label) const;

  /// Element (row, column), each 0..2 (clamped).
  float& operator()(int row, int column);
  float operator()(int row, int column) const;
  /// The nine values h11 .. h33, row-major.
  float* data() { return m_values; }
  const float* data() const { return m_values; }
  /// A 3x3 CV_32F view of the values (no copy).
  cv::Mat mat() const;
  /// An OpenCV C header over the values, owned by the object.
  CvMat* c_mat() const { return m_header; }

  int get_match_number() const { return match_number; }
  int get_actual_match_number() const { return actual_match_number; }

 private:
  float m_values[9];
  CvMat* m_header;
  // Four-point system.
  float m_AA[64];
  float m_B[8];
  float m_X[8];
  // Least-squares system: 2n x 8, 2n x 1, 8 x 1.
  std::vector<float> m_AAn;
  std::vector<float> m_Bn;
  std::vector<float> m_Xn;
  int32_t match_number = 0;
  int32_t actual_match_number = 0;
};

/// Three rows, values separated by tabs, each row ended by a line break.
std::ostream& operator<<(std::ostream& out, const homography& h);

class affinity {
 public:
  /// The identity.
  affinity();
  /// Constructs, then estimates from x1, y1, x1', y1', ..., x3, y3, x3', y3'.
  affinity(float x1, float y1, float xp1, float yp1, float x2, float y2, float xp2, float yp2,
           float x3, float y3, float xp3, float yp3);
  affinity(const affinity& other);
  affinity& operator=(const affinity& other);
  ~affinity();

  /// The affinity mapping each (x, y) to its (x', y'); false (values kept)
  /// when the three points are collinear.
  bool estimate(float x1, float y1, float xp1, float yp1, float x2, float y2, float xp2,
                float yp2, float x3, float y3, float xp3, float yp3);
  void transform_point(float u, float v, float* up, float* vp) const;
  void transform_point(double u, double v, double* up, double* vp) const;
  /// The inverse of the 2x2 part with the translation inv (W/2 - a13, H/2 - a23)
  /// (integer halves of the image size); false when the 2x2 part is singular.
  bool get_centered_inverse(int width, int height, affinity& inverse) const;
  /// cvGetQuadrangleSubPix with this affinity as its 2x3 map.
  void get_quadrangle_sub_pix(const IplImage* source, IplImage* destination) const;

  float& operator()(int row, int column);
  float operator()(int row, int column) const;
  float* data() { return m_values; }
  const float* data() const { return m_values; }
  cv::Mat mat() const;
  CvMat* c_mat() const { return m_header; }

 private:
  float m_values[9];
  CvMat* m_header;
  float m_AA[36];
  float m_B[6];
  float m_X[6];
};

/// Two rows, values separated by tabs, each row ended by a line break.
std::ostream& operator<<(std::ostream& out, const affinity& a);
