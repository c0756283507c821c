/*
 * Hands out integer handles for planar recognition and lets them share what is costly: pose
 * estimators per camera, recognisers, trained models and prepared frames. A handle leads through a
 * slot table to an entry, whose bits and positions say which item of each pool it uses; setters
 * look for a wanted key in the pool and share, change or add an item. A caller creates a handle,
 * makes its training settings, loads or trains a model, then detects and asks for the pose. The
 * manager lock guards the tables; detection and pose estimation run after its release, under the
 * lock of the frame or camera entry in use.
 */
#include "recognition/PlanarDetection/vuPlanarTexturedRectangleManager.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Config/vuCameraParameters.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "geometry/Image/vuHomography.h"
#include "recognition/calib/vuCamAugmentation.h"
#include "recognition/viewsets/vuImagePyramid.h"

namespace {

const char* const kInvalidHandle = "%s: invalid handle!\n";
const char* const kInvalidHandleNoColon = "%s invalid handle!\n";  // SetPatchSize's
/// An operation handed a handle it does not hold: on standard error only.
void ReportInvalidHandle(const char* operation) {
  if (std::strcmp(operation, "SetPatchSize") == 0)
    LogConsoleProgramError(kInvalidHandleNoColon, operation);
  else
    LogConsoleProgramError(kInvalidHandle, operation);
}
const char* const kManagerReadingRoi = "Reading ROI from file %s\n";
const char* const kReadingRoiConsole = "Reading ROI from file %s.\n";
// Set through PlanarSetRecognitionVariant; here it decides whether the message about a region file
// goes to the console or to the log.
vusPlanarRecognitionVariant g_variant;

// Tells a file that can be read from one that merely exists: a region file that cannot be opened
// is treated like an absent one, and the corners stay at -1.
bool FileOpensForReading(const std::string& path) {
  if (!FileExists(path)) return false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}
// The cache folder is the model name plus this extension, so "a/box.bmp" keeps its training image
// in "a/box.bmp.classifier/original_image.bmp". That full path also serves as the identity of a
// loaded model in the model pool.
const char* const kManagerCacheExtension = ".classifier";
const char* const kCacheImage = "/original_image.bmp";
const char* const kCacheCorners = "/corners.txt";
const char* const kManagerStaleCache =
    "vucPlanarTexturedRectangleManager: the model image of %s, or the kind of training (robust "
    "or plain), differs from the one its cache was trained from; training again\n";

const int kPoseIterations = 4;
const double kPoseTolerance = 0.0001;

// Indexed by pool number, so the order has to follow the pool enumeration. UsedByOther,
// RemovePoolEntry and DestroyPlanarRecognizer find the bit of a pool this way, and a swapped pair
// would make them read positions that were never set.
const uint32_t kPoolBit[] = {vucPlanarTexturedRectangleManager::kCamera,
                             vucPlanarTexturedRectangleManager::kRecognizer,
                             vucPlanarTexturedRectangleManager::kModel,
                             vucPlanarTexturedRectangleManager::kFrame};

// Process-wide instance and its use count, guarded by the instance mutex.
std::mutex g_instanceMutex;
vucPlanarTexturedRectangleManager* g_instance = nullptr;
// GetInstance calls not yet matched by ReleaseInstance; the instance exists while this is above
// zero.
int32_t g_uses = 0;

// Compares the bit patterns, without tolerance: 0.0 and -0.0 differ, a NaN equals a NaN of the
// same bits, and a focal length that is off in its last bit counts as another camera.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// The eight detection settings a new recogniser takes from the handle's.
void CopyDetectionSettings(const planar_object_recognizer& from, planar_object_recognizer& to) {
  // The target is a temporary recogniser that loads or trains a model for a handle. The handle's
  // own recogniser keeps its settings and later receives just the model.
  to.match_score_threshold = from.match_score_threshold;
  to.max_ransac_iterations = from.max_ransac_iterations;
  to.ransac_dist_threshold = from.ransac_dist_threshold;
  to.ransac_stop_support = from.ransac_stop_support;
  to.min_support_affine = from.min_support_affine;
  to.min_support_homography = from.min_support_homography;
  to.nb_iter_estimate_homography = from.nb_iter_estimate_homography;
  to.non_linear_refine_threshold = from.non_linear_refine_threshold;
  to.robust_recognition = from.robust_recognition;
  // With bins in use at the source nothing is called, and the target stays as it was constructed.
  if (!from.use_bins_when_detecting_pts) to.DontUseBinsWhenDetecting();
}

// Training settings of a key into a recogniser that is about to train.
void ApplyRecognizerParameters(const vusRecognizerParameters& p, planar_object_recognizer& r) {
  // Sets what BuildOrLoad does not take as arguments. Patch size, keypoint number, YAPE radius,
  // tree number, level number and corners reach the recogniser through that call instead.
  r.SetTrainingValues(p.views_number, p.min_view_rate, p.sample_number_for_refining, p.tree_depth,
                      p.use_bins_when_creating_model);
  r.use_orientation_correction = p.use_orientation_correction;
  r.ApplyGeneratorSettings(p);
}

}  // namespace

// Pool item for one camera geometry. It is held by shared pointer, so a pose estimate that has
// already fetched it can finish after the item has left the pool.
struct vucPlanarTexturedRectangleManager::CameraEntry {
  int32_t width = 0, height = 0;
  double cx = 0, cy = 0, fx = 0, fy = 0;
  std::unique_ptr<CamAugmentation> estimator;
  std::mutex lock;  ///< serialises pose estimation of the handles that share it

  // The size must be equal and the four intrinsics equal bit for bit; the estimator and the lock
  // play no part in the comparison.
  bool Matches(const CameraEntry& key) const {
    return width == key.width && height == key.height && SameBits(cx, key.cx) &&
           SameBits(cy, key.cy) && SameBits(fx, key.fx) && SameBits(fy, key.fy);
  }
  // A new estimator holding this one camera, looking down -z of the world.
  void Attach() {
    // Reads the entry's size and intrinsics, so these must be assigned first. The new estimator
    // also drops all homographies of the old one. R turns y and z round: the world point (0, 0,
    // -5) lands at (0, 0, 5) in camera coordinates, in front of the camera.
    estimator = std::make_unique<CamAugmentation>();
    const float K[9] = {float(fx), 0, float(cx), 0, float(fy), float(cy), 0, 0, 1};
    const float R[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    const float t[3] = {0, 0, 0};
    estimator->AddCamera(width, height, K, R, t);
  }
};

// Pool item for a recogniser. Handles get the same one when they are of the same group and both
// they and the item are shareable; its detection settings then hold for all of them.
struct vucPlanarTexturedRectangleManager::RecognizerEntry {
  int32_t group = 0;
  bool shareable = false;
  std::shared_ptr<planar_object_recognizer> recognizer;
};

// Pool item for a model: the key describes the training, the shared pointers hold its result. An
// item may exist with a key and no result, which is how training settings are kept before the
// model is built.
struct vucPlanarTexturedRectangleManager::ModelEntry {
  vusRecognizerParameters key;
  cv::Mat image;  ///< keeps the key's model image alive
  int32_t class_count = 0;
  std::shared_ptr<std::vector<model_point>> points;
  std::shared_ptr<image_classification_forest> forest;
  std::shared_ptr<affine_image_generator> generator;

