/*
 * Smooths a stream of samples by predicting each new one from a straight line through the samples
 * accepted before it. Process copies the newest input, Update fits the window, predicts at the
 * sample's time, lets Accept compare the two and decides what becomes the output. Fit or ResetFit
 * has to run before Predict, because they set the reference, offset and slope that it reads.
 * Predict serves both Update and GetOutput and overwrites scratch slots they share. Updates can
 * also be recorded and written once as a plotting script.
 */
#include "apps/quillon/engine/vuFilterKesh.h"

#include <cstdio>
#include <limits>
#include <opencv2/core.hpp>

#include "apps/quillon/engine/vuFilterContexts.h"
#include "video/Sampling/vuOperationBase.h"
#include "video/Sampling/vuOperationScalar.h"
#include "video/Sampling/vuSampleHistory.h"
#include "video/Sampling/vuSamplingReport.h"

namespace {

// Messages.
constexpr char kWriteAnalyzeLogDimension[] =
    "vucKeshFilter error : WriteAnalyzeLog() not fully implemented for dimension higher than 2!";

// The source that reports through the tracking error report name.
constexpr char kKeshReportSource[] = ".\\Sampling2\\Filter\\vuFilterKesh";

// Slots of m_values. VALUE_COUNT stays last because Prepare allocates that many values.
enum { X, P, Y, REFERENCE, HELD, CORRECTED, SCRATCH, VALUE_COUNT };
// Slots of m_tangent. FIRST_G stays last: window sample k has its unwrapped displacement in slot
// FIRST_G + k.
enum { OFFSET, SLOPE, SUM, LINE, FIRST_G };

// The type is recognised by its operation's singleton. An int part loses its fraction toward zero
// (2.9 becomes 2), and a part of another type is left as it was.
void SetScalar(vucOperationBase* operation, void* part, double value) {
  if (operation == vucOperationDouble::Instance())
    *static_cast<double*>(part) = value;
  else if (operation == vucOperationFloat::Instance())
    *static_cast<float*>(part) = static_cast<float>(value);
  else if (operation == vucOperationInt::Instance())
    *static_cast<int*>(part) = static_cast<int>(value);
}

// Total least squares line through (parts..., time) points: the direction of
// largest spread, i.e. the eigenvector of sum(|d|^2 I - d d^T) with the
// smallest eigenvalue. offset is the line's value at tick 0, slope per tick;
// both are values of `operation`. A non-linear type is fitted part by part.
bool FitLine(vucOperationBase* operation, const std::vector<void*>& samples,
             const std::vector<int64_t>& times, void* offset, void* slope) {
  if (!operation->IsLinear()) {
    // The recursive call stands before "&& ok" so that the remaining parts are still fitted after
    // one has failed. A part that is the operation itself would recurse without end, hence the
    // early return.
    bool ok = true;
    for (int p = 0; p < operation->GetPartCount(); ++p) {
      vucOperationBase* part = operation->GetPartOperationSet(p);
      if (!part || part == operation) return false;
      std::vector<void*> parts;
      for (void* s : samples) parts.push_back(operation->GetPartData(p, s));
      ok = FitLine(part, parts, times, operation->GetPartData(p, offset),
                   operation->GetPartData(p, slope)) && ok;
    }
    return ok;
  }
  const int k = operation->GetPartCount();
  // Time is one more coordinate after the k part values, so a point has k + 1 dimensions and the
  // line's direction also tells how the values change with time.
  const int dims = k + 1;
  const size_t n = samples.size();
  if (n < 2) return false;
  const int64_t t0 = times[0];
  // Points (part values..., ticks since t0), their mean, then M.
  constexpr int kMaxDims = 16;
  // mean and d are fixed arrays of kMaxDims, so at most 15 part values fit beside the time.
  if (dims > kMaxDims) return false;
  std::vector<double> points(n * dims);
  double mean[kMaxDims] = {};
  for (size_t s = 0; s < n; ++s) {
    double* point = &points[s * dims];
    for (int i = 0; i < k; ++i) {
      double c = 0.0;
      vucOperationBase* part = operation->GetPartOperationSet(i);
      if (part) part->Norm(&c, operation->GetPartData(i, samples[s]));
      point[i] = c;
    }
    // Ticks are counted from the first sample to keep the numbers small before they are squared;
    // meanTime adds t0 back.
    point[k] = static_cast<double>(times[s] - t0);
    for (int i = 0; i < dims; ++i) mean[i] += point[i] / static_cast<double>(n);
  }
  // For a unit direction e, e^T m e is the sum of the squared distances of the points from the
  // line along e through their mean. The eigenvector with the smallest eigenvalue therefore gives
  // the closest line.
  cv::Mat m = cv::Mat::zeros(dims, dims, CV_64F);
  for (size_t s = 0; s < n; ++s) {
    double d[kMaxDims], length2 = 0.0;
    for (int i = 0; i < dims; ++i) {
      d[i] = points[s * dims + i] - mean[i];
      length2 += d[i] * d[i];
    }
    for (int r = 0; r < dims; ++r)
      for (int c = 0; c < dims; ++c)
        m.at<double>(r, c) += (r == c ? length2 : 0.0) - d[r] * d[c];
  }
  cv::Mat eigenvalues, eigenvectors;
  cv::eigen(m, eigenvalues, eigenvectors);  // descending: the last row is the smallest
  const cv::Mat e = eigenvectors.row(dims - 1);
  const double eTime = e.at<double>(0, k);
  if (eTime == 0.0) return false;  // every sample at one time: no line in time
  const double meanTime = mean[k] + static_cast<double>(t0);
  for (int i = 0; i < k; ++i) {
    vucOperationBase* part = operation->GetPartOperationSet(i);
    // Dividing by the time component turns the direction into change per tick, whatever the
    // eigenvector's sign or length. Values 5, 6, 7, 8 at ticks 100, 110, 120, 130 give slope 0.1,
    // mean 6.5 and meanTime 115, so the offset is 6.5 - 11.5 = -5 and the line reads 9 at tick
    // 140.
    const double a = e.at<double>(0, i) / eTime;
    SetScalar(part, operation->GetPartData(i, slope), a);
    SetScalar(part, operation->GetPartData(i, offset), mean[i] - a * meanTime);
  }
  return true;
}

// Scalar components of a value: a type of one part counts 1.
int ScalarCount(vucOperationBase* operation) {
  // Nested parts are counted down to their scalars: a part of two scalars beside a single scalar
  // gives 2 + 1 = 3. WriteAnalyzeLog chooses its plot by this count.
  const int parts = operation->GetPartCount();
  if (parts <= 1) return 1;
  int sum = 0;
  for (int p = 0; p < parts; ++p) {
    vucOperationBase* part = operation->GetPartOperationSet(p);
    sum += (part && part != operation) ? ScalarCount(part) : 1;
  }
  return sum;
}

}  // namespace

