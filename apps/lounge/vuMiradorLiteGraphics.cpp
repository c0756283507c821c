// Graphics set-up of the application object: the camera opening, OGRE, the
// media steps, the decors and the objects bound to targets.

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreRectangle2D.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/Base/vuException.h"
#include "core/Base/vuPixelFormat.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/lounge/vuApplicationMain.h"
#include "apps/lounge/vuApplicationUtilities.h"
#include "apps/lounge/vuCaptureSelection.h"
#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuMiradorLiteInternal.h"
#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuTrackingThread.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Error/vuFailureCause.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuThread.h"
#include "platform/vuPlatformFileSystem.h"
#include "platform/vuPlatformWindow.h"
#include "scene/OgreScenette/vuOgreScenette.h"
#include "scene/OgreVideo/vuOgreVideo.h"
#include "scene/Sound/vuALSound.h"
#include "scene/Sound/vuALSoundRenderer.h"

namespace {

const char kVideoCapture[] = "Exception in videocapture initialization";
const char kBuffers[] = "Exception in videocapture on memory structures allocation";
const char kBufferAllocation[] = "Allocation error when creating videocapture on memory structures.";
const char kOgreStart[] = "Error when initializing Ogre stuff";
const char kRenderWindow[] = "Error on render window creation";
const char kSceneManager[] = "Error on the main scene manager creation";
const char kOgreVideo[] = "Error when intializing Ogre video.";
const char kAllocation[] = "Allocation error.";
const char kDecorAllocation[] = "Allocation error : when trying to create decors";
const char kNoSoundRenderer[] = "Error: Failed when initializing sounds : Sound renderer not valid.";
const char kNoSound[] = "Error: Failed when initializing sounds : Sound not valid.";
const char kSoundPreload[] = "Error: Failed when initializing sounds : On sound preload.";
const char kLoadingGraphics[] = "Loading graphics";

// FlatMaterial looks this name up before making anything, so a material of the same name that is
// already loaded is drawn in place of the plain one built in code.
const char kVideoMaterial[] = "ORX/Video";
const char kCalibrationAspect[] =
    "%s: the camera's pictures are %dx%d but its calibration is for %dx%d, another aspect: the "
    "scene and the poses will not match the pictures (calibrate the camera at this aspect)\n";
// Relative difference between two aspects, so 0.01 is one percent. InitProjectionMatrix logs an
// error above it and then goes on with the matrix.
constexpr double kAspectTolerance = 0.01;
const char kNoIntrinsics[] =
    "%s: No camera intrinsics: the scene keeps OGRE's default projection\n";
const char kNoSuchTarget[] =
    "%s: %s: target in <object> '%s' is %d, but %s has no such target (%d, numbered from 0); "
    "the object is never shown\n";
const char kBackgroundMaterial[] = "ORX/Background";
const char kRecordMaterial[] = "ORX/Rec";
const char kShadowMaterial[] = "ORX/DebugShadows";
const char kVideoTextureName[] = "ORX/Texture";

// One counter serves all prefixes, so a number used for a light is not given again to a camera.
int g_nameCounter = 0;

// A failure of a graphics step that its guarded step reports as the program's own text.
vucApplicationError StepFailure(const char* text) {
  return vucApplicationError(text, vueFailureKind::Unhandled, vueStepReport::Text);
}

Ogre::ColourValue Colour(const LiteConfiguration::Colour& c) {
  return Ogre::ColourValue(c.r, c.g, c.b, c.a);
}

Ogre::Vector3 Vector(const LiteConfiguration::Vector& v) { return Ogre::Vector3(v.x, v.y, v.z); }

// Ogre::Quaternion takes its real part first. Passing x, y, z, w in that order would still compile
// and give a wrong rotation.
Ogre::Quaternion Orientation(const LiteConfiguration::Orientation& q) {
  return Ogre::Quaternion(q.w, q.x, q.y, q.z);
}

// A material with one pass drawn behind the scene, without lighting or depth.
Ogre::MaterialPtr FlatMaterial(const std::string& name, const std::string& texture) {
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // A material found under the name comes back untouched: neither the switches below nor the
  // texture argument is applied to it. Callers that change the result must allow for a pass set up
  // elsewhere.
  Ogre::MaterialPtr material = materials.getByName(name, Ogre::RGN_DEFAULT);
  if (material) return material;
  material = materials.create(name, Ogre::RGN_DEFAULT);
  // A material made by the manager starts with one technique holding one pass, so index 0 is valid
  // for both here.
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  pass->setLightingEnabled(false);
  // With depth neither tested nor written, the rectangle covers its whole area whatever was drawn
  // before, and leaves the depth buffer as it was for the geometry that follows.
  pass->setDepthCheckEnabled(false);
  pass->setDepthWriteEnabled(false);
  if (!texture.empty()) {
    pass->createTextureUnitState(texture);
  } else {
    pass->setDiffuse(Ogre::ColourValue::Black);
    pass->setAmbient(Ogre::ColourValue::Black);
  }
  return material;
}

}  // namespace

// Joins the prefix to the next counter value, padded to eight digits: with the counter at 7,
// "ORX/Light/" gives "ORX/Light/00000007". OGRE refuses a second light or camera of the same name
// in a scene manager, hence the number. The 16 characters hold any 32-bit int.
std::string MakeUniqueName(const char* prefix) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08d", g_nameCounter++);
  return std::string(prefix) + digits;
}

