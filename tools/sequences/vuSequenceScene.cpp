/*
 * Simulates a camera that films a textured plane or box. A frame number becomes a path time, then
 * a camera pose, and the faces are warped with that pose into an enlarged canvas, which is scaled
 * down and given blur, lighting and noise. The ground truth uses the same poses and camera as the
 * drawing, so the two agree. Pictures, motion and noise follow from the settings and the frame
 * number alone; after construction nothing in the scene changes, and frames can be rendered in any
 * order. The error summary at the end stands apart from the scene.
 */
#include "tools/sequences/vuSequenceScene.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNear = 0.5;  ///< camera-space depth below which geometry is clipped

double Rad(double degrees) { return degrees * kPi / 180.0; }

/// 0 before a, 1 after b, a smooth step between.
double SmoothStep(double a, double b, double x) {
  // The slope is zero at both ends, so a motion starts and stops without a jerk. For a = 0.40 and
  // b = 0.46, x = 0.43 gives t = 0.5 and the result 0.5; t = 0.25 gives about 0.16.
  const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Computes R X + T with R stored row by row. Camera x points right, y down and z forward, so the
// third component is the depth.
cv::Vec3d ToCamera(const vusSequencePose& p, const cv::Point3d& X) {
  return {p.R[0] * X.x + p.R[1] * X.y + p.R[2] * X.z + p.T[0],
          p.R[3] * X.x + p.R[4] * X.y + p.R[5] * X.z + p.T[1],
          p.R[6] * X.x + p.R[7] * X.y + p.R[8] * X.z + p.T[2]};
}

/// Pose of a camera at `eye` looking at `target`, the object's +y up in the
/// picture, then rolled by `roll` radians around the viewing axis.
vusSequencePose LookAt(const cv::Vec3d& eye, const cv::Vec3d& target, double roll) {
  // The rows of R are the camera's axes in object coordinates. From an eye on +z looking at the
  // origin, z is (0, 0, -1), x becomes (1, 0, 0) and y becomes (0, -1, 0), which is down in the
  // picture.
  const cv::Vec3d z = cv::normalize(target - eye);
  cv::Vec3d x = z.cross(cv::Vec3d(0, 1, 0));
  // Looking straight along the y axis makes the cross product vanish; a fixed x axis avoids
  // normalising a zero vector.
  if (cv::norm(x) < 1e-9) x = cv::Vec3d(1, 0, 0);
  x = cv::normalize(x);
  cv::Vec3d y = z.cross(x);
  // The roll mixes x and y only, so the viewing axis and the point in the picture's centre stay
  // put.
  const cv::Vec3d xr = std::cos(roll) * x + std::sin(roll) * y;
  const cv::Vec3d yr = -std::sin(roll) * x + std::cos(roll) * y;
  vusSequencePose pose;
  for (int i = 0; i < 3; ++i) {
    pose.R[i] = xr[i];
    pose.R[3 + i] = yr[i];
    pose.R[6 + i] = z[i];
  }
  // T = -R eye, which puts the eye at the origin of the camera coordinates.
  for (int r = 0; r < 3; ++r)
    pose.T[r] = -(pose.R[3 * r] * eye[0] + pose.R[3 * r + 1] * eye[1] + pose.R[3 * r + 2] * eye[2]);
  return pose;
}

/// Keeps the part of a convex polygon (camera coordinates) with z >= near.
std::vector<cv::Vec3d> ClipNear(const std::vector<cv::Vec3d>& polygon) {
  // Walks the edges, keeping vertices in front and adding a point where an edge crosses the plane.
  // A quad can come out with five vertices, or with none when it lies wholly behind, so callers
  // check for fewer than three.
  std::vector<cv::Vec3d> out;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const cv::Vec3d& a = polygon[i];
    const cv::Vec3d& b = polygon[(i + 1) % polygon.size()];
    const bool ina = a[2] >= kNear, inb = b[2] >= kNear;
    if (ina) out.push_back(a);
    // The two depths lie on different sides here, so the divisor is not zero. From depth 2 to
    // depth 0 the factor is (0.5 - 2) / (0 - 2) = 0.75.
    if (ina != inb) out.push_back(a + (b - a) * ((kNear - a[2]) / (b[2] - a[2])));
  }
  return out;
}

}  // namespace