vucFilterKesh::vucFilterKesh(vucSampleHistory* input, vucSampleHistory* output,
                             vucOperationBase* operation)
    : vucFilter(input, output, operation) {}

vucFilterKesh::~vucFilterKesh() = default;

// With checkKind 0 the kind number is not compared, but the context must still be a
// vucFilterCtxKesh.
bool vucFilterKesh::SetHistorySize(const vucFilterCtxInit& context, int checkKind) {
  const auto* kesh = dynamic_cast<const vucFilterCtxKesh*>(&context);
  if (checkKind && context.m_kind != VU_FILTER_KIND_KESH) return false;
  if (!kesh) return false;
  if (!vucFilter::SetHistorySize(context, checkKind)) return false;
  // The line needs four samples before it is fitted.
  m_windowCapacity = kesh->m_windowCapacity < 4 ? 4 : kesh->m_windowCapacity;
  m_thresholds = kesh->m_thresholds;
  m_writeLog = kesh->m_writeLog;
  m_logFileName = kesh->m_logFileName;
  m_logLength = kesh->m_logLength > 0 ? kesh->m_logLength : 0;
  // The buffers depend on the capacity, so the next Process has to run Prepare again, which also
  // empties the window.
  m_prepared = false;
  return true;
}

void vucFilterKesh::Prepare() {
  // A linear value is its own action and tangent type. Other types need both helper sets; if one
  // is missing, m_prepared stays false and neither Process nor GetOutput goes further.
  m_actionSet = m_operation->IsLinear() ? m_operation : m_operation->GetActionOperationSet();
  m_tangentSet = m_operation->IsLinear() ? m_operation : m_operation->GetTangetSpaceOperationSet();
  m_ringValues.Make(m_operation, m_windowCapacity);
  m_ringTimes.assign(m_windowCapacity, 0);
  m_values.Make(m_operation, VALUE_COUNT);
  m_action.Make(m_actionSet);
  m_tangent.Make(m_tangentSet, FIRST_G + m_windowCapacity);
  m_writeIndex = 0;
  m_windowSize = 0;
  m_primed = m_hold = m_restart = m_fitted = false;
  m_prepared = m_actionSet && m_tangentSet;
}