// Gives the scene's area as fractions of the window, from 0 to 1. In "pixels" mode a 640x480 area
// at 160,0 in an 800x600 window becomes left 0.2, top 0, width 0.8, height 0.8. Any other mode
// takes the numbers as fractions already, and an area that is not given keeps the defaults of
// vusSceneViewport.
vusSceneViewport ComputeSceneViewport(bool given, const std::string& mode, double left, double top,
                                      double width, double height, double windowWidth,
                                      double windowHeight) {
  vusSceneViewport area;
  if (given) {
    area = {left, top, width, height};
    // The sizes are tested so that a window of zero width or height causes no division by zero.
    // The pixel values then go straight to the clamps below.
    if (mode == "pixels" && windowWidth > 0 && windowHeight > 0) {
      area.left /= windowWidth;
      area.width /= windowWidth;
      area.top /= windowHeight;
      area.height /= windowHeight;
    }
  }
  // Left and top are clamped first because they bound the size: with left 0.5, a width of 0.8 is
  // cut to 0.5. It also keeps 1.0 - left at 0 or more, as std::clamp needs an upper bound no lower
  // than its lower one.
  area.left = std::clamp(area.left, 0.0, 1.0);
  area.top = std::clamp(area.top, 0.0, 1.0);
  area.width = std::clamp(area.width, 0.0, 1.0 - area.left);
  area.height = std::clamp(area.height, 0.0, 1.0 - area.top);
  return area;
}

// VU_KEEP_PICTURE_ASPECT=1: the scene's viewport is fitted to the picture's
// aspect, again at each new size of the window (off: the picture fills it).
static bool KeepsPictureAspect() {
  // Just the exact text 1 turns this on; "true" or "yes" leave it off. The variable is read again
  // at each call.
  std::string value;
  return PlatformGetEnvironment("VU_KEEP_PICTURE_ASPECT", value) && value == "1";
}

// Centres the largest rectangle of the picture's aspect inside the area, both as fractions of the
// window. A 640x480 picture in a full 1920x1080 window has scale min(3, 2.25) = 2.25, so it takes
// 1440x1080 pixels: left is 240 / 1920 = 0.125 and width 0.75, with top 0 and height 1.
vusSceneViewport FitPictureInViewport(const vusSceneViewport& area, double windowWidth,
                                      double windowHeight, double pictureWidth,
                                      double pictureHeight) {
  const double areaWidth = area.width * windowWidth, areaHeight = area.height * windowHeight;
  // Written as a negated test so that a NaN fails it as well as a zero or negative size. The area
  // then comes back unchanged, which is also the answer while the picture's size is unknown.
  if (!(pictureWidth > 0 && pictureHeight > 0 && areaWidth > 0 && areaHeight > 0)) return area;
  const double scale = std::min(areaWidth / pictureWidth, areaHeight / pictureHeight);
  // Whole pixels: the viewport's size in pixels is what the projection follows.
  const double width = std::min(areaWidth, std::round(pictureWidth * scale));
  // Rounding can go past an area that is not a whole number of pixels: 100.6 rounds to 101, and
  // the minimum brings it back to 100.6.
  const double height = std::min(areaHeight, std::round(pictureHeight * scale));
  vusSceneViewport fitted;
  // The floor keeps the offset inside the area a whole number of pixels. With 5 pixels left over,
  // 2 go to the left and 3 to the right.
  fitted.left = area.left + std::floor((areaWidth - width) / 2) / windowWidth;
  fitted.top = area.top + std::floor((areaHeight - height) / 2) / windowHeight;
  fitted.width = width / windowWidth;
  fitted.height = height / windowHeight;
  return fitted;
}

// Lets go in the reverse order of creation: first the pixel buffer, which belongs to the texture,
// then the manager's entry, then the last reference held here. An OGRE exception is reported and
// not passed on, since one leaving a destructor ends the program.
MiradorLite::VideoTexture::~VideoTexture() {
  buffer.reset();
  try {
    // The manager's singleton pointer is null once OGRE has been taken down, and getSingleton()
    // may not be called then.
    if (texture && Ogre::TextureManager::getSingletonPtr())
      Ogre::TextureManager::getSingleton().remove(texture);
  } catch (const Ogre::Exception& e) {
    ReportShutdownFailure(e);
  }
  texture.reset();
}

// ---------------------------------------------------------------------------
// Video parameters.

void MiradorLite::LoadVideoParameters(const std::function<void(const char*)>& done) {
  // Sets the render rate, then opens the capture, sizes the conversion buffer from what the
  // capture delivers and starts the sender, in that order. The callback reports the two middle
  // stages; it is not called when the program uses no capture or has no tracking context.
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  m_renderRate = static_cast<int32_t>(settings.render_FPS);
  // Seconds per frame: a rate of 25 gives 0.04. A rate of 0 or less gives a period of 0 instead of
  // a division by zero.
  m_renderPeriod = m_renderRate > 0 ? 1.0 / static_cast<uint32_t>(m_renderRate) : 0.0;
  if (!UsesVideoCapture()) {
    // No capture and no sender; the recording key still hides the indicator.
    InstallRecordingKey();
    return;
  }

  vucTrackingThread* context = FirstContext();
  if (!context) return;
  try {
    // The configured size holds until the capture exists; the size the capture reports then
    // replaces it. The buffer, the video texture and the projection read the size back from the
    // context, so they follow the real frames and not the request.
    context->SetFrameSize(settings.video_capture_width, settings.video_capture_height);
    const vusCreatedCapture created = CreateVideoCapture(ProgramProfile().captureCreation);
    context->SetCaptureChannel(created.channel);
    context->SetFrameSize(created.width, created.height);
    context->SetPixelFormat(PixelFormatOf(created.pixelFormat));
    std::ofstream* log = context->GetSessionLog();
    // The context may have no session log, or one whose file did not open. Neither stops the
    // capture.
    if (log && log->is_open()) {
      *log << "CAMERA : " << created.camera << '\n';
      log->flush();
    }
  } catch (const vucException_PlanifiedExit&) {
    // A planned exit goes on unchanged. Without this clause ahead of the wider ones it would be
    // turned into a capture failure.
    throw;
  } catch (const vucException& e) {
    throw vucApplicationError::Wrap(std::string(kVideoCapture) + " :\n\t", e);
  } catch (const std::exception& e) {
    // A cause recorded closer to the failure is kept; this exception's text fills in when there is
    // none.
    if (FailureCause().empty()) SetFailureCause(e.what());
    throw vucException(std::string(kVideoCapture) + ".");
  } catch (...) {
    throw vucException(std::string(kVideoCapture) + ".");
  }
  // An empty std::function throws when called, so the callback is optional through this test.
  if (done) done("videocapture intialize done.");
  try {
    // A size of 0 makes an empty buffer: the frames then leave the texture alone.
    const int width = context->GetFrameWidth(), height = context->GetFrameHeight();
    try {
      // A negative size is an allocation that fails, as new[] answers it.
      if (width < 0 || height < 0) throw std::bad_array_new_length();
      // Four bytes per pixel: 640x480 takes 1,228,800 bytes. Each factor is widened before the
      // product, so a large frame does not overflow int. The vector reports an impossible size as
      // length_error and a lack of memory as bad_alloc, hence the two handlers.
      m_conversion.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    } catch (const std::bad_alloc&) {
      throw vucException(kBufferAllocation);
    } catch (const std::length_error&) {
      throw vucException(kBufferAllocation);
    }
  } catch (const std::exception& e) {
    throw vucException(std::string(kBuffers) + " : \n\t" + e.what());
  }
  if (done) done("memory structures allocation done.");
  // Comes last, when the frame size is settled and the conversion buffer is allocated.
  InitSender();
}

