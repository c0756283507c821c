#pragma once
// Small functions over OpenCV images and 3x3 matrices for the keypoint
// recogniser: patch extraction, pixel-value replacement, the affine matrix of
// a synthetic view, drawing helpers, smoothing, Gaussian derivatives and
// borders. Images are handed across as IplImage (the recogniser's frames);
// the functions never take ownership of an image they are given, and those
// that return a new image give it to the caller (cvReleaseImage).
// 3x3 matrices: nine doubles, row-major.

#include <cstdint>
#include <string>

struct _IplImage;
typedef struct _IplImage IplImage;

/// Copies the image rectangle at (x, y) of the patch's size into the patch
/// when it lies strictly inside the image (x + width < image width, y + height
/// < image height); otherwise the patch keeps its content. Returns the patch.
/// A patch of another depth or channel count is left unchanged.
IplImage* ImageGetPatch(const IplImage* image, int x, int y, IplImage* patch);
/// ImageGetPatch centred on (cx, cy), with integer halves of the patch size.
IplImage* ImageBlitCentered(const IplImage* image, IplImage* patch, int cx, int cy);
/// In an 8-bit single-channel image, every pixel equal to from becomes to:
/// width bytes of each row are examined, whatever the image's format.
void ImageFill(IplImage* image, uint8_t from, uint8_t to);

/// The 2x3 affine matrix (a11, a12, tx, a21, a22, ty) of a view that maps a
/// model point x to R(-phi) S R(phi) R(-theta) (x - c) + (u, v), with
/// S = diag(1 / lambda1, 1 / lambda2) and c = (cx, cy); angles in radians.
void AffineFromParameters(float out[6], int u, int v, float theta, float phi, float lambda1,
                          float lambda2, float cx, float cy);

/// Rotation about the third axis: (cos a, -sin a, 0; sin a, cos a, 0; 0, 0, 1).
void Matrix3x3Rotation(double out[9], double angle);
void Matrix3x3Diagonal(double out[9], double a, double b, double c);
/// (1, 0, tx; 0, 1, ty; 0, 0, 1).
void Matrix3x3Translation(double out[9], double tx, double ty);
/// out = A B; out may be A or B.
void Matrix3x3Product(double out[9], const double a[9], const double b[9]);
/// out = A B^T; out may be A or B.
void Matrix3x3ProductABt(double out[9], const double a[9], const double b[9]);
/// out = R M R^T; out may be R or M.
void Matrix3x3ProductRMRt(double out[9], const double r[9], const double m[9]);

/// A colour (blue, green, red) of six by index modulo 6: 0 red, 1 green,
/// 2 blue, 3 yellow, 4 cyan, 5 magenta, each channel at intensity x 255;
/// -1 picks a random index. Returned as four doubles (B, G, R, 0).
void RandomColor(double out[4], int index, double intensity);
/// HSV (each 0 to 1) to RGB components 0 to 255.
void HsvToRgb(double h, double s, double v, double& r, double& g, double& b);

/// Outlines centred on (x, y); size is the side or diameter. colour: B, G, R.
void DrawSquare(IplImage* image, int x, int y, int size, const double colour[4]);
void DrawXCross(IplImage* image, int x, int y, int size, const double colour[4]);
void DrawPlusCross(IplImage* image, int x, int y, int size, const double colour[4]);
void DrawCircle(IplImage* image, int x, int y, int size, const double colour[4]);
/// A line drawn in black two pixels thicker, then in white.
void DrawLineBW(IplImage* image, int x1, int y1, int x2, int y2, int thickness);

/// A new 3-channel 8-bit copy for drawing: grey converted to colour, 32-bit
/// float images rescaled from their minimum and maximum. Null for other formats.
IplImage* ImageToColorDisplay(const IplImage* image);

/// Colour maps of a 32-bit float single-channel image that show `levels`
/// iso-level bands (new 3-channel 8-bit images). Other single-channel depths
/// are taken as floats; null for several channels of another depth.
/// Log: bands of log(1 + v - min) over a hue scale (red low, blue high),
/// boundaries black. Linear: bands of v over grey, boundaries red. A pixel
/// is on a boundary when its right or lower neighbour is in another band.
IplImage* ImageIsoLevelsLog(const IplImage* image, int levels);
IplImage* ImageIsoLevelsLinear(const IplImage* image, int levels);
/// Marks in red, on a 3-channel 8-bit display copy of the same size, the
/// strict local minima (or maxima) of a 32-bit float single-channel image
/// over their eight neighbours (border pixels have too few and are skipped).
/// Returns the number marked, -1 for images that do not fit.
int ImageMarkExtrema(IplImage* display, const IplImage* values, bool maxima);

