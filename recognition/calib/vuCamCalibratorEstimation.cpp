// Closed-form estimation: homography selection, intrinsics, view poses, the
// camera-view connections and the starting structure of the refinement.
#include "recognition/calib/vuCamCalibrator.h"

#include <limits>

#include "core/Log/vuLogConsole.h"
#include "geometry/Image/vuHomography.h"
#include "geometry/Minimizer/vuLsMinimizer2.h"

#include "recognition/calib/vuCamCalibratorDetail.h"

using namespace camcalib;

// Walks view by view and, within a view, camera by camera, keeping the first count homographies
// and dropping the later ones. With three cameras that see everything and a count of 4, view 0
// stays whole and view 1 keeps camera 0 only. Views are limited to the number camera 0 has.
bool CamCalibrator::SelectGreedy(int count) {
  Say(kGreedyStart);
  const int views = GetViewCount(0);
  int met = 0;
  for (int v = 0; v < views; ++v)
    for (int c = 0; c < GetCameraCount(); ++c) {
      CamCalibView* view = View(c, v);
      if (!view || !view->m_homography) continue;
      // met also counts the homographies dropped here, so the test after the loop compares the
      // original stock with count. Having too few is only a warning in this method.
      if (++met > count) {
        view->m_homography.reset();
        Say(kViewDeleted, v, c);
      }
    }
  if (met < count) Say(kOnlyWarning, met, count);
  Say(kGreedyEnd);
  return true;
}

// The selected flag works in reverse: 1 marks a homography that will be dropped, 0 one that is
// kept. All start at 1; three passes then clear flags, first by quota per camera, then by views
// many cameras share, then by camera pairs. What is still flagged loses its homography near the
// end.
bool CamCalibrator::SelectSpread(int count, double divisor) {
  const int cameras = GetCameraCount();
  if (cameras == 0 || divisor == 0) {
    Say(kOnlyError, 0, count);
    return false;
  }
  // For a count of 100, five cameras and a divisor of 2, each camera first gets floor(100 / 10) =
  // 10 homographies. A larger divisor leaves more of the count to the pass over shared views.
  const int quota = static_cast<int>(std::floor(count / (cameras * divisor)));
  int running = 0, selected = 0;
  for (int c = 0; c < cameras; ++c) {
    auto& views = v_camera[c]->v_view;
    for (auto& v : views)
      if (v->m_homography) {
        v->selected = 1;
        ++running;
      }
    Say(kSpreadCamera, c, running);
    int chosen = 0;
    for (int k = 0; k < quota; ++k) {
      // Picks the flagged view with the most points. Starting at 0 with a strict comparison leaves
      // out views without points and gives ties to the lower index.
      int best = -1, most = 0;
      for (int v = 0; v < static_cast<int>(views.size()); ++v)
        if (views[v]->m_homography && views[v]->selected && views[v]->points.n > most) {
          most = views[v]->points.n;
          best = v;
        }
      if (best < 0) break;
      views[best]->selected = 0;
      ++chosen;
      ++selected;
    }
    // EstimateIntrinsics needs two views per camera. A quota below 2 ends here as well, however
    // many views exist. No homography has been dropped at this point, though flags have changed.
    if (chosen < 2) {
      Say(kSpreadTooFew, c);
      return false;
    }
  }
  const int views = GetViewCount(0);
  std::vector<int> order(std::max(views, 1));
  RandomPermutation(order.data(), views);
  auto seen_by = [&](int v) {
    int n = 0;
    for (int c = 0; c < cameras; ++c) {
      const CamCalibView* view = View(c, v);
      n += view && view->m_homography ? 1 : 0;
    }
    return n;
  };
  // Views seen by all cameras come first, then those seen by one fewer, in the order of the
  // permutation. A view is taken whole, so the total can pass count: at 98 of 100, a view with
  // five flagged homographies leads to 103.
  for (int k = cameras; k >= 1 && selected < count; --k)
    for (int i = 0; i < views && selected < count; ++i) {
      const int v = order[i];
      if (seen_by(v) != k) continue;
      for (int c = 0; c < cameras; ++c) {
        CamCalibView* view = View(c, v);
        if (view && view->m_homography && view->selected) {
          view->selected = 0;
          ++selected;
        }
      }
    }
  // Every pair of cameras keeps a few shared views, so that they can be linked.
  for (int l = 0; l < cameras; ++l)
    for (int m = 0; m < cameras; ++m) {
      int shared = 0;
      bool some_flagged = false;
      for (int v = 0; v < views; ++v) {
        const CamCalibView* a = View(l, v);
        const CamCalibView* b = View(m, v);
        if (!a || !b || !a->m_homography || !b->m_homography) continue;
        if (!a->selected && !b->selected) ++shared;
        if (a->selected || b->selected) some_flagged = true;
      }
      // A pair with at most five shared kept views gets up to five more, so 3 can grow to 8. The
      // pair of a camera with itself is visited too and tops up that camera's own views.
      if (shared > 5 || !some_flagged) continue;
      int done = 0;
      for (int v = 0; v < views && done < 5; ++v) {
        CamCalibView* a = View(l, v);
        CamCalibView* b = View(m, v);
        if (!a || !b || !a->m_homography || !b->m_homography) continue;
        if (!a->selected && !b->selected) continue;
        a->selected = b->selected = 0;
        ++done;
      }
    }
  for (auto& camera : v_camera)
    for (auto& v : camera->v_view)
      if (v->m_homography && v->selected) v->m_homography.reset();
  // By now the flagged homographies are gone, so a false result here leaves a reduced set behind,
  // unlike the earlier returns.
  if (selected < count) {
    Say(kOnlyError, selected, count);
    return false;
  }
  Say(kSpreadSelected, selected, running, count);
  return true;
}

