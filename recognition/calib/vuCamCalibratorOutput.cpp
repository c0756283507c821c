// Files the calibrator reads and writes: homographies, results, statistics,
// projection matrices and the box mosaics.
#include "recognition/calib/vuCamCalibrator.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <ctime>

#include "core/Image/vuImageFile.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Image/vuHomography.h"

#include "recognition/calib/vuCamCalibratorDetail.h"

using namespace camcalib;

// Writes one block per camera and view: a header with camera, view, point count, width and height,
// then the points, then the 3x3 homography. LoadHomographies reads the same order, so both have to
// change together.
bool CamCalibrator::StoreHomographies(const std::string& path) const {
  FilePtr file(std::fopen(path.c_str(), "w+"));
  if (!file) return false;
  for (int c = 0; c < GetCameraCount(); ++c) {
    const CamCalibCamera& camera = *v_camera[c];
    for (int v = 0; v < static_cast<int>(camera.v_view.size()); ++v) {
      const CamCalibView& view = *camera.v_view[v];
      if (!view.m_homography) {
        // The count of 0 keeps the place of a view without homography, so later views keep their
        // index after loading. Camera 0, view 3 at 640 x 480 becomes "0 3 0 640 480".
        std::fprintf(file.get(), "%i %i 0 %i %i\n", c, v, camera.width, camera.height);
        continue;
      }
      const CamCalibPoints& p = view.points;
      std::fprintf(file.get(), "%i %i %i %i %i\n", c, v, p.n, camera.width, camera.height);
      for (int i = 0; i < p.n; ++i)
        std::fprintf(file.get(), "%f %f %f %f\n", p.x[i], p.y[i], p.v_image[i].at<double>(0),
                     p.v_image[i].at<double>(1));
      for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col)
          std::fprintf(file.get(), "%f ", static_cast<double>((*view.m_homography)(r, col)));
        std::fprintf(file.get(), "\n");
      }
    }
  }
  LogConsole("%s%s%s", kStoredRule, kStored, kStoredEnd);
  return true;
}

// Appends to the cameras already present. A false result leaves the blocks read before the error
// in place.
bool CamCalibrator::LoadHomographies(const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "r+"));
  if (!file) return false;
  int previous = 0;
  bool first = true;
  int c = 0, v = 0, n = 0, width = 0, height = 0;
  for (;;) {
    const int header = std::fscanf(file.get(), "%i %i %i %i %i", &c, &v, &n, &width, &height);
    // Only the end of the file ends the blocks; a broken header loses the rest.
    if (header == EOF) break;
    if (header != 5) return false;
    // A change of number starts a camera, so blocks of one camera have to be consecutive: 0 0 1 1
    // gives two cameras with two views each. The number itself is not used as an index, and the
    // view number is ignored in favour of block order.
    if (first || c != previous) AddCamera(width, height);
    first = false;
    previous = c;
    const int camera = GetCameraCount() - 1;
    if (n < 1) {
      AddEmptyView(camera);
      continue;
    }
    // The count comes from the file: the points grow as they are read.
    std::vector<CamCalibPoint> points;
    for (int i = 0; i < n; ++i) {
      float x, y, u, w;
      if (std::fscanf(file.get(), "%f %f %f %f", &x, &y, &u, &w) != 4) return false;
      // The file holds pattern coordinates first and image coordinates second, while the point
      // takes the image pair first.
      points.push_back({u, w, x, y});
    }
    homography h;
    for (int i = 0; i < 9; ++i) {
      float value;
      if (std::fscanf(file.get(), "%f", &value) != 1) return false;
      // Values arrive row by row: number 5 goes to row 1, column 2.
      h(i / 3, i % 3) = value;
    }
    AddView(camera, points, &h);
  }
  return true;
}