void MiradorLite::InstallRecordingKey() {
  // Without a recorder the window keeps its key and callback as they are.
  if (!m_recorder) return;
  m_window.recordingKey = LiteConfiguration::Instance().video_sender_trigger_key;
  // The callback holds a plain pointer to this object, so it must not be called after the object
  // is gone.
  m_window.toggleRecording = [this] { ToggleRecording(); };
}

// ---------------------------------------------------------------------------
// OGRE.

void MiradorLite::StartOgre(const std::string& step) {
  // Builds the root, the window, the scene manager and the video in that order, as each needs the
  // ones before it. Each stage has its own try block, so a failure carries the text of the stage
  // that broke.
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  // Progress lines, for the programs that write them.
  auto progress = [&step](const char* line) { WriteProgress(step + " : " + line); };
  progress("Initializing Ogre stuff.");
  // Without a display nothing of OGRE's can start: that is what the user must mend.
  std::string noDisplay;
  // Only the cause is recorded here and the start goes on. If a stage below then fails, the
  // missing display is already noted, and the handlers that fill in a cause leave it in place.
  if (!vucPlatformWindow::IsDisplayAvailable(&noDisplay)) SetFailureCause(noDisplay);
  try {
    manager.CreateRoot(m_outputDirectory);
    m_root = manager.GetRoot();
  } catch (const Ogre::Exception& e) {
    throw vucApplicationError(std::string(kOgreStart) + "\n" + OgreFailureText(e),
                              vueFailureKind::Graphics);
  } catch (...) {
    throw vucException(kOgreStart);
  }
  progress("Initializing Ogre stuff done.");
  progress("Creating render window.");
  const bool fullScreen = settings.fullscreen == FULLSCREEN_TRUE;
  // The window gets the setting as configured, while fullScreen is true for FULLSCREEN_TRUE alone.
  // Any other value therefore opens in a window.
  m_window.fullScreen = static_cast<vucFullScreenSetting>(settings.fullscreen);
  try {
    vucPlatformWindow* window = m_window.CreateOwnWindow(
        fullScreen, settings.title,
        static_cast<int>(settings.width), static_cast<int>(settings.height));
    if (!window) {
      // A size no window takes: the line naming its file and value is the
      // cause, else the display; the step's text is its unhandled one.
      if (!settings.window_size_fault.empty()) SetFailureCause(settings.window_size_fault);
      // Caught by the std::exception clause of this same try block. Its text becomes the cause
      // only if neither the size fault nor the display check has set one.
      throw std::runtime_error("no display for the application window");
    }
    vusFullScreenLayout layout;
    layout.windowWidth = static_cast<int>(settings.width);
    layout.windowHeight = static_cast<int>(settings.height);
    layout.windowKeepRatio = settings.keepratio;
    // The switch takes the scene's area in pixels of the configured window,
    // whatever unit the configuration gives it in (fractions by default).
    const vusSceneViewport area = ComputeSceneViewport(
        settings.viewport_given, settings.viewport_mode, settings.viewport_left,
        settings.viewport_top, settings.viewport_width, settings.viewport_height,
        layout.windowWidth, layout.windowHeight);
    // Back from fractions to pixels: a left of 0.25 in a window configured 800 wide gives 200.
    layout.viewportLeft = area.left * layout.windowWidth;
    layout.viewportTop = area.top * layout.windowHeight;
    layout.viewportWidth = area.width * layout.windowWidth;
    layout.viewportHeight = area.height * layout.windowHeight;
    layout.viewportKeepRatio = settings.viewport_keepratio;
    manager.SetFullScreenLayout(layout);
    // The layout and the host window are handed over before CreateRenderWindow, under the same
    // name that the parameters carry.
    manager.SetHostWindow(vucOgreManager::ApplicationWindowName, window);
    vusRenderWindowParameters parameters;
    parameters.name = vucOgreManager::ApplicationWindowName;
    parameters.width = settings.width;
    parameters.height = settings.height;
    parameters.colourDepth = settings.color;
    // Vertical sync is on unless the program's profile leaves it to the configuration; only then
    // does settings.vsync count.
    parameters.vsync = !ProgramProfile().vsyncFromConfiguration || settings.vsync;
    parameters.fsaa = settings.fsaa;
    parameters.gamma = settings.gamma;
    // An empty setting leaves the default of the parameters in place.
    if (!settings.window_pixel.empty()) parameters.pixel = settings.window_pixel;
    parameters.fullScreen = fullScreen;
    parameters.procedure = &vucMiradorLiteWindow::WindowProc;
    // The window procedure is a plain function pointer, so the window object it works on travels
    // beside it.
    parameters.userData = &m_window;
    manager.CreateRenderWindow(parameters);
  } catch (const Ogre::Exception& e) {
    throw vucApplicationError(std::string(kRenderWindow) + " :\n" + OgreFailureText(e),
                              vueFailureKind::Graphics);
  } catch (const vucException_PlanifiedExit&) {
    throw;
  } catch (const vucException& e) {
    throw vucApplicationError::Wrap(std::string(kRenderWindow) + " :\n", e);
  } catch (const std::exception& e) {
    // Keeps the more exact cause set above, such as the configured size that no window takes.
    if (FailureCause().empty()) SetFailureCause(e.what());
    throw vucException(std::string(kRenderWindow) + " (unhandled exception).");
  } catch (...) {
    throw vucException(std::string(kRenderWindow) + " (unhandled exception).");
  }
  progress("Creating window done.");
  progress("Creating main scene manager.");
  try {
    manager.CreateSceneManager(vucOgreManager::ApplicationSceneManagerName);
  } catch (const Ogre::Exception& e) {
    throw vucApplicationError(std::string(kSceneManager) + " :\n" + OgreFailureText(e),
                              vueFailureKind::Graphics);
  } catch (...) {
    throw vucException(std::string(kSceneManager) + " (unhandled exception).");
  }
  progress("Creating main scene manager done.");
  {
    // The lookups read the root's tables, which a waiting render still
    // ending changes under the lock.
    vucOgreManager::ScopedLock lock(manager);
    m_renderWindow = manager.GetRenderTarget(vucOgreManager::ApplicationWindowName);
    m_sceneManager = manager.GetSceneManager();
  }
  progress("Initializing Ogre video.");
  try {
    // The video registers a frame listener with the root, whose list the
    // waiting render's thread walks while it renders.
    vucOgreManager::ScopedLock lock(manager);
    m_video = std::make_unique<vucOgreVideo>();
  } catch (...) {
    throw vucException(kOgreVideo);
  }
  progress("Initializing Ogre video done.");
}