// Draws several random sets of count homographies, scores each with quality and drops whatever is
// not in the best set. The weights w1, w2 and w3 apply to point share, views shared by cameras and
// distance between pattern positions.
bool CamCalibrator::SelectBestRandom(int count, int solutions, double w1, double w2, double w3) {
  const int existing = HomographyCount();
  // The drawing loop below runs until it has count different homographies, so with fewer available
  // it would never end.
  if (existing < count) {
    Say(kOnlyError, existing, count);
    return false;
  }
  Say(kRandomFiltering, count, existing);
  const int cameras = GetCameraCount();
  const int views = GetViewCount(0);
  int all_points = 0;
  for (auto& camera : v_camera)
    for (auto& v : camera->v_view)
      if (v->m_homography) all_points += v->points.n;

  using Pick = std::pair<int, int>;
  auto quality = [&](const std::vector<Pick>& picks) {
    int points = 0;
    std::vector<int> per_view(views, 0);
    std::vector<std::vector<int>> per_camera(cameras);
    for (const Pick& p : picks) {
      points += View(p.first, p.second)->points.n;
      if (p.second < views) ++per_view[p.second];
      per_camera[p.first].push_back(p.second);
    }
    double spread = 0;
    // Squaring rewards picks that fall on the same view: five in one view add 25, five in separate
    // views add 5. With five cameras and ten views, the terms before weighting are 0.5 and 0.1.
    for (int n : per_view) spread += double(n) * n;
    double distance = 0, norm = 0;
    for (int c = 0; c < cameras; ++c) {
      const auto& list = per_camera[c];
      for (int a : list)
        for (int b : list) {
          if (a == b) continue;
          double ua, va, ub, vb;
          View(c, a)->m_homography->transform_point(0.0, 0.0, &ua, &va);
          View(c, b)->m_homography->transform_point(0.0, 0.0, &ub, &vb);
          // Adds the pixel distance between the images of the two pattern origins. Each pair
          // occurs in both orders while norm grows by n * n diagonals, so two picks at distance d
          // score 2d over four diagonals.
          distance += std::hypot(ua - ub, va - vb);
        }
      const double n = static_cast<double>(list.size());
      norm += n * n * std::hypot(double(v_camera[c]->width), double(v_camera[c]->height));
    }
    return w1 * (all_points ? double(points) / all_points : 0.0) +
           w2 * (cameras * views != 0 ? spread / (cameras * views) : 0.0) +
           w3 * (norm > 0 ? distance / norm : 0.0);
  };

  std::vector<Pick> kept;
  double best = 0;
  for (int s = 0; s < solutions; ++s) {
    std::vector<Pick> picks;
    // Rejection sampling: empty slots and repeated picks are drawn again. The closer count is to
    // the number available, the more draws this takes.
    while (static_cast<int>(picks.size()) < count) {
      const int c = RandomIndex(cameras);
      const int v = RandomIndex(std::max(views, 1));
      const CamCalibView* view = View(c, v);
      if (!view || !view->m_homography) continue;
      if (std::find(picks.begin(), picks.end(), Pick(c, v)) != picks.end()) continue;
      picks.emplace_back(c, v);
    }
    LogConsole(kSolution, s);
    const double q = quality(picks);
    LogConsole(kSolutionQuality, q);
    // Only a score above 0 can be kept, and on a tie the earlier solution stays.
    if (q > best) {
      best = q;
      kept = picks;
    }
    LogConsole(kSolutionBest, best);
  }
  // Uses each camera's own view count, so views beyond those of camera 0, which could not be drawn
  // above, are removed too.
  for (int c = 0; c < cameras; ++c)
    for (int v = 0; v < GetViewCount(c); ++v)
      if (std::find(kept.begin(), kept.end(), Pick(c, v)) == kept.end()) DeleteViewHomography(c, v);
  return true;
}