void CamCalibrator::WriteResults(const std::string& folder) const {
  // The structure may hold fewer cameras than the calibrator, for instance none after a failed
  // BuildOptimal; then the files are created but stay empty.
  const int cameras = std::min(GetCameraCount(), static_cast<int>(s_optimal.v_camera_c.size()));
  auto write_cameras = [&](const char* name, const std::vector<std::unique_ptr<cv::Mat>>& list) {
    FilePtr file(std::fopen(InFolder(folder, name).c_str(), "w+"));
    if (!file) return;
    for (int c = 0; c < cameras && c < static_cast<int>(list.size()); ++c) {
      std::fprintf(file.get(), "no: %i\nwidth: %i\nheight: %i\n", c, v_camera[c]->width,
                   v_camera[c]->height);
      if (list[c]) WriteMatrix(file.get(), *list[c]);
    }
  };
  write_cameras("camera_c.txt", s_optimal.v_camera_c);
  write_cameras("camera_r_t.txt", s_optimal.v_camera_r_t);
  FilePtr views(std::fopen(InFolder(folder, "view_r_t.txt").c_str(), "w+"));
  if (!views) return;
  for (int v = 0; v < static_cast<int>(s_optimal.v_view_r_t.size()); ++v) {
    // Views without a pose are left out, so the numbers in the file can have gaps but still match
    // the view indices.
    if (!s_optimal.v_view_r_t[v]) continue;
    std::fprintf(views.get(), "no: %i\n", v);
    WriteMatrix(views.get(), *s_optimal.v_view_r_t[v]);
  }
}

void CamCalibrator::WriteStatistics(const std::string& folder) const {
  // Append mode adds one line per call: the requested count, the seconds since m_start_time and up
  // to four parameters per camera.
  FilePtr file(std::fopen(InFolder(folder, "stat.txt").c_str(), "a"));
  if (!file) return;
  std::fprintf(file.get(), "%i %ld", m_requested,
               static_cast<long>(static_cast<int64_t>(std::time(nullptr)) - m_start_time));
  for (int c = 0; c < GetCameraCount(); ++c)
    for (int i = 0; i < 4; ++i)
      if (4 * c + i < static_cast<int>(v_opt_param.size()))
        std::fprintf(file.get(), " %f", v_opt_param[4 * c + i]);
  std::fprintf(file.get(), "\n");
  LogConsole("%s", kStatSaved);
}

// The pattern is a printf format that has to take two ints, camera then view: "P_%02d_%04d.txt"
// gives "P_01_0007.txt" for camera 1 and view 7.
void CamCalibrator::WriteProjectionMatrices(const std::string& pattern) const {
  if (!m_connection) return;
  for (int c = 0; c < static_cast<int>(s_optimal.v_camera_c.size()); ++c)
    for (int v = 0; v < static_cast<int>(s_optimal.v_view_r_t.size()); ++v) {
      if (v >= m_connection->cols || !Entry(*m_connection, c, v) || !s_optimal.v_view_r_t[v]) continue;
      char name[4096];
      std::snprintf(name, sizeof(name), pattern.c_str(), c, v);
      FilePtr file(std::fopen(name, "w+"));
      if (!file) continue;
      cv::Mat P;
      ComposeTransforms(*s_optimal.v_camera_r_t[c], *s_optimal.v_view_r_t[v], P);
      // The product maps homogeneous points of pattern v straight to homogeneous pixels of camera
      // c.
      WriteMatrix(file.get(), *s_optimal.v_camera_c[c] * P);
    }
}

