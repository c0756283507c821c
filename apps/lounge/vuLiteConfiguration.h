#pragma once
// The application layer's own configuration: every setting with its built-in
// default, filled once from up to three documents with the root element MRL
// (the signed main file, the command document, user.xml). Read by the
// application object and its steps; written once, on the main thread.

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class vucXMLParser;

enum RunMode : int32_t {
  NORMAL = 0,
  VIDEOCAPTURE = 1,
  FORCED_3D = 2,
  VIDEOCAPTURE_AND_FORCED_3D = 3,
  RUD_BENCHMARK = 4,
  VIDEOSAVER = 5,
  TREE_GENERATOR = 6,
};

enum FullscreenMode : int32_t {
  FULLSCREEN_FALSE = 0,
  FULLSCREEN_TRUE = 1,
  FULLSCREEN_PROHIBITED = 2,  ///< windowed, the full-screen switch disabled
};

/// Exact name of the run modes; false (code unchanged) for any other text.
bool RunModeFromName(const std::string& name, int32_t& code);
/// Upper-cased TRUE, FALSE or PROHIBITED.
bool FullscreenModeFromName(const std::string& name, int32_t& code);
/// The mode's name, "UNKNOWN" outside 0 to 6.
void RunModeName(int32_t code, std::string& name);

class LiteConfiguration {
 public:
  struct Colour {
    float r, g, b, a;
  };
  struct Vector {
    float x, y, z;
  };
  /// Unit quaternion, scalar first.
  struct Orientation {
    float w = 1, x = 0, y = 0, z = 0;
  };

  struct Light {
    int32_t type = 0;  ///< POINT 0, DIRECTIONAL 1, SPOT 2
    Colour diffuse{1, 1, 1, 1};
    Colour specular{1, 1, 1, 1};
    double power = 1;
    Vector position{0, 0, 0};
    Vector look{0, 0, 0};
    double penumbra = 40;  ///< outer spot angle, degrees
    double umbra = 30;     ///< inner spot angle, degrees
    double falloff = 1;
    bool shadow = false;
  };

  struct Decor {
    Vector position{0, 0, 0};
    Orientation orientation;
    Vector scale{1, 1, 1};
    std::string scene;
  };

  struct AnimationKey {
    std::string name;
    int32_t persistent = 0;
    double rate = 1;
    char keyboardKey = '0';  ///< '0': no key starts the animation
  };

  struct Animation {
    bool isDefault = true;
    int32_t pointingIndex = -1;
    AnimationKey key;
    bool hasCutoff = false;
    AnimationKey cutoff;
  };

  struct Object {
    std::string name;
    int32_t target = -1;
    Vector position{0, 0, 0};
    Vector defaultTrackingPosition{0, 0, 0};
    Orientation defaultTrackingOrientation;
    Orientation orientation;
    Vector scale{1, 1, 1};
    std::string scene;
    Vector axis{0, 0, 1};
    bool shadow = false;
    bool hasAnimations = false;
    std::vector<Animation> animations;
  };

  /// Not settings: how a program's build reads the sections, set before the
  /// load (the reference form when clear).
  struct Form {
    /// fullscreen is TRUE or FALSE, read as a boolean (no PROHIBITED): quillon, frostel.
    bool booleanFullscreen = false;
    /// videocap: video_capture_num_driver and a plain int32
    /// video_capture_priority, no video_capture_rate; window: no keepratio;
    /// viewport: no keepratio or calibration.
    bool ownFieldLists = false;
  };
  Form form;

