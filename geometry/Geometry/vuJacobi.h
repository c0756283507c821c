#pragma once
// Cyclic Jacobi eigen-decomposition of a small symmetric matrix, shared by the
// 3x3 and 4x4 solvers. Row-major N x N; reads the diagonal and the upper
// triangle, overwrites the upper triangle.

#include <cmath>

namespace vuJacobi {

/// Runs at most 50 sweeps into d (eigenvalues) and v (eigenvectors in columns,
/// row-major). Returns the index of the sweep that found the off-diagonal sum
/// exactly zero, or 50 when none did (d and v then hold the last estimates).
template <int N>
int Run(double* a, double* d, double* v) {
  double b[N], z[N];
  for (int r = 0; r < N; ++r) {
    for (int c = 0; c < N; ++c) v[N * r + c] = (r == c) ? 1.0 : 0.0;
    b[r] = d[r] = a[N * r + r];
    z[r] = 0.0;
  }
  auto rotate = [](double* m, int i, int j, int k, int l, double s, double tau) {
    const double g = m[N * i + j], h = m[N * k + l];
    m[N * i + j] = g - s * (h + g * tau);
    m[N * k + l] = h + s * (g - h * tau);
  };
  for (int sweep = 0; sweep < 50; ++sweep) {
    double sum = 0.0;
    for (int p = 0; p < N - 1; ++p)
      for (int q = p + 1; q < N; ++q) sum += std::fabs(a[N * p + q]);
    if (sum == 0.0) return sweep;
    const double threshold = (sweep < 3) ? 0.2 * sum / (N * N) : 0.0;
    for (int p = 0; p < N - 1; ++p) {
      for (int q = p + 1; q < N; ++q) {
        double& apq = a[N * p + q];
        const double g = 100.0 * std::fabs(apq);
        if (sweep > 3 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
            std::fabs(d[q]) + g == std::fabs(d[q])) {
          apq = 0.0;
        } else if (std::fabs(apq) > threshold) {
          double h = d[q] - d[p];
          double t;
          if (std::fabs(h) + g == std::fabs(h)) {
            t = apq / h;
          } else {
            const double theta = 0.5 * h / apq;
            t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
            if (theta < 0.0) t = -t;
          }
          const double c = 1.0 / std::sqrt(1.0 + t * t);
          const double s = t * c;
          const double tau = s / (1.0 + c);
          h = t * apq;
          z[p] -= h;
          z[q] += h;
          d[p] -= h;
          d[q] += h;
          apq = 0.0;
          for (int j = 0; j < p; ++j) rotate(a, j, p, j, q, s, tau);
          for (int j = p + 1; j < q; ++j) rotate(a, p, j, j, q, s, tau);
          for (int j = q + 1; j < N; ++j) rotate(a, p, j, q, j, s, tau);
          for (int j = 0; j < N; ++j) rotate(v, j, p, j, q, s, tau);
        }
      }
    }
    for (int p = 0; p < N; ++p) {
      b[p] += z[p];
      d[p] = b[p];
      z[p] = 0.0;
    }
  }
  return 50;
}

}  // namespace vuJacobi
