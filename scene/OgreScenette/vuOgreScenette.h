#pragma once
// One scene description built into live OGRE objects inside a scene manager
// that the host owns: materials (clones), video textures, sounds, scene nodes,
// entities, lights, particle systems and cameras, all under generated
// "VU/Scenette/..." names; the scene's animations as lists of bindings driven
// once per frame by `update`. Main (OGRE) thread only.

#include <OgrePrerequisites.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Base/vuException.h"

#include <iosfwd>

class vucScenette;
class vucSound;
namespace vuScenette {
class Node3D;
class Object;
}  // namespace vuScenette
struct vucCriticalSection;

class vucOgreScenette {
 public:
  class Exception : public vucException {
   public:
    explicit Exception(const std::string& message) : vucException(message) {}
  };

  /// A scene node or movable object with its scene name. The OGRE object is
  /// owned by the scene manager.
  template <class T>
  class Wrapper {
   public:
    Wrapper(T* object, const std::string& name) : m_object(object), m_name(name) {}
    virtual ~Wrapper() = default;
    T* get() const { return m_object; }
    const std::string& getName() const { return m_name; }

   protected:
    T* m_object;
    std::string m_name;
  };

  class Object;

  /// A scene node with its logical parent (kept while the OGRE node is
  /// detached, which is how a node is hidden) and the weights accumulated by
  /// the absolute transform bindings within a frame.
  class Node3D : public Wrapper<Ogre::SceneNode> {
   public:
    using Wrapper::Wrapper;
    void addChild(Node3D* child, bool attach);
    void removeChild(Node3D* child);
    void attachObject(Object* object);
    void detachObject(Object* object);
    void setVisible(bool visible);
    bool isVisible() const;
    Node3D* getParent() const { return m_parent; }
    const std::vector<Node3D*>& getChildren() const { return m_children; }
    const std::vector<Object*>& getObjects() const { return m_objects; }

    float positionWeight = 0.0f;
    float orientationWeight = 0.0f;
    float scaleWeight = 0.0f;
    int32_t priority = 0;

   private:
    Node3D* m_parent = nullptr;
    std::vector<Node3D*> m_children;  // not owned
    std::vector<Object*> m_objects;   // not owned
  };

  class Object : public Wrapper<Ogre::MovableObject> {
   public:
    enum Kind : int32_t { Entity = 0, Light = 1, Particle = 2, Camera = 3 };
    Object(Ogre::MovableObject* object, const std::string& name, int32_t kind)
        : Wrapper(object, name), kind(kind) {}
    void setVisible(bool visible);
    bool isVisible() const;
    /// Render queue group (base + priority) mod 256.
    void setRenderQueue(int32_t base);

    int32_t kind;
    int32_t priority = 0;
  };

  /// One track of the scene driving one attribute of one target.
  class Binding {
   public:
    virtual ~Binding() = default;
    /// Applies the track at `time` seconds.
    virtual void setTimePosition(float time) = 0;
    /// Seconds: the time of the track's last key.
    virtual float getLength() = 0;
    /// Start of a frame: relative targets back to their initial state,
    /// weight accumulators to 0.
    virtual void resetTarget() = 0;
    /// Whether resetTarget puts the target back to its initial state (relative
    /// mode): such a binding is applied again every frame, also at an
    /// unchanged time.
    virtual bool putsTargetBack() { return false; }
    virtual void setWeight(float weight) = 0;
    virtual float getWeight() = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool getEnabled() = 0;
    virtual void setLoop(bool loop) = 0;
    virtual bool getLoop() = 0;
  };
  using BindingList = std::vector<Binding*>;

  /// The application's handle on one animation; owned by the animation.
  class AnimationState {
   public:
    virtual ~AnimationState() = default;
    virtual const std::string& getAnimationName() = 0;
    virtual void setLength(float length) = 0;
    virtual float getLength() = 0;
    virtual void setTimePosition(float time) = 0;
    virtual float getTimePosition() = 0;
    virtual void setWeight(float weight) = 0;
    virtual float getWeight() = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool getEnabled() = 0;
    virtual void setLoop(bool loop) = 0;
    virtual bool getLoop() = 0;
  };

  /// A named animation: its bindings (deleted by the scene's `clear`, not
  /// by the animation), time position, length and flags.
  class Animation {
   public:
    Animation();
    Animation(const std::string& name, const BindingList& bindings, bool loop, float length);
    ~Animation();
    // Handles point at their animation: it stays where it was made.
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;
    /// Back to a default animation (the handle too).
    void reset();

