// What the calibrator shows: matrix dumps, the connection matrix, the results
// report and the error chart window.
#include "recognition/calib/vuCamCalibrator.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Image/vuHomography.h"
#include "tracker/RUD/DebugView/vuImageWindows.h"

#include "recognition/calib/vuCamCalibratorDetail.h"

using namespace camcalib;

// The determinant is printed only for square matrices of at least 3 x 3, and is that of the
// top-left 3 x 3 block. For a 4 x 4 transform this is its rotation part, where a value near 1 is
// expected; a 3 x 4 pose gets none. The block is converted into a separate 64-bit matrix, so m is
// not changed.
void CamCalibrator::PrintMatrix(const cv::Mat& m, const char* caption) const {
  if (caption) LogConsole(kDumpCaption, caption);
  for (int r = 0; r < m.rows; ++r) {
    for (int c = 0; c < m.cols; ++c) LogConsole(kDumpValue, vuMatGet(m, r, c));
    LogConsole(kNewline);
  }
  if (m.rows == m.cols && m.rows >= 3) {
    cv::Mat top;
    m(cv::Rect(0, 0, 3, 3)).convertTo(top, CV_64F);
    LogConsole(kDumpDeterminant, cv::determinant(top));
  }
  LogConsole(kNewline);
}

// Shows differences that rounded decimals hide. The value 1.0 appears as 3f800000 in 32 bits and
// as 3ff00000-0 in 64 bits, without leading zeros in the low word. Channels count as further
// columns, and elements of other sizes print nothing but the row's line end.
void CamCalibrator::PrintMatrixHex(const cv::Mat& m) const {
  for (int r = 0; r < m.rows; ++r) {
    for (int c = 0; c < m.cols * m.channels(); ++c) {
      const uchar* element = m.ptr(r) + c * m.elemSize1();
      if (m.elemSize1() == 8) {
        uint64_t bits;
        // Copying the bytes avoids reading a floating-point element through an integer pointer,
        // which the language does not allow.
        std::memcpy(&bits, element, sizeof bits);
        LogConsole(kDumpHex64, static_cast<unsigned>(bits >> 32),
                   static_cast<unsigned>(bits & 0xffffffffu));
      } else if (m.elemSize1() == 4) {
        uint32_t bits;
        std::memcpy(&bits, element, sizeof bits);
        LogConsole(kDumpHex32, bits);
      }
    }
    LogConsole(kNewline);
  }
}

// NaN and infinities become 0, and the rest is clamped before the cast, because converting a
// double outside the int range is undefined. Thus -3.7 gives -3 and 1e12 gives 1073741824.
void CamCalibrator::ToImagePoint(double u, double v, int& x, int& y) {
  // Points far outside any image are held at a bound an int keeps.
  constexpr double kBound = 1 << 30;
  x = static_cast<int>(std::isfinite(u) ? std::max(-kBound, std::min(kBound, u)) : 0.0);
  y = static_cast<int>(std::isfinite(v) ? std::max(-kBound, std::min(kBound, v)) : 0.0);
}

// Needs the connection matrix to exist already. Rows are cameras and columns are views, so the
// output is turned: one line per view, leaving out views that have no entry with any camera.
void CamCalibrator::PrintConnections() const {
  const cv::Mat& m = *m_connection;
  for (int v = 0; v < m.cols; ++v) {
    bool any = false;
    for (int c = 0; c < m.rows; ++c) any = any || Entry(m, c, v);
    if (!any) continue;
    LogConsole(kDumpView, v);
    for (int c = 0; c < m.rows; ++c) LogConsole(kDumpConnection, Entry(m, c, v));
    LogConsole(kNewline);
  }
  LogConsole(kNewline);
}

