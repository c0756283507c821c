#pragma once
// Normalised correlation of square patches of 8-bit grey images, as pointing
// detection and the frontal-face test compare them. A patch of side a around
// (x, y) covers rows y - a/2 ... y + a/2 and the a columns from x - a/2
// (a/2 rounded down); its sums are divided by a * a. Callers keep the patch
// inside the image.

namespace cv {
class Mat;
}

struct vusPatchStats {
  double mean = 0.0;
  double deviation = 0.0;
};

/// Mean and standard deviation of the patch of side a around (x, y).
vusPatchStats PatchStatistics(const cv::Mat& image, int x, int y, int a);

/// Correlation of the patches of side a around (xa, ya) in A and (xb, yb) in B,
/// with their statistics. The sum of products is accumulated row by row and
/// the answer is -1 as soon as it is negative after a row; -1 also when a
/// patch is uniform (no deviation).
double PatchCorrelation(const cv::Mat& imageA, int xa, int ya, const vusPatchStats& statsA,
                        const cv::Mat& imageB, int xb, int yb, const vusPatchStats& statsB, int a);
