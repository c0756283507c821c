/*
 * Fits a camera pose to 2D-3D matches by consensus: a sample of four is tested for degeneracy,
 * solved by P3P and scored by the matches that reproject close to their measured pixel. The
 * trial's pose lives in m_R and m_t, and KeepBest copies it to the pose GetBestPose returns.
 * Intrinsics and data have to be set before a run, which also leaves its result in the records'
 * flags.
 */
#include "tracker/RUD/Tracker/vuRansacFitP3P.h"

vucRansacFitP3P::vucRansacFitP3P() {
  SetSampleSize(4);
  // Indices 0, 4 and 8 of the row-major matrix are its diagonal, so both rotations start as the
  // identity.
  for (int i = 0; i < 9; ++i) m_R[i] = m_bestR[i] = (i % 4 == 0) ? 1.0 : 0.0;
  for (int i = 0; i < 3; ++i) m_t[i] = m_bestT[i] = 0.0;
}

void vucRansacFitP3P::SetIntrinsics(double fx, double fy, double cx, double cy) {
  vusCameraIntrinsics intrinsics;
  intrinsics.Set(fx, fy, cx, cy);
  m_solver = vucP3PSolver(intrinsics);
}

void vucRansacFitP3P::SetData(vusPointMatch* data, int count) {
  m_data = data;
  SetDataCount(data ? count : 0);
}

void vucRansacFitP3P::GetBestPose(double R[9], double t[3]) const {
  for (int i = 0; i < 9; ++i) R[i] = m_bestR[i];
  for (int i = 0; i < 3; ++i) t[i] = m_bestT[i];
}

bool vucRansacFitP3P::IsDegenerate() {
  if (!m_data || m_sampleSize < 4) return true;
  double image[4][3], model[4][3];
  for (int i = 0; i < 4; ++i) {
    const vusPointMatch& m = m_data[m_sample[i]];
    image[i][0] = m.u;
    image[i][1] = m.v;
    image[i][2] = 0.0;
    model[i][0] = m.X;
    model[i][1] = m.Y;
    model[i][2] = m.Z;
  }
  // The four ways to take three of four points; one collinear triple, in the image or on the
  // model, rejects the sample.
  static const int triples[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  for (const auto& t : triples) {
    if (ArePointsCollinear(image[t[0]], image[t[1]], image[t[2]])) return true;
    if (ArePointsCollinear(model[t[0]], model[t[1]], model[t[2]])) return true;
  }
  return false;
}

int vucRansacFitP3P::Fit() {
  m_currentValid = false;
  if (!m_data || m_sampleSize < 4) return 0;
  const vusPointMatch& a = m_data[m_sample[0]];
  const vusPointMatch& b = m_data[m_sample[1]];
  const vusPointMatch& c = m_data[m_sample[2]];
  const vusPointMatch& d = m_data[m_sample[3]];
  m_currentValid = m_solver.ComputePoses(m_R, m_t, a.u, a.v, a.X, a.Y, a.Z, b.u, b.v, b.X, b.Y,
                                         b.Z, c.u, c.v, c.X, c.Y, c.Z, d.u, d.v, d.X, d.Y, d.Z);
  return m_currentValid ? 1 : 0;
}

int vucRansacFitP3P::FindInliers(int32_t* list) {
  // A sample the solver cannot solve leaves the last pose, counted again.
  if (!m_data) return 0;
  const vusCameraIntrinsics& k = m_solver.Intrinsics();
  const double* R = m_R;
  const double threshold = m_distanceThreshold;
  int count = 0;
  for (int i = 0; i < m_dataCount; ++i) {
    const vusPointMatch& m = m_data[i];
    const double xc = R[0] * m.X + R[1] * m.Y + R[2] * m.Z + m_t[0];
    const double yc = R[3] * m.X + R[4] * m.Y + R[5] * m.Z + m_t[1];
    const double zc = R[6] * m.X + R[7] * m.Y + R[8] * m.Z + m_t[2];
    const double du = k.fx * xc / zc + k.cx - m.u;
    const double dv = k.fy * yc / zc + k.cy - m.v;
    // Both sides are squared pixels, so no root is needed: du = 3 and dv = 4 give 25, an inlier
    // for a threshold of 30 but not for 25.
    if (du * du + dv * dv < threshold) list[count++] = i;
  }
  return count;
}

void vucRansacFitP3P::KeepBest() {
  for (int i = 0; i < 9; ++i) m_bestR[i] = m_R[i];
  for (int i = 0; i < 3; ++i) m_bestT[i] = m_t[i];
}

void vucRansacFitP3P::BeginRun() {
  if (!m_data) return;
  for (int i = 0; i < m_dataCount; ++i) m_data[i].flag = 0;
}

void vucRansacFitP3P::EndRun() {
  if (!m_data) return;
  // BeginRun cleared the flags, so records outside the best set stay 0.
  for (int i = 0; i < m_bestCount; ++i) m_data[m_bestInliers[i]].flag = 1;
}