  // The generator is not asked for, so code that wants the model image has to check it separately,
  // as GetPlanarModelImage does.
  bool Trained() const { return forest && points; }
  // The key's image pointer is turned to this entry's own image header. Callers pass the address
  // of a local image or of another entry's image, which may be gone once they return; the header
  // kept here holds the pixels by reference count.
  void SetKey(const vusRecognizerParameters& k) {
    key = k;
    image = k.model_image ? *k.model_image : cv::Mat();  // shares the pixels
    key.model_image = k.model_image ? &image : nullptr;
  }
  // Drops this entry's references while the key stays. A forest or point list that is still held
  // elsewhere lives on until its last owner lets go.
  void DestroyModel() {
    class_count = 0;
    points.reset();
    forest.reset();
    generator.reset();
  }
};

// Pool item for one prepared frame. A frame number of -1 means that no numbered frame is held, so
// the next numbered detection prepares its image; the preparation count shows how often that work
// was really done.
struct vucPlanarTexturedRectangleManager::FrameEntry {
  vusRecognizerFrameParameters key;
  int32_t frame_number = -1;
  std::shared_ptr<vusRecognizerFrameData> data;
  int32_t preparations = 0;
  std::mutex lock;  ///< serialises detection of the handles that share the data
};

// ---------------------------------------------------------------- instance

vucPlanarTexturedRectangleManager* vucPlanarTexturedRectangleManager::GetInstance() {
  // The first call creates the instance and each call adds a use, so each must be paired with one
  // ReleaseInstance. Creation and counting happen under one lock, which keeps two first callers
  // from making two managers.
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  if (!g_instance) g_instance = new vucPlanarTexturedRectangleManager();
  ++g_uses;
  return g_instance;
}

void vucPlanarTexturedRectangleManager::ReleaseInstance() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  // A release without a matching GetInstance does nothing, which keeps the count from going below
  // zero.
  if (g_uses <= 0) return;
  // The last user's release destroys the manager while the instance mutex is held. A GetInstance
  // that comes at the same time waits and then gets a fresh one.
  if (g_uses == 1) {
    delete g_instance;
    g_instance = nullptr;
  }
  --g_uses;
}

vucPlanarTexturedRectangleManager::vucPlanarTexturedRectangleManager() = default;

vucPlanarTexturedRectangleManager::~vucPlanarTexturedRectangleManager() { TearDown(); }

// Invalidates all handles and returns the tables to size zero, so handle numbers start again at 0.
// DestroyPlanarRecognizer calls this with the lock already held, one of the reasons why it is
// recursive. A detection or estimate under way keeps its items through its own shared pointers.
void vucPlanarTexturedRectangleManager::TearDown() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_handles.clear();
  m_handles.shrink_to_fit();
  m_entries.clear();
  m_entries.shrink_to_fit();
  m_cameras.clear();
  m_recognizers.clear();
  m_models.clear();
  m_frames.clear();
}

// ---------------------------------------------------------------- tables

bool vucPlanarTexturedRectangleManager::IsValidHandle(int32_t handle) const {
  // Takes the lock again when called from methods that hold it, which the recursive mutex allows.
  // A slot of -1 is free, so a number within the table can still be invalid.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return handle >= 0 && handle < static_cast<int32_t>(m_handles.size()) && m_handles[handle] >= 0;
}

vucPlanarTexturedRectangleManager::Entry& vucPlanarTexturedRectangleManager::EntryOf(int32_t handle) {
  // Checks nothing: the caller holds the manager lock and has validated the handle. The reference
  // lasts until an entry is added or removed, since the entries lie in a vector.
  return m_entries[m_handles[handle]];
}

const vucPlanarTexturedRectangleManager::Entry& vucPlanarTexturedRectangleManager::EntryOf(
    int32_t handle) const {
  return m_entries[m_handles[handle]];
}

int32_t vucPlanarTexturedRectangleManager::PoolSize(int pool) const {
  switch (pool) {
    case kCameraPool: return static_cast<int32_t>(m_cameras.size());
    case kRecognizerPool: return static_cast<int32_t>(m_recognizers.size());
    case kModelPool: return static_cast<int32_t>(m_models.size());
    default: return static_cast<int32_t>(m_frames.size());
  }
}

// The bit has to be tested before the position, which has a meaning only while the entry is
// attached to that pool. The entry being changed is passed as the exception, so its own use does
// not count as sharing.
bool vucPlanarTexturedRectangleManager::UsedByOther(int pool, int32_t position, int32_t except) const {
  for (int32_t i = 0; i < static_cast<int32_t>(m_entries.size()); ++i)
    if (i != except && (m_entries[i].bits & kPoolBit[pool]) && m_entries[i].position[pool] == position)
      return true;
  return false;
}

// Destroys a pool entry: the pool's last entry moves into its place and the
// entries that pointed at the last one follow it.
void vucPlanarTexturedRectangleManager::RemovePoolEntry(int pool, int32_t position) {
  // No attached entry may still point at the position, so callers clear the owner's bit first. In
  // a pool of 4, removing 1 moves item 3 to place 1, and entries that held 3 now hold 1. When the
  // last item itself is removed, nothing needs renumbering.
  const int32_t last = PoolSize(pool) - 1;
  auto move = [&](auto& items) {
    items[position] = std::move(items[last]);
    items.pop_back();
  };
  switch (pool) {
    case kCameraPool: move(m_cameras); break;
    case kRecognizerPool: move(m_recognizers); break;
    case kModelPool: move(m_models); break;
    default: move(m_frames); break;
  }
  for (Entry& e : m_entries)
    if ((e.bits & kPoolBit[pool]) && e.position[pool] == last) e.position[pool] = position;
}