    AnimationState* getAnimationState();
    /// The explicit length when zero or positive, else the bindings' longest.
    float getLength() const { return length >= 0.0f ? length : computedLength; }
    void setLength(float value) { length = value; }
    void addBinding(Binding* binding);
    void removeBinding(Binding* binding);
    void setBindings(const BindingList& list);
    void clearBindings();
    const BindingList& getBindings() const { return bindings; }
    void setEnabled(bool enabled);
    void resetTargets();
    /// Gives the bindings the time position (wrapped when looping) once per change.
    void apply();
    /// Unchanged time: gives it again to the bindings whose reset put their
    /// target back; nothing when dirty.
    void applyPutBack();

    float timePosition = 0.0f;
    float length = -1.0f;
    float computedLength = 0.0f;
    BindingList bindings;
    bool enabled = false;
    float weight = 1.0f;
    bool dirty = true;
    bool loop = false;
    std::string name;

   private:
    void computeLength();
    /// The time the bindings sample: wrapped when looping.
    float samplingTime() const;
    std::unique_ptr<AnimationState> handle;
  };

  class UpdateListener {
   public:
    virtual ~UpdateListener() = default;
    virtual void preUpdate() = 0;
    virtual void postUpdate() = 0;
  };

  vucOgreScenette();
  ~vucOgreScenette();
  vucOgreScenette(const vucOgreScenette&) = delete;
  vucOgreScenette& operator=(const vucOgreScenette&) = delete;

  /// Reads a scene file (a path, else a name in OGRE's default resource group)
  /// and builds it; `lock` (may be null) guards the reading and each OGRE step
  /// of object creation.
  void load(const std::string& fileName, Ogre::SceneManager* sceneManager, Ogre::Camera* camera,
            uint32_t visibilityFlags, uint32_t creationFlags, vucCriticalSection* lock);
  void loadScene(const vucScenette& scene, Ogre::SceneManager* sceneManager, Ogre::Camera* camera,
                 uint32_t visibilityFlags, uint32_t creationFlags);
  /// Bit 0 of the flags: apply the scene-wide settings; bit 1: skip animations
  /// without binds.
  void createScene(const vucScenette& scene, uint32_t creationFlags);
  void build(const vucScenette& scene, unsigned long creationFlags);
  /// Destroys what the last build created; the host camera survives, detached.
  void clear();

  void attachRoot(const std::string& sceneNodeName);
  void attachRootTo(Ogre::SceneNode* node);
  void detachRoot();

  Node3D* findNode(const std::string& name, bool throwIfMissing);
  Object* findObject(const std::string& name, bool throwIfMissing);
  Animation* findAnimation(const std::string& name, bool throwIfMissing);
  vucSound* findSound(const std::string& name, bool throwIfMissing);
  /// The scene material's clone, else (unless noFallback) an OGRE material of
  /// that name; loaded. Null or "Invalid material '<name>'".
  Ogre::MaterialPtr findMaterial(const std::string& name, bool throwIfMissing, bool noFallback = false);
  bool hasNode(const std::string& name);
  bool hasObject(const std::string& name);
  bool hasAnimation(const std::string& name);
  bool hasSound(const std::string& name);
  bool hasMaterial(const std::string& name, bool noFallback = false);
  Ogre::SceneNode* getSceneNode(const std::string& name, bool throwIfMissing);
  bool hasScenario() const;
  bool hasMedia() const;
  /// The index-th animation name in name order, or "INDEX_OUT_OF_BOUND".
  std::string getAnimationName(unsigned index) const;
  /// The scene name of a node or object by OGRE name, or "not found".
  std::string findSceneName(const std::string& ogreName) const;
  const std::string& getBaseDirectory() const { return m_baseDirectory; }
  void setBaseDirectory(const std::string& path);

  void setNodePosition(const std::string& name, const Ogre::Vector3& position);
  Ogre::Vector3 getNodePosition(const std::string& name);
  void setNodeOrientation(const std::string& name, const Ogre::Quaternion& orientation);
  Ogre::Quaternion getNodeOrientation(const std::string& name);
  void setNodeScale(const std::string& name, const Ogre::Vector3& scale);
  Ogre::Vector3 getNodeScale(const std::string& name);
  /// Node or object; throws vucScenette::Exception "Invalid node or object".
  bool isVisible(const std::string& name);
  void setVisible(const std::string& name, bool visible);
  void reassignRenderQueues(int32_t base, bool force);
  /// Writes the scene graph below the root to standard output.
  void dump();