// ---------------------------------------------------------------------------
// Media.

void MiradorLite::AddMediaLocations() {
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  // The list is copied into the member, and the locations join OGRE's default group. FlatMaterial
  // searches that group and PrefetchResources loads it.
  m_mediaLocations.assign(settings.locations.begin(), settings.locations.end());
  vucOgreManager::GetSingleton().AddResourceLocations(m_mediaLocations, Ogre::RGN_DEFAULT);
}

// Must run before InitVideoTexture, which reads the flag once when it sets up the video material.
void MiradorLite::InitMirrorMode() { m_mirror = LiteConfiguration::Instance().mirror; }

void MiradorLite::InitShadows() {
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  // Without a shadow section in the configuration, the scene manager keeps its own shadow settings
  // and no textures are made.
  if (!settings.shadows_given) return;
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  if (settings.shadow_technique != Ogre::SHADOWTYPE_NONE) {
    vucOgreManager::ScopedLock lock(manager);
    // The technique and size are set before CreateShadowTextures, so that the scene manager passed
    // to it already has them.
    m_sceneManager->setShadowTechnique(static_cast<Ogre::ShadowTechnique>(settings.shadow_technique));
    m_sceneManager->setShadowTextureSize(static_cast<unsigned short>(settings.shadow_size));
  }
  manager.CreateShadowTextures(m_sceneManager);
  // Asks the scene manager and not the setting, as OGRE can fall back to no shadows when the
  // hardware lacks support. The techniques are bit sets: modulative texture shadows pass this test
  // and the texture test below, additive stencil shadows pass neither.
  if (m_sceneManager->getShadowTechnique() & Ogre::SHADOWDETAILTYPE_MODULATIVE) {
    vucOgreManager::ScopedLock lock(manager);
    m_sceneManager->setShadowColour(Colour(settings.shadow_color));
  }
  if ((m_sceneManager->getShadowTechnique() & Ogre::SHADOWDETAILTYPE_TEXTURE) && settings.shadow_debug) {
    vucOgreManager::ScopedLock lock(manager);
    auto rectangle = std::make_unique<Ogre::Rectangle2D>(true);
    // Corners run from -1 to 1 across the viewport, so this takes the top left, a quarter of the
    // width and a quarter of the height.
    rectangle->setCorners(-1.0f, 1.0f, -0.5f, 0.5f);
    Ogre::MaterialPtr material = FlatMaterial(kShadowMaterial, "");
    Ogre::TexturePtr shadow = m_sceneManager->getShadowTexture(0);
    if (shadow) {
      Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
      // A material that already existed may have no texture unit or several; the first is reused,
      // and one is made only when there is none.
      Ogre::TextureUnitState* unit = pass->getNumTextureUnitStates() ? pass->getTextureUnitState(0)
                                                                      : pass->createTextureUnitState();
      unit->setTextureName(shadow->getName());
    }
    rectangle->setMaterial(material);
    // Above OGRE's overlay queue (100), so it is drawn after the ordinary scene queues of its
    // viewport.
    rectangle->setRenderQueueGroup(105);
    if (ProgramProfile().shadowDebugInfiniteBox)
      rectangle->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
    // Bit 1 matches the mask of the background viewport; the scene viewport, whose mask is 2,
    // skips it.
    rectangle->setVisibilityFlags(1);
    m_sceneManager->getRootSceneNode()->attachObject(rectangle.get());
    // The scene node keeps only a raw pointer, so this list owns the rectangle and must hold it
    // for as long as it is attached. Moving the unique_ptr does not move the rectangle itself.
    m_rectangles.push_back(std::move(rectangle));
  }
}