// Brings one entry to a pool item with the wanted key. With a match, the entry moves there and its
// old item goes if nobody else uses it. Without one, an unshared item is updated in place, while a
// shared one is left to its other users and a new one is created. An entry that is not attached
// yet takes the match or a new item.
template <class Matches, class Create, class Update>
void vucPlanarTexturedRectangleManager::AttachToPool(int32_t index, int pool, uint32_t bit,
                                                     bool group_search, Matches matches,
                                                     Create create, Update update) {
  const bool attached = (m_entries[index].bits & bit) != 0;
  int32_t match = -1;
  // A group search sees just the items in use by entries of the same group, this entry's own
  // included, and takes the first match in entry order. The other search covers the whole pool, so
  // handles of different groups can share.
  if (group_search) {
    for (int32_t i = 0; i < static_cast<int32_t>(m_entries.size()) && match < 0; ++i) {
      const Entry& other = m_entries[i];
      if ((other.bits & bit) && other.group == m_entries[index].group && matches(other.position[pool]))
        match = other.position[pool];
    }
  } else {
    for (int32_t p = 0; p < PoolSize(pool) && match < 0; ++p)
      if (matches(p)) match = p;
  }
  int32_t position = -1;
  if (attached) {
    const int32_t current = m_entries[index].position[pool];
    // The entry already uses the matching item, so its data, such as a trained model, stays as it
    // is.
    if (match == current) return;
    const bool shared = UsedByOther(pool, current, index);
    if (match >= 0) {
      if (!shared) {
        const int32_t last = PoolSize(pool) - 1;
        m_entries[index].bits &= ~bit;  // not renumbered with the others
        RemovePoolEntry(pool, current);
        // Removal puts the last item in the freed place, and the match must follow if it was that
        // item. With 3 items, current 0 and match 2, item 2 moves to place 0 and the match becomes
        // 0.
        if (match == last) match = current;
      }
      position = match;
    } else if (!shared) {
      // Nobody else uses the item, so changing it in place affects this entry alone and adds
      // nothing to the pool.
      update(current);
      position = current;
    }
  } else {
    position = match;
  }
  // Reached by an entry new to the pool without a match, or by one whose changed item is shared:
  // the others keep the old key and data.
  if (position < 0) position = create();
  m_entries[index].position[pool] = position;
  m_entries[index].bits |= bit;
}

// ---------------------------------------------------------------- handles

int32_t vucPlanarTexturedRectangleManager::CreatePlanarRecognizer(int32_t group, bool shareable) {
  // Makes an entry for a new handle and gives it a recogniser at once; camera, model and frame
  // items are attached later by the setters and loaders. RecognizerOf relies on this step.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  int32_t handle = -1;
  // As many entries as slots means no slot is free, so the table doubles (0, 1, 2, 4, 8) and the
  // first new slot is taken. With 2 handles in use the new handle is 2 and slot 3 stays free at
  // -1.
  if (m_entries.size() == m_handles.size()) {
    handle = static_cast<int32_t>(m_handles.size());
    m_handles.resize(std::max<size_t>(1, 2 * m_handles.size()), -1);
  } else {
    // Each entry belongs to one slot, so fewer entries than slots guarantees a free one. The
    // lowest is taken, which means that the number of a destroyed handle is used again.
    handle = static_cast<int32_t>(std::find(m_handles.begin(), m_handles.end(), -1) - m_handles.begin());
  }
  Entry e;
  e.group = group;
  e.bits = kCreated;
  m_entries.push_back(e);
  const int32_t index = static_cast<int32_t>(m_entries.size()) - 1;
  m_handles[handle] = index;
  // The new entry has no recogniser bit yet, so the search passes over it and finds other handles
  // of the group only. A handle that is not shareable matches none and gets a recogniser of its
  // own.
  AttachToPool(
      index, kRecognizerPool, kRecognizer, true,
      [&](int32_t p) {
        const RecognizerEntry& r = *m_recognizers[p];
        return r.shareable && shareable && r.group == group;
      },
      [&]() {
        auto r = std::make_shared<RecognizerEntry>();
        r->group = group;
        r->shareable = shareable;
        r->recognizer = std::make_shared<planar_object_recognizer>();
        m_recognizers.push_back(r);
        return static_cast<int32_t>(m_recognizers.size()) - 1;
      },
      [&](int32_t p) {
        m_recognizers[p]->group = group;
        m_recognizers[p]->shareable = shareable;
      });
  return handle;
}

void vucPlanarTexturedRectangleManager::DestroyPlanarRecognizer(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!IsValidHandle(handle)) {
    ReportInvalidHandle("DestroyPlanarRecognizer");
    return;
  }
  // With one entry left nothing can be shared, so everything is cleared at once and the tables
  // shrink as well.
  if (m_entries.size() <= 1) {
    TearDown();
    return;
  }
  const int32_t index = m_handles[handle];
  m_handles[handle] = -1;
  // For each pool, an item used by this entry alone goes with it, while a shared one stays for the
  // others. The bit is cleared before the removal, as RemovePoolEntry requires.
  for (int pool = 0; pool < kPoolCount; ++pool) {
    Entry& e = m_entries[index];
    if (!(e.bits & kPoolBit[pool]) || UsedByOther(pool, e.position[pool], index)) continue;
    const int32_t position = e.position[pool];
    e.bits &= ~kPoolBit[pool];
    RemovePoolEntry(pool, position);
  }
  const int32_t last = static_cast<int32_t>(m_entries.size()) - 1;
  // The last entry fills the gap and the slot that named it is turned to the new place, so
  // callers' handles stay the same. With 3 entries, destroying index 0 moves entry 2 there, and
  // the slot holding 2 then holds 0.
  if (index != last) {
    m_entries[index] = m_entries[last];
    for (int32_t& h : m_handles)
      if (h == last) h = index;
  }
  m_entries.pop_back();
}

// Takes the size and intrinsics from the current part of the calibration. Handles with an
// identical geometry share one estimator whatever their group, and the entry lock keeps their
// estimates apart.
void vucPlanarTexturedRectangleManager::SetCamera(int32_t handle, const vusCameraParameters& camera) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!IsValidHandle(handle)) {
    ReportInvalidHandle("SetCamera");
    return;
  }
  CameraEntry key;
  key.width = camera.current.width;
  key.height = camera.current.height;
  key.cx = camera.current.px;
  key.cy = camera.current.py;
  key.fx = camera.current.fx;
  key.fy = camera.current.fy;
  auto assign = [&](CameraEntry& c) {
    c.width = key.width, c.height = key.height;
    c.cx = key.cx, c.cy = key.cy, c.fx = key.fx, c.fy = key.fy;
    // A changed geometry replaces the camera instead of adding a second one.
    c.Attach();
  };
  AttachToPool(
      m_handles[handle], kCameraPool, kCamera, false,
      [&](int32_t p) { return m_cameras[p]->Matches(key); },
      [&]() {
        auto c = std::make_shared<CameraEntry>();
        assign(*c);
        m_cameras.push_back(c);
        return static_cast<int32_t>(m_cameras.size()) - 1;
      },
      [&](int32_t p) {
        // Another thread may still estimate with the old camera.
        std::lock_guard<std::mutex> entry(m_cameras[p]->lock);
        // The entry lock is taken here with the manager lock held. Code that holds an entry lock
        // must therefore not ask for the manager lock, or two threads could wait for each other;
        // Detect and ComputePose release the manager lock first.
        assign(*m_cameras[p]);
      });
}