vucSequenceScene::vucSequenceScene(const vusSequenceSettings& s) : m_settings(s) {
  if (s.width < 16 || s.height < 16 || s.frames < 1 || s.supersample < 1 || s.planeWidth <= 0 ||
      s.planeHeight <= 0 || s.textureWidth < 16 || s.fovX <= 1 || s.fovX >= 170)
    throw std::invalid_argument("sequence settings out of range");
  m_camera.width = s.width;
  m_camera.height = s.height;
  // Half the width over the tangent of half the angle: 640 pixels at 60 degrees give about 554.
  // One focal length for both axes means square pixels.
  m_camera.fx = m_camera.fy = s.width / 2.0 / std::tan(Rad(s.fovX) / 2.0);
  // Pixel centres lie at whole numbers, so the middle of 640 columns is 319.5.
  m_camera.cx = (s.width - 1) / 2.0;
  m_camera.cy = (s.height - 1) / 2.0;

  const double w = s.planeWidth / 2, h = s.planeHeight / 2;
  const int tw = s.textureWidth;
  // The texture height follows the face's proportions, with 16 rows as the minimum: a face twice
  // as wide as high gets 500 rows for 1000 columns.
  auto texture = [&](double width, double height, uint32_t seed) {
    return MakePicture(tw, std::max(16, static_cast<int>(std::lround(tw * height / width))), seed);
  };
  cv::Mat picture;
  if (!s.picture.empty()) {
    // IMREAD_COLOR gives three 8-bit channels even for a grey file, matching the canvas the
    // texture is copied into.
    picture = cv::imread(s.picture, cv::IMREAD_COLOR);
    if (picture.empty()) throw std::invalid_argument("cannot read the picture " + s.picture);
  }
  // The target's picture: the file's when one is given.
  auto target = [&](double width, double height, uint32_t seed) {
    if (picture.empty()) return texture(width, height, seed);
    cv::Mat resized;
    const int th = std::max(16, static_cast<int>(std::lround(tw * height / width)));
    // The file's picture is stretched to the face's proportions; its own are not kept. Area
    // averaging prevents aliasing when it shrinks.
    cv::resize(picture, resized, cv::Size(tw, th), 0, 0,
               tw < picture.cols ? cv::INTER_AREA : cv::INTER_CUBIC);
    return resized;
  };
  if (s.scene == vueSequenceScene::Planar) {
    // A face is given by its top-left, top-right and bottom-left corners. DrawFace derives the
    // picture axes and the outward side from this order, so swapping two corners would hide the
    // face.
    m_faces.push_back({target(s.planeWidth, s.planeHeight, s.seed),
                       {cv::Point3d(-w, h, 0), cv::Point3d(w, h, 0), cv::Point3d(-w, -h, 0)}});
    // A table around the target, four plane sizes each way.
    const double tw2 = 4 * s.planeWidth, th2 = 4 * s.planeHeight;
    // Lies in the same plane as the target, which works because RenderSharp draws the backdrop
    // first.
    m_backdrop.push_back({MakePicture(640, 480, s.seed + 1000),
                          {cv::Point3d(-tw2, th2, 0), cv::Point3d(tw2, th2, 0),
                           cv::Point3d(-tw2, -th2, 0)}});
  } else {
    const double d = s.boxDepth / 2;
    // Each face seen from outside, its picture upright (top toward +y, or
    // toward -z for the top face).
    const std::array<std::array<cv::Point3d, 3>, 6> corners = {{
        {cv::Point3d(-w, h, d), cv::Point3d(w, h, d), cv::Point3d(-w, -h, d)},      // front
        {cv::Point3d(w, h, d), cv::Point3d(w, h, -d), cv::Point3d(w, -h, d)},       // right
        {cv::Point3d(w, h, -d), cv::Point3d(-w, h, -d), cv::Point3d(w, -h, -d)},    // back
        {cv::Point3d(-w, h, -d), cv::Point3d(-w, h, d), cv::Point3d(-w, -h, -d)},   // left
        {cv::Point3d(-w, h, -d), cv::Point3d(w, h, -d), cv::Point3d(-w, h, d)},     // top
        {cv::Point3d(-w, -h, d), cv::Point3d(w, -h, d), cv::Point3d(-w, -h, -d)}}}; // bottom
    for (size_t i = 0; i < corners.size(); ++i) {
      // Sizes are measured from the corners, since the side faces are as wide as the box is deep.
      const double fw = cv::norm(corners[i][1] - corners[i][0]);
      const double fh = cv::norm(corners[i][2] - corners[i][0]);
      const uint32_t seed = s.seed + static_cast<uint32_t>(i) * 17;
      // The front face alone can carry the picture from the file; the others are generated from
      // their own seeds.
      m_faces.push_back({i == 0 ? target(fw, fh, seed) : texture(fw, fh, seed), corners[i]});
    }
    // A wall well behind the box.
    const double z = -6 * s.boxDepth, ww = 30 * s.planeWidth, wh = 20 * s.planeWidth;
    m_backdrop.push_back({MakePicture(640, 480, s.seed + 1000),
                          {cv::Point3d(-ww, wh, z), cv::Point3d(ww, wh, z),
                           cv::Point3d(-ww, -wh, z)}});
  }
}

