/*
 * Builds and owns a table of section binders and declares the keys, types, defaults and target
 * fields of the camera, tracker, view and scene ones. Each of these binders declares its keys in
 * its constructor, and its DeclareKeys also accepts a null field record, for keys that have no
 * section behind them yet. The camera binder alone adds its own reading and writing here, because
 * its angles are degrees in the file and radians in memory. Destroying the table first detaches
 * the binders from the sections of both managers. Sections themselves reach the configuration
 * manager through OfferSectionToConfigManager, which takes over their ownership.
 */
#include "core/Config/vuEngineBinders.h"

#include "core/Config/vuCameraParameters.h"

#include <array>
#include <cmath>
#include <memory>

#include "core/Config/vuAnimationLoader.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuRenderConfig.h"
#include "core/Config/vuSystemSections.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Configuration/vuConfigWarning.h"

namespace {

// Messages.
constexpr char kNoConfigurationManagerSectionIs[] =
    "No configuration manager: the section %s is not registered";
constexpr char kSectionIsRegisteredAlreadyIt[] = "A section %s is registered already: it is kept";
// Takes the refused text first and the key name second.
constexpr char kInvalidEngineValue[] = "Invalid value \"%s\" for the key %s";

}  // namespace

namespace {

using Registry = std::array<std::unique_ptr<vucConfigBinder>, VU_GENERIC_BINDER_COUNT>;
// Null before GenericBinderRegistryCreate and after GenericBinderRegistryDestroy; GetGenericBinder
// answers null in both states.
std::unique_ptr<Registry> s_registry;

constexpr int32_t kDefaultCameraModel = VU_CAMERA_MODEL_OPENCV_0;

// Keys the camera file gives in degrees.
const char* const kCameraAngleKeys[] = {"FOV_X_VIDEO", "FOV_Y_VIDEO", "FOV_X_OFFSET",
                                        "FOV_Y_OFFSET", "ROT"};

// An exact, case-sensitive match. ReadValue and Write both decide by this test, so a key added to
// the list is converted in both directions.
bool IsCameraAngle(const std::string& name) {
  for (const char* key : kCameraAngleKeys)
    if (name == key) return true;
  return false;
}

// Multiplies a float or double parameter's first element by factor.
void ScaleAngle(vucConfigParameter* parameter, double factor) {
  // Works in place on the bound field. The float branch multiplies in double precision and rounds
  // once at the end; parameters of other types are left as they are.
  void* target = parameter->GetTarget();
  if (!target) return;
  if (parameter->GetType() == VU_CONFIG_DOUBLE)
    *static_cast<double*>(target) *= factor;
  else if (parameter->GetType() == VU_CONFIG_FLOAT)
    *static_cast<float*>(target) = static_cast<float>(*static_cast<float*>(target) * factor);
}

// Text of a float or double angle parameter in degrees, formatted from a
// scaled copy: scaling the member there and back would move it by a rounding
// step.
bool FormatDegrees(const vucConfigParameter& parameter, std::string& text) {
  const void* target = parameter.GetTarget();
  const uint32_t type = parameter.GetType();
  // Without a value to convert, or with a type that is neither float nor double, the parameter is
  // formatted unconverted.
  if (!target || (type != VU_CONFIG_DOUBLE && type != VU_CONFIG_FLOAT))
    return parameter.Format(text, 0);
  // A temporary parameter of the same name and type takes the converted value, so the text gets
  // the usual formatting of that type while the bound field stays untouched. A stored 1.0471976 is
  // formatted as a value of about 60.
  vucConfigParameter degrees(parameter.Name().c_str(), type, 1, 0);
  if (type == VU_CONFIG_DOUBLE)
    *static_cast<double*>(degrees.GetTarget()) =
        *static_cast<const double*>(target) / VU_DEGREES_TO_RADIANS;
  else
    *static_cast<float*>(degrees.GetTarget()) =
        static_cast<float>(*static_cast<const float*>(target) / VU_DEGREES_TO_RADIANS);
  return degrees.Format(text, 0);
}

// Size of the default capture configuration; 0 by 0 when there is none.
void GetDefaultCaptureSize(int32_t& width, int32_t& height) {
  // A size of 0 tells vucCameraBinder::DeclareParameters to use its own fallback.
  const vucVideoCaptureConfig* capture = GetDefaultVideoCaptureConfig();
  width = capture ? capture->width : 0;
  height = capture ? capture->height : 0;
}

}  // namespace