// Meant to be called once per new input: a second call without one feeds the same sample to the
// window again.
void vucFilterKesh::Process() {
  if (!m_input || !m_output || !m_operation || m_input->GetCount() == 0) return;
  if (!m_prepared) Prepare();
  // The sample is read into a slot of the operation's size, so the two sizes must agree.
  if (!m_prepared || m_input->GetSampleSize() != m_operation->GetSize()) return;
  int64_t t;
  {
    // Value and time are read under one lock so that they belong to the same sample. The fit then
    // works on the copy, after the lock is released.
    vucScopedLock<vucCriticalSection> lock(m_input->GetSection(), m_input->GetSection());
    m_input->ReadBack(0, m_values[SCRATCH]);
    t = m_input->GetNewestTime();
  }
  m_lastInputTime = t;
  Update(m_values[SCRATCH], t);
  m_output->Push(m_values[Y], t);
}

bool vucFilterKesh::GetOutput(void* out, int64_t t) {
  if (!out || !m_output || !m_prepared) return false;
  // An earlier time is not looked up: the newest output is returned whatever t is. For a later
  // time Predict uses the fit left by the last Update, which was made before that update's own
  // sample entered the window.
  if (t <= m_lastInputTime) return m_output->ReadBack(0, out);
  Predict(out, t);
  return true;
}

// Once the ring is full this overwrites the oldest sample. m_windowSize is left to the caller,
// which must adjust it to match.
void vucFilterKesh::WriteWindowSample(const void* value, int64_t t) {
  m_operation->Copy(m_ringValues[m_writeIndex], value);
  m_ringTimes[m_writeIndex] = t;
  m_writeIndex = (m_writeIndex + 1) % m_windowCapacity;
}

void vucFilterKesh::Update(const void* input, int64_t t) {
  vucOperationBase* op = m_operation;
  op->Copy(m_values[X], input);
  // The first four samples pass through unchanged and only fill the window. ResetFit makes
  // predictions in between repeat the last of them.
  if (!m_primed) {
    WriteWindowSample(m_values[X], t);
    m_windowSize = m_windowSize + 1;
    if (m_windowSize >= 4) m_primed = true;
    op->Copy(m_values[P], m_values[X]);
    op->Copy(m_values[Y], m_values[X]);
    ResetFit();
  } else {
    // The fit comes before the new sample is stored, so the sample is tested against a line it had
    // no part in. If no line can be fitted, ResetFit makes the previous output the prediction.
    m_fitted = Fit();
    if (!m_fitted) ResetFit();
    Predict(m_values[P], t);
    // The test takes the prediction's representative (q and -q are one
    // rotation); the window, the log and the output keep x as read.
    const void* tested = m_values[X];
    if (!op->IsLinear()) {
      op->CorrectInSpace(m_values[CORRECTED], m_values[X], m_values[P]);
      tested = m_values[CORRECTED];
    }
    size_t threshold = 0;
    if (Accept(op, tested, m_values[P], threshold)) {
      m_hold = m_restart = false;
      WriteWindowSample(m_values[X], t);
      if (m_windowSize < m_windowCapacity) ++m_windowSize;
      // The output for an accepted sample is the prediction, not the sample; the sample acts only
      // through later fits.
      op->Copy(m_values[Y], m_values[P]);
    } else if (m_hold || m_restart) {
      // The held sample goes in first to keep the window in time order. Size 4 then covers the two
      // samples written before these, the held one and x, just enough to fit again at the next
      // update. The output jumps to x.
      WriteWindowSample(m_values[HELD], m_heldTime);
      WriteWindowSample(m_values[X], t);
      m_windowSize = 4;
      m_restart = true;
      m_hold = false;
      op->Copy(m_values[Y], m_values[X]);
      ResetFit();
    } else {
      // A first stray sample is kept out of the window, and Y is not touched, so the previous
      // output is pushed again at the new time. If the next sample is accepted, the held one is
      // dropped.
      ResetFit();
      m_hold = true;
      op->Copy(m_values[HELD], m_values[X]);
      m_heldTime = t;
    }
  }
  Record(t);
}

