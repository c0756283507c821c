/*
 * Hands out integer handles for face engines and forwards settings, detection and pose calls to
 * the engine behind each handle. A caller takes the shared manager, creates a handle, gives it an
 * engine type, and then calls Detect followed by ComputePose. A handle without an engine is
 * accepted: setters do nothing and queries return neutral values. The handle table and the shared
 * list of excluded faces are guarded by m_lock, while engine work runs outside it. The list keeps
 * handles from taking the same face until ClearExcludedFaces empties it.
 */
#include "recognition/Input/FaceTracking/vuFaceManager.h"

#include <mutex>
#include <new>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "recognition/Input/FaceTracking/vuFaceFraunHoffer.h"
#include "recognition/Input/FaceTracking/vuFaceOpenCV.h"
#include "recognition/Input/FaceTracking/vuFaceOpenCVFeatures.h"
#include "recognition/Input/FaceTracking/vuFaceOpenCVFront.h"

namespace {

const char* const kUnknownEngineType = "Face manager: there is no face engine of type %d\n";

constexpr int32_t kHandleFree = -1;
constexpr int32_t kHandleInUse = 1;
constexpr int32_t kEngineTypeCount = 6;

// Guards the creation, use count and destruction of the shared manager; the manager's own data has
// a separate lock, m_lock.
std::mutex g_faceManagerMutex;
std::unique_ptr<vucFaceManager> g_faceManager;
int g_useCount = 0;

// Types 4 and 5 share one class, which chooses its pose method by the engine type set afterwards.
// Null stands for an unknown type, and for 4 and 5 also for a variant without outside library
// engines.
std::unique_ptr<vucFaceTrackingEngine> CreateEngine(int32_t type) {
  switch (type) {
    case 0:
      return std::make_unique<vucFaceOpenCVFront>();
    case 1:
      return std::make_unique<vucFaceOpenCVLearningFront>();
    case 2:
      return std::make_unique<vucFaceOpenCV>();
    case 3:
      return std::make_unique<vucFaceOpenCVFeatures>();
    case 4:
    case 5:
      if (!FaceEngineVariant().outsideLibraryEngines) return nullptr;
      return std::make_unique<vucFaceFraunHoffer>();
    default:
      return nullptr;
  }
}

}  // namespace

// Counts each call, so each needs one matching ReleaseInstance. The release that finds the count
// at 1 destroys the manager, and pointers obtained earlier are then dead.
vucFaceManager* vucFaceManager::GetInstance() {
  std::lock_guard<std::mutex> guard(g_faceManagerMutex);
  if (!g_faceManager) g_faceManager = std::make_unique<vucFaceManager>();
  ++g_useCount;
  return g_faceManager.get();
}

void vucFaceManager::ReleaseInstance() {
  std::lock_guard<std::mutex> guard(g_faceManagerMutex);
  if (g_useCount == 1) g_faceManager.reset();
  --g_useCount;
}

vucFaceManager::vucFaceManager() { CriticalSectionInit(&m_lock); }

vucFaceManager::~vucFaceManager() { CriticalSectionDelete(&m_lock); }

// Reserves a slot only; it holds no engine until SetTypeFaceEngine. m_handles and m_engines grow
// together and keep the same size, as one index serves both.
int32_t vucFaceManager::CreateFaceRecognizer(int32_t, int32_t) {
  vucScopedLock<vucFaceManager> lock(this, &m_lock);
  int32_t handle = -1;
  if (m_handleCount == m_handles.size()) {
    // Capacity runs 1, 2, 4, 8. Growing moves the owning pointers but not the engines, so engine
    // pointers already handed out stay valid.
    const size_t capacity = m_handles.empty() ? 1 : m_handles.size() * 2;
    m_handles.resize(capacity, kHandleFree);
    m_engines.resize(capacity);
    // A full table has no gaps, so the old count is the index of the first new slot: with 2 of 2
    // in use, the table grows to 4 and the handle is 2.
    handle = static_cast<int32_t>(m_handleCount);
  } else {
    // A destroyed handle's number is given out again, lowest first.
    for (size_t i = 0; i < m_handles.size(); ++i) {
      if (m_handles[i] == kHandleFree) {
        handle = static_cast<int32_t>(i);
        break;
      }
    }
  }
  m_handles[handle] = kHandleInUse;
  ++m_handleCount;
  return handle;
}