// The path has a fixed nominal length, so frame k has the same pose whatever the number of frames.
// Frame 299 is time 1, or frame 59 for Turn; a longer sequence runs on past 1.
double vucSequenceScene::PathTime(double frame) const {
  const int nominal = m_settings.motion == vueSequenceMotion::Turn ? 60 : 300;
  return frame / (nominal - 1);
}

// Accepts fractional frames, which Render uses for the moments within an exposure. Except for
// Turn, the eye sits at a distance from the point looked at, in a direction given by tilt and
// azimuth.
vusSequencePose vucSequenceScene::PoseAt(double frame) const {
  const vusSequenceSettings& s = m_settings;
  const double u = PathTime(frame);
  // Distance at which the plane spans `share` of the picture's width.
  auto distanceFor = [&](double share) { return m_camera.fx * s.planeWidth / (share * s.width); };
  // Seen from the front, a plane 10 wide with a focal length of 554 and a 640 pixel picture needs
  // 554 * 10 / (0.55 * 640), about 15.7, to fill 55 percent of the width.
  double tilt = 0, azimuth = 0, distance = distanceFor(0.55), roll = 0;
  cv::Vec3d look(0, 0, 0);
  switch (s.motion) {
    case vueSequenceMotion::Smooth:
    case vueSequenceMotion::LeaveAndReturn:
      // The raised cosine runs between 0 and 40 degrees without going negative: 0 at u = 0, 40 at
      // u = 1/3 and 0 again at u = 2/3.
      tilt = Rad(40) * (0.5 - 0.5 * std::cos(2 * kPi * 1.5 * u));
      azimuth = 2 * kPi * 0.8 * u + 0.3;
      distance *= 1.0 + 0.3 * std::sin(2 * kPi * 1.2 * u);
      roll = Rad(20) * std::sin(2 * kPi * 1.1 * u);
      look = cv::Vec3d(0.1 * s.planeWidth * std::sin(2 * kPi * 2 * u),
                       0.1 * s.planeHeight * std::sin(2 * kPi * 1.7 * u), 0);
      if (s.motion == vueSequenceMotion::LeaveAndReturn) {
        // Pans off the target and back: out of the picture around the middle.
        const double away = SmoothStep(0.40, 0.46, u) * (1.0 - SmoothStep(0.56, 0.62, u));
        // The eye is placed relative to the look point, so the camera shifts sideways as a whole.
        // The shift is complete from u = 0.46 to 0.56, which is frames 138 to 167.
        look[0] += away * 3.5 * s.planeWidth;
      }
      break;
    case vueSequenceMotion::Fast:
      // A small far target shaken across the picture, tilting up to 50 degrees.
      distance = distanceFor(0.32);
      tilt = Rad(50) * (0.5 - 0.5 * std::cos(2 * kPi * 1.0 * u));
      azimuth = 2 * kPi * 0.5 * u;
      roll = Rad(25) * std::sin(2 * kPi * 3.0 * u);
      distance *= 1.0 + 0.2 * std::sin(2 * kPi * 2.0 * u);
      // Nine sideways swings over the path make one swing about 33 frames long.
      look = cv::Vec3d(0.6 * s.planeWidth * std::sin(2 * kPi * 9.0 * u),
                       0.3 * s.planeWidth * std::sin(2 * kPi * 5.0 * u + 1.0), 0);
      break;
    case vueSequenceMotion::Turn: {
      // Around the vertical axis to 60 degrees, from a little above.
      const double turn = Rad(60) * SmoothStep(0.0, 0.85, u);
      const double elevation = Rad(20);
      // Half the box depth is added because the orbit is around the box's centre, while the
      // distance is meant for its front face.
      const double r = distanceFor(0.45) * 1.2 + s.boxDepth / 2;
      const cv::Vec3d eye(r * std::sin(turn) * std::cos(elevation), r * std::sin(elevation),
                          r * std::cos(turn) * std::cos(elevation));
      // This motion works out its eye position directly and skips the tilt and azimuth formula
      // below.
      return LookAt(eye, cv::Vec3d(0, 0, 0), Rad(5) * std::sin(2 * kPi * u));
    }
  }
  const cv::Vec3d dir(std::sin(tilt) * std::cos(azimuth), std::sin(tilt) * std::sin(azimuth),
                      std::cos(tilt));
  return LookAt(look + distance * dir, look, roll);
}

