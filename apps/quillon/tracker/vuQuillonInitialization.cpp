/*
 * Turns point matches between a keyframe and the current frame into a first camera pose. The
 * matches are gathered from the frame's point table, including the directions stored there by the
 * matcher, which must have run before. Depending on the mode, the keyframe pose is then shifted
 * sideways so that one representative point projects where it was seen, turned by the mean image
 * shift, or kept while the shift goes to a sub-image. The modes that use the shift average only
 * matches that agree with the dominant direction.
 */
#include "apps/quillon/tracker/vuQuillonInitialization.h"

#include <algorithm>
#include <cmath>

#include "core/Base/vuRandom.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "video/Input/vuRUD_SubImage.h"

namespace {

/// Matches whose direction is the dominant one within a degree.
constexpr double kDirectionTolerance = 1.0;

/// Mean displacement (frame - keyframe) of the matches along the dominant direction.
int MeanDominantShift(const std::vector<vusQuillonInitMatch>& matches, int dominant, double& du,
                      double& dv) {
  int n = 0;
  du = dv = 0.0;
  for (const vusQuillonInitMatch& m : matches) {
    // With a dominant direction of 26, angles from 25 to 27 inclusive count. The marker 123456 of
    // a point without direction lies far outside any real angle and drops out here.
    if (std::fabs(m.direction - dominant) > kDirectionTolerance) continue;
    du += m.u - m.keyU;
    dv += m.v - m.keyV;
    ++n;
  }
  // With no agreeing match the shift stays zero and the caller sees the count 0.
  if (n > 0) {
    du /= n;
    dv /= n;
  }
  return n;
}

}  // namespace

std::vector<vusQuillonInitMatch> CollectInitMatches(const vucRUD_FeaturePointTable& points) {
  std::vector<vusQuillonInitMatch> matches;
  for (int i = 0; i < points.GetCount(); ++i) {
    const vucRUD_FeaturePoint& p = points[i];
    // The keyframe point supplies the 3D position and its old image position; the frame point
    // supplies the new one. Frame points without a partner are skipped.
    const vucRUD_FeaturePoint* k = p.firstReference;
    if (!k) continue;
    vusQuillonInitMatch m;
    m.u = p.u;
    m.v = p.v;
    m.keyU = k->u;
    m.keyV = k->v;
    m.X = k->X;
    m.Y = k->Y;
    m.Z = k->Z;
    m.direction = p.extra[0];
    // The row in the table, which the random mode needs to map a drawn point back to its match.
    m.index = i;
    matches.push_back(m);
  }
  return matches;
}

// Solves the projection for the translation at fixed depth d. With no rotation, T = (0, 0, 10), fx
// = 1000, cx = 320 and the point at the origin, u = 420 gives dx = 10 * 100 / 1000 = 1, and the
// shifted point projects to 420. Needs non-zero fx and fy.
void ComputeTranslationOffset(const FptProjectionMatrix& pose, double u, double v, double X,
                              double Y, double Z, double& dx, double& dy) {
  const double* R = pose.R;
  const double d = R[6] * X + R[7] * Y + R[8] * Z + pose.T[2];
  dx = (d * (u - pose.cx) - (R[0] * X + R[1] * Y + R[2] * Z + pose.T[0]) * pose.fx) / pose.fx;
  dy = (d * (v - pose.cy) - (R[3] * X + R[4] * Y + R[5] * Z + pose.T[1]) * pose.fy) / pose.fy;
}