bool vucFilterKesh::Fit() {
  vucOperationBase* op = m_operation;
  vucOperationBase* tangent = m_tangentSet;
  std::vector<void*> window;
  std::vector<int64_t> times;
  for (int k = 0; k < m_windowSize; ++k) {
    // Walks from the oldest sample to the newest. The remainder of a negative number is negative
    // in C++, so the capacity is added before the second modulo: with write index 2, size 4 and
    // capacity 10 the places are 8, 9, 0, 1.
    const int place = ((m_writeIndex - m_windowSize + k) % m_windowCapacity + m_windowCapacity) %
                      m_windowCapacity;
    window.push_back(m_ringValues[place]);
    times.push_back(m_ringTimes[place]);
  }
  if (op->IsLinear()) {
    op->Copy(m_values[REFERENCE], window.back());
    return FitLine(op, window, times, m_tangent[OFFSET], m_tangent[SLOPE]);
  }
  // Unwrap the window into tangent space: each sample's displacement from the
  // one before, summed from the oldest.
  op->Copy(m_values[REFERENCE], window.front());
  tangent->Zero(m_tangent[SUM]);
  std::vector<void*> unwrapped;
  for (size_t k = 0; k < window.size(); ++k) {
    void* g = m_tangent[FIRST_G + static_cast<int>(k)];
    // Each sample is first brought to the representative nearest its predecessor, so that a change
    // of sign between equal rotations does not appear as a large displacement. Displacements 0, 5
    // and 6 are stored as the running sums 0, 5 and 11. REFERENCE ends as the newest sample in its
    // corrected form.
    op->CorrectInSpace(m_values[CORRECTED], window[k], m_values[REFERENCE]);
    op->ActionForSrc1ToSrc2(m_action.Get(), m_values[REFERENCE], m_values[CORRECTED]);
    m_actionSet->ProjectActionInTangentSpace(g, m_action.Get());
    tangent->ApplyAction(g, m_tangent[SUM], g);
    op->Copy(m_values[REFERENCE], m_values[CORRECTED]);
    tangent->Copy(m_tangent[SUM], g);
    unwrapped.push_back(g);
  }
  if (!FitLine(tangent, unwrapped, times, m_tangent[OFFSET], m_tangent[SLOPE])) return false;
  // Relative to the newest sample, which predictions start from.
  tangent->SubScale(m_tangent[OFFSET], m_tangent[OFFSET], unwrapped.back(), 1.0);
  return true;
}

void vucFilterKesh::Predict(void* out, int64_t t) {
  // Without a fit the prediction is constant at the reference, whatever t is.
  if (!m_fitted) {
    m_operation->Copy(out, m_values[REFERENCE]);
    return;
  }
  const double tick = static_cast<double>(t);
  if (m_operation->IsLinear()) {
    m_operation->AddScale(out, m_tangent[OFFSET], m_tangent[SLOPE], tick);
    return;
  }
  // The line gives a displacement from the newest window sample, which is turned back into an
  // action and applied to that sample.
  m_tangentSet->AddScale(m_tangent[LINE], m_tangent[OFFSET], m_tangent[SLOPE], tick);
  m_actionSet->UnProjectActionFromTangentSpace(m_action.Get(), m_tangent[LINE]);
  m_operation->ApplyAction(out, m_values[REFERENCE], m_action.Get());
}