// The handle must come from CreateFaceRecognizer, as it is used directly as an index. A type that
// yields no engine still replaces the old one with null, so false means that the handle has no
// engine now. True does not mean ready; IsDetectorReady tells that.
bool vucFaceManager::SetTypeFaceEngine(int32_t handle, int32_t type) {
  if (type < 0 || type >= kEngineTypeCount) LogConsoleProgramError(kUnknownEngineType, type);
  std::unique_ptr<vucFaceTrackingEngine> engine;
  try {
    // Done before taking the lock, because an engine's constructor may load a library and would
    // hold up the other threads.
    engine = CreateEngine(type);
  } catch (const std::bad_alloc&) {
    engine.reset();
  }
  // Another thread's creation may move the engine array meanwhile.
  vucScopedLock<vucFaceManager> lock(this, &m_lock);
  m_engines[handle] = std::move(engine);
  if (!m_engines[handle]) return false;
  // Needed after creation because the object itself does not know whether it was made for type 4
  // or 5.
  m_engines[handle]->SetEngineType(type);
  return true;
}

void vucFaceManager::DestroyFaceRecognizer(int32_t handle) {
  std::unique_ptr<vucFaceTrackingEngine> engine;
  vucScopedLock<vucFaceManager> lock(this, &m_lock);
  // Taken out of the array first, so that clearing or reusing the slot does not touch the engine;
  // it is destroyed at the end, with the lock still held.
  engine = std::move(m_engines[handle]);
  // The last handle empties both arrays, so capacity falls back to 0 and numbering starts again at
  // 0.
  if (m_handleCount <= 1) {
    m_handles.clear();
    m_engines.clear();
    m_handleCount = 0;
  } else {
    m_handles[handle] = kHandleFree;
    --m_handleCount;
  }
  engine.reset();
}

// The lock covers only the lookup. The pointer survives growth of the array, but not
// DestroyFaceRecognizer or SetTypeFaceEngine on the same handle, so those must not run while
// another thread still uses the engine.
vucFaceTrackingEngine* vucFaceManager::GetEngine(int32_t handle) {
  // Another thread's creation may move the engine array meanwhile.
  vucScopedLock<vucFaceManager> lock(this, &m_lock);
  return m_engines[handle].get();
}