// The order is top-right, top-left, bottom-left, bottom-right, with the front face first for a
// box. VisibleFraction relies on the first four, and the truth file stores the projections in this
// order, so keep it.
std::vector<cv::Point3d> vucSequenceScene::Corners() const {
  const double w = m_settings.planeWidth / 2, h = m_settings.planeHeight / 2;
  if (m_settings.scene == vueSequenceScene::Planar)
    return {{w, h, 0}, {-w, h, 0}, {-w, -h, 0}, {w, -h, 0}};
  const double d = m_settings.boxDepth / 2;
  return {{w, h, d},  {-w, h, d},  {-w, -h, d},  {w, -h, d},
          {w, h, -d}, {-w, h, -d}, {-w, -h, -d}, {w, -h, -d}};
}

// Keeps the order and number of the points and does not cut at the picture's edge, so results may
// lie outside it.
std::vector<cv::Point2d> vucSequenceScene::Project(const vusSequencePose& pose,
                                                   const std::vector<cv::Point3d>& points) const {
  std::vector<cv::Point2d> out;
  out.reserve(points.size());
  for (const cv::Point3d& X : points) {
    const cv::Vec3d c = ToCamera(pose, X);
    out.emplace_back(m_camera.fx * c[0] / c[2] + m_camera.cx, m_camera.fy * c[1] / c[2] + m_camera.cy);
  }
  return out;
}