// Must follow any change of Y that predictions should repeat, because Y is copied here.
void vucFilterKesh::ResetFit() {
  m_operation->Copy(m_values[REFERENCE], m_values[Y]);
  m_tangentSet->Identity(m_tangent[OFFSET]);
  m_tangentSet->Identity(m_tangent[SLOPE]);
  m_fitted = false;
}

// The threshold index runs on through the recursion, so thresholds are used up in the order in
// which parts yield a distance. With {0.5, 2} the first such part may stray by 0.5 and the second
// by 2. Parts beyond the list have an infinite bound, yet a NaN distance still fails the
// comparison.
bool vucFilterKesh::Accept(vucOperationBase* operation, const void* a, const void* b,
                           size_t& threshold) {
  double distance;
  if (operation->Distance(&distance, a, b)) {
    const double bound = threshold < m_thresholds.size() ? m_thresholds[threshold]
                                                          : std::numeric_limits<double>::infinity();
    ++threshold;
    return distance <= bound;
  }
  for (int p = 0; p < operation->GetPartCount(); ++p) {
    vucOperationBase* part = operation->GetPartOperationSet(p);
    if (!part || part == operation) continue;
    if (!Accept(part, operation->GetPartData(p, const_cast<void*>(a)),
                operation->GetPartData(p, const_cast<void*>(b)), threshold))
      return false;
  }
  return true;
}

void vucFilterKesh::Record(int64_t t) {
  if (!m_writeLog || m_logWritten || m_logLength <= 0) return;
  if (!m_logInputs.Get()) {
    m_logInputs.Make(m_operation, m_logLength);
    m_logPredictions.Make(m_operation, m_logLength);
    m_logOutputs.Make(m_operation, m_logLength);
    m_logWindowSizes.assign(m_logLength, 0);
    m_logTimes.assign(m_logLength, 0);
    m_logCount = 0;
  }
  if (m_logCount >= m_logLength) return;
  m_operation->Copy(m_logInputs[m_logCount], m_values[X]);
  m_operation->Copy(m_logPredictions[m_logCount], m_values[P]);
  m_operation->Copy(m_logOutputs[m_logCount], m_values[Y]);
  m_logWindowSizes[m_logCount] = m_windowSize;
  m_logTimes[m_logCount] = t;
  ++m_logCount;
  // The file is written from within the Process call that fills the log. m_logWritten is set even
  // if the file could not be opened, so there is no second attempt. Without a file name the full
  // log stays in memory for a direct WriteAnalyzeLog call.
  if (m_logCount == m_logLength && !m_logFileName.empty()) {
    WriteAnalyzeLog(m_logFileName);
    m_logWritten = true;
  }
}