void MiradorLite::InitLighting() {
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  // Set before the loop, so a configuration without lights still gets its ambient colour.
  m_sceneManager->setAmbientLight(Colour(settings.ambient));
  for (const LiteConfiguration::Light& configured : settings.lights) {
    Ogre::SceneNode* node = m_sceneManager->getRootSceneNode()->createChildSceneNode();
    Ogre::Light* light = m_sceneManager->createLight(MakeUniqueName("ORX/Light/"));
    if (!node || !light) throw StepFailure(kAllocation);
    light->setType(static_cast<Ogre::Light::LightTypes>(configured.type));
    node->attachObject(light);
    light->setDiffuseColour(Colour(configured.diffuse));
    light->setSpecularColour(Colour(configured.specular));
    light->setPowerScale(static_cast<float>(configured.power));
    // Shadows start off for each light. The spotlight branch below may turn them on again, so a
    // shadow flag on a point or directional light has no effect.
    light->setCastShadows(false);
    if (configured.type == Ogre::Light::LT_POINT || configured.type == Ogre::Light::LT_SPOTLIGHT)
      node->setPosition(Vector(configured.position));
    if (configured.type == Ogre::Light::LT_DIRECTIONAL ||
        configured.type == Ogre::Light::LT_SPOTLIGHT) {
      // A zero vector gives no direction to turn to; the node then keeps its initial orientation.
      const Ogre::Vector3 look = Vector(configured.look);
      if (!look.isZeroLength()) node->setDirection(look, Ogre::Node::TS_WORLD);
    }
    if (configured.type == Ogre::Light::LT_SPOTLIGHT) {
      // The two cone angles are configured in degrees, the inner one first.
      light->setSpotlightRange(Ogre::Degree(static_cast<float>(configured.umbra)),
                               Ogre::Degree(static_cast<float>(configured.penumbra)),
                               static_cast<float>(configured.falloff));
      light->setCastShadows(configured.shadow);
    }
    m_lights.emplace_back(light, node);
  }
}

// Puts two viewports of one camera on the window. The one at z-order 0 covers the whole window and
// shows objects flagged 1; the one at z-order 1 covers the configured area and shows objects
// flagged 2. Other methods choose where a thing appears by its visibility flags alone.
void MiradorLite::InitCameraAndViewports() {
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  m_camera = m_sceneManager->createCamera(MakeUniqueName("ORX/Camera/"));
  m_sceneManager->getRootSceneNode()->createChildSceneNode()->attachObject(m_camera);
  Ogre::Viewport* background = m_renderWindow->addViewport(m_camera, 0, 0, 0, 1, 1);
  background->setClearEveryFrame(false, Ogre::FBT_COLOUR | Ogre::FBT_DEPTH);
  background->setVisibilityMask(1);

  auto marker = std::make_unique<Ogre::Rectangle2D>(true);
  marker->setCorners(-0.8f, -0.8f, -0.7f, -0.9f);
  marker->setMaterial(FlatMaterial(kRecordMaterial, ""));
  // The box is made huge so that frustum culling does not drop a rectangle whose corners are given
  // in screen space.
  marker->setBoundingBox(Ogre::AxisAlignedBox(-10000, -10000, -10000, 10000, 10000, 10000));
  marker->setRenderQueueGroup(0);
  // Flags of 0 match no viewport mask, so the marker starts out hidden.
  marker->setVisibilityFlags(0);
  m_sceneManager->getRootSceneNode()->attachObject(marker.get());
  m_recordMarker = marker.get();
  m_rectangles.push_back(std::move(marker));

  Ogre::Viewport* scene = m_renderWindow->addViewport(m_camera, 1);
  // Only the depth is cleared: clearing the colour as well would wipe what the background viewport
  // has just drawn.
  scene->setClearEveryFrame(true, Ogre::FBT_DEPTH);
  scene->setVisibilityMask(2);
  scene->setMaterialScheme(settings.scheme);
  // Needs the viewport at z-order 1, so it follows addViewport. It also settles the size that
  // InitProjectionMatrix may read.
  FitSceneViewport();
  // With the picture's aspect kept, the scene's viewport is fitted again to
  // each new size of the window (full screen and back, a resize).
  if (KeepsPictureAspect())
    vucOgreManager::GetSingleton().SetViewportLayout(vucOgreManager::ApplicationWindowName,
                                                     [this] { FitSceneViewport(); });
}

// Prefers the size of the frames in the tracking context, then the size in the camera's
// calibration, then 0x0. Either dimension at 0 or below rejects the pair: a context reporting
// 640x0 yields the calibration's width and height, not a mix.
void MiradorLite::GetPictureSize(int& width, int& height) const {
  width = height = 0;
  if (const vucTrackingThread* context = FirstContext()) {
    width = context->GetFrameWidth();
    height = context->GetFrameHeight();
  }
  if (width > 0 && height > 0) return;
  const vucCameraBaseConfig* cameraBase = GetCameraBaseConfig();
  width = cameraBase ? cameraBase->parameters.width : 0;
  height = cameraBase ? cameraBase->parameters.height : 0;
}

// Works from the window's present size, so it can be run again after a resize. An area given in
// pixels then keeps its pixels and changes its fractions: 400 pixels are 0.5 of an 800 wide window
// and 0.25 of a 1600 wide one.
void MiradorLite::FitSceneViewport() {
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  const double windowWidth = m_renderWindow->getWidth(), windowHeight = m_renderWindow->getHeight();
  vusSceneViewport area = ComputeSceneViewport(
      settings.viewport_given, settings.viewport_mode, settings.viewport_left, settings.viewport_top,
      settings.viewport_width, settings.viewport_height, windowWidth, windowHeight);
  int pictureWidth = 0, pictureHeight = 0;
  GetPictureSize(pictureWidth, pictureHeight);
  // Both the configuration and the environment variable must ask for it; otherwise the picture is
  // stretched over the whole area.
  if (settings.viewport_keepratio && KeepsPictureAspect())
    area = FitPictureInViewport(area, windowWidth, windowHeight, pictureWidth, pictureHeight);
  if (Ogre::Viewport* scene = m_renderWindow->getViewportByZOrder(1))
    scene->setDimensions(static_cast<float>(area.left), static_cast<float>(area.top),
                         static_cast<float>(area.width), static_cast<float>(area.height));
}