bool ComputeStartPoseCorrection(const vusQuillonStartPoseInput& input,
                                const std::vector<vusQuillonInitMatch>& matches,
                                const FptProjectionMatrix& keyframePose,
                                FptProjectionMatrix& start) {
  // The work is done on a copy, so the caller's keyframe pose is unchanged unless it is also
  // passed as start. When the result is false, start has not been written.
  FptProjectionMatrix keyframe = keyframePose;
  double dx = 0.0, dy = 0.0;
  const int n = static_cast<int>(matches.size());
  switch (input.mode) {
    // The centroid of the 3D points is made to project onto the centroid of the image points, one
    // offset for all matches.
    case VU_QINIT_MEAN_POINT: {
      if (n == 0) return false;
      double u = 0, v = 0, X = 0, Y = 0, Z = 0;
      for (const vusQuillonInitMatch& m : matches) {
        u += m.u;
        v += m.v;
        X += m.X;
        Y += m.Y;
        Z += m.Z;
      }
      ComputeTranslationOffset(keyframe, u / n, v / n, X / n, Y / n, Z / n, dx, dy);
      break;
    }
    case VU_QINIT_RANDOM_POINT: {
      if (input.processingWidth > 0 && input.processingHeight > 0)
        keyframe.SetImageSize(input.processingWidth, input.processingHeight);
      if (input.pointCount > 0) {
        // Points are drawn among all the frame's points until a matched one
        // comes up; without a matched point that draw would never end.
        std::vector<int> matchOf(input.pointCount, -1);
        bool any = false;
        for (int i = 0; i < n; ++i) {
          const int index = matches[i].index;
          // Indices outside the table size given by the caller are dropped, as they would write
          // past matchOf.
          if (index < 0 || index >= input.pointCount) continue;
          matchOf[index] = i;
          any = true;
        }
        if (!any) return false;
        int drawn = -1;
        while (drawn < 0) drawn = matchOf[vuRand() % input.pointCount];
        const vusQuillonInitMatch& m = matches[drawn];
        ComputeTranslationOffset(keyframe, m.u, m.v, m.X, m.Y, m.Z, dx, dy);
      }
      break;
    }
    case VU_QINIT_MEDIAN_POINT: {
      // No matches is a success here: the offsets stay zero and the keyframe pose is returned,
      // whereas the mean mode fails.
      if (n == 0) break;
      std::vector<int> byU(n), byV(n);
      for (int i = 0; i < n; ++i) byU[i] = byV[i] = i;
      std::stable_sort(byU.begin(), byU.end(),
                       [&](int a, int b) { return matches[a].u < matches[b].u; });
      std::stable_sort(byV.begin(), byV.end(),
                       [&](int a, int b) { return matches[a].v < matches[b].v; });
      // The medians of u and v may come from different matches, so each axis uses the 3D point of
      // its own median and the other result is discarded. For n = 4, index 2 is taken, the third
      // smallest. The stable sort settles ties by match order.
      const vusQuillonInitMatch& mu = matches[byU[n / 2]];
      const vusQuillonInitMatch& mv = matches[byV[n / 2]];
      double ignored;
      ComputeTranslationOffset(keyframe, mu.u, mv.v, mu.X, mu.Y, mu.Z, dx, ignored);
      ComputeTranslationOffset(keyframe, mu.u, mv.v, mv.X, mv.Y, mv.Z, ignored, dy);
      break;
    }
    case VU_QINIT_ROTATION: {
      double du, dv;
      if (MeanDominantShift(matches, input.dominantDirection, du, dv) == 0) return false;
      // Without the frame's focal lengths the angles would not be numbers.
      if (input.frameFx == 0.0 || input.frameFy == 0.0 || std::isnan(input.frameFx) ||
          std::isnan(input.frameFy))
        return false;
      double fps[6];
      keyframe.GetInversePoseEuler(fps);
      // Camera position kept; pitch and yaw turned by the shift, no roll.
      fps[3] = fps[3] + std::atan(dv / input.frameFy);
      fps[4] = fps[4] - std::atan(du / input.frameFx);
      fps[5] = 0.0;
      start = keyframe;
      start.SetFpsPose(fps);
      return true;
    }
    case VU_QINIT_SUBIMAGE: {
      double du, dv;
      const int consistent = MeanDominantShift(matches, input.dominantDirection, du, dv);
      if (input.subImage) {
        const bool enough = consistent >= kQuillonSubImageMinMatches;
        // The sub-image negates the offset of an inverted axis itself.
        input.subImage->SetCorrectionU(enough ? du : 0.0);
        input.subImage->SetCorrectionV(enough ? dv : 0.0);
      }
      start = keyframe;
      return true;
    }
    default:
      break;
  }
  // Reached by the point modes and by an unknown mode, which leaves the offsets at zero and so
  // returns the keyframe pose. T[2] is not changed.
  start = keyframe;
  start.T[0] += dx;
  start.T[1] += dy;
  return true;
}