// Measures each point twice, through the joint structure and through its view's own homography,
// and prints the two sets of figures side by side. The per-view means feed the error chart.
void CamCalibrator::Report() {
  std::vector<double> optimal, original;
  double chi_opt = 0, chi_orig = 0;
  std::vector<std::vector<double>> view_errors(GetCameraCount());
  for (int c = 0; c < GetCameraCount(); ++c)
    for (int v = 0; v < GetViewCount(c); ++v) {
      const CamCalibView* view = View(c, v);
      // The entry is pushed before any skip so that position v stays view v; -1 survives when the
      // view has no homography or no point projects, and the chart leaves it out.
      view_errors[c].push_back(-1);
      if (!view->m_homography) continue;
      // Marks where this view begins in the flat list. If it is 40 and the list ends at 52, the
      // mean below covers those 12 errors.
      const size_t first = optimal.size();
      for (int j = 0; j < view->points.n; ++j) {
        const cv::Mat& m = view->points.v_image[j];
        const double mu = m.at<double>(0) / m.at<double>(2), mv = m.at<double>(1) / m.at<double>(2);
        double uv[2] = {0, 0}, hu = 0, hv = 0;
        // Skipping before either list grows keeps both the same length, so the two columns compare
        // the same points.
        if (!Project(c, v, view->points.x[j], view->points.y[j], uv)) continue;
        view->m_homography->transform_point(view->points.x[j], view->points.y[j], &hu, &hv);
        optimal.push_back(std::hypot(uv[0] - mu, uv[1] - mv));
        original.push_back(std::hypot(hu - mu, hv - mv));
        chi_opt += (uv[0] - mu) * (uv[0] - mu) + (uv[1] - mv) * (uv[1] - mv);
        chi_orig += (hu - mu) * (hu - mu) + (hv - mv) * (hv - mv);
      }
      if (optimal.size() > first) {
        double sum = 0;
        for (size_t i = first; i < optimal.size(); ++i) sum += optimal[i];
        view_errors[c][v] = sum / (optimal.size() - first);
      }
    }
  // Must come before the statistics, which dereference the largest element and divide by the
  // count. The previous chart stays as it was.
  if (optimal.empty()) {
    LogConsole("%s", kResultsTitle);
    Say(kNoObservations);
    return;
  }
  LogConsole("%s", kResultsCameraHeader);
  for (int c = 0; c < GetCameraCount(); ++c) {
    // Four parameters per camera, fx, fy, u0, v0, so camera 2 starts at index 8. A zero fy is
    // skipped because the ratio divides by it.
    const double fx = v_opt_param[4 * c], fy = v_opt_param[4 * c + 1];
    if (fy == 0) continue;
    int hnum = 0;
    for (int v = 0; v < GetViewCount(c); ++v) hnum += View(c, v)->m_homography ? 1 : 0;
    LogConsole(kResultsCamera, c, fy, fx / fy, v_opt_param[4 * c + 2], v_opt_param[4 * c + 3], hnum);
  }
  // Expects a non-empty list. The deviation divides by the full count, so a single error gives 0.
  auto stats = [](const std::vector<double>& e, double& mx, double& mn, double& avg, double& sd) {
    mx = *std::max_element(e.begin(), e.end());
    mn = *std::min_element(e.begin(), e.end());
    avg = 0;
    for (double x : e) avg += x;
    avg /= e.size();
    sd = 0;
    for (double x : e) sd += (x - avg) * (x - avg);
    sd = std::sqrt(sd / e.size());
  };
  double a[4], b[4];
  stats(optimal, a[0], a[1], a[2], a[3]);
  stats(original, b[0], b[1], b[2], b[3]);
  // Two coordinates per point make chi-square a mean per coordinate: ten points each off by (3, 4)
  // pixels sum to 250, and 250 / 20 = 12.5, while their average distance is 5.
  const double n2 = 2.0 * optimal.size();
  LogConsole("%s", kResultsErrorHeader);
  LogConsole(kResultsMaximal, a[0], b[0]);
  LogConsole(kResultsMinimal, a[1], b[1]);
  LogConsole(kResultsAverage, a[2], b[2]);
  LogConsole(kResultsChi2, chi_opt / n2, chi_orig / n2);
  LogConsole(kResultsDeviation, a[3], b[3]);
  LogConsole(kResultsCount, static_cast<int>(optimal.size()), static_cast<int>(original.size()));
  // Allocated once and redrawn in place, so a pointer from GetErrorChart stays valid across
  // reports but its picture changes.
  if (!m_chart) m_chart = std::make_unique<cv::Mat>();
  DrawErrorChart(view_errors, *m_chart);
  ShowChart();
  LogConsole("%s", kResultsEnd);
}

// Does nothing unless OpenChartWindow succeeded, so calibration also runs without a display. A
// reduced copy is shown; m_chart keeps its full size.
void CamCalibrator::ShowChart() {
  if (!m_chart_window || !m_chart || m_chart->empty()) return;
  cv::Mat shown;
  cv::resize(*m_chart, shown, cv::Size(kChartShownWidth, kChartShownHeight), 0, 0, cv::INTER_AREA);
  std::string failure;
  vucImageWindows& windows = GetImageWindows();
  if (!windows.Show(kChartWindow, shown, failure)) {
    VU_LOG_WARNING(kChartWindowFailed, kChartWindow, failure.c_str());
    // Dropping the flag makes later calls return at the top, so a failing window is reported once
    // and not at every state change.
    m_chart_window = false;
    windows.Close(kChartWindow);
    return;
  }
  windows.Pump(kWindowWaitMs);
}