bool vucFilterKesh::WriteAnalyzeLog(const std::string& fileName) {
  if (m_logCount <= 0 || !m_operation) return false;
  FILE* f = std::fopen(fileName.c_str(), "w");
  if (!f) return false;
  std::vector<char> text(VU_OPERATION_TEXT_SIZE);
  // Writes one list in the script's syntax, with the closing brace after the last of the
  // m_logCount entries.
  auto list = [&](const char* head, const vucFilterValue& values) {
    std::fputs(head, f);
    for (int i = 0; i < m_logCount; ++i) {
      m_operation->FormatString(text.data(), values[i]);
      std::fputs(text.data(), f);
      std::fputs(i + 1 < m_logCount ? ", " : "};\n", f);
    }
    std::fputs("\n", f);
  };
  list("PosO={", m_logInputs);
  list("PosT={", m_logPredictions);
  list("PosF={", m_logOutputs);
  std::fputs("WinSize={", f);
  for (int i = 0; i < m_logCount; ++i)
    std::fprintf(f, i + 1 < m_logCount ? "%d, " : "%d};\n", m_logWindowSizes[i]);
  std::fputs("\n", f);
  std::fputs("Temps={", f);
  // Only the low 32 bits of a time are written, as a signed number: tick 3000000000 appears as
  // -1294967296.
  for (int i = 0; i < m_logCount; ++i)
    std::fprintf(f, i + 1 < m_logCount ? "%d, " : "%d};\n",
                 static_cast<int32_t>(static_cast<uint32_t>(m_logTimes[i])));
  std::fputs("\n", f);
  std::fputs("start = 1;\n", f);
  std::fputs("stop = Length[Temps];\n", f);
  const int scalars = ScalarCount(m_operation);
  if (scalars == 1) {
    std::fputs(
        "\n"
        "<< Graphics`MultipleListPlot`\n"
        "\n"
        "gfx1 = Table[PosO[[i]], {i, start, stop}];\n"
        "gfx2 = Table[PosT[[i]], {i, start, stop}];\n"
        "gfx3 = Table[PosF[[i]], {i, start, stop}];\n"
        "gfx4 = Table[WinSize[[i]], {i, start, stop}];\n"
        "MultipleListPlot[gfx1, gfx2, gfx3, gfx4, SymbolShape -> {None, None, None, None}, "
        "PlotJoined -> {True, True, True, True}, PlotStyle -> {RGBColor[1, 0, 0], RGBColor[0, 1, "
        "0], RGBColor[0, 0, 1], RGBColor[0, 1, 1]}]\n",
        f);
  } else if (scalars == 2) {
    // The script shifts the inputs by +1 and the predictions by -1 on both axes, so that the three
    // curves do not lie on top of each other.
    std::fputs(
        "\n"
        "<< Graphics`Graphics3DKesh`\n"
        "\n"
        "gfx1 = Table[{N[(Temps[[i]] - Temps[[1]])/100], PosO[[i, 1]] + 1, PosO[[i, 2]] + 1 }, "
        "{i, start, stop}];\n"
        "gfx2 = Table[{N[(Temps[[i]] - Temps[[1]])/100], PosT[[i, 1]] - 1, PosT[[i, 2]] - 1}, "
        "{i, start, stop}];\n"
        "gfx3 = Table[{N[(Temps[[i]] - Temps[[1]])/100], PosF[[i, 1]]    , PosF[[i, 2]]    }, "
        "{i, start, stop}];\n"
        "gfx4 = Table[WinSize[[i]], {i, start, stop}];\n"
        "Min[Table[gfx1[[i, 1]], {i, start, stop}]]\n"
        "Max[Table[gfx1[[i, 1]], {i, start, stop}]]\n"
        "Min[Table[gfx1[[i, 2]], {i, start, stop}]]\n"
        "Max[Table[gfx1[[i, 2]], {i, start, stop}]]\n"
        "Min[Table[gfx1[[i, 3]], {i, start, stop}]]\n"
        "Max[Table[gfx1[[i, 3]], {i, start, stop}]]\n"
        "\n"
        "gtab = {\n"
        "\tScatterPlot3DKesh[gfx1, PlotJoined -> True, PlotStyle -> {Thickness[0.001], "
        "RGBColor[1, 0, 0]}, AxesLabel -> {\"Time\", \"PosU\", \"PosV\"}],\n"
        "\tScatterPlot3DKesh[gfx2, PlotJoined -> True, PlotStyle -> {Thickness[0.001], "
        "RGBColor[0, 1, 0]}, AxesLabel -> {\"Time\", \"PosU\", \"PosV\"}],\n"
        "\tScatterPlot3DKesh[gfx3, PlotJoined -> True, PlotStyle -> {Thickness[0.001], "
        "RGBColor[0, 0, 1]}, AxesLabel -> {\"Time\", \"PosU\", \"PosV\"}]\n"
        "};\n"
        "Show[Graphics3D[Table[gtab[[i, 1]], {i, 1, Length[gtab]}]], gtab[[1, 2]]]\n",
        f);
  } else {
    std::fputs("\n<< Graphics`MultipleListPlot`\n\n", f);
    SamplingReportWarning(__LINE__, SamplingReportSource(__FILE__, kKeshReportSource), "%s",
                          kWriteAnalyzeLogDimension);
  }
  std::fclose(f);
  return true;
}