// ---------------------------------------------------------------- training and frame keys

vusRecognizerParameters vucPlanarTexturedRectangleManager::ModelKey(int32_t handle) const {
  // Gives a copy to be changed, or the default settings for a handle without a model item. The
  // image pointer in the copy leads into the model entry, so the copy should not outlive the
  // manager lock.
  const Entry& e = EntryOf(handle);
  if (e.bits & kModel) return m_models[e.position[kModelPool]]->key;
  return vusRecognizerParameters();
}

vusRecognizerFrameParameters vucPlanarTexturedRectangleManager::FrameKey(int32_t handle) const {
  const Entry& e = EntryOf(handle);
  if (e.bits & kFrame) return m_frames[e.position[kFramePool]]->key;
  return vusRecognizerFrameParameters();
}

// Searches all models, whatever the group, so the handle can end up on one that is already trained
// with this key and needs no training.
void vucPlanarTexturedRectangleManager::AttachModel(int32_t handle, const vusRecognizerParameters& key) {
  const int32_t index = m_handles[handle];
  AttachToPool(
      index, kModelPool, kModel, false, [&](int32_t p) { return m_models[p]->key.IsEqual(key); },
      [&]() {
        auto m = std::make_shared<ModelEntry>();
        m->SetKey(key);
        m_models.push_back(m);
        return static_cast<int32_t>(m_models.size()) - 1;
      },
      [&](int32_t p) {
        // Changing a training parameter always leaves an untrained model.
        m_models[p]->SetKey(key);
        // The old forest and points do not fit the new key. Nobody else loses a model by this,
        // because the update is made only on an item that this handle alone uses.
        m_models[p]->DestroyModel();
      });
  // The trained bit mirrors the item the handle now uses. Moving from a trained model to an
  // untrained one, or the other way, has to be followed here, or GetBits would report the old
  // state.
  Entry& e = m_entries[index];
  if (m_models[e.position[kModelPool]]->Trained())
    e.bits |= kTrained;
  else
    e.bits &= ~kTrained;
}

// Frames are shared within a group, between handles that prepare images with equal settings.
void vucPlanarTexturedRectangleManager::AttachFrame(int32_t handle,
                                                    const vusRecognizerFrameParameters& key) {
  AttachToPool(
      m_handles[handle], kFramePool, kFrame, true,
      [&](int32_t p) { return m_frames[p]->key.IsEqual(key); },
      [&]() {
        auto f = std::make_shared<FrameEntry>();
        f->key = key;
        m_frames.push_back(f);
        return static_cast<int32_t>(m_frames.size()) - 1;
      },
      [&](int32_t p) {
        FrameEntry& f = *m_frames[p];
        // Waits for a detection under way on this frame, since that detection reads the data being
        // dropped. The number goes back to -1 so that the next numbered frame is prepared with the
        // new settings.
        std::lock_guard<std::mutex> entry(f.lock);
        f.key = key;
        f.data.reset();
        f.frame_number = -1;
      });
}

template <class Change>
void vucPlanarTexturedRectangleManager::ChangeTraining(int32_t handle, Change change) {
  // Changes a copy of the key and lets AttachModel decide what follows. The frame parameters are a
  // throwaway, present because the setter bodies take two arguments. The path is cleared because
  // loadFromCache recognises a folder's model by it, and a changed key no longer stands for that
  // folder.
  vusRecognizerParameters key = ModelKey(handle);
  vusRecognizerFrameParameters unused;
  change(key, unused);
  key.model_image_path.clear();
  AttachModel(handle, key);
}

template <class Change>
void vucPlanarTexturedRectangleManager::ChangeTrainingAndFrame(int32_t handle, Change change) {
  // For settings that shape both the training and the preparation of frames: both keys must change
  // together, or the model would be matched against points found differently. This also gives a
  // handle its frame item, without which Detect shares no frames.
  vusRecognizerParameters key = ModelKey(handle);
  vusRecognizerFrameParameters frame = FrameKey(handle);
  change(key, frame);
  key.model_image_path.clear();
  AttachModel(handle, key);
  AttachFrame(handle, frame);
}

// Builds a public setter that locks, checks the handle and runs the body on p, the training key,
// and f, the frame key. Under ChangeTraining whatever the body writes to f is lost, so a setting
// for both keys needs ChangeTrainingAndFrame.
#define VU_TRAINING_SETTER(Name, Kind, Signature, Body)                   \
  void vucPlanarTexturedRectangleManager::Name Signature {                \
    std::lock_guard<std::recursive_mutex> guard(m_lock);                  \
    if (!IsValidHandle(handle)) {                                         \
      ReportInvalidHandle(#Name);                                         \
      return;                                                             \
    }                                                                     \
    Kind(handle, [&](vusRecognizerParameters & p, vusRecognizerFrameParameters & f) Body); \
  }

// These belong before loading or training: a new value leaves the handle on an untrained model
// unless the pool holds a trained one with that key. SetROI stores -1 in all eight places when
// given null, and IndependentScaling also turns off the range for the product of the two scales.
VU_TRAINING_SETTER(SetMinViewRate, ChangeTraining, (int32_t handle, double rate), { p.min_view_rate = rate; })
VU_TRAINING_SETTER(SetViewsNumber, ChangeTraining, (int32_t handle, int views), { p.views_number = views; })
VU_TRAINING_SETTER(SetSampleNumberForRefining, ChangeTraining, (int32_t handle, int samples),
                   { p.sample_number_for_refining = samples; })
VU_TRAINING_SETTER(DontUseBinsWhenCreatingModelPoints, ChangeTraining, (int32_t handle),
                   { p.use_bins_when_creating_model = false; })
VU_TRAINING_SETTER(SetMaxPointNumberOnModel, ChangeTraining, (int32_t handle, int points),
                   { p.max_keypoint_number = points; })
VU_TRAINING_SETTER(SetTreeNumber, ChangeTraining, (int32_t handle, int trees), { p.tree_number = trees; })
VU_TRAINING_SETTER(SetROI, ChangeTraining, (int32_t handle, const int32_t* corners), {
  for (int i = 0; i < 8; ++i) p.roi[i] = corners ? corners[i] : -1;
})
VU_TRAINING_SETTER(SetNoiseLevel, ChangeTraining, (int32_t handle, int level), { p.noise_level = level; })
VU_TRAINING_SETTER(SetUseRandomBackground, ChangeTraining, (int32_t handle, bool use),
                   { p.use_random_background = use; })
VU_TRAINING_SETTER(SetRangeVariationForTheta, ChangeTraining, (int32_t handle, float min, float max), {
  p.min_theta = min;
  p.max_theta = max;
})
VU_TRAINING_SETTER(SetRangeVariationForPhi, ChangeTraining, (int32_t handle, float min, float max), {
  p.min_phi = min;
  p.max_phi = max;
})
VU_TRAINING_SETTER(IndependentScaling, ChangeTraining,
                   (int32_t handle, float min1, float max1, float min2, float max2), {
                     p.min_scale1 = min1;
                     p.max_scale1 = max1;
                     p.min_scale2 = min2;
                     p.max_scale2 = max2;
                     p.use_scale_product_range = 0;
                   })
VU_TRAINING_SETTER(SetPatchSize, ChangeTrainingAndFrame, (int32_t handle, int size), {
  p.patch_size = size;
  f.patch_size = size;
})
VU_TRAINING_SETTER(SetYapeRadius, ChangeTrainingAndFrame, (int32_t handle, int radius), {
  p.yape_radius = radius;
  f.yape_radius = radius;
})
VU_TRAINING_SETTER(SetNbLevel, ChangeTrainingAndFrame, (int32_t handle, int levels), {
  p.level_number_gausspyr = levels;
  f.level_number_gausspyr = levels;
})
VU_TRAINING_SETTER(DontUseOrientationCorrection, ChangeTrainingAndFrame, (int32_t handle), {
  p.use_orientation_correction = false;
  f.use_orientation_correction = false;
})
#undef VU_TRAINING_SETTER

void vucPlanarTexturedRectangleManager::DontUseBinsWhenDetectingInputImagePoints(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!IsValidHandle(handle)) {
    ReportInvalidHandle("DontUseBinsWhenDetectingInputImagePoints");
    return;
  }
  // The setting goes in two places: the frame key, so that frames found with and without bins are
  // not shared, and the recogniser, which does the detecting. Handles that share the recogniser
  // get the change too.
  vusRecognizerFrameParameters frame = FrameKey(handle);
  frame.use_bins_when_detecting_pts = false;
  AttachFrame(handle, frame);
  RecognizerOf(handle).DontUseBinsWhenDetecting();
}