void GenericBinderRegistryCreate() {
  // A second call keeps the existing binders, so pointers already given out by GetGenericBinder
  // stay valid.
  if (s_registry) return;
  // Filled aside and moved into place last: if a constructor throws, the binders made so far are
  // freed and s_registry stays null.
  auto registry = std::make_unique<Registry>();
  Registry& r = *registry;
  // This constructor reads the default capture configuration for its image size, so that
  // configuration has to exist by now for its size to count. Each binder goes into the slot of its
  // own constant, which is the index callers pass to GetGenericBinder.
  r[VU_BINDER_CAMERA] = std::make_unique<vucCameraBinder>();
  r[VU_BINDER_FASTRAK] = std::make_unique<vucFastrakBinder>();
  r[VU_BINDER_FILTER_POS] = std::make_unique<vucFilterPosBinder>();
  r[VU_BINDER_FILTER_ORIENT] = std::make_unique<vucFilterOrientBinder>();
  r[VU_BINDER_FILTER_PARAM] = std::make_unique<vucFilterParamBinder>();
  r[VU_BINDER_ORIENTATION] = std::make_unique<vucOrientationBinder>();
  r[VU_BINDER_POSITION] = std::make_unique<vucPositionBinder>();
  r[VU_BINDER_POST_ORIENTATION] = std::make_unique<vucPostOrientationBinder>();
  r[VU_BINDER_MPARAM] = std::make_unique<vucMParamBinder>();
  r[VU_BINDER_FILES] = std::make_unique<vucFilesBinder>();
  r[VU_BINDER_LASERBIRD] = std::make_unique<vucLaserBirdBinder>();
  r[VU_BINDER_OVERLAY] = std::make_unique<vucOverlayBinder>();
  r[VU_BINDER_RENDER] = std::make_unique<vucRenderBinder>();
  r[VU_BINDER_RENDER_STATES_LOAD] = std::make_unique<vucRenderStatesLoadBinder>();
  r[VU_BINDER_FONT] = std::make_unique<vucFontBinder>();
  r[VU_BINDER_SYSTEM] = std::make_unique<vucSystemBinder>();
  r[VU_BINDER_DEBUG] = std::make_unique<vucDebugBinder>();
  r[VU_BINDER_PROCESS] = std::make_unique<vucProcessBinder>();
  r[VU_BINDER_NETWORK] = std::make_unique<vucNetworkBinder>();
  r[VU_BINDER_SCENE] = std::make_unique<vucSceneBinder>();
  r[VU_BINDER_CURVSPACE] = std::make_unique<vucCurvSpaceBinder>();
  r[VU_BINDER_VIEWPORT] = std::make_unique<vucViewportBinder>();
  r[VU_BINDER_VISCA_SONY] = std::make_unique<vucViscaSonyBinder>();
  s_registry = std::move(registry);
}

// Sections of a manager that point at a registry binder lose it, so that they
// move no values through a deleted binder.
static void ForgetRegistryBinders(vucConfigManager* manager) {
  // A null manager ends the loop at once. The registry is dereferenced without a test, so this may
  // run only while it exists.
  for (int32_t i = 0; manager && i < manager->GetSectionCount(); ++i) {
    vucConfigSection* section = manager->GetSection(i);
    for (const auto& binder : *s_registry)
      if (section->GetBinder() == binder.get()) section->SetBinder(nullptr);
  }
}

