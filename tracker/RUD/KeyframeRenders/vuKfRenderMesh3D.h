#pragma once
// Keyframe renderer of a textured triangle mesh through OpenGL: the mesh is
// drawn from the render camera and pose into the current context of the
// calling thread and read back (3-channel 8-bit, top row first, the same
// orientation as the CPU planar renderer's images). The texture is keyframe
// 0's image, each vertex textured where it projects in that keyframe, or an
// image given directly with fixed texture coordinates.
//
// Every call that touches OpenGL must come from the thread whose context is
// current; the context must be at least as large as the output.

#include <cstdint>
#include <memory>
#include <vector>

#include "tracker/RUD/KeyframeRenders/vuKfRender.h"

class vucMesh3D;
class vucMesh3DTextured;
class vucTextureGL;

class vucKfRenderMesh3D : public vucKfRender {
 public:
  /// Renderer bits added to those of vucKfRender.
  enum : uint32_t {
    kMeshSet = 256,
    kTexCoordsValid = 512,
    kKeyframesComplete = 1024,  ///< every keyframe slot has camera, pose and image
    kTextureUploaded = 2048,
  };
  /// Bits of a keyframe slot.
  enum : int32_t { kSlotCamera = 16, kSlotPose = 32, kSlotImage = 64 };

  vucKfRenderMesh3D();
  ~vucKfRenderMesh3D() override;

  /// Output size; the output is always 3-channel 8-bit.
  void SetOutputSize(int width, int height) override;
  void Prepare() override;
  /// Draws and reads back; the flag is not used.
  void Render(bool flag) override;

  /// Copies the mesh (the caller keeps it) with a texture-coordinate array.
  void SetMesh(const vucMesh3D& mesh);
  /// Drops every keyframe slot and makes n empty ones.
  void SetInputNbKeyframeToBeDefined(unsigned n);
  // Keyframe slot operations; an index without a slot is ignored.
  void SetKeyframeProjection(unsigned i, const FptProjectionMatrix& projection);
  void SetKeyframeCamera(unsigned i, const vusCameraParameters& camera);
  void SetKeyframeCameraFromRecord(unsigned i, const vusCameraParameterSet& set);
  void SetKeyframePose(unsigned i, const double R[9], const double T[3]);
  /// Private copy; a known slot camera is fitted to the image's size.
  void SetKeyframeImage(unsigned i, const IplImage* image);
  /// Uploads the image as the texture, without keyframes (frontal keyframes);
  /// the mesh's texture coordinates are used as they are.
  void SetTextureImage(const IplImage* image);
  /// The texture coordinates already in the mesh are used as they are.
  void FixTexCoords() { m_flags |= kTexCoordsValid; }
  /// The mesh moved: texture coordinates from keyframe 0 are rebuilt at the next Prepare.
  void InvalidateTexCoords();

  vucMesh3DTextured* GetMesh() { return m_mesh.get(); }
  unsigned GetKeyframeCount() const;
  const FptProjectionMatrix* GetKeyframeProjection(unsigned i) const;
  const IplImage* GetTextureImage() const { return m_textureImage; }
  const vucTextureGL* GetTexture() const { return m_texture.get(); }

 protected:
  /// Makes n empty keyframe slots; may throw std::bad_alloc.
  virtual void MakeKeyframeSlots(unsigned n);

 private:
  struct Slot;
  void UpdateTexture();
  bool CopyToTextureImage(const IplImage* image);
  void UploadTexture();
  void RecomputeComplete();
  void ReleaseTextureImage();

  std::unique_ptr<vucMesh3DTextured> m_mesh;
  std::vector<Slot> m_keyframes;
  IplImage* m_textureImage = nullptr;  // owned
  std::unique_ptr<vucTextureGL> m_texture;
};

/// Column-major OpenGL model-view matrix [R T; 0 0 0 1] of the pose.
void KfGLModelViewMatrix(const FptProjectionMatrix& pose, double out[16]);
/// Viewport (0, 0, width, height), colour and depth cleared to black and far,
/// depth test less-or-equal, filled polygons; no lighting, blending or culling.
void KfGLBeginOpaqueDrawing(int width, int height);
/// Near and far planes around the mesh's bounding sphere seen from the pose:
/// z of its centre -/+ its radius, near at least 1e-8 (far may then lie
/// nearer than near: a mesh behind the camera, nothing of it drawn).
void KfMeshDepthRange(vucMesh3D& mesh, const FptProjectionMatrix& pose, double& nearPlane,
                      double& farPlane);