// ---- intrinsics and view poses ----

bool CamCalibrator::CheckHomography(int camera, int view, double angle_tolerance, double min_angle,
                                    double side_ratio) const {
  const CamCalibView* v = View(camera, view);
  if (!v || !v->m_homography) return false;
  // The corners run around the square, so neighbours in the array are neighbours on the outline,
  // which the angle and side tests rely on.
  const double square[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  cv::Vec2d corner[4];
  for (int i = 0; i < 4; ++i)
    v->m_homography->transform_point(square[i][0], square[i][1], &corner[i][0], &corner[i][1]);
  double sides = 0, side[4];
  for (int i = 0; i < 4; ++i) {
    const double angle = CornerAngle(corner[(i + 3) % 4], corner[i], corner[(i + 1) % 4]);
    // One bad corner rejects the view. Near-right angles suggest a pattern parallel to the image,
    // which says little about the focal length; with a tolerance of 0.1, angles between about 1.47
    // and 1.67 radians fail. Very sharp or flat corners fail through min_angle.
    if (angle < min_angle || (angle > CV_PI / 2 - angle_tolerance && angle < CV_PI / 2 + angle_tolerance) ||
        angle > CV_PI - min_angle)
      return false;
    side[i] = cv::norm(corner[(i + 1) % 4] - corner[i]);
    sides += side[i];
  }
  // Compares each side with the mean side. For lengths 100, 100, 100 and 20 the mean is 80, so a
  // ratio of 0.5 demands 40 and the last side fails.
  for (double s : side)
    if (s < side_ratio * sides / 4) return false;
  return true;
}

bool CamCalibrator::EstimateIntrinsics(int camera, double angle_tolerance, double min_angle,
                                       double side_ratio) {
  if (!GetCamera(camera)) return false;
  std::vector<const homography*> used;
  for (int v = 0; v < GetViewCount(camera); ++v)
    if (CheckHomography(camera, v, angle_tolerance, min_angle, side_ratio))
      used.push_back(View(camera, v)->m_homography.get());
  // Each view gives two equations and there are four unknowns, so two views are the minimum.
  if (used.size() < 2) {
    Say(kTooFewViews1, camera);
    Say(kTooFewViews2);
    return false;
  }
  cv::Mat A(2 * static_cast<int>(used.size()), 4, CV_64F), r(A.rows, 1, CV_64F);
  for (size_t i = 0; i < used.size(); ++i) {
    const homography& H = *used[i];
    const double h11 = H(0, 0), h12 = H(0, 1), h21 = H(1, 0), h22 = H(1, 1), h31 = H(2, 0), h32 = H(2, 1);
    double* a = A.ptr<double>(2 * static_cast<int>(i));
    // The first two columns of H are images of perpendicular pattern axes of equal length. This
    // row states the equal length, the next one the right angle. Both are linear in the entries of
    // the inverse of K times its transpose, scaled so that its first entry is 1 and moves to the
    // right-hand side.
    a[0] = h21 * h21 - h22 * h22;
    a[1] = 2 * (h31 * h11 - h32 * h12);
    a[2] = 2 * (h21 * h31 - h32 * h22);
    a[3] = h31 * h31 - h32 * h32;
    r.at<double>(2 * static_cast<int>(i)) = h12 * h12 - h11 * h11;
    double* b = A.ptr<double>(2 * static_cast<int>(i) + 1);
    b[0] = h21 * h22;
    b[1] = h31 * h12 + h32 * h11;
    b[2] = h31 * h22 + h21 * h32;
    b[3] = h31 * h32;
    r.at<double>(2 * static_cast<int>(i) + 1) = -h11 * h12;
  }
  cv::Mat x;
  cv::solve(A, r, x, cv::DECOMP_SVD);
  const double x0 = x.at<double>(0), x1 = x.at<double>(1), x2 = x.at<double>(2), x3 = x.at<double>(3);
  // The unknowns are x0 = (fx/fy)^2, x1 = -u0, x2 = -v0 * x0 and x3 = fx^2 + u0^2 + x0 * v0^2, so
  // F comes out as fy^2. For fx 800, fy 1000 and centre (320, 240), x is (0.64, -320, -153.6,
  // 779264) and F is 1000000.
  const double F = x0 != 0 ? (x0 * x3 - x1 * x1 * x0 - x2 * x2) / (x0 * x0) : -1;
  if (x0 < 0 || F < 0 || x0 == 0) {
    Say(kComplex, camera);
    return false;
  }
  CamCalibCamera& c = *v_camera[camera];
  // f is thus the vertical focal length and a the ratio of horizontal to vertical, 1000 and 0.8 in
  // the example. The matrices m_k and m_k_inv are not touched here.
  c.f = std::sqrt(F);
  c.a = std::sqrt(x0);
  c.u0 = -x1;
  c.v0 = -x2 / x0;
  Say(kEstimated, camera, static_cast<int>(used.size()), c.f, c.a, c.u0, c.v0);
  return true;
}

void CamCalibrator::ViewPoseFromHomography(int camera, int view) {
  CamCalibView* v = View(camera, view);
  if (!v || !v->m_homography) return;
  // m_k_inv has to exist and match the current intrinsics before this call. If no pose can be
  // found, the view keeps its previous r_t.
  const cv::Mat& Kinv = *v_camera[camera]->m_k_inv;
  const homography& h = *v->m_homography;
  cv::Mat pose;
  if (!PoseFromPlaneHomography(Kinv, h.mat(), pose)) return;
  *v->r_t = pose;
}

// Fills a camera by view matrix with 1 where a pose is available, picks the main view and camera,
// then adds poses by chaining. Afterwards a 1 means that r_t is usable, not that the camera has a
// homography for that view.
bool CamCalibrator::BuildConnections() {
  const int cameras = GetCameraCount(), views = GetViewCount(0);
  m_connection = std::make_unique<cv::Mat>(cv::Mat::zeros(std::max(cameras, 1), std::max(views, 1), CV_64F));
  cv::Mat& m = *m_connection;
  int connections = 0;
  for (int c = 0; c < cameras; ++c)
    for (int v = 0; v < views; ++v) {
      const CamCalibView* view = View(c, v);
      if (view && view->m_homography) {
        m.at<double>(c, v) = 1;
        ++connections;
      }
    }
  Say(kOriginalConnections, connections);
  PrintConnections();
  int main_view = -1, most = 0;
  for (int v = 0; v < views; ++v) {
    int n = 0;
    for (int c = 0; c < cameras; ++c) n += Entry(m, c, v);
    if (n > most) {
      most = n;
      main_view = v;
    }
  }
  int main_camera = -1;
  most = 0;
  // Only cameras that see the main view compete, so the pose of the main camera in the main view
  // comes from its own homography.
  if (main_view >= 0)
    for (int c = 0; c < cameras; ++c) {
      if (!Entry(m, c, main_view)) continue;
      int n = 0;
      for (int v = 0; v < views; ++v) n += Entry(m, c, v);
      if (n > most) {
        most = n;
        main_camera = c;
      }
    }
  if (main_view < 0 || main_camera < 0) {
    // A null matrix tells WriteProjectionMatrices and WriteBoxMosaics that there is nothing to
    // write.
    m_connection.reset();
    Say(main_camera < 0 ? kNoMainCamera : kNoMainView);
    return false;
  }
  // Link camera l to view e through a camera d that saw e and a view m that
  // both l and d saw: pattern e -> camera d -> pattern m -> camera l.
  bool changed = true;
  // A new link can be the bridge for another, hence the repetition. If camera 0 saw view 2, camera
  // 1 views 1 and 2, and camera 2 views 0 and 1, camera 0 reaches view 0 only in the second pass.
  // Each further pass needs a newly set entry, so the loop ends.
  while (changed) {
    changed = false;
    for (int l = 0; l < cameras; ++l)
      for (int e = 0; e < views; ++e) {
        if (Entry(m, l, e)) continue;
        bool linked = false;
        for (int d = 0; d < cameras && !linked; ++d) {
          if (d == l || !Entry(m, d, e)) continue;
          for (int k = 0; k < views && !linked; ++k) {
            if (k == e || !Entry(m, l, k) || !Entry(m, d, k)) continue;
            cv::Mat dm_inv, chain;
            InvertTransform(*View(d, k)->r_t, dm_inv);
            ComposeTransforms(dm_inv, *View(d, e)->r_t, chain);
            ComposeTransforms(*View(l, k)->r_t, chain, *View(l, e)->r_t);
            m.at<double>(l, e) = 1;
            linked = changed = true;
          }
        }
      }
  }
  s_optimal.main_camera = main_camera;
  s_optimal.main_view = main_view;
  Say(kNewConnections, main_camera, main_view, connections);
  PrintConnections();
  bool ok = true;
  // BuildOptimal takes every camera's pose from the main view, so a single gap in that column
  // makes the structure unusable. The loop still reports all unlinked cameras.
  for (int c = 0; c < cameras; ++c)
    if (!Entry(m, c, main_view)) {
      Say(kNotLinked, c, main_camera);
      ok = false;
    }
  return ok;
}

// Takes the pattern frame of the main view as the world frame. Camera poses are then their poses
// in that view, and view poses are brought into the same frame through the main camera.
bool CamCalibrator::BuildOptimal() {
  s_optimal.v_camera_c.clear();
  s_optimal.v_camera_r_t.clear();
  s_optimal.v_camera_r_t_jacobian.clear();
  s_optimal.v_view_r_t.clear();
  s_optimal.v_view_r_t_jacobian.clear();
  if (!BuildConnections()) {
    Say(kStructureFailed);
    return false;
  }
  const int mc = s_optimal.main_camera, mv = s_optimal.main_view;
  for (int c = 0; c < GetCameraCount(); ++c) {
    s_optimal.v_camera_r_t.push_back(std::make_unique<cv::Mat>(View(c, mv)->r_t->clone()));
    s_optimal.v_camera_c.push_back(std::make_unique<cv::Mat>(v_camera[c]->m_k->clone()));
    s_optimal.v_camera_r_t_jacobian.push_back(std::make_unique<cv::Mat>(cv::Mat::zeros(3, 9, CV_64F)));
  }
  cv::Mat main_inv;
  InvertTransform(*View(mc, mv)->r_t, main_inv);
  for (int b = 0; b < GetViewCount(0); ++b) {
    if (Entry(*m_connection, mc, b)) {
      auto world = std::make_unique<cv::Mat>();
      // Leads from pattern b to the main camera and back out to the main pattern; for the main
      // view itself the result is the identity up to rounding.
      ComposeTransforms(main_inv, *View(mc, b)->r_t, *world);
      s_optimal.v_view_r_t.push_back(std::move(world));
    } else {
      // The empty slot keeps list positions equal to view numbers. Once all cameras are linked to
      // the main view, this happens only for views without a homography in any camera.
      s_optimal.v_view_r_t.push_back(nullptr);
    }
    s_optimal.v_view_r_t_jacobian.push_back(std::make_unique<cv::Mat>(cv::Mat::zeros(3, 9, CV_64F)));
  }
  return true;
}