void GenericBinderRegistryDestroy() {
  if (!s_registry) return;
  // Has to come before the reset, since sections are matched by comparing their binder with the
  // addresses still held in the registry. Both managers are searched because either may hold
  // sections that use these binders.
  ForgetRegistryBinders(g_ConfigManager);
  ForgetRegistryBinders(g_GenericLoaderManager);
  s_registry.reset();
}

vucConfigBinder* GetGenericBinder(int32_t index) {
  // The cast turns a negative index into a large unsigned one, -1 into 4294967295, so a single
  // comparison rejects both ends of the range.
  if (!s_registry || static_cast<uint32_t>(index) >= VU_GENERIC_BINDER_COUNT) return nullptr;
  return (*s_registry)[static_cast<size_t>(index)].get();
}

// Takes ownership of the section in every case: it is either registered or deleted. Callers must
// go on with the returned pointer and not the one they passed, because on a name clash the result
// is the section that was registered earlier, and without a manager it is null.
vucConfigSection* OfferSectionToConfigManager(vucConfigSection* section) {
  if (!section) return nullptr;
  if (!g_ConfigManager) {
    // The warning uses the section's name, so it has to precede the delete.
    ConfigWarningF(kNoConfigurationManagerSectionIs, section->GetName().c_str());
    delete section;
    return nullptr;
  }
  // From here on the manager owns the section, and the caller's pointer stays usable.
  if (g_ConfigManager->AddSection(section)) return section;
  ConfigWarningF(kSectionIsRegisteredAlreadyIt, section->GetName().c_str());
  // Copied because the lookup needs the name after the section that holds it is gone.
  const std::string name = section->GetName();
  delete section;
  return g_ConfigManager->FindSection(name);
}

bool vucEngineBinder::SetValue(const char* name, const char* text, int32_t index) {
  // An index of -1 marks a value without an index, as Write passes it for single values; it is
  // stored as element 0. Other indices go through unchanged.
  return vucConfigBinder::SetValue(name, text, index == -1 ? 0 : index);
}

// ---------------------------------------------------------------------------
// CAMERA

vucCameraBinder::vucCameraBinder() {
  // Added in code order, so that a name's position equals its model code. The table is filled
  // before the keys are declared because MODELE refers to it and takes code 8 as its default.
  for (int32_t code = 0; code < VU_CAMERA_MODEL_COUNT; ++code) m_models.Add(CameraModelName(code));
  DeclareParameters();
}

vucCameraBinder::~vucCameraBinder() = default;

// Works out the size-dependent defaults and then lets the base class declare the keys. The
// defaults are a snapshot: a capture size that changes later has no effect until this runs again.
bool vucCameraBinder::DeclareParameters() {
  int32_t width = 0, height = 0;
  GetDefaultCaptureSize(width, height);
  // Width and height fall back separately: a capture size of 640 by 0 gives 640 by 576.
  m_defaultWidth = width != 0 ? width : 768;
  m_defaultHeight = height != 0 ? height : 576;
  // A 60 degree horizontal field of view, as the camera base section's default.
  m_defaultFocal = SixtyDegreeFocal(static_cast<double>(m_defaultWidth));
  // Called last because DeclareKeys reads the three members set above. A width of 640, for
  // example, gives a default focal length of about 554.3 and a default PP_X of 320.
  return vucTypedBinder::DeclareParameters();
}