/// Gaussian smoothing by passes of aperture 7, then 5, then 3 while the size
/// lasts (the first from source to target, the others in the target; a size
/// below 3 copies the source). Only the Gaussian type (CV_GAUSSIAN) is
/// supported; images of different sizes or types are left alone.
void mcvSmooth(const IplImage* source, IplImage* target, int type, int size);
/// Response of the second-order Gaussian derivative (xx, xy or yy) at a
/// pixel; pixels outside the image count as 128. 8-bit, 16-bit signed and
/// 32-bit float images, their rows read as single-channel values.
float mcvGaussianDerivative(const IplImage* image, int x, int y, int orderX, int orderY,
                            float sigma);
/// Sets the pixels within width of the border to value (16S and 32F images).
void mcvSetBorder(IplImage* image, int width, double value);
/// Sets the pixels within width + 1 of the border to the mean of the inner
/// pixels (32F images).
void mcvAddBorder(IplImage* image, int width);

// ---- value maps (in place) ----
/// Swaps the first and third channel of a 3-channel 8-bit image; other
/// images are left as they are.
void ImageSwapRedBlue(IplImage* image);
/// Linear rescale so that the minimum maps to 0 and the maximum to 255
/// (a flat image becomes 0). Any depth; the values stay in the image's type.
void ImageStretch(IplImage* image);
// The next three work on the first width x channels bytes of every row.
/// Every byte equal to value becomes a random byte.
void ImageFillRandom(IplImage* image, uint8_t value);
/// Uniform noise in [-bound, bound] added to every byte, clamped to 0..255.
void ImageAddNoise(IplImage* image, int bound);
/// Noise of magnitude in [low, high] with a random sign, clamped to 0..255.
void ImageAddNoiseBetween(IplImage* image, int low, int high);
/// 255 (v / 255)^gamma on every byte of an 8-bit image.
void ImageGamma(IplImage* image, double gamma);
/// Every odd row becomes the mean of the rows above and below (the last row,
/// without one below, keeps its values). Any depth and channel count.
void ImageDeinterlace(IplImage* image);

// ---- new images (the caller releases them; null for a negative size) ----
/// Random bytes, one channel.
IplImage* ImageRandom(int width, int height);
/// Random greys, three equal channels.
IplImage* ImageRandomGrey(int width, int height);
/// A grey copy of a 3- or 4-channel 8-bit colour image (a copy of a grey one).
IplImage* ImageToGrey(const IplImage* image);
/// Width and height of the whole image (its region of interest aside); 0, 0
/// for no image.
void ImageGetSize(const IplImage* image, int& width, int& height);
/// Same size, depth and channels, content not set.
IplImage* ImageCreateLike(const IplImage* image);
/// The width x height part of the image at (x, y), through ImageGetPatch
/// (zero where the part is refused).
IplImage* ImageCopyPatch(const IplImage* image, int x, int y, int width, int height);
/// The same centred on (cx, cy).
IplImage* ImageCopyPatchCentered(const IplImage* image, int cx, int cy, int width, int height);
/// Bilinear resize to width; a negative height keeps the aspect ratio.
IplImage* ImageResizeToWidth(const IplImage* image, int width, int height = -1);
/// Resized by factor, then the window of the image's own size centred on
/// (x, y) scaled by factor (outside the scaled image: zero).
IplImage* ImageZoom(const IplImage* image, double factor, int x, int y);
/// Pastes source into target with its top-left corner at (x, y), clipped to
/// target; grey becomes colour when target has three channels. Same depth only.
void ImagePaste(IplImage* target, const IplImage* source, int x, int y);

// ---- files ----
/// 8-bit images as they are, other depths rescaled from their minimum and
/// maximum to 8 bits. verbose: "(saving name...[min : max] ok)" or "ERROR !"
/// on the console, no line end. False when the file cannot be written.
bool ImageSave(const IplImage* image, const std::string& name, bool verbose = true);
/// The name is format printed with one integer.
bool ImageSave(const IplImage* image, const char* format, int number, bool verbose = true);
/// A new image read from the file as it is stored (null when it cannot be
/// read); verbose: "(loading name...ok)" or "ERROR !".
IplImage* ImageLoad(const std::string& name, bool verbose = true);
IplImage* ImageLoad(const char* format, int number, bool verbose = true);