// Needs a valid handle and the manager lock. There is no check for the recogniser bit, because
// CreatePlanarRecognizer attaches a recogniser to each new entry.
planar_object_recognizer& vucPlanarTexturedRectangleManager::RecognizerOf(int32_t handle) {
  return *m_recognizers[EntryOf(handle).position[kRecognizerPool]]->recognizer;
}

// Builds a setter that writes straight into the recogniser, so no key changes and a trained model
// stays. All handles that share the recogniser see the new value.
#define VU_DETECTION_SETTER(Name, Type, Field)                   \
  void vucPlanarTexturedRectangleManager::Name(int32_t handle, Type value) { \
    std::lock_guard<std::recursive_mutex> guard(m_lock);         \
    if (!IsValidHandle(handle)) {                                \
      ReportInvalidHandle(#Name);                       \
      return;                                                    \
    }                                                            \
    RecognizerOf(handle).Field = value;                          \
  }

// SetRobustRecognition has to come before loadFromCacheOrBuild to affect the training, because
// that method reads the flag from the recogniser when it judges the cache and forms the training
// key.
VU_DETECTION_SETTER(SetMatchScoreThreshold, float, match_score_threshold)
VU_DETECTION_SETTER(SetMaxRansacIterations, int, max_ransac_iterations)
VU_DETECTION_SETTER(SetRansacDistThreshold, float, ransac_dist_threshold)
VU_DETECTION_SETTER(SetRansacStopSupport, int, ransac_stop_support)
VU_DETECTION_SETTER(SetMinSupportAffine, int, min_support_affine)
VU_DETECTION_SETTER(SetMinSupportHomography, int, min_support_homography)
VU_DETECTION_SETTER(SetNbIterEstimateHomography, int, nb_iter_estimate_homography)
VU_DETECTION_SETTER(SetNonLinearRefineThreshold, float, non_linear_refine_threshold)
VU_DETECTION_SETTER(SetRobustRecognition, bool, robust_recognition)
VU_DETECTION_SETTER(SetConfirmDetections, bool, confirm_detections)
#undef VU_DETECTION_SETTER

// ---------------------------------------------------------------- models

void PlanarSetRecognitionVariant(const vusPlanarRecognitionVariant& variant) {
  g_variant = variant;
  // The recogniser reads region files on its own account too, so it is told where to report them;
  // the copy kept here serves loadFromCacheOrBuild.
  planar_object_recognizer::SetRoiOnConsole(variant.roiOnConsole);
}
const vusPlanarRecognitionVariant& PlanarRecognitionVariant() { return g_variant; }

bool vucPlanarTexturedRectangleManager::isCached(const std::string& name) {
  return planar_object_recognizer::IsCached(name);
}

// Moves the handle to the model entry `found`, or, with -1, puts the trained
// recogniser's model into the handle's own entry (when nobody else uses it)
// or into a new one. Every handle of that entry becomes trained.
void vucPlanarTexturedRectangleManager::TakeOverModel(int32_t handle, planar_object_recognizer& trained,
                                                      int32_t found) {
  const int32_t index = m_handles[handle];
  Entry& e = m_entries[index];
  const bool had = (e.bits & kModel) != 0;
  // A shared item must survive for its other users; an unshared one can be removed or refilled.
  const bool shared = had && UsedByOther(kModelPool, e.position[kModelPool], index);
  int32_t target = found;
  if (target >= 0) {
    // The handle leaves its own item for the found one. If the handle already is on the found
    // item, nothing is removed.
    if (had && !shared && e.position[kModelPool] != target) {
      const int32_t last = PoolSize(kModelPool) - 1, old = e.position[kModelPool];
      e.bits &= ~kModel;
      RemovePoolEntry(kModelPool, old);
      // The found item was the last in the pool and has just moved into the freed place, as in
      // AttachToPool.
      if (target == last) target = old;
    }
  } else {
    if (had && !shared) {
      target = e.position[kModelPool];
    } else {
      m_models.push_back(std::make_shared<ModelEntry>());
      target = static_cast<int32_t>(m_models.size()) - 1;
    }
  }
  ModelEntry& m = *m_models[target];
  // A found item that is trained keeps its model and the passed recogniser is ignored, so callers
  // may pass an empty one. An untrained item is filled from the recogniser.
  if (found < 0 || !m.Trained()) {
    vusRecognizerParameters key = trained.GetParameters();
    // Prefers the image held by the recogniser's generator. SetKey then keeps the pixels alive,
    // since the passed recogniser is a local of the caller and soon destroyed.
    key.model_image = trained.ShareGenerator() && trained.ShareGenerator()->HasImage()
                          ? &trained.ShareGenerator()->GetModel()
                          : key.model_image;
    m.SetKey(key);
    m.points = trained.ShareModelPoints();
    m.forest = trained.ShareForest();
    m.generator = trained.ShareGenerator();
    m.class_count = m.forest ? m.forest->get_class_number() : 0;
  }
  e.position[kModelPool] = target;
  e.bits |= kModel;
  // Filling a shared, untrained item trains it for all its handles at once, so each of them gets
  // the bit, this handle included.
  for (Entry& other : m_entries)
    if ((other.bits & kModel) && other.position[kModelPool] == target) other.bits |= kTrained;
}

bool vucPlanarTexturedRectangleManager::loadFromCache(int32_t handle, const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!IsValidHandle(handle)) {
    ReportInvalidHandle("loadFromCache");
    return false;
  }
  // A trained model whose key carries this path came from the same folder, so comparing paths is
  // enough to find it.
  const std::string path = name + kManagerCacheExtension + kCacheImage;
  const Entry& e = EntryOf(handle);
  // The handle already has this folder's model, so a repeated call reads no files.
  if ((e.bits & kModel) && m_models[e.position[kModelPool]]->Trained() &&
      m_models[e.position[kModelPool]]->key.model_image_path == path)
    return true;
  // Another handle, of any group, may have loaded or saved the folder's model already; it is then
  // shared without being read again.
  int32_t found = -1;
  for (int32_t p = 0; p < PoolSize(kModelPool) && found < 0; ++p)
    if (m_models[p]->Trained() && m_models[p]->key.model_image_path == path) found = p;
  planar_object_recognizer loaded;
  if (found < 0) {
    // Loading goes into a temporary recogniser, so a failure returns false with the handle's model
    // and recogniser unchanged.
    CopyDetectionSettings(RecognizerOf(handle), loaded);
    if (!loaded.LoadCache(name)) return false;
  }
  TakeOverModel(handle, loaded, found);
  if (found < 0) {
    // The key says which folder the model came from.
    ModelEntry& m = *m_models[EntryOf(handle).position[kModelPool]];
    // Must come after TakeOverModel, which replaces the whole key by the recogniser's parameters.
    // Without the path the next load of this folder would not find the model in the pool.
    m.key.model_image_path = path;
  }
  return true;
}

