#pragma once
// Movie files as OGRE textures: the external texture source "vu_video" of
// material scripts, and the frame listener that uploads the newest decoded
// frame of every video texture at the start of each rendered frame. Create it
// after OGRE's root (and before materials are parsed); main thread only.

#include <memory>
#include <string>

#include "scene/OgreVideo/vuOgreVideoSource.h"

class vucOgreVideo {
 public:
  using Source = vucOgreVideoSource;
  using SourceParams = vusOgreVideoSourceParams;
  using Exception = vucOgreVideoException;

  /// What a texture source block collects. Formats are OGRE pixel formats.
  struct TextureParams {
    std::string textureName;
    std::string resourceGroup;
    int textureFormat;  ///< Ogre::PF_X8R8G8B8 unless set
    float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};  ///< red, green, blue, alpha
    SourceParams source;
    TextureParams();
  };

  class TextureListener {
   public:
    virtual ~TextureListener() = default;
    virtual void textureCreated(const TextureParams& params) = 0;
    virtual void textureDestroyed(const std::string& name) = 0;
  };

  /// Registers with OGRE's root as a frame listener and as "vu_video".
  vucOgreVideo();
  /// Leaves OGRE; video textures still held are forgotten, not destroyed
  /// (call shutDown first).
  ~vucOgreVideo();
  vucOgreVideo(const vucOgreVideo&) = delete;
  vucOgreVideo& operator=(const vucOgreVideo&) = delete;

  /// The instance registered with OGRE as "vu_video"; null when there is none.
  static vucOgreVideo* find();

  /// True when a video texture exists: its movie changes what is drawn.
  bool hasTextures() const;
  /// The movie of a video texture; null for an unknown name.
  Source* getSource(const std::string& textureName);
  /// A second texture with the same parameters and a movie of its own;
  /// throws "Invalid texture" for an unknown name.
  void cloneTexture(const std::string& textureName, const std::string& newName);
  /// Creates a video texture (movie, OGRE texture, first status).
  void createTexture(const TextureParams& params);
  void destroyAdvancedTexture(const std::string& textureName);
  /// Destroys every video texture.
  void shutDown();
  void addTextureListener(TextureListener* listener);
  void removeTextureListener(TextureListener* listener);

  class Impl;

 private:
  std::unique_ptr<Impl> m;
};