// Measures the plane, or the box's front face: the projected area inside the picture over the
// whole projected area. A target half out of the picture gives about 0.5.
double vucSequenceScene::VisibleFraction(const vusSequencePose& pose) const {
  const std::vector<cv::Point3d> all = Corners();
  std::vector<cv::Vec3d> quad;
  for (int i = 0; i < 4; ++i) quad.push_back(ToCamera(pose, all[i]));
  // Clipping comes before the projection, because dividing by a depth near zero or below it would
  // spoil the polygon.
  const std::vector<cv::Vec3d> clipped = ClipNear(quad);
  if (clipped.size() < 3) return 0.0;
  std::vector<cv::Point2f> polygon;
  for (const cv::Vec3d& c : clipped)
    polygon.emplace_back(static_cast<float>(m_camera.fx * c[0] / c[2] + m_camera.cx),
                         static_cast<float>(m_camera.fy * c[1] / c[2] + m_camera.cy));
  const double whole = std::fabs(cv::contourArea(polygon));
  // A plane seen edge-on has almost no area; this avoids dividing by it.
  if (whole < 1e-9) return 0.0;
  // Pixels reach half a unit around their centres, so 640 columns cover -0.5 to 639.5.
  const std::vector<cv::Point2f> frame = {
      {-0.5f, -0.5f}, {m_camera.width - 0.5f, -0.5f},
      {m_camera.width - 0.5f, m_camera.height - 0.5f}, {-0.5f, m_camera.height - 0.5f}};
  std::vector<cv::Point2f> inside;
  const float area = cv::intersectConvexConvex(polygon, frame, inside, true);
  return std::clamp(area / whole, 0.0, 1.0);
}

// Warps the whole texture onto a canvas-sized picture with one homography, then copies the part
// inside the face's projected outline.
void vucSequenceScene::DrawFace(const Face& face, const vusSequencePose& pose,
                                cv::Mat& canvas) const {
  const cv::Point3d& p0 = face.corners[0];
  const cv::Point3d ex = face.corners[1] - p0, ey = face.corners[2] - p0;
  // Outward normal (toward the viewer of the upright picture): down x right.
  // Faces turned away from the camera are not drawn.
  const cv::Vec3d n = cv::Vec3d(ey.x, ey.y, ey.z).cross(cv::Vec3d(ex.x, ex.y, ex.z));
  const cv::Vec3d c0 = ToCamera(pose, p0);
  const cv::Vec3d nCam = cv::Matx33d(pose.R.data()) * n;
  // The eye is the origin of the camera coordinates, so c0 is also the viewing direction to the
  // face. A product of zero is a face seen edge-on.
  if (nCam.dot(c0) >= 0) return;
  const int s = m_settings.supersample;
  const double fx = m_camera.fx * s, fy = m_camera.fy * s;
  // Moves the centre to the enlarged canvas, whose pixel centres are also at whole numbers. At a
  // factor of 2, coordinate 0 becomes 0.5, halfway between canvas pixels 0 and 1.
  const double cx = (m_camera.cx + 0.5) * s - 0.5, cy = (m_camera.cy + 0.5) * s - 0.5;
  const int W = face.texture.cols, H = face.texture.rows;

  // The corners go around the outline; clipping and filling both depend on neighbours being joined
  // by an edge.
  const std::vector<cv::Vec3d> quad = {c0, ToCamera(pose, p0 + ex), ToCamera(pose, p0 + ex + ey),
                                       ToCamera(pose, p0 + ey)};
  const std::vector<cv::Vec3d> clipped = ClipNear(quad);
  if (clipped.size() < 3) return;
  std::vector<cv::Point> polygon;
  // Vertices are passed in sixteenths of a pixel, so 10.25 becomes 164.
  constexpr int kShift = 4;  // sub-pixel polygon edges
  for (const cv::Vec3d& c : clipped)
    polygon.emplace_back(static_cast<int>(std::lround((fx * c[0] / c[2] + cx) * (1 << kShift))),
                         static_cast<int>(std::lround((fy * c[1] / c[2] + cy) * (1 << kShift))));

  // Texture pixel (u, v) -> object point p0 + ex (u + 0.5) / W + ey (v + 0.5) / H -> canvas.
  const cv::Matx33d K(fx, 0, cx, 0, fy, cy, 0, 0, 1);
  const cv::Matx33d Rm(pose.R.data());
  const cv::Vec3d a = Rm * cv::Vec3d(ex.x, ex.y, ex.z) * (1.0 / W);
  const cv::Vec3d b = Rm * cv::Vec3d(ey.x, ey.y, ey.z) * (1.0 / H);
  // The camera position of the centre of texture pixel (0, 0), half a step along both axes; a and
  // b are the steps to the next column and row.
  const cv::Vec3d t = c0 + 0.5 * a + 0.5 * b;
  const cv::Matx33d M(a[0], b[0], t[0], a[1], b[1], t[1], a[2], b[2], t[2]);
  // M takes (u, v, 1) to a camera point and K projects it, so the product maps texture pixels to
  // canvas pixels.
  const cv::Matx33d Hm = K * M;

  cv::Mat warped;
  // Takes the forward matrix and inverts it itself. Replicated borders keep pixels at the rim,
  // which sample up to half a texel outside, from mixing with black.
  cv::warpPerspective(face.texture, warped, cv::Mat(Hm), canvas.size(), cv::INTER_LINEAR,
                      cv::BORDER_REPLICATE);
  // The warp also fills canvas pixels beyond the face with repeated border colours; the mask keeps
  // those out.
  cv::Mat mask = cv::Mat::zeros(canvas.size(), CV_8U);
  cv::fillConvexPoly(mask, polygon, cv::Scalar(255), cv::LINE_8, kShift);
  warped.copyTo(canvas, mask);
}

