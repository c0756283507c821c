#pragma once
// Correspondence buffers of a tracked object: 2D/3D matches in the record forms
// that the RANSAC P3P model and the pose refinement read. Five arrays of
// kCapacity records, allocated once.

#include <cstdint>
#include <functional>
#include <vector>

#include "geometry/Minimizer/vuPointMatch.h"

class vucRUD_MatchBuffers {
 public:
  static constexpr int kCapacity = 10000;

  vucRUD_MatchBuffers();

  /// The four counts to 0.
  void Reset();

  // Appenders of the collectors. Each returns false, and drops the match, when
  // its array is full; the first drop of a collection is noted on standard error.
  bool AddKeyframeMatch(double u, double v, double X, double Y, double Z);
  /// Pair match and, at the same index, the previous-frame match. normal is the
  /// surface normal as stored with the matched point (made unit here) and
  /// planeOffset its plane offset (divided by the normal's former length).
  bool AddPreviousFrameMatch(double u, double v, double uPrev, double vPrev, double X, double Y,
                             double Z, const double normal[3], double planeOffset);
  bool AddCurrentMatch(double u, double v, double X, double Y, double Z);

  // Collectors over a feature-point list of count entries; each stops at the
  // first match its array drops.
  /// Keyframe count := 0; each point that has a matched point gives (u, v, X,
  /// Y, Z). The other matches stay: the current ones are the frame step's
  /// previous observations.
  void CollectKeyframeMatches(int count, const vuObservedPointReader& point);
  /// Pair count := 0; each point that has a matched point gives a pair match
  /// (its u, v, the matched point's u, v, normal and plane offset) and, at the
  /// same index, a previous-frame match (its u, v, X, Y, Z).
  void CollectPreviousFrameMatches(int count, const vuObservedPointReader& point);
  /// Current count := 0; each point that has a matched point and both state
  /// flags set gives (u, v, X, Y, Z), the previous observations of the next frame.
  void CollectCurrentMatches(int count, const vuObservedPointReader& point);

  /// For each pair, the flag of the previous-frame match at the same index
  /// (after RANSAC marked those, only inlier pairs stay flagged).
  void CopyInliers();
  /// Copies, in order, each of the n matches that is flagged and whose feature
  /// point (the entry of the same index) is flagged into out, as one compact
  /// list; returns their number. out has room for n records.
  static int CopyFlaggedMatches(const vusPointMatch* matches, int n,
                                const std::function<bool(int index)>& pointFlagged,
                                vusPointMatch* out);

  vusPointMatch* KeyframeMatches() { return m_keyframe.data(); }
  vusPairMatch* PairMatches() { return m_pairs.data(); }
  vusPointMatch* PreviousMatches() { return m_previous.data(); }
  vusPointMatch* CurrentMatches() { return m_current.data(); }
  /// Written by the flow points; its count is set by the caller from the flow result.
  vusPointMatch* FlowMatches() { return m_flow.data(); }

  int KeyframeCount() const { return m_keyframeCount; }
  int PairCount() const { return m_pairCount; }
  int CurrentCount() const { return m_currentCount; }
  int FlowCount() const { return m_flowCount; }
  /// Counts are bounded to the capacity (a larger value is cut, noted on standard error).
  void SetKeyframeCount(int count);
  void SetPairCount(int count);
  void SetCurrentCount(int count);
  void SetFlowCount(int count);

 private:
  int Bound(int count, const char* what);
  bool Full(int count, bool& logged, const char* what);

  std::vector<vusPointMatch> m_keyframe, m_previous, m_current, m_flow;
  std::vector<vusPairMatch> m_pairs;
  int32_t m_keyframeCount = 0, m_pairCount = 0, m_currentCount = 0, m_flowCount = 0;
  bool m_keyframeDropLogged = false, m_pairDropLogged = false, m_currentDropLogged = false;
};