  /// The scene camera the host camera last copied; empty when none.
  const std::string& getCurrentCameraName() const { return m_currentCamera; }
  /// Makes the host camera a copy of the named scene camera; throws
  /// "Invalid object '<name>'" for a missing one.
  void selectCamera(const std::string& name);
  Node3D* getRoot() const { return m_root.get(); }

  // Animations and the per-frame step.
  AnimationState* findAnimationState(const std::string& name, bool throwIfMissing);
  AnimationState* getScenarioAnimationState(bool throwIfMissing);
  /// Seconds; the caller adds each frame's elapsed time before `update`.
  float scenarioClock = 0.0f;
  void update();
  /// OGRE's frame time drives the scenario clock and `update` while on.
  void setAutoUpdate(bool on);
  /// True while the scenario or an animation is enabled: `update` may move
  /// something, the scene must be drawn again.
  bool isAnimating() const;
  void resetAnimationTargets();
  void addUpdateListener(UpdateListener* listener);
  void removeUpdateListener(UpdateListener* listener);

  /// What the bindings reach of the scene (the build's and the scenario's).
  std::map<std::string, Animation>& animations() { return m_animations; }
  /// The scene material of a clone's name; empty when it is none.
  std::string sceneMaterialOfClone(const std::string& cloneName) const;
  /// The clone's name of a scene material; empty when it is none.
  std::string cloneOfSceneMaterial(const std::string& name) const;
  /// Registers a video texture made for this scene (destroyed by `clear`).
  void addVideoTexture(const std::string& name) { m_videoTextures.push_back(name); }

  /// When a scene makes its own video textures (process-wide; a program sets
  /// it before loading): at load, one per movie of each scene material; or
  /// at the first "status" bind of each texture unit, for that unit alone.
  enum class VideoTextures { AtLoad, AtStatusBind };
  static void setVideoTextures(VideoTextures when);
  static VideoTextures getVideoTextures();
  /// The video texture a "status" bind on a unit of a scene material drives:
  /// the unit's texture; with AtStatusBind, first made the unit's own clone
  /// of it (once per unit).
  std::string videoTextureForStatus(Ogre::TextureUnitState* unit);

 private:
  struct ScopedSceneLock;
  void createMaterials(const vucScenette& scene);
  void createSounds(const vucScenette& scene);
  void createNodes(const vucScenette& scene);
  std::unique_ptr<Node3D> createNode(const vuScenette::Node3D& properties, std::string& camera,
                                     const std::string& name);
  std::unique_ptr<Object> createObject(const vuScenette::Object& properties, const std::string& name);
  void assignRenderQueues(Node3D* node, int32_t base);
  void applySceneSettings(const vucScenette& scene);
  void destroySubtree(Node3D* node);
  void dumpChildren(std::ostream& out, Ogre::SceneNode* node, const std::map<const void*, std::string>& names,
                    const std::string& indent);

  std::map<std::string, std::unique_ptr<Object>> m_objects;
  Ogre::SceneManager* m_sceneManager = nullptr;
  Ogre::Camera* m_camera = nullptr;
  std::string m_currentCamera;
  uint32_t m_visibilityFlags = 0;
  std::unique_ptr<Node3D> m_root;
  std::map<std::string, Animation> m_animations;
  std::map<std::string, std::unique_ptr<Node3D>> m_nodes;
  // Wrappers whose name a later node or object took: still in the graph.
  std::vector<std::unique_ptr<Object>> m_displacedObjects;
  std::vector<std::unique_ptr<Node3D>> m_displacedNodes;
  std::map<std::string, vucSound*> m_sounds;  // owned by the sound renderer
  Animation m_scenario;
  bool m_autoUpdate = false;
  Ogre::Controller<Ogre::Real>* m_controller = nullptr;  // owned by OGRE's controller manager
  std::vector<UpdateListener*> m_updateListeners;
  /// Scene material name to (template name, clone name).
  std::map<std::string, std::pair<std::string, std::string>> m_materials;
  std::vector<std::string> m_videoTextures;
  std::set<const Ogre::TextureUnitState*> m_videoUnits;  // units given their own video texture
  std::string m_baseDirectory;
};