void vucFaceManager::SetFaceClassifierName(int32_t handle, const std::string& file) {
  if (auto* e = GetEngine(handle)) e->LoadFaceCascade(file);
}
void vucFaceManager::SetREyeClassifierName(int32_t handle, const std::string& file) {
  if (auto* e = GetEngine(handle)) e->LoadREyeCascade(file);
}
void vucFaceManager::SetLEyeClassifierName(int32_t handle, const std::string& file) {
  if (auto* e = GetEngine(handle)) e->LoadLEyeCascade(file);
}
void vucFaceManager::SetMouthClassifierName(int32_t handle, const std::string& file) {
  if (auto* e = GetEngine(handle)) e->LoadMouthCascade(file);
}
void vucFaceManager::SetNoseClassifierName(int32_t handle, const std::string& file) {
  if (auto* e = GetEngine(handle)) e->LoadNoseCascade(file);
}
bool vucFaceManager::SetIndicePointsFeatures(int32_t handle, const std::string& file) {
  auto* e = GetEngine(handle);
  return e ? e->SetFeatureIndexFile(file) : false;
}
void vucFaceManager::SetAcceptedPointsThreshold(int32_t handle, int32_t value) {
  if (auto* e = GetEngine(handle)) e->SetIntParam(value);
}
void vucFaceManager::SetCorrelationThreshold(int32_t handle, double value) {
  if (auto* e = GetEngine(handle)) e->SetDoubleParam1(value);
}
void vucFaceManager::SetIpQuality(int32_t handle, double value) {
  if (auto* e = GetEngine(handle)) e->SetDoubleParam2(value);
}
void vucFaceManager::SetFaceScaleFactor(int32_t handle, int32_t value) {
  if (auto* e = GetEngine(handle)) e->SetRealFaceWidth(value);
}
void vucFaceManager::SetFaceZAdjust(int32_t handle, int32_t value) {
  if (auto* e = GetEngine(handle)) e->SetVerticalAdjustment(value);
}
void vucFaceManager::SetFaceRotate(int32_t handle, int32_t code) {
  if (auto* e = GetEngine(handle)) e->SetRotationCode(code);
}
void vucFaceManager::SetMinFaceSize(int32_t handle, int32_t width) {
  if (auto* e = GetEngine(handle)) e->SetMinFaceWidth(width);
}
void vucFaceManager::SetHeadPosXMin(int32_t handle, int32_t value) {
  if (auto* e = GetEngine(handle)) e->SetHeadBoxLeft(value);
}
void vucFaceManager::SetHeadPosXMax(int32_t handle, int32_t value) {
  if (auto* e = GetEngine(handle)) e->SetHeadBoxRight(value);
}
void vucFaceManager::SetHeadPosYMin(int32_t handle, int32_t value) {
  if (auto* e = GetEngine(handle)) e->SetHeadBoxTop(value);
}
void vucFaceManager::SetHeadPosYMax(int32_t handle, int32_t value) {
  if (auto* e = GetEngine(handle)) e->SetHeadBoxBottom(value);
}
void vucFaceManager::SetFaceOrientationMode(int32_t handle, int32_t mode) {
  if (auto* e = GetEngine(handle)) e->SetOrientationMode(mode);
}
void vucFaceManager::SetFaceFixedPitch(int32_t handle, double degrees) {
  if (auto* e = GetEngine(handle)) e->SetFixedPitch(degrees);
}
void vucFaceManager::SetFaceNewInitDelay(int32_t handle, int32_t frames) {
  if (auto* e = GetEngine(handle)) e->SetStableFrameThreshold(frames);
}
// Changes the type number of the existing engine and does not create another. Between 4 and 5 this
// switches the pose method; moving to a different engine class takes SetTypeFaceEngine.
void vucFaceManager::SetTypeAutoInit(int32_t handle, int32_t type) {
  if (auto* e = GetEngine(handle)) e->SetEngineType(type);
}
bool vucFaceManager::IsDetectorReady(int32_t handle) {
  auto* e = GetEngine(handle);
  return e && e->IsReady();
}

bool vucFaceManager::Detect(int32_t handle, const IplImage* frame) {
  auto* e = GetEngine(handle);
  if (!e) return false;
  // The engine works on a copy of the list, outside the lock, so that a
  // cascade search does not hold up the other tracking threads; the face it
  // takes is then added to the shared list.
  vucFaceExcludedList excluded = GetExcludedFaces();
  const int before = excluded.Count();
  const bool found = e->DetectLandmarks(frame, excluded);
  // A grown count shows that the engine claimed a face. This is tested apart from found, because a
  // face with missing landmarks is claimed too although the detection failed.
  if (excluded.Count() > before) AddExcludedFace(e->GetFaceRect());
  return found;
}