bool vucPlanarTexturedRectangleManager::loadFromCacheOrBuild(
    int32_t handle, bool skip_cache, bool save, const cv::Mat* rendered, const std::string& name,
    const cv::Mat* model, int patch_size, int keypoint_number, int yape_radius, int tree_number,
    int level_number, const int32_t* corners, ProgressCallback progress) {
  // Tries the cache, then chooses a training image, then looks for an equal model in the pool, and
  // trains only when none is found. The lock is held throughout, so calls from other threads wait
  // until a training ends.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!IsValidHandle(handle)) {
    ReportInvalidHandle("loadFromCacheOrBuild");
    return false;
  }
  bool cacheTried = false, stale = false;
  if (!name.empty() && !skip_cache) {
    // A cache trained from another image than the one at hand is not used.
    if (isCached(name)) {
      // A rendered view takes precedence over the model image as the picture that the cache must
      // agree with.
      const cv::Mat* source = rendered && !rendered->empty() ? rendered : model;
      stale = !planar_object_recognizer::CacheMatches(
          name, planar_object_recognizer::SourceImage(source, name),
          RecognizerOf(handle).robust_recognition);
      if (stale) LogConsoleProgramError(kManagerStaleCache, name.c_str());
    }
    // Tried even when no cache is on disk, since the pool may hold a model under this path. A
    // stale cache is passed over, and from here on its image and corners are not used either.
    if (!stale && loadFromCache(handle, name)) return true;
    cacheTried = true;
  }
  // Without a name there is no folder to save to.
  if (name.empty()) save = false;
  const std::string folder = name + kManagerCacheExtension;
  // The training image and its corners.
  int region[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  cv::Mat image;
  // Replaces the corners only if the region file can be opened; otherwise they remain -1, the
  // values SetROI stores when no corners are given.
  auto readRoi = [&]() {
    const std::string roi = name + ".roi";
    if (FileOpensForReading(roi)) {
      if (g_variant.roiOnConsole)
        LogConsole(kReadingRoiConsole, roi.c_str());
      else
        VU_LOG_INFO(kManagerReadingRoi, roi.c_str());
      planar_object_recognizer::ReadCornerFile(roi, region);
    }
  };
  // The cache did not yield a model. Its training image may still be there, and a new model is
  // then trained from it with the corners stored beside it; failing that, the given model image is
  // used with its region file.
  if (cacheTried) {
    if (!stale && FileExists(folder + kCacheImage))
      image = planar_object_recognizer::ReadGreyImage(folder + kCacheImage);
    if (!image.empty()) {
      planar_object_recognizer::ReadCornerFile(folder + kCacheCorners, region);
    } else if (model && !model->empty()) {
      image = *model;
      readRoi();
    }
  }
  if (image.empty()) {
    if (rendered && !rendered->empty()) {
      image = *rendered;
      // The caller's corners belong to the rendered view and are used with that image alone; the
      // other sources bring theirs from a file.
      if (corners) std::copy(corners, corners + 8, region);
    } else if ((cacheTried && !stale) || name.empty()) {
      // Either the cache was tried and neither it nor the caller gave an image, or there is no
      // name under which to look for one.
      return false;
    } else {
      // Reached when the cache was to be skipped or was stale. In the first case its stored image
      // can still serve for training.
      if (!stale && FileExists(folder + kCacheImage))
        image = planar_object_recognizer::ReadGreyImage(folder + kCacheImage);
      if (!image.empty()) {
        planar_object_recognizer::ReadCornerFile(folder + kCacheCorners, region);
      } else {
        // As the last source, the name itself is read as an image file, with its region file
        // beside it.
        if (FileExists(name)) image = planar_object_recognizer::ReadGreyImage(name);
        if (image.empty()) return false;
        readRoi();
      }
    }
  }

  const Entry& e = EntryOf(handle);
  // The arguments below matter to an untrained handle; one that has a trained model keeps it.
  if ((e.bits & kModel) && m_models[e.position[kModelPool]]->Trained()) return true;

  // The training key.
  vusRecognizerParameters key = ModelKey(handle);
  // Starting from the handle's key keeps what the setters chose, such as view number, angles and
  // scales. The arguments then override patch size, keypoint number, radius, trees, levels and
  // corners, whatever the setters gave for these.
  key.patch_size = patch_size;
  key.max_keypoint_number = keypoint_number;
  key.yape_radius = yape_radius;
  key.tree_number = tree_number;
  key.level_number_gausspyr = level_number;
  // Points at a local image, which is enough because the key does not leave this call.
  key.model_image = &image;
  key.robust_recognition = RecognizerOf(handle).robust_recognition;
  std::copy(region, region + 8, key.roi);
  // A model that is not saved carries no path, so a later loadFromCache of the folder does not
  // take it for the stored one.
  key.model_image_path = save ? folder + kCacheImage : std::string();

  // A stale cache's model, loaded under the same path, is not the one to share.
  int32_t found = -1;
  // An equal key may belong to a trained model, which is shared at once, or to an untrained item,
  // which is filled after the training.
  for (int32_t p = 0; p < PoolSize(kModelPool) && found < 0 && !stale; ++p)
    if (m_models[p]->key.IsEqual(key)) found = p;
  planar_object_recognizer built;
  if (found >= 0 && m_models[found]->Trained()) {
    // The recogniser is still empty here; TakeOverModel does not read it because the found item is
    // trained.
    TakeOverModel(handle, built, found);
    return true;
  }

  // Training happens in a temporary recogniser as well, so if it fails the handle's model item
  // stays as it was.
  CopyDetectionSettings(RecognizerOf(handle), built);
  ApplyRecognizerParameters(key, built);
  if (!built.BuildOrLoad(true, save, &image, name, patch_size, keypoint_number, yape_radius,
                         tree_number, level_number, region, progress))
    return false;
  TakeOverModel(handle, built, found);
  ModelEntry& m = *m_models[EntryOf(handle).position[kModelPool]];
  // TakeOverModel has replaced the key, so the path is put back; it is empty when the model was
  // not saved.
  m.key.model_image_path = key.model_image_path;
  return true;
}