void MiradorLite::InitBackground() {
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  {
    vucOgreManager::ScopedLock lock(manager);
    auto rectangle = std::make_unique<Ogre::Rectangle2D>(true);
    rectangle->setCorners(-1.0f, 1.0f, 1.0f, -1.0f);
    // The media's material as it is; the one made here when they lack it is
    // black (unlit, a pass without a texture would draw white).
    const bool given = static_cast<bool>(
        Ogre::MaterialManager::getSingleton().getByName(kBackgroundMaterial, Ogre::RGN_DEFAULT));
    // The lookup above has to come first: FlatMaterial creates the missing material, and
    // afterwards the two cases could not be told apart.
    Ogre::MaterialPtr material = FlatMaterial(kBackgroundMaterial, "");
    if (!given)
      material->getTechnique(0)->getPass(0)->createTextureUnitState()->setColourOperationEx(
          Ogre::LBX_SOURCE1, Ogre::LBS_MANUAL, Ogre::LBS_CURRENT, Ogre::ColourValue::Black);
    rectangle->setMaterial(material);
    rectangle->setBoundingBox(Ogre::AxisAlignedBox(-10000, -10000, -10000, 10000, 10000, 10000));
    // Group 0 is OGRE's background queue, drawn ahead of the others in the viewport.
    rectangle->setRenderQueueGroup(0);
    // Matches the background viewport, so it fills the whole window, including the margins around
    // a smaller scene viewport.
    rectangle->setVisibilityFlags(1);
    m_sceneManager->getRootSceneNode()->attachObject(rectangle.get());
    m_rectangles.push_back(std::move(rectangle));
  }
  {
    vucOgreManager::ScopedLock lock(manager);
    auto marker = std::make_unique<Ogre::Rectangle2D>(true);
    marker->setCorners(-0.8f, -0.8f, -0.7f, -0.9f);
    marker->setMaterial(FlatMaterial(kRecordMaterial, ""));
    marker->setBoundingBox(Ogre::AxisAlignedBox(-10000, -10000, -10000, 10000, 10000, 10000));
    marker->setRenderQueueGroup(0);
    marker->setVisibilityFlags(0);
    m_sceneManager->getRootSceneNode()->attachObject(marker.get());
    m_recordMarker = marker.get();
    m_rectangles.push_back(std::move(marker));
  }
}

void MiradorLite::InitVideoTexture() {
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  {
    vucOgreManager::ScopedLock lock(manager);
    m_videoTexture = std::make_unique<VideoTexture>();
    const vucTrackingThread* context = FirstContext();
    // Without a known frame size the texture is made 1x1, because a texture of size 0 cannot be
    // created.
    const int width = context && context->GetFrameWidth() > 0 ? context->GetFrameWidth() : 1;
    const int height = context && context->GetFrameHeight() > 0 ? context->GetFrameHeight() : 1;
    m_videoTexture->format = static_cast<Ogre::PixelFormat>(settings.pixel);
    m_videoTexture->texture = Ogre::TextureManager::getSingleton().createManual(
        kVideoTextureName, Ogre::RGN_DEFAULT, Ogre::TEX_TYPE_2D, width, height, 0,
        m_videoTexture->format, Ogre::TU_DYNAMIC_WRITE_ONLY_DISCARDABLE);
    // Face 0, mip level 0: the texture is made without further mip levels, so this buffer is the
    // whole picture. VideoTexture's destructor drops it before the texture.
    m_videoTexture->buffer = m_videoTexture->texture->getBuffer(0, 0);
  }
  {
    vucOgreManager::ScopedLock lock(manager);
    auto rectangle = std::make_unique<Ogre::Rectangle2D>(true);
    rectangle->setCorners(-1.0f, 1.0f, 1.0f, -1.0f);
    Ogre::MaterialPtr material = FlatMaterial(kVideoMaterial, kVideoTextureName);
    // A scale of -1 about the centre turns u into 1 - u, so a point at 0.25 is read from 0.75 and
    // the picture is mirrored left to right. The vertical axis is untouched.
    if (m_mirror)
      material->getTechnique(0)->getPass(0)->getTextureUnitState(0)->setTextureUScale(-1.0f);
    rectangle->setMaterial(material);
    rectangle->setBoundingBox(Ogre::AxisAlignedBox(-10000, -10000, -10000, 10000, 10000, 10000));
    rectangle->setRenderQueueGroup(0);
    // Flag 2 puts the picture in the scene viewport, so it moves and scales with that viewport.
    // Queue group 0 and a material without depth keep it behind the 3D objects there.
    rectangle->setVisibilityFlags(2);
    m_sceneManager->getRootSceneNode()->attachObject(rectangle.get());
    m_rectangles.push_back(std::move(rectangle));
  }
}

