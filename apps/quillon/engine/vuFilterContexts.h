#pragma once
// quillon's filter kinds: the initialisation contexts that choose them in
// vucFilter::Create, and the registration of their classes.
//
// Kinds: 1 base (vucFilterRaw), 2 vucFilterKesh, 3 vucFilterExpSmoothing,
// 4 vucFilterKalmanCV, 5 vucFilterLowPass, 6 vucFilterRII (not offered by the
// factory: the base of vucFilterLowPass).

#include <string>
#include <vector>

#include "video/Sampling/vuFilter.h"

enum : int {
  VU_FILTER_KIND_BASE = 1,
  VU_FILTER_KIND_KESH = 2,
  VU_FILTER_KIND_EXP_SMOOTHING = 3,
  VU_FILTER_KIND_KALMAN_CV = 4,
  VU_FILTER_KIND_LOW_PASS = 5,
  VU_FILTER_KIND_RII = 6,
};

/// Registers kinds 2 to 5 with vucFilter::Create; call once at start-up.
void QuillonRegisterFilters();

struct vucFilterCtxKesh : vucFilter::vucFilterCtxInit {
  vucFilterCtxKesh() : vucFilterCtxInit(1, VU_FILTER_KIND_KESH) {}
  int m_windowCapacity = 10;        ///< samples in the fitted window (at least 4)
  std::vector<double> m_thresholds;  ///< one per tested part, in part order
  bool m_writeLog = false;
  std::string m_logFileName;  ///< plotting script written after m_logLength updates
  int m_logLength = 0;
};

struct vucFilterCtxExpSmoothing : vucFilter::vucFilterCtxInit {
  vucFilterCtxExpSmoothing() : vucFilterCtxInit(1, VU_FILTER_KIND_EXP_SMOOTHING) {}
  double m_sampleRate = 30.0;  ///< samples per second
  double m_positionFactor = 0.5;
  double m_orientationFactor = 0.5;
};

struct vucFilterCtxKalmanCV : vucFilter::vucFilterCtxInit {
  vucFilterCtxKalmanCV() : vucFilterCtxInit(1, VU_FILTER_KIND_KALMAN_CV) {}
  double m_sampleRate = 30.0;
  double m_processNoise = 1e-4;
  double m_measurementNoise = 1e-2;
};

struct vucFilterCtxLowPass : vucFilter::vucFilterCtxInit {
  vucFilterCtxLowPass() : vucFilterCtxInit(1, VU_FILTER_KIND_LOW_PASS) {}
  double m_sampleRate = 50.0;  ///< fs, Hz
  double m_cutOff = 5.0;       ///< fc, Hz
};

struct vucFilterCtxRII : vucFilter::vucFilterCtxInit {
  vucFilterCtxRII() : vucFilterCtxInit(1, VU_FILTER_KIND_RII) {}
  std::vector<double> m_numerator;    ///< b0 (newest input) .. b(nb-1)
  std::vector<double> m_denominator;  ///< a0 (previous output) .. a(na-1)
};