// Works on the landmarks of the handle's last Detect, so call it only after that returned true.
bool vucFaceManager::ComputePose(int32_t handle, FptProjectionMatrix* projection, vucMesh3D* mesh) {
  auto* e = GetEngine(handle);
  return e && e->FitMesh(projection, mesh);
}
double vucFaceManager::GetMeshScaleX(int32_t handle) {
  auto* e = GetEngine(handle);
  // Without an engine the scale is 1, which leaves a mesh multiplied by it unchanged.
  return e ? e->GetMeshScaleX() : 1.0;
}
double vucFaceManager::GetMeshScaleY(int32_t handle) {
  auto* e = GetEngine(handle);
  return e ? e->GetMeshScaleY() : 1.0;
}
double vucFaceManager::GetMeshScaleZ(int32_t handle) {
  auto* e = GetEngine(handle);
  return e ? e->GetMeshScaleZ() : 1.0;
}
void vucFaceManager::GetLandmarkPoints(int32_t handle, int32_t points[10]) {
  auto* e = GetEngine(handle);
  // For other types, or without an engine, the array keeps what the caller put in it.
  if (e && (e->GetEngineType() == 4 || e->GetEngineType() == 5)) e->GetLandmarkPoints(points);
}

// Turns the face rectangle from the searched image back to the frame, whose unturned size is W by
// H. With 640 by 480 and code 1, {100, 200, 50, 60} becomes {200, 330, 60, 50}: width and height
// swap, and the far edge becomes the new top. An unknown code leaves region untouched.
bool vucFaceManager::GetFaceRegion(int32_t handle, int32_t W, int32_t H, vusFaceRect& region) {
  auto* e = GetEngine(handle);
  if (!e) return false;
  const vusFaceRect& f = e->GetFaceRect();
  switch (e->GetRotationCode()) {
    case 0:
      region = f;
      return true;
    case 1:
      region = {f.y, H - f.x - f.width, f.height, f.width};
      return true;
    case 2:
      region = {W - f.x - f.width, H - f.y - f.height, f.width, f.height};
      return true;
    case 3:
      region = {W - f.y - f.height, f.x, f.height, f.width};
      return true;
    default:
      return false;
  }
}

// The inverse of GetFaceRegion, from the frame to the searched image: with 640 by 480 and code 1,
// {200, 330, 60, 50} gives {100, 200, 50, 60} again. Both must change together. A handle without
// an engine counts as unturned.
vusFaceRect vucFaceManager::TurnFrameRect(int32_t handle, int32_t W, int32_t H,
                                          const vusFaceRect& r) {
  auto* e = GetEngine(handle);
  switch (e ? e->GetRotationCode() : 0) {
    case 1:  // a quarter turn clockwise: frame (x, y) -> (H - 1 - y, x)
      return {H - r.y - r.height, r.x, r.height, r.width};
    case 2:
      return {W - r.x - r.width, H - r.y - r.height, r.width, r.height};
    case 3:  // counter-clockwise: frame (x, y) -> (y, W - 1 - x)
      return {r.y, W - r.x - r.width, r.height, r.width};
    default:
      return r;
  }
}

// Detect only ever adds to the list, so the caller has to clear it before faces may be taken anew.
void vucFaceManager::ClearExcludedFaces() {
  vucScopedLock<vucFaceManager> lock(this, &m_lock);
  m_excluded.Clear();
}

void vucFaceManager::AddExcludedFace(const vusFaceRect& rect) {
  vucScopedLock<vucFaceManager> lock(this, &m_lock);
  m_excluded.Add(rect);
}

// Returns a copy made under the lock, which Detect can hand to an engine while other threads add
// faces.
vucFaceExcludedList vucFaceManager::GetExcludedFaces() {
  vucScopedLock<vucFaceManager> lock(this, &m_lock);
  return m_excluded;
}

uint32_t vucFaceManager::GetHandleCount() {
  vucScopedLock<vucFaceManager> lock(this, &m_lock);
  return m_handleCount;
}

// Slots reserved, free ones included, whereas GetHandleCount gives only those in use.
uint32_t vucFaceManager::GetCapacity() {
  vucScopedLock<vucFaceManager> lock(this, &m_lock);
  return static_cast<uint32_t>(m_handles.size());
}
