#pragma once
// A VRML97 model read with Coin. Loading parses a normalised copy of the file,
// "temp.eraseable.wrl" in the current directory, which stays on disk until the
// next load overwrites it. The scene also keeps what its OpenGL view builds
// (display lists of geometry, textures) for the context it is drawn in.
//
// Coin is not thread-safe here: a scene is loaded, updated and drawn from one
// thread at a time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

class SoNode;
class SoVRMLGroup;

/// Name of the normalised copy written by every load.
#define VU_VRML_TEMP_FILE "temp.eraseable.wrl"

/// Initialises Coin and puts the engine's TimeSensor in place of the stock
/// one; idempotent, called by every scene.
void VRMLInitLibrary();

/// OpenGL objects built for one geometry node (a display list of its
/// primitives in the shape's own coordinates) and its bounding box.
struct vusVRMLGeometryGL {
  uint32_t list = 0;
  uint32_t nodeId = 0;  ///< Coin node id the list was built from
  bool hasBox = false;
  float boxMin[3] = {0, 0, 0};
  float boxMax[3] = {0, 0, 0};
};

/// A texture built for one texture node.
struct vusVRMLTextureGL {
  uint32_t name = 0;
  uint32_t nodeId = 0;
};

class vucVRMLScene {
 public:
  vucVRMLScene();
  ~vucVRMLScene();
  vucVRMLScene(const vucVRMLScene&) = delete;
  vucVRMLScene& operator=(const vucVRMLScene&) = delete;

  /// Reads the file through its normalised copy: true when it was read and
  /// parsed. On failure the scene keeps the nodes it had. A file that cannot
  /// be opened prints "Cannot open data file <name>" to standard error.
  bool Load(const char* fileName);
  /// Parses VRML text held in memory; true on success, which replaces the nodes.
  bool Parse(const char* text, size_t size);

  /// The scene's top group (null before a successful load).
  SoVRMLGroup* GetRoot() const { return m_root; }
  /// Drops every node (and the GL objects, which must then be deleted by a
  /// ReleaseGL in the context that owns them first).
  void Clear();

  /// Sets up the nodes once loaded: the "TimeSourceSpeech" sensor starts the microphone.
  void Initialize();
  /// Brings the time-dependent nodes to time now: seconds since 1970, the
  /// clock of VRML's time fields (startTime, stopTime...).
  void Update(double now);
  /// Update at the current time of day.
  void Update();

  /// The shape whose bounding box the view outlines (null for none).
  SoNode* GetSelectedShape() const { return m_selectedShape; }
  void SetSelectedShape(SoNode* shape) { m_selectedShape = shape; }

  /// GL objects of the view, by node; valid in the context they were built in.
  std::map<const SoNode*, vusVRMLGeometryGL>& GetGeometryGL() { return m_geometryGL; }
  std::map<const SoNode*, vusVRMLTextureGL>& GetTextureGL() { return m_textureGL; }
  /// Deletes the GL objects; the context that built them must be current.
  void ReleaseGL();

 private:
  SoVRMLGroup* m_root = nullptr;
  SoNode* m_selectedShape = nullptr;
  std::map<const SoNode*, vusVRMLGeometryGL> m_geometryGL;
  std::map<const SoNode*, vusVRMLTextureGL> m_textureGL;
};

/// The normalised copy: writes the input's bytes to output in chunks of 100000
/// and, when the last byte is not a line feed, two line feeds after it.
/// False (output left incomplete) for an empty input or a failed read/write.
bool VRMLWriteNormalisedCopy(FILE* input, FILE* output);