void CamCalibrator::OpenChartWindow() {
  std::string failure;
  vucImageWindows& windows = GetImageWindows();
  if (!windows.Open(kChartWindow, -1, -1, failure)) {
    // An empty failure text means the window is left out without a warning. In both cases the flag
    // stays off and the work goes on.
    if (!failure.empty()) VU_LOG_WARNING(kChartWindowFailed, kChartWindow, failure.c_str());
    return;
  }
  windows.Pump(kWindowWaitMs);
  m_chart_window = true;
}

void CamCalibrator::CloseChartWindow() {
  // Every window of the process, the chart's among them.
  m_chart_window = false;
  vucImageWindows& windows = GetImageWindows();
  windows.CloseAll();
  windows.Pump(1);
}

void CamCalibrator::ChartColour(int camera, int bgr[3]) {
  static const int kPalette[8][3] = {{200, 60, 0},  {0, 150, 0},   {0, 0, 210},   {160, 0, 160},
                                     {0, 140, 200}, {140, 140, 0}, {90, 90, 90}, {0, 80, 150}};
  // Colours repeat after eight cameras, and the double remainder keeps negative numbers in range:
  // 8 gives entry 0 and -1 gives entry 7.
  const int* c = kPalette[((camera % 8) + 8) % 8];
  for (int k = 0; k < 3; ++k) bgr[k] = c[k];
}

// A first pass finds the view count and the largest error, which fix both axes for all cameras; a
// second draws the lines. Any previous content of the chart is overwritten.
void CamCalibrator::DrawErrorChart(const std::vector<std::vector<double>>& errors, cv::Mat& chart) {
  chart.create(kChartHeight, kChartWidth, CV_8UC3);
  chart.setTo(cv::Scalar(255, 255, 255));
  const cv::Scalar black(0, 0, 0);
  int views = 0;
  double largest = 0;
  for (const std::vector<double>& camera : errors) {
    views = std::max(views, static_cast<int>(camera.size()));
    for (double e : camera)
      if (std::isfinite(e)) largest = std::max(largest, e);
  }
  cv::putText(chart, kChartTitle, cv::Point(kChartLeft, kChartTop / 2), cv::FONT_HERSHEY_SIMPLEX, 0.8, black, 2);
  cv::line(chart, cv::Point(kChartLeft, kChartTop), cv::Point(kChartLeft, kChartBottom), black, 1);
  cv::line(chart, cv::Point(kChartLeft, kChartBottom), cv::Point(kChartRight, kChartBottom), black, 1);
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", largest);
  cv::putText(chart, text, cv::Point(8, kChartTop + 5), cv::FONT_HERSHEY_SIMPLEX, 0.5, black, 1);
  cv::line(chart, cv::Point(kChartLeft - 6, kChartTop), cv::Point(kChartLeft, kChartTop), black, 1);
  // Title, axes and the scale label are drawn by now, so an empty set still gives a readable
  // chart.
  if (views == 0) return;

  // Three views lie 448 pixels apart, at x = 96, 544 and 992; with a largest error of 2, an error
  // of 1 falls at y = 704 - 304 = 400. A single view sits on the left edge, and all-zero errors
  // lie on the bottom axis.
  const double step = views > 1 ? double(kChartRight - kChartLeft) / (views - 1) : 0;
  const double scale = largest > 0 ? (kChartBottom - kChartTop) / largest : 0;
  auto at = [&](int view, double error) {
    return cv::Point(static_cast<int>(std::lround(kChartLeft + view * step)),
                     static_cast<int>(std::lround(kChartBottom - error * scale)));
  };
  for (size_t c = 0; c < errors.size(); ++c) {
    int bgr[3];
    ChartColour(static_cast<int>(c), bgr);
    const cv::Scalar colour(bgr[0], bgr[1], bgr[2]);
    const std::vector<double>& e = errors[c];
    for (size_t v = 0; v < e.size(); ++v) {
      // Written as a negated comparison so that NaN is skipped together with the negative markers;
      // infinity needs the second test.
      if (!(e[v] >= 0) || !std::isfinite(e[v])) continue;
      const cv::Point p = at(static_cast<int>(v), e[v]);
      // Only direct neighbours are joined, so a missing view leaves a gap: errors 1, -1, 2 give
      // two separate dots.
      if (v > 0 && e[v - 1] >= 0 && std::isfinite(e[v - 1]))
        cv::line(chart, at(static_cast<int>(v) - 1, e[v - 1]), p, colour, 2);
      cv::circle(chart, p, 4, colour, cv::FILLED);
      // The limit is relative to the largest error of all cameras: with 2 as the largest, 0.7 is
      // numbered and 0.5 is not. If all errors are zero, none is.
      if (e[v] > 0.3 * largest) {
        std::snprintf(text, sizeof text, "%i", static_cast<int>(v));
        cv::putText(chart, text, p + cv::Point(6, -8), cv::FONT_HERSHEY_SIMPLEX, 0.45, colour, 1);
      }
    }
  }
}