// The image belongs to the model's generator, so the pointer is good only while that model lives:
// changing a training setting or destroying the handle can end it. Null means an invalid handle,
// no trained model or no image.
const cv::Mat* vucPlanarTexturedRectangleManager::GetPlanarModelImage(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!IsValidHandle(handle)) {
    ReportInvalidHandle("GetPlanarModelImage");
    return nullptr;
  }
  const Entry& e = EntryOf(handle);
  if (!(e.bits & kModel)) return nullptr;
  const ModelEntry& m = *m_models[e.position[kModelPool]];
  if (!m.Trained() || !m.generator || !m.generator->HasImage()) return nullptr;
  return &m.generator->GetModel();
}

// The handle's recogniser takes the handle's model unless it holds it already
// (a shared recogniser serves several models). Under the manager lock.
void vucPlanarTexturedRectangleManager::ConfigureRecognizer(int32_t handle) {
  const Entry& e = EntryOf(handle);
  if (!(e.bits & kModel)) return;
  const ModelEntry& m = *m_models[e.position[kModelPool]];
  if (!m.Trained()) return;
  planar_object_recognizer& r = RecognizerOf(handle);
  // The three pointers are compared, not the contents, so repeated calls for the same model cost
  // next to nothing. A handle without a trained model returns earlier and leaves the recogniser as
  // it is.
  if (r.ShareForest() == m.forest && r.ShareModelPoints() == m.points && r.ShareGenerator() == m.generator)
    return;
  r.use_orientation_correction = m.key.use_orientation_correction;
  r.Configure(m.key, m.key.model_image_path, m.class_count, m.points, m.forest, m.generator);
}

bool vucPlanarTexturedRectangleManager::Save(int32_t handle, const std::string& folder,
                                             int32_t frame_number) {
  // Picks up what it needs under the manager lock and writes the files after releasing it, so that
  // a slow disk does not hold up other handles.
  std::shared_ptr<planar_object_recognizer> recognizer;
  std::shared_ptr<FrameEntry> frame;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!IsValidHandle(handle)) {
      ReportInvalidHandle("Save");
      return false;
    }
    ConfigureRecognizer(handle);
    const Entry& e = EntryOf(handle);
    recognizer = m_recognizers[e.position[kRecognizerPool]]->recognizer;
    // A frame number other than -1 asks to wait for a detection under way on the shared frame;
    // with -1 the model is saved without that lock.
    if (frame_number != -1 && (e.bits & kFrame)) frame = m_frames[e.position[kFramePool]];
  }
  // Declared after the shared pointer to the frame and so destroyed before it: the mutex is
  // unlocked while the entry that contains it still exists.
  std::unique_lock<std::mutex> entry;
  if (frame) entry = std::unique_lock<std::mutex>(frame->lock);
  return recognizer->SaveCache(folder);
}

// ---------------------------------------------------------------- per frame

bool vucPlanarTexturedRectangleManager::Detect(int32_t handle, const cv::Mat& frame,
                                               int32_t frame_number, const cv::Mat* mask) {
  // Collects the recogniser, the frame entry and the recognisers sharing it under the manager
  // lock, then detects with just the frame lock held. Handles on different frame entries can so
  // detect at the same time.
  std::shared_ptr<planar_object_recognizer> recognizer;
  std::shared_ptr<FrameEntry> entry;
  bool shareable = false;
  // The recognisers of the handles on the same frame entry, in entry order.
  std::vector<std::shared_ptr<planar_object_recognizer>> sharing;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!IsValidHandle(handle)) {
      ReportInvalidHandle("Detect");
      return false;
    }
    ConfigureRecognizer(handle);
    const Entry& e = EntryOf(handle);
    const RecognizerEntry& r = *m_recognizers[e.position[kRecognizerPool]];
    recognizer = r.recognizer;
    shareable = r.shareable;
    if (e.bits & kFrame) entry = m_frames[e.position[kFramePool]];
    if (frame_number != -1 && entry) {
      const int32_t position = e.position[kFramePool];
      for (int32_t h = 0; h < static_cast<int32_t>(m_handles.size()); ++h) {
        if (m_handles[h] < 0) continue;
        const Entry& other = m_entries[m_handles[h]];
        if (!(other.bits & kFrame) || other.position[kFramePool] != position) continue;
        ConfigureRecognizer(h);
        auto rec = m_recognizers[other.position[kRecognizerPool]]->recognizer;
        // Handles may share a recogniser, so each is listed once.
        if (std::find(sharing.begin(), sharing.end(), rec) == sharing.end()) sharing.push_back(rec);
      }
    }
  }
  // The handle has no frame item to share, so its recogniser prepares the image and detects by
  // itself.
  if (!entry) return recognizer->DetectInImage(frame, false, mask);

  std::lock_guard<std::mutex> lock(entry->lock);
  if (frame_number == -1) {
    // An unnumbered frame is prepared into the recogniser's own frame data,
    // which may be the entry's: the other handles then see it replaced, and
    // the numbered frame the entry held is gone.
    if (entry->data && recognizer->GetFrameData() == entry->data) entry->frame_number = -1;
    return recognizer->DetectInImage(frame, false, mask);
  }
  // Recognisers that joined after the data was taken over adopt it too.
  if (entry->data)
    for (auto& rec : sharing)
      if (rec->GetFrameData() != entry->data) rec->ShareFrameData(entry->data);
  // The number alone decides, not the pixels or the mask, so each new image needs a new number. If
  // two handles detect in frame 7, the first call prepares it and the second goes straight to
  // matching.
  if (frame_number != entry->frame_number) {
    // A shared recogniser prepares its own frames; otherwise the first of the
    // recognisers that keeps the most keypoints prepares them for all.
    planar_object_recognizer* preparer = shareable ? recognizer.get() : nullptr;
    // Ties go to the first: with limits of 500, 1000 and 1000 the second recogniser prepares.
    if (!shareable)
      for (auto& rec : sharing)
        if (!preparer || rec->max_frame_keypoints > preparer->max_frame_keypoints)
          preparer = rec.get();
    // On failure the stored number is not advanced, so a later call with this number prepares the
    // frame again.
    if (!preparer->SetInputImage(frame, false, mask)) return false;
    ++entry->preparations;
    // The first preparation decides which data the entry holds, and the others are turned to it.
    // Recognisers that join later adopt it in the step before the preparation.
    if (!entry->data) {
      entry->data = preparer->GetFrameData();
      if (!shareable)
        for (auto& rec : sharing)
          if (rec->GetFrameData() != entry->data) rec->ShareFrameData(entry->data);
    }
    // Set last, when the data is complete and shared, because an equal number makes later calls
    // skip the preparation.
    entry->frame_number = frame_number;
  }
  // Matches the prepared points against the recogniser's model, still under the frame lock, so
  // that no other handle can replace the data meanwhile.
  return recognizer->Detect();
}

