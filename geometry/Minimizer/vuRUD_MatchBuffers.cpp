/*
 * Gathers point correspondences from a feature-point list into fixed arrays, each with a count
 * that says how many leading records are in use. A collector sets its count to 0, reads the points
 * through the callback and appends the usable ones until the list ends or the array is full. Pairs
 * and previous-frame matches share one count and one index, which lets CopyInliers carry flags
 * from one array to the other once they have been marked. The flow array is filled from outside,
 * and only its count is kept here.
 */
#include "geometry/Minimizer/vuRUD_MatchBuffers.h"

#include <cmath>

#include "core/Log/vuLogConsole.h"

namespace {

// Messages.
constexpr char kMatchesBeyondDropped[] = "%s matches beyond %d dropped\n";
constexpr char kMatchCountCut[] = "%s match count %d cut to %d\n";

}  // namespace

// The vectors get their full size here and no method resizes them, so pointers from the accessors
// stay valid as long as the object lives.
vucRUD_MatchBuffers::vucRUD_MatchBuffers()
    : m_keyframe(kCapacity), m_previous(kCapacity), m_current(kCapacity), m_flow(kCapacity),
      m_pairs(kCapacity) {}

void vucRUD_MatchBuffers::Reset() {
  // Only the counts go back; old records stay in the arrays and are overwritten by later appends.
  m_keyframeCount = m_pairCount = m_currentCount = m_flowCount = 0;
  m_keyframeDropLogged = m_pairDropLogged = m_currentDropLogged = false;
}

// logged belongs to one array, so a full array is reported once and not for each further match.
bool vucRUD_MatchBuffers::Full(int count, bool& logged, const char* what) {
  if (count < kCapacity) return false;
  if (!logged) {
    LogConsoleError(kMatchesBeyondDropped, what, kCapacity);
    logged = true;
  }
  return true;
}

// Keeps a count set from outside within the array: -3 gives 0, and 12000 gives 10000 with a
// message.
int vucRUD_MatchBuffers::Bound(int count, const char* what) {
  if (count < 0) return 0;
  if (count > kCapacity) {
    LogConsoleError(kMatchCountCut, what, count, kCapacity);
    return kCapacity;
  }
  return count;
}

bool vucRUD_MatchBuffers::AddKeyframeMatch(double u, double v, double X, double Y, double Z) {
  // An empty array marks the start of a new collection, so its first drop may be reported again.
  if (m_keyframeCount == 0) m_keyframeDropLogged = false;
  if (Full(m_keyframeCount, m_keyframeDropLogged, "Keyframe")) return false;
  m_keyframe[m_keyframeCount++] = vusPointMatch{1, u, v, X, Y, Z};
  return true;
}

bool vucRUD_MatchBuffers::AddPreviousFrameMatch(double u, double v, double uPrev, double vPrev,
                                                double X, double Y, double Z,
                                                const double normal[3], double planeOffset) {
  if (m_pairCount == 0) m_pairDropLogged = false;
  if (Full(m_pairCount, m_pairDropLogged, "Previous-frame")) return false;
  // Dividing normal and offset by the same length keeps the plane: (0, 0, 2) with offset -6
  // becomes (0, 0, 1) with -3, still Z = 3. A zero normal gives an all-zero plane instead of a
  // division by zero.
  const double length =
      std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  const double inv = length > 0.0 ? 1.0 / length : 0.0;
  vusPairMatch& pair = m_pairs[m_pairCount];
  pair.flag = 1;
  pair.u = u;
  pair.v = v;
  pair.uPrev = uPrev;
  pair.vPrev = vPrev;
  pair.nx = normal[0] * inv;
  pair.ny = normal[1] * inv;
  pair.nz = normal[2] * inv;
  pair.d = planeOffset * inv;
  // Written at the pair's index before the shared count rises, so the two arrays stay in step.
  m_previous[m_pairCount] = vusPointMatch{1, u, v, X, Y, Z};
  ++m_pairCount;
  return true;
}

bool vucRUD_MatchBuffers::AddCurrentMatch(double u, double v, double X, double Y, double Z) {
  if (m_currentCount == 0) m_currentDropLogged = false;
  if (Full(m_currentCount, m_currentDropLogged, "Current")) return false;
  m_current[m_currentCount++] = vusPointMatch{1, u, v, X, Y, Z};
  return true;
}

void vucRUD_MatchBuffers::CollectKeyframeMatches(int count, const vuObservedPointReader& point) {
  SetKeyframeCount(0);
  // An empty reader ends the loop at once and leaves the count at 0.
  for (int i = 0; point && i < count; ++i) {
    const vusObservedPoint p = point(i);
    if (!p.matched) continue;
    if (!AddKeyframeMatch(p.u, p.v, p.X, p.Y, p.Z)) break;
  }
}

void vucRUD_MatchBuffers::CollectPreviousFrameMatches(int count,
                                                      const vuObservedPointReader& point) {
  SetPairCount(0);
  for (int i = 0; point && i < count; ++i) {
    const vusObservedPoint p = point(i);
    if (!p.matched) continue;
    if (!AddPreviousFrameMatch(p.u, p.v, p.uMatched, p.vMatched, p.X, p.Y, p.Z, p.normal,
                               p.planeOffset))
      break;
  }
}

void vucRUD_MatchBuffers::CollectCurrentMatches(int count, const vuObservedPointReader& point) {
  SetCurrentCount(0);
  for (int i = 0; point && i < count; ++i) {
    const vusObservedPoint p = point(i);
    if (!p.matched || !p.checked) continue;
    if (!AddCurrentMatch(p.u, p.v, p.X, p.Y, p.Z)) break;
  }
}

void vucRUD_MatchBuffers::CopyInliers() {
  // Changes flags only; unflagged pairs keep their place, so indices still agree with the
  // previous-frame matches.
  for (int i = 0; i < m_pairCount; ++i) m_pairs[i].flag = m_previous[i].flag;
}

int vucRUD_MatchBuffers::CopyFlaggedMatches(const vusPointMatch* matches, int n,
                                            const std::function<bool(int index)>& pointFlagged,
                                            vusPointMatch* out) {
  if (!matches || !out || !pointFlagged) return 0;
  int count = 0;
  // i indexes both the match and its feature point, so matches must not have been compacted
  // beforehand. Flagged entries 0 and 2 land in out[0] and out[1].
  for (int i = 0; i < n; ++i)
    if (matches[i].flag && pointFlagged(i)) out[count++] = matches[i];
  return count;
}

// The setters change the number of records in use, not their contents; whoever writes through the
// array pointers sets the count to match.
void vucRUD_MatchBuffers::SetKeyframeCount(int count) { m_keyframeCount = Bound(count, "Keyframe"); }
void vucRUD_MatchBuffers::SetPairCount(int count) { m_pairCount = Bound(count, "Previous-frame"); }
void vucRUD_MatchBuffers::SetCurrentCount(int count) { m_currentCount = Bound(count, "Current"); }
void vucRUD_MatchBuffers::SetFlowCount(int count) { m_flowCount = Bound(count, "Flow"); }
