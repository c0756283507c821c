#pragma once
// The 8-bit mask of the processing size in which the tracker blanks (0) the
// parts of the frame where no points are looked for; 255 elsewhere. Optionally
// keeps the previous frame's mask.

#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"

class vucRUD_ExclusionMask {
 public:
  vucRUD_ExclusionMask() = default;
  vucRUD_ExclusionMask(const vucRUD_ExclusionMask&) = delete;
  vucRUD_ExclusionMask& operator=(const vucRUD_ExclusionMask&) = delete;

  /// A new mask of width x height filled with 255 (and, with the flag, a
  /// previous-mask image), replacing any former images. False for a size below
  /// 1 (the mask is then absent).
  bool Create(int width, int height, bool withPrevious);
  void Release();

  /// Copies the mask into the previous-mask image when there is one, then
  /// fills the mask with value.
  void Fill(unsigned char value);
  /// Fills the quadrilateral of the corners (x, y pairs, in order, truncated to
  /// pixels) with 0; returns half the product of its diagonals' lengths times
  /// the sine of their angle.
  double ExcludeQuad(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4);
  double IncludeQuad(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4);
  /// Fills the polygon (x0, y0), (x0, y1), (x1, y1), (x1, y0) with 0; returns
  /// (x1 - x0)(y1 - y0).
  int ExcludeRect(int x0, int y0, int x1, int y1);
  int IncludeRect(int x0, int y0, int x1, int y1);
  /// mask = image AND mask; false (mask unchanged) unless the image is 8-bit,
  /// one channel and of the mask's size.
  bool Intersect(const IplImage* image);

  IplImage* GetMask() const { return m_mask.get(); }
  IplImage* GetPreviousMask() const { return m_previous.get(); }

 private:
  double FillQuad(const double corners[8], unsigned char value);
  int FillRect(int x0, int y0, int x1, int y1, unsigned char value);

  vuRUD_OwnedImage m_mask;
  vuRUD_OwnedImage m_previous;
};