// Turns the camera's intrinsics into the projection of the OGRE camera, scaled to the window or to
// the scene viewport. It needs the camera and the viewports, so InitCameraAndViewports comes
// first.
void MiradorLite::InitProjectionMatrix() {
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  vucCameraBaseConfig* cameraBase = GetCameraBaseConfig();
  vusCameraParameters parameters;
  // Both sets become the section's record; the rescale starts from it.
  if (cameraBase) parameters.SetCurrent(cameraBase->parameters);
  if (!ProjectionCameraUsable(parameters.current, ProgramProfile().projectionNeedsCamera)) {
    // A size or focal length of 0 would make a matrix of no numbers, which draws nothing.
    LogConsoleError(kNoIntrinsics, ProgramName(ProgramProfile()).c_str());
    return;
  }
  int pictureWidth = 0, pictureHeight = 0;
  GetPictureSize(pictureWidth, pictureHeight);
  // Compares the aspects by cross products. Pictures of 1280x720 against a calibration for 640x480
  // give 1280 * 480 / (720 * 640) = 1.33, which is 0.33 off and gets logged; 640x480 against
  // 320x240 gives exactly 1 and passes, since only the shape matters. Unknown sizes skip the test.
  if (pictureWidth > 0 && pictureHeight > 0 && parameters.current.height > 0 &&
      std::fabs(static_cast<double>(pictureWidth) * parameters.current.height /
                    (static_cast<double>(pictureHeight) * parameters.current.width) -
                1.0) > kAspectTolerance)
    LogConsoleError(kCalibrationAspect, ProgramName(ProgramProfile()).c_str(), pictureWidth,
                    pictureHeight, parameters.current.width, parameters.current.height);
  // With this profile flag the intrinsics follow the configured window size, whatever area the
  // scene viewport takes.
  if (ProgramProfile().projectionToWindowSize) {
    parameters.Rescale(settings.width, settings.height);
  } else {
    // The picture fills the viewport (fitted to its aspect): the intrinsics
    // follow the viewport's size.
    Ogre::Viewport* viewport = m_renderWindow->getViewportByZOrder(1);
    parameters.Rescale(viewport->getActualWidth(), viewport->getActualHeight());
  }
  float matrix[16];
  ComputeProjectionMatrix(parameters.current, settings.near_distance, settings.far_distance, matrix);
  // The sixteen numbers go over row by row, the order in which Ogre::Matrix4 takes them.
  m_camera->setCustomProjectionMatrix(
      true, Ogre::Matrix4(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5],
                          matrix[6], matrix[7], matrix[8], matrix[9], matrix[10], matrix[11],
                          matrix[12], matrix[13], matrix[14], matrix[15]));
  // The camera's own clip distances stay those of the matrix: OGRE's texture
  // shadows take their camera's near plane and reach from them (at its
  // default 100, every caster nearer its light than that is clipped away).
  if (settings.near_distance > 0) {
    m_camera->setNearClipDistance(static_cast<float>(settings.near_distance));
    // A negative far distance is raised to 0, which OGRE takes as an infinite far plane.
    m_camera->setFarClipDistance(static_cast<float>(std::max(settings.far_distance, 0.0)));
  }
}

// ---------------------------------------------------------------------------
// Graphics.

void MiradorLite::LoadGraphics() {
  // A run that only captures video has no scene to fill, so neither step is run.
  if (m_runMode == VIDEOCAPTURE) return;
  RunStep(kLoadingGraphics, "loading decors", [this] { LoadDecors(); });
  m_progress += 5;
  RunStep(kLoadingGraphics, "loading objects", [this] { LoadObjects(); });
}

// Decor nodes hang directly under the scene's root and not under the turned node that LoadObjects
// makes, so their configured poses are in the scene's own axes.
void MiradorLite::LoadDecors() {
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  for (const LiteConfiguration::Decor& configured : settings.decors) {
    Ogre::SceneNode* node = m_sceneManager->getRootSceneNode()->createChildSceneNode();
    auto scene = std::make_unique<vucOgreScenette>();
    if (!node) throw StepFailure(kDecorAllocation);
    node->setPosition(Vector(configured.position));
    node->setOrientation(Orientation(configured.orientation));
    node->setScale(Vector(configured.scale));
    {
      // The manager's lock (which also hands OGRE's context over) covers the load.
      vucOgreManager::ScopedLock lock(manager);
      scene->load(configured.scene, m_sceneManager, m_camera, 2, 0, nullptr);
      scene->attachRootTo(node);
    }
    // The scenette is stored with its node; if a load throws, the decors before it are already in
    // the list.
    m_decors.emplace_back(node, std::move(scene));
  }
}

// An object bound to a target that the tracking does not have is never
// shown: standard error names the scene file, the object and the target.
void MiradorLite::WarnOfMissingTarget(const std::string& object, int32_t target) const {
  vucTrackingThread* context = FirstContext();
  if (!context || context->GetConfigurationFile().empty()) return;
  const int32_t count = context->GetTargetCount();
  // Valid targets run from -1 to count - 1. With 2 targets, -1, 0 and 1 pass in silence while 2
  // and -2 are reported. The object is still loaded either way.
  if (target < count && target >= -1) return;
  LogConsoleError(kNoSuchTarget, ProgramName(ProgramProfile()).c_str(),
                  m_configurationFile.c_str(), object.c_str(), target,
                  context->GetConfigurationFile().c_str(), count);
}