// Declares the camera keys in an order that matters for ROT and CPARAM, which share storage. With
// a null f the keys get no target, which is why members are reached through vuFieldOf or an
// explicit test.
void vucCameraBinder::DeclareKeys(vusCameraFields* f) {
  using F = vusCameraFields;
  Declare("NAME", VU_CONFIG_STRING, vuFieldOf(f, &F::name), 1, 0);
  SetParameterDefault(DeclareEnum("MODELE", f ? &f->model : nullptr, &m_models), kDefaultCameraModel);
  SetParameterDefault(Declare("VIDCAPID", VU_CONFIG_INT, vuFieldOf(f, &F::captureId), 1, 0), 0);
  SetParameterDefault(Declare("MAXX", VU_CONFIG_INT, vuFieldOf(f, &F::width), 1, 0), m_defaultWidth);
  SetParameterDefault(Declare("MAXY", VU_CONFIG_INT, vuFieldOf(f, &F::height), 1, 0), m_defaultHeight);
  vucConfigParameter* fov = Declare("FOV_X_VIDEO", VU_CONFIG_FLOAT, vuFieldOf(f, &F::fovX), 1, 0);
  // 60 degrees in radians. Defaults are given in the stored unit, since only text passing through
  // ReadValue is converted.
  SetParameterDefault(fov, 1.0471976f);
  // The test keeps the alias from being added again when the keys are declared a second time over
  // the same parameter.
  if (fov && fov->GetAliases().empty()) fov->AddAlias("FOVVIDEO");
  SetParameterDefault(Declare("FOV_Y_VIDEO", VU_CONFIG_FLOAT, vuFieldOf(f, &F::fovY), 1, 0), 0.0f);
  SetParameterDefault(Declare("FOV_X_OFFSET", VU_CONFIG_FLOAT, vuFieldOf(f, &F::fovXOffset), 1, 0), 0.0f);
  SetParameterDefault(Declare("FOV_Y_OFFSET", VU_CONFIG_FLOAT, vuFieldOf(f, &F::fovYOffset), 1, 0), 0.0f);
  SetParameterDefault(Declare("A1", VU_CONFIG_DOUBLE, vuFieldOf(f, &F::a1), 1, 0), 0.0);
  SetParameterDefault(Declare("A2", VU_CONFIG_DOUBLE, vuFieldOf(f, &F::a2), 1, 0), 0.0);
  // The image centre. Dividing by 2.0 keeps the half pixel of an odd size: 641 gives 320.5.
  SetParameterDefault(Declare("PP_X", VU_CONFIG_DOUBLE, vuFieldOf(f, &F::ppX), 1, 0), m_defaultWidth / 2.0);
  SetParameterDefault(Declare("PP_Y", VU_CONFIG_DOUBLE, vuFieldOf(f, &F::ppY), 1, 0), m_defaultHeight / 2.0);
  // One array backs both the five named keys below and CPARAM: element 0 is P1, 1 is P2, 2 is FX,
  // 3 is FY and 4 is ROT. The null test is repeated for each offset because adding to a null
  // pointer is not valid.
  double* p = f ? f->parameters : nullptr;
  SetParameterDefault(Declare("P1", VU_CONFIG_DOUBLE, p, 1, VU_CONFIG_NO_DUMP), 0.0);
  SetParameterDefault(Declare("P2", VU_CONFIG_DOUBLE, p ? p + 1 : nullptr, 1, VU_CONFIG_NO_DUMP), 0.0);
  SetParameterDefault(Declare("FX", VU_CONFIG_DOUBLE, p ? p + 2 : nullptr, 1, VU_CONFIG_NO_DUMP),
          m_defaultFocal);
  SetParameterDefault(Declare("FY", VU_CONFIG_DOUBLE, p ? p + 3 : nullptr, 1, VU_CONFIG_NO_DUMP),
          m_defaultFocal);
  SetParameterDefault(Declare("ROT", VU_CONFIG_DOUBLE, p ? p + 4 : nullptr, 1, VU_CONFIG_NO_DUMP), 0.0);
  // Spans ten elements from the start of the same array, so reading it replaces the five named
  // values as well. It gets no default here; the first five elements have theirs from the named
  // keys.
  Declare("CPARAM", VU_CONFIG_DOUBLE, p, 10, 0);
  SetParameterDefault(Declare("ZOOM", VU_CONFIG_FLOAT, vuFieldOf(f, &F::zoom), 1, 0), 1.0f);
  SetParameterDefault(Declare("FOCUS", VU_CONFIG_FLOAT, vuFieldOf(f, &F::focus), 1, 0), 1.0f);
  SetParameterDefault(Declare("FRONT_CLIPPING_PLANE", VU_CONFIG_FLOAT, vuFieldOf(f, &F::frontClippingPlane), 1,
                  0),
          0.1f);
  SetParameterDefault(Declare("BACK_CLIPPING_PLANE", VU_CONFIG_FLOAT, vuFieldOf(f, &F::backClippingPlane), 1,
                  0),
          800.0f);
}

