/*
 * Binds the keyframe part of a tracking configuration to the data it describes: a manager holds
 * KEYFRAME sections, and each of those holds camera, planar detector and pointing sections in a
 * fixed order. The child sections refer to parts of the keyframe's description instead of keeping
 * copies, so records must outlive their sections and are changed in place. List sections keep page
 * records and child sections in parallel, index by index. The manager owns the camera and mesh
 * shared by its keyframes and points each description at its own mesh. Images are loaded and saved
 * in separate calls, with the folder given by the caller.
 */
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"

#include <cmath>
#include <opencv2/core/core_c.h>

#include "core/Error/vuFailureCause.h"
#include "core/Image/vuImageFile.h"
#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"
#include "geometry/Geometry/vuMesh3D.h"

namespace {

// Both image messages take two strings, the image name and then the full path.
const char* const kKeyframeImageMissing = "Unable to load keyframe image named %s\n%s";
const char* const kKeyframeImageNotSaved = "Unable to save keyframe image named %s\n%s";
const char* const kNoImage = "Unable to add Keyframe, no image found\n";
const char* const kNoGeometry = "Unable to add Keyframe, no geometry found\n";
const char* const kOtherGeometry = "Unable to add Keyframe, geometry is different\n";
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kZeros[3] = {0, 0, 0};
constexpr int kImageAsStored = -1;

/// One element section per record of a page list, in the list's order.
template <class Section, class Record>
void BuildElements(vucConfigSection& list, std::vector<std::unique_ptr<Record>>& records) {
  // Old sections go first because they refer to records. The new ones refer to the heap objects
  // behind the unique_ptrs, which stay where they are when the vector grows.
  list.DeleteChildren();
  for (auto& record : records) list.AddChild(new Section(*record));
}

/// Adds a copy of the record and a section over it; the index, -1 when refused.
template <class Section, class Record>
int32_t AddElement(vucConfigSection& list, std::vector<std::unique_ptr<Record>>& records,
                   const Record& record) {
  auto copy = std::make_unique<Record>(record);
  // The section is declared after the copy it refers to, so on a refusal it is also destroyed
  // first.
  auto section = std::make_unique<Section>(*copy);
  if (!list.AddChild(section.get())) return -1;
  // The list owns the section from here on, and the unique_ptr must let go of it.
  section.release();
  // The move changes the owner and not the address, so the section's reference to the record stays
  // valid.
  records.push_back(std::move(copy));
  return list.GetChildCount() - 1;
}

template <class Record>
bool RemoveElement(vucConfigSection& list, std::vector<std::unique_ptr<Record>>& records,
                   int32_t index) {
  // Sections and records live in two containers, so the index has to be valid in both before
  // either is touched.
  if (index < 0 || index >= list.GetChildCount() || static_cast<size_t>(index) >= records.size())
    return false;
  list.RemoveChild(index);  // before its record: the section points at it
  // Later records move down one index together with their sections, but their addresses do not
  // change. Removing index 1 of 3 leaves the former index 2 at 1 in both lists.
  records.erase(records.begin() + index);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// CAMERAMLT

vucCameraRUDConfig::vucCameraRUDConfig(vusCameraParameterSet& camera)
    : vucRUD_RecordConfig("CAMERAMLT", vucRUDBinderRegistry::GetCameraIndex(), &camera, false) {}

// The binder's tolerance selects the comparison. Above zero, just the six bound values count,
// within the tolerance, and comments are ignored; otherwise the whole parameter sets and the
// comments must match.
bool vucCameraRUDConfig::IsEqual(const vucRUD_Section& other) const {
  auto* that = dynamic_cast<const vucCameraRUDConfig*>(&other);
  auto* binder = dynamic_cast<const vucCameraRUDBinder*>(GetBinder());
  if (binder && binder->GetTolerance() > 0.0)
    return that && binder->ValuesClose(GetRecord(), that->GetRecord());
  return that && vusCameraParameters::IsEqual(GetRecord(), that->GetRecord()) &&
         GetComment() == that->GetComment();
}

void vucCameraRUDConfig::CopyFrom(const vucRUD_Section& other) {
  auto* that = dynamic_cast<const vucCameraRUDConfig*>(&other);
  auto* binder = dynamic_cast<const vucCameraRUDBinder*>(GetBinder());
  // Without a positive tolerance, or when the other section is no camera, the base class does the
  // copy.
  if (!that || !binder || binder->GetTolerance() <= 0.0) {
    vucRUD_RecordConfig::CopyFrom(other);
    return;
  }
  // In six-value mode the lens model, distortion and comment of this section stay as they were.
  if (that != this) vucCameraRUDBinder::CopyValues(that->GetRecord(), GetRecord());
}

// Marking the section as loaded matters beyond the copy: vucKeyframeManagerConfig::SetCamera
// afterwards treats these values as the keyframe's own and does not replace its size, focal
// lengths or principal point.
void vucCameraRUDConfig::SetCameraRecord(const vusCameraParameterSet& camera) {
  GetRecord() = camera;
  SetLoaded(true);
}

// m_focal is the default of both FX and FY and must be set before the keys are declared. The
// tolerance does not affect the keys; it switches the camera sections to six-value mode.
vucCameraRUDBinder::vucCameraRUDBinder(double focal, double tolerance)
    : m_focal(focal), m_tolerance(tolerance) {
  DeclareParameters();
}

// Copies exactly the fields that DeclareKeys binds. A key added there needs a line here and in
// ValuesClose.
void vucCameraRUDBinder::CopyValues(const vusCameraParameterSet& from,
                                    vusCameraParameterSet& to) {
  to.width = from.width;
  to.height = from.height;
  to.fx = from.fx;
  to.fy = from.fy;
  to.px = from.px;
  to.py = from.py;
}

bool vucCameraRUDBinder::ValuesClose(const vusCameraParameterSet& a,
                                     const vusCameraParameterSet& b) const {
  // The limit itself counts as close: with a tolerance of 0.5, 320.0 matches 320.5 but not 320.6.
  // A NaN matches nothing, itself included, since the comparison is then false.
  auto close = [this](double x, double y) { return std::fabs(x - y) <= m_tolerance; };
  return close(a.width, b.width) && close(a.height, b.height) && close(a.fx, b.fx) &&
         close(a.fy, b.fy) && close(a.px, b.px) && close(a.py, b.py);
}

void vucCameraRUDBinder::DeclareKeys(vusCameraParameterSet* c) {
  using C = vusCameraParameterSet;
  Key("MaxX", RUD_Field(c, &C::width), 320);
  Key("MaxY", RUD_Field(c, &C::height), 240);
  Key("FX", RUD_Field(c, &C::fx), m_focal);
  Key("FY", RUD_Field(c, &C::fy), m_focal);
  // The default principal point is the centre of the default image: 320 / 2 = 160 and 240 / 2 =
  // 120.
  Key("PX", RUD_Field(c, &C::px), 160.0);
  Key("PY", RUD_Field(c, &C::py), 120.0);
}

// ---------------------------------------------------------------------------
// PLANAR_DETECTOR

vucPlanarDetectorConfig::vucPlanarDetectorConfig(vucPlanarDetectorParams& params)
    : vucRUD_RecordConfig("PLANAR_DETECTOR", VU_RUD_BINDER_PLANAR_DETECTOR, &params, false) {}

bool vucPlanarDetectorConfig::IsEqual(const vucRUD_Section& other) const {
  auto* that = dynamic_cast<const vucPlanarDetectorConfig*>(&other);
  return that && GetRecord() == that->GetRecord() && GetComment() == that->GetComment();
}

// Assigns into the bound record instead of rebinding, so the description that owns the parameters
// sees the change.
void vucPlanarDetectorConfig::SetParams(const vucPlanarDetectorParams& params) {
  GetRecord() = params;
  SetLoaded(true);
}

// The flag decides whether IsAutoInitKeyframe is a key at all, and the method names are passed to
// KeyEnum, so both must be ready before DeclareParameters.
vucPlanarDetectorBinder::vucPlanarDetectorBinder(bool withAutoInitKeyframeKey)
    : m_withAutoInitKeyframeKey(withAutoInitKeyframeKey) {
  m_methods.Add("USE_IMAGE_FROM_KEYFRAME");
  m_methods.Add("USE_ONLY_KEYFRAME");
  m_methods.Add("USE_ONLY_IMAGE");
  DeclareParameters();
}

// The two limit keys write to floats of the binder, not to the record. Read, SetValue and
// ResetToDefaults therefore each end with StoreLimits; another method that changes values through
// the keys would have to do the same.
bool vucPlanarDetectorBinder::Read(vucXMLParser& parser) {
  const bool read = vucRUD_RecordBinder::Read(parser);
  // Runs even when the base read returned false, so limits taken in before the failure still reach
  // the record.
  StoreLimits();
  return read;
}

bool vucPlanarDetectorBinder::SetValue(const char* name, const char* text, int32_t index) {
  const bool set = vucRUD_RecordBinder::SetValue(name, text, index);
  StoreLimits();
  return set;
}

void vucPlanarDetectorBinder::ResetToDefaults() {
  vucRUD_RecordBinder::ResetToDefaults();
  StoreLimits();
}

void vucPlanarDetectorBinder::StoreLimits() {
  // Nothing is bound after DeclareKeys was called with a null record.
  if (!m_bound) return;
  m_bound->orientationAngleLimit = m_orientationAngleLimit;
  m_bound->projectedAreaRatioLimit = m_projectedAreaRatioLimit;
}

void vucPlanarDetectorBinder::DeclareKeys(vucPlanarDetectorParams* p) {
  using P = vucPlanarDetectorParams;
  // Remembers the record for StoreLimits, which has no other way to reach it.
  m_bound = p;
  // The floats start from the record's own limits, so a StoreLimits without a limit key read
  // writes back the same values, rounded to float. Without this step, limits left over from the
  // record bound before would end up in this one.
  if (p) {
    m_orientationAngleLimit = static_cast<float>(p->orientationAngleLimit);
    m_projectedAreaRatioLimit = static_cast<float>(p->projectedAreaRatioLimit);
  }
  if (m_withAutoInitKeyframeKey)
    Key("IsAutoInitKeyframe", RUD_Field(p, &P::IsAutoInitKeyframe), false);
  Key("ImageName", RUD_Field(p, &P::ImageName), "");
  Key("Keyframe", RUD_Field(p, &P::Keyframe), "");
  Key("ModelImageWidth", RUD_Field(p, &P::ModelImageWidth), 320u);
  KeyEnum("Method", RUD_Field(p, &P::Method), m_methods, VU_PLANAR_USE_ONLY_KEYFRAME);
  Key("match_score_threshold", RUD_Field(p, &P::match_score_threshold), 0.03f);
  Key("max_ransac_iterations", RUD_Field(p, &P::max_ransac_iterations), 800);
  Key("ransac_dist_threshold", RUD_Field(p, &P::ransac_dist_threshold), 5.0f);
  Key("ransac_stop_support", RUD_Field(p, &P::ransac_stop_support), 50u);
  Key("min_support_affine", RUD_Field(p, &P::min_support_affine), 10u);
  Key("min_support_homography", RUD_Field(p, &P::min_support_homography), 10u);
  Key("nb_iter_estimate_homography", RUD_Field(p, &P::nb_iter_estimate_homography), 2u);
  Key("non_linear_refine_threshold", RUD_Field(p, &P::non_linear_refine_threshold), 4.0f);
  Key("min_view_rate", RUD_Field(p, &P::min_view_rate), 0.1);
  Key("views_number", RUD_Field(p, &P::views_number), 100);
  Key("max_keypoint_number", RUD_Field(p, &P::max_keypoint_number), 400);
  Key("patch_size", RUD_Field(p, &P::patch_size), 32);
  Key("tree_number", RUD_Field(p, &P::tree_number), 16);
  Key("yape_radius", RUD_Field(p, &P::yape_radius), 3);
  Key("level_number_gausspyr", RUD_Field(p, &P::level_number_gausspyr), 3);
  Key("noise_level", RUD_Field(p, &P::noise_level), 20);
  Key("min_theta", RUD_Field(p, &P::min_theta), 0.0f);
  Key("max_theta", RUD_Field(p, &P::max_theta), VU_PLANAR_MAX_THETA);
  Key("min_phi", RUD_Field(p, &P::min_phi), 0.0f);
  Key("max_phi", RUD_Field(p, &P::max_phi), VU_PLANAR_MAX_PHI);
  Key("min_scale1", RUD_Field(p, &P::min_scale1), 0.5f);
  Key("max_scale1", RUD_Field(p, &P::max_scale1), 1.5f);
  Key("min_scale2", RUD_Field(p, &P::min_scale2), 0.5f);
  Key("max_scale2", RUD_Field(p, &P::max_scale2), 1.5f);
  Key("sample_number_for_refining", RUD_Field(p, &P::sample_number_for_refining), 1000);
  // The address of a member is never null, so the null record is tested explicitly to give these
  // two keys no target, as with the other keys.
  Key("orientationAngleLimit", p ? &m_orientationAngleLimit : nullptr, -1.0f);
  Key("projectedAreaRatioLimit", p ? &m_projectedAreaRatioLimit : nullptr, -1.0f);
  Key("shareable", RUD_Field(p, &P::shareable), true);
  Key("use_bins_when_creating_model", RUD_Field(p, &P::use_bins_when_creating_model), true);
  Key("use_bins_when_detecting_pts", RUD_Field(p, &P::use_bins_when_detecting_pts), true);
  Key("use_random_background", RUD_Field(p, &P::use_random_background), false);
  Key("use_orientation_correction", RUD_Field(p, &P::use_orientation_correction), true);
  Key("objectName", RUD_Field(p, &P::objectName), "");
}

// ---------------------------------------------------------------------------
// POINTING_DETECTION_AREA and its list

vucPointingDetectionAreaConfig::vucPointingDetectionAreaConfig(vusPointingZone& zone)
    : vucRUD_RecordConfig("POINTING_DETECTION_AREA", VU_RUD_BINDER_POINTING_DETECTION_AREA, &zone,
                          true) {}

vucPointingDetectionAreaBinder::vucPointingDetectionAreaBinder() { DeclareParameters(); }

// The value type of each key is spelled out here, so changing the type of a zone field means
// changing its code on the same line. No default is passed, unlike in the binders that use Key.
void vucPointingDetectionAreaBinder::DeclareKeys(vusPointingZone* z) {
  using Z = vusPointingZone;
  Declare("locU", VU_CONFIG_FLOAT, RUD_Field(z, &Z::locU), 1, 0);
  Declare("locV", VU_CONFIG_FLOAT, RUD_Field(z, &Z::locV), 1, 0);
  Declare("width", VU_CONFIG_FLOAT, RUD_Field(z, &Z::width), 1, 0);
  Declare("height", VU_CONFIG_FLOAT, RUD_Field(z, &Z::height), 1, 0);
  Declare("corrWinSizeLoc", VU_CONFIG_INT, RUD_Field(z, &Z::corrWinSizeLoc), 1, 0);
  Declare("corrWinSizeDec", VU_CONFIG_INT, RUD_Field(z, &Z::corrWinSizeDec), 1, 0);
  Declare("corrThreshLoc", VU_CONFIG_DOUBLE, RUD_Field(z, &Z::corrThreshLoc), 1, 0);
  Declare("corrThreshDec", VU_CONFIG_DOUBLE, RUD_Field(z, &Z::corrThreshDec), 1, 0);
  Declare("searchAreaSize", VU_CONFIG_INT, RUD_Field(z, &Z::searchAreaSize), 1, 0);
  Declare("ipdist", VU_CONFIG_INT, RUD_Field(z, &Z::ipdist), 1, 0);
  Declare("ipQuality", VU_CONFIG_FLOAT, RUD_Field(z, &Z::ipQuality), 1, 0);
  Declare("detectionThreshold", VU_CONFIG_DOUBLE, RUD_Field(z, &Z::detectionThreshold), 1, 0);
  Declare("objectString", VU_CONFIG_STRING, RUD_Field(z, &Z::objectString), 1, 0);
}

// The list has no binder of its own, hence index -1. The page may already hold zones, for example
// from a copied description, so their sections are built at once.
vucPointingDetectionAreaListConfig::vucPointingDetectionAreaListConfig(vusPointingPage& page)
    : vucRUD_Section("POINTING_DETECTION_AREA_LIST", "POINTING_DETECTION_AREA", -1), m_page(page) {
  RebuildElements();
}

vucConfigSection* vucPointingDetectionAreaListConfig::CreateElement() {
  // The zone joins the page before its section exists, because the section needs a record to refer
  // to. The returned section must then be added to this list, or later indices of sections and
  // zones no longer match.
  m_page.zones.push_back(std::make_unique<vusPointingZone>());
  return new vucPointingDetectionAreaConfig(*m_page.zones.back());
}

void vucPointingDetectionAreaListConfig::ClearElements() {
  // Sections go before the zones they refer to.
  DeleteChildren();
  m_page.ClearZones();
}

void vucPointingDetectionAreaListConfig::Reset() { ClearElements(); }

void vucPointingDetectionAreaListConfig::BeginLoad() {
  vucRUD_Section::BeginLoad();
  // Emptying the list makes a load replace the zones instead of adding to them: a page with three
  // zones and a file with two ends up with two.
  ClearElements();
}

// Works on a copy, so the caller's zone stays independent of the page.
int32_t vucPointingDetectionAreaListConfig::AddArea(const vusPointingZone& zone) {
  return AddElement<vucPointingDetectionAreaConfig>(*this, m_page.zones, zone);
}

bool vucPointingDetectionAreaListConfig::RemoveArea(int32_t index) {
  return RemoveElement(*this, m_page.zones, index);
}

void vucPointingDetectionAreaListConfig::RebuildElements() {
  BuildElements<vucPointingDetectionAreaConfig>(*this, m_page.zones);
}

// ---------------------------------------------------------------------------
// POINTING_DETECTION_GROUP and its list

vucPointingDetectionGroupConfig::vucPointingDetectionGroupConfig(vusPointingGroup& group)
    : vucRUD_RecordConfig("POINTING_DETECTION_GROUP", VU_RUD_BINDER_POINTING_DETECTION_GROUP,
                          &group, false) {}

vucPointingDetectionGroupBinder::vucPointingDetectionGroupBinder() { DeclareParameters(); }

void vucPointingDetectionGroupBinder::DeclareKeys(vusPointingGroup* g) {
  Key("objects", RUD_Field(g, &vusPointingGroup::objects), "");
  Key("groupString", RUD_Field(g, &vusPointingGroup::groupString), "");
}

// Follows the same scheme as the area list, over the page's groups: records in the page, sections
// in the list, equal indices.
vucPointingDetectionGroupListConfig::vucPointingDetectionGroupListConfig(vusPointingPage& page)
    : vucRUD_Section("POINTING_DETECTION_GROUP_LIST", "POINTING_DETECTION_GROUP", -1),
      m_page(page) {
  RebuildElements();
}

// As with areas, the page owns the new group and the caller receives a section that refers to it.
vucConfigSection* vucPointingDetectionGroupListConfig::CreateElement() {
  m_page.groups.push_back(std::make_unique<vusPointingGroup>());
  return new vucPointingDetectionGroupConfig(*m_page.groups.back());
}

void vucPointingDetectionGroupListConfig::ClearElements() {
  // The same order as for areas: sections first, then their groups.
  DeleteChildren();
  m_page.ClearGroups();
}

void vucPointingDetectionGroupListConfig::Reset() { ClearElements(); }

void vucPointingDetectionGroupListConfig::BeginLoad() {
  vucRUD_Section::BeginLoad();
  ClearElements();
}

int32_t vucPointingDetectionGroupListConfig::AddGroup(const vusPointingGroup& group) {
  return AddElement<vucPointingDetectionGroupConfig>(*this, m_page.groups, group);
}

bool vucPointingDetectionGroupListConfig::RemoveGroup(int32_t index) {
  return RemoveElement(*this, m_page.groups, index);
}

void vucPointingDetectionGroupListConfig::RebuildElements() {
  BuildElements<vucPointingDetectionGroupConfig>(*this, m_page.groups);
}

// ---------------------------------------------------------------------------
// KF_POINTING_DETECTION

vucKfPointingDetectionConfig::vucKfPointingDetectionConfig(vusPointingPage& page)
    : vucRUD_RecordConfig("KF_POINTING_DETECTION", VU_RUD_BINDER_KF_POINTING_DETECTION, &page,
                          false) {
  // The order is fixed: GetAreaList expects child 0 and GetGroupList child 1. Both lists share the
  // page bound by this section.
  AddChild(new vucPointingDetectionAreaListConfig(page));
  AddChild(new vucPointingDetectionGroupListConfig(page));
}

void vucKfPointingDetectionConfig::CopyFrom(const vucRUD_Section& other) {
  auto* that = dynamic_cast<const vucKfPointingDetectionConfig*>(&other);
  if (!that || that == this) return;
  vucRUD_Section::CopyFrom(other);  // the lists, records with their sections
  // The page's own values are copied one by one, because assigning the page as a whole would also
  // touch the zones and groups that the list sections refer to. A new page field needs a line
  // here.
  vusPointingPage& page = GetRecord();
  const vusPointingPage& source = that->GetRecord();
  page.IsPointingDetectionKeyframe = source.IsPointingDetectionKeyframe;
  page.Keyframe = source.Keyframe;
  page.MaxMoveThreshold = source.MaxMoveThreshold;
  // The binder declares no key for this field, so it does not travel with the bound values.
  page.MaxMoveThresholdReal = source.MaxMoveThresholdReal;
  page.MaxZThreshold = source.MaxZThreshold;
  page.YawThreshold = source.YawThreshold;
  page.PitchThreshold = source.PitchThreshold;
  m_comment = that->m_comment;
}

// Null when child 0 is missing or of another type.
vucPointingDetectionAreaListConfig* vucKfPointingDetectionConfig::GetAreaList() const {
  return dynamic_cast<vucPointingDetectionAreaListConfig*>(GetChild(0));
}

vucPointingDetectionGroupListConfig* vucKfPointingDetectionConfig::GetGroupList() const {
  return dynamic_cast<vucPointingDetectionGroupListConfig*>(GetChild(1));
}

vucKfPointingDetectionBinder::vucKfPointingDetectionBinder() { DeclareParameters(); }

void vucKfPointingDetectionBinder::DeclareKeys(vusPointingPage* p) {
  using P = vusPointingPage;
  Key("IsPointingDetectionKeyframe", RUD_Field(p, &P::IsPointingDetectionKeyframe), false);
  Key("Keyframe", RUD_Field(p, &P::Keyframe), "");
  Key("MaxMoveThreshold", RUD_Field(p, &P::MaxMoveThreshold), 30);
  Key("MaxZThreshold", RUD_Field(p, &P::MaxZThreshold), 10000.0);
  Key("YawThreshold", RUD_Field(p, &P::YawThreshold), 125.0);
  Key("PitchThreshold", RUD_Field(p, &P::PitchThreshold), 55.0);
}

// ---------------------------------------------------------------------------
// KEYFRAME

vucKeyframeConfig::vucKeyframeConfig() : vucKeyframeConfig(vusKeyframeDesc()) {}

// Takes a copy of the description, and the children then refer to parts of that copy.
// detectorParams and pointing are dereferenced for this, so they must not be null.
vucKeyframeConfig::vucKeyframeConfig(const vusKeyframeDesc& desc)
    : vucRUD_Section("KEYFRAME", "", VU_RUD_BINDER_KEYFRAME),
      m_desc(std::make_unique<vusKeyframeDesc>(desc)) {
  CreateChildren();
}

// GetCamera, GetPlanarDetector and GetPointing find these sections by position 0, 1 and 2, so a
// new child belongs at the end.
void vucKeyframeConfig::CreateChildren() {
  AddChild(new vucCameraRUDConfig(m_desc->camera));
  AddChild(new vucPlanarDetectorConfig(*m_desc->detectorParams));
  AddChild(new vucKfPointingDetectionConfig(*m_desc->pointing));
}

vucCameraRUDConfig* vucKeyframeConfig::GetCamera() const {
  return dynamic_cast<vucCameraRUDConfig*>(GetChild(0));
}

vucPlanarDetectorConfig* vucKeyframeConfig::GetPlanarDetector() const {
  return dynamic_cast<vucPlanarDetectorConfig*>(GetChild(1));
}

vucKfPointingDetectionConfig* vucKeyframeConfig::GetPointing() const {
  return dynamic_cast<vucKfPointingDetectionConfig*>(GetChild(2));
}

// Differs has the opposite sense, hence the negation. The image name is compared separately
// because it lives in the section and not in the description.
bool vucKeyframeConfig::IsEqual(const vucRUD_Section& other) const {
  auto* that = dynamic_cast<const vucKeyframeConfig*>(&other);
  return that && !m_desc->Differs(*that->m_desc) && m_imageName == that->m_imageName &&
         GetComment() == that->GetComment() && ChildrenEqual(other);
}

void vucKeyframeConfig::CopyFrom(const vucRUD_Section& other) {
  auto* that = dynamic_cast<const vucKeyframeConfig*>(&other);
  if (!that || that == this) return;
  vucRUD_Section::CopyFrom(other);  // camera, detector parameters, pointing page
  // Values go into the existing description; a new one would leave the child sections referring to
  // destroyed parts.
  m_desc->CopyValues(*that->m_desc);
  m_imageName = that->m_imageName;
  m_comment = that->m_comment;
}

bool vucKeyframeConfig::LoadKeyframeImage(const std::string& folder) {
  // Folder and name are joined as they are, so the folder must end with a separator: "kf/" and
  // "a.bmp" give "kf/a.bmp", while "kf" would give "kfa.bmp".
  const std::string path = folder + m_imageName;
  IplImage* image = nullptr;
  if (FileExists(path) && LoadImage(path, image, kImageAsStored)) {
    m_desc->SetImage(image);
    // This method got the image from LoadImage and gives up its own hold on it once the
    // description has been served.
    cvReleaseImage(&image);
    return true;
  }
  VU_LOG_WARNING(kKeyframeImageMissing, m_imageName.c_str(), path.c_str());
  // The file is looked for again to tell an unreadable image from a missing one. On either failure
  // the description's earlier image is left alone.
  SetFailureCause(path + (FileExists(path) ? ": the keyframe image cannot be read"
                                           : ": the keyframe image does not exist"));
  return false;
}

// Uses the same plain joining of folder and name as the load. Nothing is logged here;
// SaveKeyframeImages reports a failure.
bool vucKeyframeConfig::SaveKeyframeImage(const std::string& folder) const {
  return vuRUD::WriteImageFile(m_desc->GetImage(), folder + m_imageName);
}

vucKeyFrameBinder::vucKeyFrameBinder(bool withComputeIpOnRoi)
    : m_withComputeIpOnRoi(withComputeIpOnRoi) {
  DeclareParameters();
}

// Binds the section and not a record, since Image belongs to the section while the other keys
// belong to its description. A null section gives null targets throughout.
void vucKeyFrameBinder::DeclareKeys(vucKeyframeConfig* s) {
  vusKeyframeDesc* d = s ? &s->GetDesc() : nullptr;
  Key("Name", d ? &d->name : nullptr, "");
  Key("Image", s ? &s->GetImageName() : nullptr, "");
  // The rotation is nine consecutive doubles and defaults to the identity; the translation is
  // three and defaults to zero.
  KeyDoubles("PoseRot", d ? d->rotation : nullptr, 9, kIdentity);
  KeyDoubles("PoseTrans", d ? d->translation : nullptr, 3, kZeros);
  Key("Active", d ? &d->active : nullptr, true);
  if (m_withComputeIpOnRoi) Key("ComputeIP_OnROI", d ? &d->computeIpOnRoi : nullptr, false);
}

// ---------------------------------------------------------------------------
// KEYFRAMEMANAGER

vucKeyframeManagerConfig::vucKeyframeManagerConfig()
    : vucRUD_Section("KEYFRAMEMANAGER", "KEYFRAME", -1),
      m_camera(std::make_unique<vusCameraParameters>()),
      m_mesh(std::make_unique<vucMesh3D>()) {}

vucKeyframeManagerConfig::~vucKeyframeManagerConfig() {
  // Members are destroyed before the base class destructor runs, so children left to the base
  // would outlive m_mesh.
  DeleteChildren();  // before the mesh their descriptions point at
}

vucConfigSection* vucKeyframeManagerConfig::CreateElement() {
  auto* keyframe = new vucKeyframeConfig();
  // Set here as well as in AddChild, so the new keyframe has its geometry even before it joins the
  // list.
  keyframe->GetDesc().mesh = m_mesh.get();
  return keyframe;
}

// The mesh is set once the base has accepted the section, so a refused keyframe keeps the pointer
// it had. Many loops below use GetKeyframe(i) without a null test and rely on the children being
// keyframes.
bool vucKeyframeManagerConfig::AddChild(vucConfigSection* section) {
  if (!vucRUD_Section::AddChild(section)) return false;
  if (auto* keyframe = dynamic_cast<vucKeyframeConfig*>(section))
    keyframe->GetDesc().mesh = m_mesh.get();
  return true;
}

vucKeyframeConfig* vucKeyframeManagerConfig::GetKeyframe(int32_t index) const {
  return dynamic_cast<vucKeyframeConfig*>(GetChild(index));
}

// Callers pass the -1 of NthKeyframe straight through, so this relies on GetChild giving null for
// an index outside the list.
vusKeyframeDesc* vucKeyframeManagerConfig::GetKeyframeDesc(int32_t index) const {
  vucKeyframeConfig* keyframe = GetKeyframe(index);
  return keyframe ? &keyframe->GetDesc() : nullptr;
}

std::string vucKeyframeManagerConfig::GetKeyframeName(int32_t index) const {
  vusKeyframeDesc* desc = GetKeyframeDesc(index);
  return desc ? desc->name : std::string();
}

// Stores the camera and passes its current parameters on to the keyframes. What a keyframe
// receives depends on its binder's tolerance and on whether its section was loaded. Because the
// values are marked as loaded when set, a second call does not replace the size, focal lengths or
// principal point set by the first.
void vucKeyframeManagerConfig::SetCamera(const vusCameraParameters& camera) {
  m_camera->Copy(camera);
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    vucCameraRUDConfig* section = GetKeyframe(i)->GetCamera();
    // A six-value section (a binder with a tolerance) takes the camera's
    // size, principal point and focal lengths when it loaded none, and keeps
    // what it loaded.
    auto* binder = dynamic_cast<const vucCameraRUDBinder*>(section->GetBinder());
    if (binder && binder->GetTolerance() > 0.0) {
      if (section->IsLoaded()) continue;
      // Works on a copy of the record, so the fields outside the six values return unchanged when
      // SetCameraRecord stores it and marks the section as loaded.
      vusCameraParameterSet record = section->GetRecord();
      vucCameraRUDBinder::CopyValues(camera.current, record);
      section->SetCameraRecord(record);
      continue;
    }
    // Without values of its own the keyframe takes the whole current camera. One that loaded FX
    // 500 skips this branch, keeps 500 and takes just the lens model and distortion below.
    if (!section->IsLoaded()) {
      section->SetCameraRecord(camera.current);
      continue;
    }
    // CAMERAMLT holds no lens model or distortion: those of the camera stand.
    vusCameraParameterSet& loaded = section->GetRecord();
    loaded.model = camera.current.model;
    loaded.a1 = camera.current.a1;
    loaded.a2 = camera.current.a2;
    loaded.p1 = camera.current.p1;
    loaded.p2 = camera.current.p2;
  }
}

// Changes the manager's camera alone; the keyframes' camera sections are left as they are, unlike
// in SetCamera.
void vucKeyframeManagerConfig::SetCameraRecord(const vusCameraParameters& camera) {
  m_camera->Copy(camera);
}

void vucKeyframeManagerConfig::SetMesh(const vucMesh3D& mesh) {
  *m_mesh = mesh;
  // The mesh is assigned in place, so pointers to it stay valid; this call also redirects
  // descriptions that point at some other mesh.
  PointAtMesh();
}

void vucKeyframeManagerConfig::PointAtMesh() {
  for (int32_t i = 0; i < GetChildCount(); ++i) GetKeyframe(i)->GetDesc().mesh = m_mesh.get();
}

int32_t vucKeyframeManagerConfig::CountAutoInitKeyframes() const {
  int32_t count = 0;
  // A true result adds 1 and a false one 0.
  for (int32_t i = 0; i < GetChildCount(); ++i) count += GetKeyframeDesc(i)->IsAutoInitKeyframe();
  return count;
}

int32_t vucKeyframeManagerConfig::CountNonAutoInitKeyframes() const {
  // With five keyframes of which two are auto-init ones, the result is 3.
  return GetChildCount() - CountAutoInitKeyframes();
}

int32_t vucKeyframeManagerConfig::CountPointingKeyframes() const {
  int32_t count = 0;
  for (int32_t i = 0; i < GetChildCount(); ++i) count += GetKeyframeDesc(i)->IsPointingKeyframe();
  return count;
}

namespace {

/// Position of the n-th keyframe that passes the test; -1 when there are fewer.
template <class Test>
int32_t NthKeyframe(const vucKeyframeManagerConfig& manager, int32_t n, Test test) {
  if (n < 0) return -1;
  // n drops just for keyframes that pass the test, since && skips the decrement otherwise. With
  // matches at 1, 3 and 4 and n = 1, position 1 lowers n to 0 and position 3 is returned.
  for (int32_t i = 0; i < manager.GetChildCount(); ++i)
    if (test(*manager.GetKeyframeDesc(i)) && n-- == 0) return i;
  return -1;
}

// Plain functions around the member tests, so they can be passed to NthKeyframe.
bool IsAutoInit(const vusKeyframeDesc& desc) { return desc.IsAutoInitKeyframe(); }
bool IsPointing(const vusKeyframeDesc& desc) { return desc.IsPointingKeyframe(); }

}  // namespace

// n counts auto-init keyframes from 0 and is not a position in the list; with too few of them the
// result is null.
vusKeyframeDesc* vucKeyframeManagerConfig::GetAutoInitKeyframe(int32_t n) const {
  return GetKeyframeDesc(NthKeyframe(*this, n, IsAutoInit));
}

vucPlanarDetectorConfig* vucKeyframeManagerConfig::GetAutoInitDetectorConfig(int32_t n) const {
  vucKeyframeConfig* keyframe = GetKeyframe(NthKeyframe(*this, n, IsAutoInit));
  return keyframe ? keyframe->GetPlanarDetector() : nullptr;
}

vusKeyframeDesc* vucKeyframeManagerConfig::GetPointingKeyframe(int32_t n) const {
  return GetKeyframeDesc(NthKeyframe(*this, n, IsPointing));
}

// The four area and group methods below reach their keyframe through this lookup, so their n
// counts pointing keyframes alone.
vucKfPointingDetectionConfig* vucKeyframeManagerConfig::GetPointingSection(int32_t n) const {
  vucKeyframeConfig* keyframe = GetKeyframe(NthKeyframe(*this, n, IsPointing));
  return keyframe ? keyframe->GetPointing() : nullptr;
}

// Going through the list section keeps zones and sections paired. A result of -1 means either no
// such pointing keyframe or a refused section.
int32_t vucKeyframeManagerConfig::AddPointingArea(int32_t n, const vusPointingZone& zone) {
  vucKfPointingDetectionConfig* section = GetPointingSection(n);
  return section ? section->GetAreaList()->AddArea(zone) : -1;
}

bool vucKeyframeManagerConfig::RemovePointingArea(int32_t n, int32_t area) {
  vucKfPointingDetectionConfig* section = GetPointingSection(n);
  return section && section->GetAreaList()->RemoveArea(area);
}

int32_t vucKeyframeManagerConfig::AddPointingGroup(int32_t n, const vusPointingGroup& group) {
  vucKfPointingDetectionConfig* section = GetPointingSection(n);
  return section ? section->GetGroupList()->AddGroup(group) : -1;
}

// After a removal the groups behind it move down by one, so indices held by the caller must be
// adjusted.
bool vucKeyframeManagerConfig::RemovePointingGroup(int32_t n, int32_t group) {
  vucKfPointingDetectionConfig* section = GetPointingSection(n);
  return section && section->GetGroupList()->RemoveGroup(group);
}

// Checks image, then geometry, then whether that geometry is the manager's, and gives a separate
// code for each refusal. On success a copy of the description joins the list.
int32_t vucKeyframeManagerConfig::AddKeyframe(vusKeyframeDesc& desc) {
  if (!desc.GetImage()) {
    VU_LOG_WARNING("%s", kNoImage);
    return VU_ADD_KEYFRAME_NO_IMAGE;
  }
  if (!desc.mesh) {
    VU_LOG_WARNING("%s", kNoGeometry);
    return VU_ADD_KEYFRAME_NO_GEOMETRY;
  }
  // The pointers are compared first, which spares the full mesh comparison when the description
  // already uses the manager's mesh.
  if (desc.mesh != m_mesh.get() && !desc.mesh->IsEqual(*m_mesh)) {
    VU_LOG_WARNING("%s", kOtherGeometry);
    return VU_ADD_KEYFRAME_OTHER_GEOMETRY;
  }
  // This changes the caller's description too: from here on it points at the manager's mesh, even
  // if AddChild then refuses, and must not use it after the manager is gone.
  desc.mesh = m_mesh.get();
  auto keyframe = std::make_unique<vucKeyframeConfig>(desc);
  // On a refusal the unique_ptr still owns the section and deletes it.
  if (!AddChild(keyframe.get())) return VU_ADD_KEYFRAME_REFUSED;
  vucKeyframeConfig* added = keyframe.release();
  // The copied description already holds this camera; the call is needed to mark the section as
  // loaded, so that a later SetCamera keeps its values.
  added->GetCamera()->SetCameraRecord(desc.camera);
  // The image name follows the keyframe name: "front" gives "front.bmp". Two keyframes of the same
  // name would thus share one image file.
  added->GetImageName() = desc.name + ".bmp";
  return GetChildCount() - 1;
}

bool vucKeyframeManagerConfig::SwapKeyframes(int32_t i, int32_t j) {
  if (i < 0 || j < 0 || i >= GetChildCount() || j >= GetChildCount()) return false;
  // Just the entries change places; the keyframes stay where they are in memory, so pointers to
  // their descriptions remain valid. The order seen by the n-th keyframe lookups can change.
  if (i != j) std::swap(m_children[i], m_children[j]);
  return true;
}

// Stops at the first failure. Keyframes before it already have their new images, and those after
// it keep what they had.
bool vucKeyframeManagerConfig::LoadKeyframeImages(const std::string& folder) {
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (!GetKeyframe(i)->LoadKeyframeImage(folder)) return false;
  return true;
}

// Goes on after a failure, unlike the load, so one bad image does not keep the others from being
// written; the result is then false.
bool vucKeyframeManagerConfig::SaveKeyframeImages(const std::string& folder) const {
  bool saved = true;
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    const vucKeyframeConfig* keyframe = GetKeyframe(i);
    if (keyframe->SaveKeyframeImage(folder)) continue;
    VU_LOG_WARNING(kKeyframeImageNotSaved, keyframe->GetImageName().c_str(),
                   (folder + keyframe->GetImageName()).c_str());
    saved = false;
  }
  return saved;
}

// Both the calibrated and the current camera parameters must match, as well as the mesh and the
// keyframes.
bool vucKeyframeManagerConfig::IsEqual(const vucRUD_Section& other) const {
  auto* that = dynamic_cast<const vucKeyframeManagerConfig*>(&other);
  return that && vusCameraParameters::IsEqual(m_camera->calibrated, that->m_camera->calibrated) &&
         m_camera->IsEqualCurrent(*that->m_camera) && m_mesh->IsEqual(*that->m_mesh) &&
         ChildrenEqual(other);
}

void vucKeyframeManagerConfig::CopyFrom(const vucRUD_Section& other) {
  auto* that = dynamic_cast<const vucKeyframeManagerConfig*>(&other);
  if (!that || that == this) return;
  m_camera->Copy(*that->m_camera);
  *m_mesh = *that->m_mesh;
  vucRUD_Section::CopyFrom(other);
  // Comes last, so that whatever mesh the copying left in the descriptions, they end up pointing
  // at this manager's mesh and not at the other's.
  PointAtMesh();
}