void MiradorLite::LoadObjects() {
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  Ogre::SceneNode* objectsRoot = m_sceneManager->getRootSceneNode()->createChildSceneNode();
  // Half a turn about X takes a point (x, y, z) to (x, -y, -z), for the objects below this node as
  // a group.
  objectsRoot->pitch(Ogre::Degree(180));
  // Leaves before the division by the number of objects just below.
  if (settings.objects.empty()) return;
  // The objects share 50 points of progress in whole numbers: 3 objects add 16 each, 48 in all,
  // and more than 50 objects add 0 each.
  const int step = 50 / static_cast<int>(settings.objects.size());
  for (size_t i = 0; i < settings.objects.size(); ++i) {
    const LiteConfiguration::Object& configured = settings.objects[i];
    // Each object is allocated on its own, so the reference below stays good as the vector grows.
    // The key bindings store the configuration index i as the object's index, which holds as long
    // as the list was empty at the start and no object is skipped.
    m_objects.push_back(std::make_unique<GraphicsObject>());
    GraphicsObject& object = *m_objects.back();
    object.name = configured.name;
    object.targetIndex = configured.target;
    WarnOfMissingTarget(configured.name, configured.target);
    // Three nested nodes keep three transforms apart: the outer one is hidden or shown as a whole,
    // the middle one holds a fixed quarter turn about X, and the inner one holds the configured
    // position, orientation and scale. A change to one leaves the others alone.
    object.outerNode = objectsRoot->createChildSceneNode();
    object.middleNode = object.outerNode->createChildSceneNode();
    object.middleNode->pitch(Ogre::Degree(90));
    object.innerNode = object.middleNode->createChildSceneNode();
    object.defaultPosition[0] = configured.defaultTrackingPosition.x;
    object.defaultPosition[1] = configured.defaultTrackingPosition.y;
    object.defaultPosition[2] = configured.defaultTrackingPosition.z;
    // Stored with w at index 0, followed by x, y and z; readers of the array must keep that order.
    object.defaultOrientation[0] = configured.defaultTrackingOrientation.w;
    object.defaultOrientation[1] = configured.defaultTrackingOrientation.x;
    object.defaultOrientation[2] = configured.defaultTrackingOrientation.y;
    object.defaultOrientation[3] = configured.defaultTrackingOrientation.z;
    object.innerNode->setPosition(Vector(configured.position));
    object.innerNode->setOrientation(Orientation(configured.orientation));
    object.innerNode->setScale(Vector(configured.scale));

    object.scene = std::make_unique<vucOgreScenette>();
    {
      vucOgreManager::ScopedLock lock(manager);
      object.scene->load(configured.scene, m_sceneManager, m_camera, 2, 0, nullptr);
      object.scene->attachRootTo(object.innerNode);
    }
    object.axis[0] = configured.axis.x;
    object.axis[1] = configured.axis.y;
    object.axis[2] = configured.axis.z;

    for (const LiteConfiguration::Animation& animation : configured.animations) {
      vucOgreScenette::AnimationState* main =
          object.scene->findAnimationState(animation.key.name, false);
      // An animation that the scene does not have is passed over in silence, together with its
      // keys and its pointing binding.
      if (!main) continue;
      vucOgreScenette::AnimationState* cutoff = nullptr;
      if (animation.hasCutoff) {
        cutoff = object.scene->findAnimationState(animation.cutoff.name, false);
        // A configured cutoff that cannot be found drops the whole entry, even though its main
        // animation exists.
        if (!cutoff) continue;
      }
      AnimationEntry entry;
      entry.isDefault = animation.isDefault;
      entry.pointingIndex = animation.pointingIndex;
      entry.main.handle = main;
      entry.main.persistent = animation.key.persistent != 0;
      entry.main.rate = static_cast<float>(animation.key.rate);
      if (cutoff) {
        entry.cutoff = std::make_unique<AnimationPart>();
        entry.cutoff->handle = cutoff;
        entry.cutoff->persistent = animation.cutoff.persistent != 0;
        entry.cutoff->rate = static_cast<float>(animation.cutoff.rate);
      }
      object.entries.push_back(std::move(entry));
      // This is the position in object.entries, not in the configuration: if the first of three
      // animations was skipped, the second gets index 0. The default list, the pointing bindings
      // and the key bindings all store this number, so entries must not be reordered or removed
      // later.
      const int32_t index = static_cast<int32_t>(object.entries.size()) - 1;
      if (animation.isDefault) object.defaultEntries.push_back(index);
      // A negative pointing index means that the animation has no pointing binding.
      if (animation.pointingIndex >= 0)
        object.pointingBindings.emplace_back(animation.pointingIndex, index);
      const int32_t objectIndex = static_cast<int32_t>(i);
      // The character '0' stands for no key. The last field tells the two parts of an entry apart:
      // 1 for the main animation, 0 for its cutoff.
      if (animation.key.keyboardKey != '0')
        m_keyBindings.push_back({animation.key.keyboardKey, objectIndex, index, 1});
      if (cutoff && animation.cutoff.keyboardKey != '0')
        m_keyBindings.push_back({animation.cutoff.keyboardKey, objectIndex, index, 0});
    }
    if (const auto& decorate = ProgramProfile().decorateObject) {
      // Its entities load meshes: OGRE's context goes with the lock.
      vucOgreManager::ScopedLock lock(manager);
      decorate(*m_sceneManager, object);
    }
    // Comes after the load and the decoration because OGRE passes the call on to what is attached
    // at that moment; anything attached later would show. The two flags below record the same
    // hidden state.
    object.outerNode->setVisible(false, true);
    object.tracked = false;
    object.visible = false;
    m_progress += step;
  }
}

void MiradorLite::PrefetchResources() {
  try {
    // OGRE's own exceptions derive from std::exception, so they are swallowed by the handler below
    // too.
    vucOgreManager::GetSingleton().LoadResourceGroup(Ogre::RGN_DEFAULT);
  } catch (const std::exception&) {
    // Ignored: what did not load is loaded when first used.
  }
  // Outside the try block, so a sound that fails to load does stop the step, unlike a graphics
  // resource.
  PrefetchSounds();
}

void MiradorLite::PrefetchSounds() {
  // The cast gives null both when there is no renderer and when it is of another type, so one test
  // covers both.
  auto* renderer = dynamic_cast<vucALSoundRenderer*>(SoundRendererInstance);
  if (!renderer) throw StepFailure(kNoSoundRenderer);
  const int count = renderer->GetSoundCount();
  // Stops at the first sound that is missing or fails to load. A renderer without sounds passes,
  // as the loop does not run.
  for (int i = 0; i < count; ++i) {
    vucALSound* sound = renderer->GetSound(i);
    if (!sound) throw StepFailure(kNoSound);
    if (!sound->Load()) throw StepFailure(kSoundPreload);
  }
}

void MiradorLite::InitTextureFiltering() {
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // These are OGRE's defaults for texture units that set no filtering of their own; a material
  // that names its filtering keeps it.
  materials.setDefaultTextureFiltering(static_cast<Ogre::TextureFilterOptions>(settings.filtering));
  // The anisotropy level matters only to the anisotropic filter, so the other modes leave OGRE's
  // default.
  if (settings.filtering == Ogre::TFO_ANISOTROPIC)
    materials.setDefaultAnisotropy(settings.anisotropy);
}
