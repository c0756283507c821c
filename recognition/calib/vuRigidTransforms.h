#pragma once
// Rigid transforms as 3x4 OpenCV matrices [R | t] (R in the left block, t in
// the fourth column; the 4x4 form appends 0 0 0 1), shared by the camera
// augmentation and the multi-camera calibration. Inputs may be 32-bit or
// 64-bit float matrices; outputs that are empty or of the wrong size are
// created as 64-bit, others keep their type. Temporaries are 64-bit.
//
// A composed with B (A o B) is the top of A4x4 * B4x4: applied to a point, B
// acts first. A rotation's derivative matrix is 3x9: row k holds d(R elements,
// row by row) / d(k-th rotation-vector component).

namespace cv {
class Mat;
}

/// Element (row, column) of a 32-bit or 64-bit float matrix.
double vuMatGet(const cv::Mat& m, int row, int column);
void vuMatSet(cv::Mat& m, int row, int column, double value);

/// R (3x3) = left block of M; c (3x1) = -(fourth column). Either may be null.
void SplitTransform(const cv::Mat& M, cv::Mat* R, cv::Mat* c);
/// M (3x4) = [R | -c]; the inverse of SplitTransform.
void ComposeTransformFromParts(cv::Mat& M, const cv::Mat& R, const cv::Mat& c);
void ExpandTo4x4(const cv::Mat& M, cv::Mat& F);
void ReduceTo3x4(const cv::Mat& F, cv::Mat& M);
/// out = A o B; out may be A or B.
void ComposeTransforms(const cv::Mat& A, const cv::Mat& B, cv::Mat& out);
/// out = [R^T | -R^T t]; out may be M.
void InvertTransform(const cv::Mat& M, cv::Mat& out);
/// Several rows: divides the first element of every row by the first element of
/// the last row. One row: divides every element by the last. A zero divisor
/// leaves v unchanged.
void NormalizeHomogeneous(cv::Mat& v);

/// Pose [R | t] (3x4, 64-bit) of the plane z = 0 in front of a camera from the
/// homography H (plane -> pixels) and the inverse intrinsics: lambda = 1/|Kinv h1|,
/// r1, r2 = lambda Kinv h1, h2, r3 = r1 x r2, R the nearest rotation (SVD),
/// t = lambda Kinv h3. False (pose untouched) when |Kinv h1| is 0.
bool PoseFromPlaneHomography(const cv::Mat& Kinv, const cv::Mat& H, cv::Mat& pose);

/// Rotation vector r of the 3x3 rotation R, and in dRdr (3x9, created 64-bit)
/// the derivatives of R with respect to r at r.
void RotationVectorFromMatrix(const cv::Mat& R, double r[3], cv::Mat& dRdr);
/// Rotation vector r of the 3x3 rotation R, and in drdR (3x9, created 64-bit)
/// the derivatives of the conversion: row k holds d r_k / d(R elements, row by
/// row).
void RotationVectorWithConversionJacobian(const cv::Mat& R, double r[3], cv::Mat& drdR);
/// R (3x3, row-major) of the rotation vector r and dRdr (3x9) at r.
void RotationMatrixFromVector(const double r[3], double R[9], cv::Mat& dRdr);

/// Projects X through the object transform (Ro, to), then the camera transform
/// (Rc, tc) and the intrinsics: (u, v). derivatives[24]: du/d(camera rotation,
/// camera translation, object rotation, object translation), then the same for
/// v. Jc and Jo are the 3x9 derivative matrices of Rc and Ro. No guard against
/// a point at depth 0.
void ProjectWithDerivatives(double fx, double fy, double cx, double cy, const double Rc[9],
                            const double tc[3], const cv::Mat& Jc, const double Ro[9],
                            const double to[3], const cv::Mat& Jo, const double X[3],
                            double derivatives[24], double uv[2]);