bool vucCameraBinder::ReadValue(vucConfigParameter& parameter, const char* text, int32_t index) {
  // Each angle is converted right after it is parsed: CPARAM, read after ROT,
  // overwrites ROT unconverted.
  if (!parameter.Parse(text, index)) {
    // Leaves before the conversion, which would otherwise scale a value the parameter already held
    // in radians.
    ConfigWarningF(kInvalidEngineValue, text, parameter.Name().c_str());
    return false;
  }
  // The parameter's own name decides, so a value given under the alias FOVVIDEO is tested as
  // FOV_X_VIDEO. A ROT of 90 is stored as about 1.5708.
  if (IsCameraAngle(parameter.Name())) ScaleAngle(&parameter, VU_DEGREES_TO_RADIANS);
  return true;
}

bool vucCameraBinder::Write(vucXMLParser& parser) {
  // The angle keys go out in degrees, as Read takes them; CPARAM keeps the
  // stored (radian) ROT, since Read does not convert it.
  std::string text;
  // A ROT of about 1.5708 goes out twice: as 90 under its own key and unconverted as element 4 of
  // CPARAM. Reading converts the 90 back and then overwrites it with the same radian value from
  // CPARAM.
  for (int32_t k = 0; k < GetParameterCount(); ++k) {
    vucConfigParameter* parameter = GetParameter(k);
    const char* name = parameter->Name().c_str();
    if (!parameter->IsArray()) {
      const bool formatted = IsCameraAngle(parameter->Name()) ? FormatDegrees(*parameter, text)
                                                              : parameter->Format(text, 0);
      // Stops at the first value that cannot be formatted; values handed to the parser before it
      // stay there.
      if (!formatted) return false;
      // Index -1 marks a value that is not part of an array.
      parser.AddValue(name, text.c_str(), -1);
      continue;
    }
    // Elements go out one by one with their index and without angle conversion. For CPARAM these
    // are the indices 0 to 9.
    for (int32_t i = 0; i < parameter->GetCount(); ++i) {
      if (!parameter->Format(text, i)) return false;
      parser.AddValue(name, text.c_str(), i);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Tracker devices, view and scene

vucFastrakBinder::vucFastrakBinder() { DeclareParameters(); }

// Vector keys take a single number as their default. The count passed with each of them has to fit
// the array field it points at, because the parameter receives only an address and a count.
void vucFastrakBinder::DeclareKeys(vusFastrakFields* f) {
  using F = vusFastrakFields;
  SetParameterDefault(Declare("CONTINUOUS_MODE", VU_CONFIG_BOOL, vuFieldOf(f, &F::continuousMode), 1, 0), true);
  SetParameterDefault(Declare("HEMISPHERE_TRACKING", VU_CONFIG_BOOL, vuFieldOf(f, &F::hemisphereTracking), 1,
                  0),
          false);
  SetParameterDefault(Declare("EXTERNAL_SYNC", VU_CONFIG_BOOL, vuFieldOf(f, &F::externalSync), 1, 0), true);
  SetParameterDefault(Declare("INIT_HEMISPHERE", VU_CONFIG_FLOAT_VECTOR, vuFieldOf(f, &F::initHemisphere), 3,
                  0),
          0.0f);
  SetParameterDefault(Declare("ATTITUDE_FILTER", VU_CONFIG_BOOL, vuFieldOf(f, &F::attitudeFilter), 1, 0),
          false);
  SetParameterDefault(Declare("ATTITUDE_FILTER_COEFF", VU_CONFIG_FLOAT_VECTOR,
                  vuFieldOf(f, &F::attitudeFilterCoeff), 4, 0),
          0.1f);
  SetParameterDefault(Declare("POSITION_FILTER", VU_CONFIG_BOOL, vuFieldOf(f, &F::positionFilter), 1, 0),
          false);
  SetParameterDefault(Declare("POSITION_FILTER_COEFF", VU_CONFIG_FLOAT_VECTOR,
                  vuFieldOf(f, &F::positionFilterCoeff), 4, 0),
          0.1f);
  SetParameterDefault(Declare("ALIGNMENT_REFERENCE_FRAME", VU_CONFIG_FLOAT_VECTOR,
                  vuFieldOf(f, &F::alignmentReferenceFrame), 9, 0),
          0.0f);
  SetParameterDefault(Declare("SYNC_MODE", VU_CONFIG_BOOL, vuFieldOf(f, &F::syncMode), 1, 0), false);
  // BAUD_RATE is also a key of the LaserBird and Visca binders. Each binder has its own
  // parameters, so the defaults are independent of one another.
  SetParameterDefault(Declare("BAUD_RATE", VU_CONFIG_INT, vuFieldOf(f, &F::baudRate), 1, 0), 115200);
}

// The call is made in this constructor, as in the neighbouring binders, because a virtual call
// from a base class constructor would not yet reach this class's DeclareKeys.
vucLaserBirdBinder::vucLaserBirdBinder() { DeclareParameters(); }

void vucLaserBirdBinder::DeclareKeys(vusLaserBirdFields* f) {
  using F = vusLaserBirdFields;
  SetParameterDefault(Declare("BAUD_RATE", VU_CONFIG_INT, vuFieldOf(f, &F::baudRate), 1, 0), 34800);
  SetParameterDefault(Declare("WSCALING", VU_CONFIG_FLOAT, vuFieldOf(f, &F::wScaling), 1, 0), 36.0f);
  SetParameterDefault(Declare("ANGLES_ANGLE_ALIGN", VU_CONFIG_FLOAT_VECTOR, vuFieldOf(f, &F::anglesAlign), 3,
                  0),
          0.0f);
  SetParameterDefault(Declare("REFERENCE_FRAME", VU_CONFIG_FLOAT_VECTOR, vuFieldOf(f, &F::referenceFrame), 6,
                  0),
          0.0f);
  // Has six elements like REFERENCE_FRAME, but its default is 1 and not 0.
  SetParameterDefault(Declare("PARAMS_FRAME", VU_CONFIG_FLOAT_VECTOR, vuFieldOf(f, &F::paramsFrame), 6, 0),
          1.0f);
  SetParameterDefault(Declare("CPU", VU_CONFIG_INT, vuFieldOf(f, &F::cpu), 1, 0), 0);
  SetParameterDefault(Declare("PRIORITY", VU_CONFIG_INT, vuFieldOf(f, &F::priority), 1, 0), 3);
}

vucViscaSonyBinder::vucViscaSonyBinder() { DeclareParameters(); }

void vucViscaSonyBinder::DeclareKeys(vusViscaSonyFields* f) {
  using F = vusViscaSonyFields;
  // The limits are declared in degrees, as the key names say, and their defaults are symmetric
  // about 0.
  SetParameterDefault(Declare("PAN_MIN_DEG", VU_CONFIG_FLOAT, vuFieldOf(f, &F::panMinDeg), 1, 0), -100.0f);
  SetParameterDefault(Declare("PAN_MAX_DEG", VU_CONFIG_FLOAT, vuFieldOf(f, &F::panMaxDeg), 1, 0), 100.0f);
  SetParameterDefault(Declare("TILT_MIN_DEG", VU_CONFIG_FLOAT, vuFieldOf(f, &F::tiltMinDeg), 1, 0), -25.0f);
  SetParameterDefault(Declare("TILT_MAX_DEG", VU_CONFIG_FLOAT, vuFieldOf(f, &F::tiltMaxDeg), 1, 0), 25.0f);
  // With 14.4 steps per degree, the default pan limits of -100 and 100 correspond to -1440 and
  // 1440 steps, and the tilt limits of -25 and 25 to -360 and 360.
  SetParameterDefault(Declare("PAN_STEP_PER_DEG", VU_CONFIG_FLOAT, vuFieldOf(f, &F::panStepPerDeg), 1, 0),
          14.4f);
  SetParameterDefault(Declare("TILT_STEP_PER_DEG", VU_CONFIG_FLOAT, vuFieldOf(f, &F::tiltStepPerDeg), 1, 0),
          14.4f);
  SetParameterDefault(Declare("PAN_SPEED", VU_CONFIG_INT, vuFieldOf(f, &F::panSpeed), 1, 0), 19);
  SetParameterDefault(Declare("TILT_SPEED", VU_CONFIG_INT, vuFieldOf(f, &F::tiltSpeed), 1, 0), 19);
  SetParameterDefault(Declare("MIN_FOV", VU_CONFIG_FLOAT, vuFieldOf(f, &F::minFov), 1, 0), 6.6f);
  SetParameterDefault(Declare("MAX_FOV", VU_CONFIG_FLOAT, vuFieldOf(f, &F::maxFov), 1, 0), 60.32f);
  SetParameterDefault(Declare("MAX_ZOOM_INDEX", VU_CONFIG_INT, vuFieldOf(f, &F::maxZoomIndex), 1, 0), 16384);
  SetParameterDefault(Declare("ZOOM_SPEED", VU_CONFIG_INT, vuFieldOf(f, &F::zoomSpeed), 1, 0), 7);
  SetParameterDefault(Declare("BAUD_RATE", VU_CONFIG_INT, vuFieldOf(f, &F::baudRate), 1, 0), 9600);
}

vucViewportBinder::vucViewportBinder() { DeclareParameters(); }

void vucViewportBinder::DeclareKeys(vusViewportFields* f) {
  using F = vusViewportFields;
  SetParameterDefault(Declare("BLACK_WIDTH", VU_CONFIG_INT, vuFieldOf(f, &F::blackWidth), 1, 0), 0);
  SetParameterDefault(Declare("VIEWPORT_X", VU_CONFIG_INT, vuFieldOf(f, &F::x), 1, 0), 0);
  SetParameterDefault(Declare("VIEWPORT_Y", VU_CONFIG_INT, vuFieldOf(f, &F::y), 1, 0), 0);
  // The same default size as the overlay's, but written out separately in each binder: changing
  // one does not change the other.
  SetParameterDefault(Declare("VIEWPORT_WIDTH", VU_CONFIG_INT, vuFieldOf(f, &F::width), 1, 0), 800);
  SetParameterDefault(Declare("VIEWPORT_HEIGHT", VU_CONFIG_INT, vuFieldOf(f, &F::height), 1, 0), 600);
  SetParameterDefault(Declare("BACKGROUND_RED", VU_CONFIG_FLOAT, vuFieldOf(f, &F::backgroundRed), 1, 0), 0.0f);
  SetParameterDefault(Declare("BACKGROUND_GREEN", VU_CONFIG_FLOAT, vuFieldOf(f, &F::backgroundGreen), 1, 0),
          0.0f);
  SetParameterDefault(Declare("BACKGROUND_BLUE", VU_CONFIG_FLOAT, vuFieldOf(f, &F::backgroundBlue), 1, 0),
          0.0f);
  // The one background component that does not default to 0, which together with the three above
  // gives opaque black.
  SetParameterDefault(Declare("BACKGROUND_ALPHA", VU_CONFIG_FLOAT, vuFieldOf(f, &F::backgroundAlpha), 1, 0),
          1.0f);
}

vucOverlayBinder::vucOverlayBinder() { DeclareParameters(); }

void vucOverlayBinder::DeclareKeys(vusOverlayFields* f) {
  using F = vusOverlayFields;
  // The TX and TY keys carry the size and go to width and height, while the X and Y keys below go
  // to the position fields.
  SetParameterDefault(Declare("VIDEO_OVERLAY_TX", VU_CONFIG_INT, vuFieldOf(f, &F::width), 1, 0), 800);
  SetParameterDefault(Declare("VIDEO_OVERLAY_TY", VU_CONFIG_INT, vuFieldOf(f, &F::height), 1, 0), 600);
  SetParameterDefault(Declare("VIDEO_OVERLAY_X", VU_CONFIG_INT, vuFieldOf(f, &F::x), 1, 0), 0);
  SetParameterDefault(Declare("VIDEO_OVERLAY_Y", VU_CONFIG_INT, vuFieldOf(f, &F::y), 1, 0), 0);
  SetParameterDefault(Declare("VIDEO_OVERLAY_RED", VU_CONFIG_FLOAT, vuFieldOf(f, &F::red), 1, 0), 0.6f);
  SetParameterDefault(Declare("VIDEO_OVERLAY_GREEN", VU_CONFIG_FLOAT, vuFieldOf(f, &F::green), 1, 0), 0.0f);
  SetParameterDefault(Declare("VIDEO_OVERLAY_BLUE", VU_CONFIG_FLOAT, vuFieldOf(f, &F::blue), 1, 0), 0.6f);
  SetParameterDefault(Declare("VIDEO_OVERLAY_CENTERED", VU_CONFIG_BOOL, vuFieldOf(f, &F::centered), 1, 0),
          true);
}

vucSceneBinder::vucSceneBinder() { DeclareParameters(); }

void vucSceneBinder::DeclareKeys(vusSceneFields* f) {
  using F = vusSceneFields;
  SetParameterDefault(Declare("SCENE_FNAME", VU_CONFIG_STRING, vuFieldOf(f, &F::sceneFileName), 1, 0),
          "scene.txt");
  // Off by default, while the options and the timeout below are still declared with defaults of
  // their own.
  SetParameterDefault(Declare("USE_M4_PREPROCESSOR", VU_CONFIG_BOOL, vuFieldOf(f, &F::useM4Preprocessor), 1,
                  0),
          false);
  // The default is a single space and not an empty text.
  SetParameterDefault(Declare("M4_PREPROCESSOR_OPTIONS", VU_CONFIG_STRING,
                  vuFieldOf(f, &F::m4PreprocessorOptions), 1, 0),
          " ");
  SetParameterDefault(Declare("M4_PREPROCESSOR_TIMEOUT", VU_CONFIG_INT,
                  vuFieldOf(f, &F::m4PreprocessorTimeout), 1, 0),
          10000);
}

vucCurvSpaceBinder::vucCurvSpaceBinder() { DeclareParameters(); }

// The two defaults differ, so a section that sets neither key still has separate names for its two
// fields.
void vucCurvSpaceBinder::DeclareKeys(vusCurvSpaceFields* f) {
  using F = vusCurvSpaceFields;
  SetParameterDefault(Declare("CURVSPACE_KEYS_IN", VU_CONFIG_STRING, vuFieldOf(f, &F::keysIn), 1, 0),
          "CurvSpaceIn");
  SetParameterDefault(Declare("CURVSPACE_KEYS_OUT", VU_CONFIG_STRING, vuFieldOf(f, &F::keysOut), 1, 0),
          "CurvSpaceOut");
}