// Later faces cover earlier ones, without a depth buffer. That suffices for a box: it is convex,
// and the faces turned away are skipped, so the visible ones do not overlap.
void vucSequenceScene::RenderSharp(const vusSequencePose& pose, cv::Mat& canvas) const {
  const int s = m_settings.supersample;
  canvas.create(m_camera.height * s, m_camera.width * s, CV_8UC3);
  // The canvas is reused between exposures, so it has to be cleared; this colour shows where the
  // backdrop does not reach.
  canvas.setTo(cv::Scalar(70, 80, 90));
  for (const Face& face : m_backdrop) DrawFace(face, pose, canvas);
  for (const Face& face : m_faces) DrawFace(face, pose, canvas);
}

// Supersampled and averaged down like a frame, but without motion blur, defocus, lighting or
// noise.
cv::Mat vucSequenceScene::RenderClean(const vusSequencePose& pose) const {
  cv::Mat sharp, out;
  RenderSharp(pose, sharp);
  cv::resize(sharp, out, cv::Size(m_camera.width, m_camera.height), 0, 0, cv::INTER_AREA);
  return out;
}

// Averages sharp renders over the exposure, then applies the effects in the order of a camera:
// blur, light, sensor noise. The picture stays in floating point until the end so that rounding
// happens once.
cv::Mat vucSequenceScene::Render(int k) const {
  const vusSequenceSettings& s = m_settings;
  const int subframes = s.exposure > 0 ? 4 : 1;
  cv::Mat sum = cv::Mat::zeros(m_camera.height * s.supersample, m_camera.width * s.supersample,
                               CV_32FC3);
  cv::Mat sharp;
  for (int i = 0; i < subframes; ++i) {
    // The moments are centred on frame k, so its true pose is the middle of the blur. With an
    // exposure of 0.6, frame 10 averages 9.7, 9.9, 10.1 and 10.3.
    const double t =
        subframes > 1 ? k + (static_cast<double>(i) / (subframes - 1) - 0.5) * s.exposure : k;
    RenderSharp(PoseAt(t), sharp);
    cv::accumulate(sharp, sum);
  }
  sum /= subframes;
  cv::Mat picture;
  cv::resize(sum, picture, cv::Size(m_camera.width, m_camera.height), 0, 0, cv::INTER_AREA);

  const double u = PathTime(k);
  if (s.defocus > 0) {
    // The blur drifts between half and one and a half times the defocus setting.
    const double sigma = s.defocus * (1.0 + 0.5 * std::sin(2 * kPi * 2.3 * u));
    cv::GaussianBlur(picture, picture, cv::Size(), sigma);
  }
  if (s.lighting > 0) {
    // Overall gain drifts; a soft light slides across the picture.
    const double gain = 1.0 + s.lighting * std::sin(2 * kPi * 1.3 * u + 0.5);
    const double angle = 2 * kPi * 0.7 * u;
    // The factor 2 in the loop turns the distance from the centre into the full width, so a
    // lighting of 0.2 changes the left and right edges by at most 10 percent.
    const double gx = 0.5 * s.lighting * std::cos(angle) / m_camera.width;
    const double gy = 0.5 * s.lighting * std::sin(angle) / m_camera.height;
    for (int y = 0; y < picture.rows; ++y) {
      auto* row = picture.ptr<cv::Vec3f>(y);
      for (int x = 0; x < picture.cols; ++x) {
        const double g = gain * (1.0 + gx * (x - m_camera.cx) * 2 + gy * (y - m_camera.cy) * 2);
        row[x] *= static_cast<float>(g);
      }
    }
  }
  if (s.noise > 0) {
    // A generator of its own gives a frame the same noise whenever it is rendered, and
    // neighbouring frames different noise.
    cv::RNG rng(static_cast<uint64_t>(s.seed) * 1000003u + static_cast<uint64_t>(k) + 1);
    cv::Mat grain(picture.size(), CV_32FC3);
    rng.fill(grain, cv::RNG::NORMAL, 0.0, s.noise);
    picture += grain;
  }
  cv::Mat out;
  // The conversion rounds and clips to 0..255, which catches what light and noise pushed out of
  // range.
  picture.convertTo(out, CV_8UC3);
  return out;
}