// Draws the box as a wireframe into the images of each view and joins the first five cameras into
// one picture. The corners are read once and taken in the frame of each view's own pattern.
// Returns the number of mosaics written.
int CamCalibrator::WriteBoxMosaics(const std::string& image_folder, const std::string& box_file,
                                   const std::string& output_folder) const {
  if (!m_connection) return 0;
  std::vector<cv::Point3d> corners;
  if (FilePtr box{std::fopen(box_file.c_str(), "r")}) {
    double x, y, z;
    // The order of the corners matters: 0 to 3 go round the bottom, 4 to 7 round the top, with
    // corner i + 4 joined to corner i by kEdges. Reading stops after eight.
    while (corners.size() < 8 && std::fscanf(box.get(), "%lf %lf %lf", &x, &y, &z) == 3)
      corners.emplace_back(x, y, z);
  }
  if (corners.size() < 8) {
    Say(kBoxFileUnread, box_file.c_str());
    return 0;
  }
  // Bottom face, top face, then the four uprights.
  static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  auto folder = [](const std::string& f) { return f.empty() || f.back() == '/' ? f : f + "/"; };
  const int cameras = GetCameraCount();
  int counter = 0;
  for (int v = 0; v < m_connection->cols; ++v) {
    std::vector<cv::Mat> images(cameras);
    for (int c = 0; c < cameras && c < m_connection->rows; ++c) {
      // Linked entries count as well, so the box can appear in a camera that has no homography for
      // this view.
      if (!Entry(*m_connection, c, v)) continue;
      char name[64];
      // Cameras are numbered from 1 and views from 2048 in the image names: camera 0 and view 3
      // read "cam012051.bmp".
      std::snprintf(name, sizeof name, "cam%02d%04d.bmp", c + 1, v + 2048);
      const std::string path = folder(image_folder) + name;
      IplImage* loaded = nullptr;
      cv::Mat image;
      if (LoadImage(path, loaded, 1)) {
        // cvarrToMat only wraps the pixels of the loaded image, so the clone has to be made before
        // the release.
        image = cv::cvarrToMat(loaded).clone();
        cvReleaseImage(&loaded);
      }
      if (image.empty()) {
        Say(kCameraImageMissing, path.c_str());
        continue;
      }
      cv::Point2d projected[8];
      bool front[8];
      for (int i = 0; i < 8; ++i) {
        double uv[2] = {0, 0};
        front[i] = Project(c, v, corners[i].x, corners[i].y, uv, corners[i].z);
        projected[i] = cv::Point2d(uv[0], uv[1]);
      }
      for (const auto& edge : kEdges) {
        // Edges are not clipped; if Project rejects either end, the whole edge is left out.
        if (!front[edge[0]] || !front[edge[1]]) continue;
        cv::Point a, b;
        ToImagePoint(projected[edge[0]].x, projected[edge[0]].y, a.x, a.y);
        ToImagePoint(projected[edge[1]].x, projected[edge[1]].y, b.x, b.y);
        cv::line(image, a, b, cv::Scalar(0, 255, 0), 2);
      }
      images[c] = image;
    }
    bool all = cameras >= kMosaicCameras && m_connection->rows >= kMosaicCameras;
    // All five cameras need a pose for the view. A missing image file, by contrast, only leaves
    // its tile black.
    for (int c = 0; all && c < kMosaicCameras; ++c) all = Entry(*m_connection, c, v) != 0;
    if (!all) continue;
    cv::Mat mosaic(kMosaicHeight, kMosaicWidth, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int c = 0; c < kMosaicCameras; ++c) {
      if (images[c].empty()) continue;
      // Cameras 0 to 2 fill the upper row and 3 and 4 the lower one. Camera 4 lands at x = 330, y
      // = 240, and camera 2 ends at x = 980, exactly at the right border.
      const cv::Rect tile((c % 3) * (kTileWidth + kTileGap), (c / 3) * kTileHeight, kTileWidth, kTileHeight);
      // The tile is a view into the mosaic with the size resize asks for, so three-channel 8-bit
      // images are written in place. Images of another shape are stretched to fit.
      cv::resize(images[c], mosaic(tile), tile.size(), 0, 0, cv::INTER_AREA);
    }
    char name[64];
    std::snprintf(name, sizeof name, "__cam%04d_%04d.bmp", counter, v);
    const std::string path = folder(output_folder) + name;
    bool written = false;
    // imwrite can report a failure by exception as well as by its result; both end only this view.
    try {
      written = cv::imwrite(path, mosaic);
    } catch (const cv::Exception&) {
      written = false;
    }
    if (!written) {
      Say(kMosaicNotWritten, path.c_str());
      continue;
    }
    LogConsole(kMosaicWritten, counter);
    // Counts only files that were written, so the first number in the names has no gaps while the
    // second one is the view.
    ++counter;
  }
  return counter;
}