uint32_t vucPlanarTexturedRectangleManager::GetDetectQuality(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!IsValidHandle(handle)) {
    ReportInvalidHandle("GetDetectQuality");
    return 0;
  }
  // A negative quality becomes 0; converted directly, -1 would turn into 4294967295 and look like
  // a superb detection.
  return static_cast<uint32_t>(std::max(RecognizerOf(handle).GetDetectionQuality(), 0));
}

bool vucPlanarTexturedRectangleManager::ComputePose(int32_t handle, double A[9], double b[3],
                                                    double C[9], double t[3]) {
  // Works on the recogniser's last detection, so Detect has to come first. The outputs are written
  // just before the successful return; on false they are unchanged.
  std::shared_ptr<planar_object_recognizer> recognizer;
  std::shared_ptr<CameraEntry> camera;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!IsValidHandle(handle)) {
      ReportInvalidHandle("ComputePose");
      return false;
    }
    const Entry& e = EntryOf(handle);
    recognizer = m_recognizers[e.position[kRecognizerPool]]->recognizer;
    if (e.bits & kCamera) camera = m_cameras[e.position[kCameraPool]];
  }
  recognizer->RefineDetection();
  // A handle for which SetCamera was not called has no estimator and therefore no pose.
  if (!recognizer->IsDetected() || !camera) return false;

  // The inlier correspondences at pyramid level 0 and the homography behind them.
  std::vector<CamPoint> points;
  for (const point_match& m : recognizer->GetMatches()) {
    if (!m.inlier || !m.frame_point || !m.model) continue;
    CamPoint p;
    const int fl = static_cast<int>(m.frame_point->level), ml = static_cast<int>(m.model->level);
    // Points found on different pyramid levels are in different pixel units. Bringing both sides
    // to level 0 puts them in the units of the full-size frame and model image.
    p.u = ScaleToLevel(m.frame_point->u, fl, 0);
    p.v = ScaleToLevel(m.frame_point->v, fl, 0);
    p.x = ScaleToLevel(m.model->u, ml, 0);
    p.y = ScaleToLevel(m.model->v, ml, 0);
    points.push_back(p);
  }
  // Handles with the same camera share this estimator, so the lock covers everything from clearing
  // it to reading the result.
  std::lock_guard<std::mutex> lock(camera->lock);
  CamAugmentation& estimator = *camera->estimator;
  // Removes the view of the previous estimate, which may come from another handle and target.
  estimator.ClearHomographies();
  estimator.AddViewHomography(points, &recognizer->GetHomography());
  // A failed estimate is no pose, whatever the previous one was.
  if (!estimator.EstimatePose(kPoseIterations, kPoseTolerance)) return false;
  const cv::Mat object = estimator.GetObjectTransform();
  // Camera 0 is the single one that Attach added.
  const cv::Mat cameraTransform = estimator.GetCameraTransform(0);
  if (object.empty() || cameraTransform.empty()) return false;
  // Splits each transform into its left 3x3 block, stored row by row, and its fourth column: entry
  // (1, 2) goes to index 5.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      A[3 * r + c] = object.at<double>(r, c);
      C[3 * r + c] = cameraTransform.at<double>(r, c);
    }
    b[r] = object.at<double>(r, 3);
    t[r] = cameraTransform.at<double>(r, 3);
  }
  return true;
}

// ---------------------------------------------------------------- state

int32_t vucPlanarTexturedRectangleManager::GetEntryCount() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return static_cast<int32_t>(m_entries.size());
}

int32_t vucPlanarTexturedRectangleManager::GetCapacity() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Counts slots, free ones included: after three creations from an empty manager this is 4, while
  // GetEntryCount gives 3.
  return static_cast<int32_t>(m_handles.size());
}

bool vucPlanarTexturedRectangleManager::GetConfirmDetections(int32_t handle) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // An unknown handle gives false without a message, the same answer as for a recogniser that does
  // not check its fits.
  if (!IsValidHandle(handle)) return false;
  return m_recognizers[EntryOf(handle).position[kRecognizerPool]]->recognizer->confirm_detections;
}

uint32_t vucPlanarTexturedRectangleManager::GetBits(int32_t handle) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return IsValidHandle(handle) ? EntryOf(handle).bits : 0;
}

int32_t vucPlanarTexturedRectangleManager::GetPoolPosition(int32_t handle, Pool pool) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Gives -1 for an invalid handle or one not attached to the pool. A position holds for the
  // moment only, since removing another item can renumber it.
  if (!IsValidHandle(handle) || !(EntryOf(handle).bits & kPoolBit[pool])) return -1;
  return EntryOf(handle).position[pool];
}

int32_t vucPlanarTexturedRectangleManager::GetPoolCount(Pool pool) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return PoolSize(pool);
}

int32_t vucPlanarTexturedRectangleManager::GetFramePreparations(int32_t handle) const {
  std::shared_ptr<FrameEntry> entry;
  {
    // The entry is fetched under the manager lock and read under its own lock afterwards. A
    // detection can hold the frame lock for long, and waiting for it with the manager lock held
    // would stop all other handles.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!IsValidHandle(handle) || !(EntryOf(handle).bits & kFrame)) return 0;
    entry = m_frames[EntryOf(handle).position[kFramePool]];
  }
  std::lock_guard<std::mutex> lock(entry->lock);
  return entry->preparations;
}