// Paints soft colours, grain, shapes and words from one generator. A draw added, removed or moved
// changes everything painted after it, and with it the pictures of existing seeds.
cv::Mat vucSequenceScene::MakePicture(int width, int height, uint32_t seed) {
  cv::RNG rng(0x9e3779b97f4a7c15ull ^ seed);
  // Soft colour fields.
  cv::Mat coarse(5, 6, CV_8UC3);
  rng.fill(coarse, cv::RNG::UNIFORM, 50, 210);
  cv::Mat picture;
  cv::resize(coarse, picture, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
  // Mid-frequency grain, like paper or fabric.
  cv::Mat grain(height / 8 + 1, width / 8 + 1, CV_8U);
  rng.fill(grain, cv::RNG::UNIFORM, 0, 60);
  cv::resize(grain, grain, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  cv::Mat grain3;
  cv::cvtColor(grain, grain3, cv::COLOR_GRAY2BGR);
  cv::add(picture, grain3, picture);
  // The grain lies between 0 and 59; taking 30 away centres it, so the picture is not brightened
  // overall.
  cv::subtract(picture, cv::Scalar::all(30), picture);

  // Every draw of the generator is a statement of its own: the order in which
  // a compiler evaluates the arguments of one call is its own choice, and the
  // picture must not depend on the compiler. The draws come last argument
  // first, the order the pictures were first made in.
  const int scale = std::max(width, height);
  auto colour = [&]() {
    const int red = rng.uniform(0, 256);
    const int green = rng.uniform(0, 256);
    const int blue = rng.uniform(0, 256);
    return cv::Scalar(blue, green, red);
  };
  auto point = [&]() {
    const int y = rng.uniform(0, height);
    const int x = rng.uniform(0, width);
    return cv::Point(x, y);
  };
  for (int i = 0; i < 70; ++i) {
    const int kind = rng.uniform(0, 5);
    // About one shape in three is an outline of 1 to 3 pixels. Polygons and lines ignore this
    // value, but it is drawn for them too.
    const int thickness = rng.uniform(0, 3) == 0 ? rng.uniform(1, 4) : cv::FILLED;
    // Sizes follow the picture: with a longer side of 640 they run from 12 to 93.
    const int size = rng.uniform(scale / 60 + 2, scale / 7 + 3);
    switch (kind) {
      case 0: {
        const cv::Scalar c = colour();
        cv::circle(picture, point(), size / 2, c, thickness, cv::LINE_AA);
        break;
      }
      case 1: {
        const cv::Scalar c = colour();
        const int angle = rng.uniform(0, 180);
        cv::ellipse(picture, point(), cv::Size(size / 2, size / 4 + 1), angle, 0, 360, c,
                    thickness, cv::LINE_AA);
        break;
      }
      case 2: {
        const cv::Point p = point();
        cv::rectangle(picture, p, p + cv::Point(size, size * 2 / 3), colour(), thickness,
                      cv::LINE_AA);
        break;
      }
      case 3: {
        std::vector<cv::Point> poly;
        const cv::Point c = point();
        const int n = rng.uniform(3, 7);
        for (int j = 0; j < n; ++j) {
          // The corners are at most six, about 1.05 radians apart, so a shift of up to 0.3 either
          // way cannot change their order around the centre.
          const double a = 2 * kPi * j / n + rng.uniform(-0.3, 0.3);
          const double r = size * rng.uniform(0.4, 1.0);
          poly.emplace_back(c.x + static_cast<int>(r * std::cos(a)),
                            c.y + static_cast<int>(r * std::sin(a)));
        }
        cv::fillConvexPoly(picture, poly, colour(), cv::LINE_AA);
        break;
      }
      default: {
        const int lineWidth = rng.uniform(1, 4);
        const cv::Scalar c = colour();
        const cv::Point to = point();
        const cv::Point from = point();
        cv::line(picture, from, to, c, lineWidth, cv::LINE_AA);
      }
    }
  }
  static const char* const kWords[] = {"Lounge", "42", "Mirador", "B7", "open", "K3 nord",
                                        "1998", "cafe"};
  for (int i = 0; i < 8; ++i) {
    const int weight = rng.uniform(1, 3);
    const cv::Scalar c = colour();
    const double fontScale = rng.uniform(0.4, 1.6) * scale / 400.0;
    const int font = rng.uniform(0, 8);
    const cv::Point at = point();
    // The bound is the number of entries in kWords and has to change with it.
    const char* word = kWords[rng.uniform(0, 8)];
    cv::putText(picture, word, at, font, fontScale, c, weight, cv::LINE_AA);
  }
  // Muted colours, camera-like softness and grain.
  cv::Mat grey, grey3;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(grey, grey3, cv::COLOR_GRAY2BGR);
  // Pulls the channels toward grey: a blue of 200 where the grey is 100 becomes 155.
  cv::addWeighted(picture, 0.55, grey3, 0.45, 0.0, picture);
  cv::GaussianBlur(picture, picture, cv::Size(), 0.7);
  cv::Mat fine(picture.size(), CV_16SC3);
  // Signed values are needed, since the grain darkens as well as brightens; the addition below
  // clips the sum to 8 bits.
  rng.fill(fine, cv::RNG::NORMAL, 0, 4);
  cv::Mat out;
  cv::add(picture, fine, out, cv::noArray(), CV_8UC3);
  return out;
}

// Takes the errors by value because it sorts them. An empty list returns the default summary,
// which also avoids dividing by zero.
vusErrorSummary SummariseErrors(std::vector<double> errors) {
  vusErrorSummary s;
  if (errors.empty()) return s;
  std::sort(errors.begin(), errors.end());
  s.count = static_cast<int>(errors.size());
  double sum = 0;
  for (double e : errors) sum += e;
  s.mean = sum / s.count;
  // Interpolates between the two nearest sorted errors. With five errors, 0.95 gives position 3.8,
  // so the result is 0.2 of the fourth plus 0.8 of the fifth. The last error has no successor and
  // is returned as it is.
  auto at = [&](double q) {
    const double pos = q * (s.count - 1);
    const int i = static_cast<int>(pos);
    const double f = pos - i;
    return i + 1 < s.count ? errors[i] * (1 - f) + errors[i + 1] * f : errors[i];
  };
  s.median = at(0.5);
  s.p95 = at(0.95);
  s.max = errors.back();
  return s;
}