  // Runtime (command document).
  int32_t runtime_mode = NORMAL;
  int32_t priority_class = 2;  ///< HIGH_PRIORITY_CLASS
  int32_t thread_priority_main = 0;
  int32_t thread_priority_RUD = 0;
  double render_FPS = 100;
  bool camera_auto_selection = true;
  int32_t thread_priority_videocapture = 3;
  // Tracking (command document).
  double tracking_fps = 20;
  // RUD.
  bool centimeters = true;
  std::string scenario;
  // Videocap (main, then command key by key).
  bool video_capture_deprecated = false;
  int32_t video_capture_num_driver = 0;  ///< read with Form::ownFieldLists only
  int32_t video_capture_priority = 3;
  int32_t video_capture_delay = 4;
  double video_capture_resynchro_period = 0;
  int32_t video_capture_width = 640;
  int32_t video_capture_height = 480;
  bool video_capture_rate_is_dynamic = true;
  double video_capture_rate = 30;
  int32_t video_capture_interlaced = 1;
  // User.
  std::string camera;
  // Videosend.
  bool videosend_given = false;
  int32_t video_sender_priority = 3;
  int32_t video_sender_width = 768;
  int32_t video_sender_height = 576;
  int32_t video_sender_bit_rate = 400000;
  double video_sender_rate = 25;
  char video_sender_trigger_key = ' ';
  std::string video_sender_file;
  std::string video_sender_directory;  ///< ends with '/' after a videosend element
  // Window.
  std::string title;
  int32_t fullscreen = FULLSCREEN_FALSE;
  uint32_t color = 32;
  bool vsync = true;
  uint32_t fsaa = 0;
  bool gamma = false;
  std::string window_pixel;
  uint32_t height = 600;
  uint32_t width = 800;
  bool keepratio = false;
  /// Not a setting: the window section's size that no window takes (none, or
  /// negative), as the line that names the file, field and value; "" when
  /// none. The start that cannot open its window gives it as the cause.
  std::string window_size_fault;
  // Media.
  std::list<std::string> locations;
  // Rendering.
  bool mirror = false;
  int32_t filtering = 1;  ///< OGRE texture filter options: NONE 0 .. ANISOTROPIC 3
  uint32_t anisotropy = 8;
  Colour ambient{0.2f, 0.2f, 0.2f, 1};
  std::string scheme;
  int32_t pixel;  ///< OGRE pixel format of the video texture
  double near_distance = 5;
  double far_distance = 2000;
  bool viewport_given = false;
  std::string viewport_mode;
  double viewport_left = 0, viewport_top = 0, viewport_width = 1, viewport_height = 1;
  bool viewport_keepratio = true;
  std::string viewport_calibration;
  bool shadows_given = false;
  int32_t shadow_technique = 0;  ///< OGRE shadow technique: NONE, texture additive, modulative
  uint32_t shadow_size = 512;
  Colour shadow_color{0, 0, 0, 1};
  bool shadow_debug = false;
  // Graphics.
  std::vector<Light> lights;
  std::vector<Decor> decors;
  std::vector<Object> objects;

  LiteConfiguration();

  /// The process-wide settings.
  static LiteConfiguration& Instance();

  /// Loads the signed main file, the command document (empty: none; "-T",
  /// "-C" and their long forms: built in; else a file, left out with a
  /// warning on standard error when it is missing, empty, does not parse or
  /// has no MRL element) and the user file (empty path: none), then fills the
  /// settings. A render_FPS that is not a number or below 1 keeps its value,
  /// with a warning.
  /// Throws vucException: "Config file load failure." or the nested texts.
  void Load(const std::string& mainPath, const std::string& command,
            const std::string& userPath);
  /// Writes user.xml with the camera name; a failed write is neither logged nor thrown
  /// (one line on standard error names the path).
  void SaveUserFile(const std::string& path) const;

 private:
  struct Documents;
  void Fill(Documents& documents);
  /// `source` names the command document in the causes and warnings.
  void ReadRuntimeSection(vucXMLParser& parser, const std::string& source);
  void ReadTrackingSection(vucXMLParser& parser, const std::string& source);
  void ReadRUDSection(vucXMLParser& parser);
  void ReadVideoCapSections(vucXMLParser& main, vucXMLParser* command);
  void ReadVideoCapFields(vucXMLParser& parser);
  /// The profile's own keys of the section (readSectionFields).
  void ReadOwnSectionFields(const char* section, vucXMLParser& parser);
  void ReadUserSection(vucXMLParser& parser);
  void ReadVideoSendSection(vucXMLParser& parser);
  void ReadWindowSection(vucXMLParser& parser);
  void ReadFullscreenField(vucXMLParser& parser);
  void ReadMediaSection(vucXMLParser& parser);
  void ReadRenderingSection(vucXMLParser& parser);
  void ReadGraphicsSection(vucXMLParser& parser);
};
