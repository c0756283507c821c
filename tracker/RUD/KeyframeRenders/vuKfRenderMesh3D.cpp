/*
 * Draws a textured triangle mesh through OpenGL and reads the pixels back into the output image.
 * Setters mostly just store data and clear bits in m_flags. Prepare, which Render calls first,
 * sees a cleared kTextureUploaded and rebuilds texture coordinates and texture from keyframe slot
 * 0, the one slot that feeds the texture. An image given directly takes the other path: it drops
 * the slots and is uploaded at once. A slot's camera has to be set before its image, because
 * storing the image fits the camera to it and a later camera change marks the image as not set.
 */
#include "tracker/RUD/KeyframeRenders/vuKfRenderMesh3D.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "core/Config/vuCameraParameters.h"
#include "core/Error/vuErrorReporter.h"
#include "geometry/Geometry/vuGLTexture.h"
#include "geometry/Geometry/vuMesh3DTextured.h"
#include "tracker/RUD/KeyframeRenders/vuPixelConverter.h"

struct vucKfRenderMesh3D::Slot {
  FptProjectionMatrix projection;
  IplImage* image = nullptr;  // owned
  int32_t flags = 0;

  Slot() = default;
  // Nulls the source's pointer so that a single destructor releases the image. Declaring this
  // constructor also removes the implicit copy, so two slots can't own the same pixels.
  Slot(Slot&& other) noexcept
      : projection(other.projection), image(other.image), flags(other.flags) {
    other.image = nullptr;
  }
  Slot& operator=(Slot&&) = delete;
  ~Slot() {
    if (image) cvReleaseImage(&image);
  }
};

namespace {

// 16 | 32 | 64 = 112: a slot with camera and image but no pose has 80 and is incomplete.
constexpr int32_t kSlotComplete = vucKfRenderMesh3D::kSlotCamera |
                                  vucKfRenderMesh3D::kSlotPose | vucKfRenderMesh3D::kSlotImage;

/// Copy of the image, or the image copied into `into` when the format matches.
IplImage* CopyImage(const IplImage* image, IplImage* into) {
  // cvReleaseImage nulls `into`, which makes the next test allocate a fresh image. Callers must
  // store the returned pointer, since the one they passed in may be gone.
  if (into && (into->nChannels != image->nChannels || into->depth != image->depth ||
               into->width != image->width || into->height != image->height))
    cvReleaseImage(&into);
  if (!into) into = cvCreateImage(cvSize(image->width, image->height), image->depth,
                                  image->nChannels);
  // A copy of the header with no region makes cvCopy take the whole image, whatever region the
  // caller has set, and leaves the caller's record unchanged.
  IplImage source = *image;
  source.roi = nullptr;
  cvResetImageROI(into);
  cvCopy(&source, into);
  return into;
}


}  // namespace

// R is row-major, so each group of four takes a column of it (R[0], R[3], R[6]); the translation
// lands in elements 12 to 14.
void KfGLModelViewMatrix(const FptProjectionMatrix& pose, double out[16]) {
  const double* R = pose.R;
  const double* T = pose.T;
  const double m[16] = {R[0], R[3], R[6], 0.0, R[1], R[4], R[7], 0.0,
                        R[2], R[5], R[8], 0.0, T[0], T[1], T[2], 1.0};
  for (int i = 0; i < 16; ++i) out[i] = m[i];
}

// Nothing is saved here: a caller that needs its viewport back must read it first, as Render does.
void KfGLBeginOpaqueDrawing(int width, int height) {
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
}

void KfMeshDepthRange(vucMesh3D& mesh, const FptProjectionMatrix& pose, double& nearPlane,
                      double& farPlane) {
  vusBoundingBox box;
  mesh.GetBoundingBox(box);
  float centre[3];
  box.GetCenter(centre);
  const double r = box.GetRadius();
  const double* R = pose.R;
  const double z = R[6] * centre[0] + R[7] * centre[1] + R[8] * centre[2] + pose.T[2];
  // With the centre at z = 5 and radius 1 the planes are 4 and 6. At z = 0.5 the camera is inside
  // the sphere and near would be -0.5; the clamp keeps it positive, as a perspective projection
  // requires.
  nearPlane = std::max(z - r, 1e-8);
  farPlane = z + r;
}

vucKfRenderMesh3D::vucKfRenderMesh3D() = default;

vucKfRenderMesh3D::~vucKfRenderMesh3D() {
  m_mesh.reset();
  m_keyframes.clear();
  ReleaseTextureImage();
  m_texture.reset();
  m_flags &= ~(kMeshSet | kTexCoordsValid | kKeyframesComplete | kTextureUploaded);
}

void vucKfRenderMesh3D::ReleaseTextureImage() {
  if (m_textureImage) cvReleaseImage(&m_textureImage);
  m_textureImage = nullptr;
}

// The image is made right away, so GetRenderedImage has one before the first Prepare.
void vucKfRenderMesh3D::SetOutputSize(int width, int height) {
  vucKfRender::SetOutputSize(width, height);
  EnsureOutputImage(3, IPL_DEPTH_8U);
}

void vucKfRenderMesh3D::SetMesh(const vucMesh3D& mesh) {
  // Drawing sends one normal per face: a mesh without face normals gets them.
  if (mesh.GetFaceNormals()) {
    m_mesh = std::make_unique<vucMesh3DTextured>(mesh);
  } else {
    // The caller's mesh is const, so the normals go into a temporary copy that keeps its normal
    // mode and adds the face bit.
    vucMesh3D withNormals(mesh.GetNbVertices(), mesh.GetNbTriangles(),
                          mesh.GetNormalMode() | vuMesh3D_FaceNormals);
    if (mesh.GetNbVertices() && withNormals.GetVertices())
      std::memcpy(withNormals.GetVertices(), mesh.GetVertices(),
                  sizeof(double) * 3 * mesh.GetNbVertices());
    if (mesh.GetNbTriangles() && withNormals.GetTriangles())
      std::memcpy(withNormals.GetTriangles(), mesh.GetTriangles(),
                  sizeof(int32_t) * 3 * mesh.GetNbTriangles());
    if (mesh.GetVertexNormals() && withNormals.GetVertexNormals())
      std::memcpy(withNormals.GetVertexNormals(), mesh.GetVertexNormals(),
                  sizeof(double) * 3 * mesh.GetNbVertices());
    // The block copy wrote the index array directly, so each triangle is set again with the same
    // indices before the normals are computed.
    for (uint32_t i = 0; i < mesh.GetNbTriangles() && withNormals.GetFaceNormals(); ++i) {
      int32_t a, b, c;
      mesh.GetTriangle(i, a, b, c);
      withNormals.SetTriangle(i, a, b, c);  // marks the normals for update
    }
    withNormals.ComputeFaceNormals();
    m_mesh = std::make_unique<vucMesh3DTextured>(withNormals);
  }
  m_mesh->ComputeBoundingBox();
  m_mesh->SetDrawCallback(&vuMesh3DTextured_drawGLDirect);
  m_flags |= kMeshSet;
  // Coordinates belong to the old mesh, so FixTexCoords has to come after this call. Without
  // keyframes the upload bit stays: an image given directly does not depend on the mesh.
  m_flags &= ~kTexCoordsValid;
  if (!m_keyframes.empty()) m_flags &= ~kTextureUploaded;
}

// Zero leaves no slots and keeps the texture already uploaded; SetTextureImage relies on that.
void vucKfRenderMesh3D::SetInputNbKeyframeToBeDefined(unsigned n) {
  if (!m_keyframes.empty()) m_flags &= ~kKeyframesComplete;
  m_keyframes.clear();
  if (n == 0) return;
  // The slots hold each keyframe's projection, image and level of init at once.
  bool allocated = true;
  try {
    MakeKeyframeSlots(n);
  } catch (const std::exception&) {
    allocated = false;
    // Swapping with an empty vector also frees reserved capacity, which clear would keep. Without
    // slots the indexed setters do nothing.
    std::vector<Slot>().swap(m_keyframes);
  }
  if (!VU_CHECK_AT("vucKfRenderMesh3D::SetInputNbKeyframeToBeDefined", allocated,
                   VU_CHECK_ALLOCATION,
                   "vucKfRenderMesh3D: Unable to allocate memory for keyframes projection matrix!"))
    return;
  m_flags &= ~(kKeyframesComplete | kTextureUploaded);
}

void vucKfRenderMesh3D::MakeKeyframeSlots(unsigned n) {
  // Reserving first means the slots are never moved while being added.
  m_keyframes.reserve(n);
  for (unsigned i = 0; i < n; ++i) m_keyframes.emplace_back();
}

unsigned vucKfRenderMesh3D::GetKeyframeCount() const {
  return static_cast<unsigned>(m_keyframes.size());
}

// The upload bit goes too, because Prepare looks at that bit alone to decide whether to call
// UpdateTexture; the image is therefore uploaded again as well. Without keyframes there is nothing
// to project from, so fixed coordinates are kept.
void vucKfRenderMesh3D::InvalidateTexCoords() {
  if (!m_keyframes.empty()) m_flags &= ~(kTexCoordsValid | kTextureUploaded);
}

void vucKfRenderMesh3D::RecomputeComplete() {
  m_flags |= kKeyframesComplete;
  for (const Slot& slot : m_keyframes)
    if ((slot.flags & kSlotComplete) != kSlotComplete) {
      m_flags &= ~kKeyframesComplete;
      break;
    }
}

// Points into the slot vector: invalid once SetInputNbKeyframeToBeDefined is called again.
const FptProjectionMatrix* vucKfRenderMesh3D::GetKeyframeProjection(unsigned i) const {
  return i < m_keyframes.size() ? &m_keyframes[i].projection : nullptr;
}

void vucKfRenderMesh3D::SetKeyframeProjection(unsigned i, const FptProjectionMatrix& projection) {
  if (i >= m_keyframes.size()) return;
  m_keyframes[i].projection = projection;
  // The image bit is dropped because the stored image was not fitted to this camera;
  // SetKeyframeImage has to follow to complete the slot.
  m_keyframes[i].flags = (m_keyframes[i].flags | kSlotCamera | kSlotPose) & ~kSlotImage;
  m_flags &= ~(kTexCoordsValid | kTextureUploaded);
  RecomputeComplete();
}

void vucKfRenderMesh3D::SetKeyframeCamera(unsigned i, const vusCameraParameters& camera) {
  if (i >= m_keyframes.size()) return;
  m_keyframes[i].projection.SetCamera(camera);
  m_keyframes[i].flags = (m_keyframes[i].flags | kSlotCamera) & ~kSlotImage;
  // This slot has just lost its image bit, so the set can't be complete and no scan is needed.
  m_flags &= ~(kTexCoordsValid | kKeyframesComplete | kTextureUploaded);
}

void vucKfRenderMesh3D::SetKeyframeCameraFromRecord(unsigned i, const vusCameraParameterSet& set) {
  if (i >= m_keyframes.size()) return;
  KfSetCamera(m_keyframes[i].projection, set);
  m_keyframes[i].flags = (m_keyframes[i].flags | kSlotCamera) & ~kSlotImage;
  m_flags &= ~(kTexCoordsValid | kKeyframesComplete | kTextureUploaded);
}

void vucKfRenderMesh3D::SetKeyframePose(unsigned i, const double R[9], const double T[3]) {
  if (i >= m_keyframes.size()) return;
  m_keyframes[i].projection.SetPose(R, T);
  // A pose does not affect how the camera fits the image, so the image bit stays.
  m_keyframes[i].flags |= kSlotPose;
  m_flags &= ~(kTexCoordsValid | kTextureUploaded);
  RecomputeComplete();
}

void vucKfRenderMesh3D::SetKeyframeImage(unsigned i, const IplImage* image) {
  if (i >= m_keyframes.size() || !image) return;
  Slot& slot = m_keyframes[i];
  slot.image = CopyImage(image, slot.image);
  slot.flags |= kSlotImage;
  if (slot.flags & kSlotCamera) slot.projection.SetImageSize(image->width, image->height);
  m_flags &= ~kTextureUploaded;
  RecomputeComplete();
}

bool vucKfRenderMesh3D::CopyToTextureImage(const IplImage* image) {
  double low, high;
  // The range is used only as a format test: a depth it does not cover, such as floating point, is
  // refused and the previous texture image stays.
  if (!image || !KfDepthRange(image->depth, low, high)) return false;
  m_textureImage = CopyImage(image, m_textureImage);
  return true;
}

// Needs the current OpenGL context. An existing texture is reused when its size and format match.
void vucKfRenderMesh3D::UploadTexture() {
  const IplImage* image = m_textureImage;
  if (!image) return;
  const int w = image->width, h = image->height;
  bool ok = true;
  if (!m_texture) {
    m_texture = std::make_unique<vucTextureGL>(w, h, GL_RGB, false, vucTextureGL::INPUT_TEXTURE,
                                               &ok);
  } else if (m_texture->GetWidth() != w || m_texture->GetHeight() != h ||
             m_texture->GetPixelFormat() != GL_RGB) {
    ok = m_texture->ChangeTexture(w, h, GL_RGB);
  }
  if (!ok) return;  // OpenGL failures are not reported
  uint8_t* buffer = m_texture->BeginChangingTextureUsingCPU();
  if (!buffer) return;
  // Three 8-bit channels, rows packed: a grey image gives three equal
  // channels, another depth is mapped onto 0..255, a fourth channel dropped.
  const cv::Mat source = cv::cvarrToMat(image);
  cv::Mat bytes = source;
  if (source.depth() != CV_8U) {
    double low = 0.0, high = 255.0;
    KfDepthRange(image->depth, low, high);
    // Maps low to 0 and high to 255: for signed 8-bit, -128..127, the scale is 1 and the shift
    // 128. The result gets its own buffer, so m_textureImage is not altered.
    source.convertTo(bytes, CV_8U, 255.0 / (high - low), -low * 255.0 / (high - low));
  }
  cv::Mat packed(h, w, CV_8UC3, buffer);
  if (bytes.channels() == 1) {
    const cv::Mat planes[3] = {bytes, bytes, bytes};
    cv::merge(planes, 3, packed);
  } else if (bytes.channels() == 3 && bytes.isContinuous()) {
    // The converter receives no row stride, hence the test for continuous rows.
    PixelConverterTable[0](nullptr, buffer, bytes.ptr(), w, h);
  } else if (bytes.channels() == 3) {
    bytes.copyTo(packed);  // rows with padding, one by one
  } else {
    const int pairs[6] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&bytes, 1, &packed, 1, pairs, bytes.channels() >= 3 ? 3 : 1);
  }
  m_texture->EndTextureChangingUsingCPUThenLoadItToGPUTexture();
}

// Requires at least one slot, which Prepare checks. If the mesh or camera size is missing, the
// coordinates stay invalid, and setting either later clears the upload bit so that this runs
// again.
void vucKfRenderMesh3D::UpdateTexture() {
  Slot& first = m_keyframes[0];
  const int W = first.projection.width, H = first.projection.height;
  if (!(m_flags & kTexCoordsValid) && m_mesh && W > 0 && H > 0) {
    const double* v = m_mesh->GetVertices();
    for (uint32_t k = 0; k < m_mesh->GetNbVertices(); ++k) {
      double u, w;
      first.projection.Project(u, w, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
      // Pixel position over image size: u = 160 in a 640-wide keyframe gives 0.25. There is no
      // visibility test, so vertices hidden in the keyframe get coordinates too, and those
      // projecting outside it fall outside 0..1.
      m_mesh->SetTexCoord(k, static_cast<float>(u / W), static_cast<float>(w / H));
    }
    m_flags |= kTexCoordsValid;
  }
  if (first.image && CopyToTextureImage(first.image)) UploadTexture();
  m_flags |= kTextureUploaded;  // a failed upload is not retried until the keyframe changes
}

void vucKfRenderMesh3D::SetTextureImage(const IplImage* image) {
  if (!image) return;
  // Slots go first, or a later Prepare could replace this texture with keyframe 0's image.
  // Dropping them clears kKeyframesComplete, so that bit is set afterwards.
  if (!m_keyframes.empty()) SetInputNbKeyframeToBeDefined(0);
  if (!CopyToTextureImage(image)) return;
  m_flags |= kKeyframesComplete;
  UploadTexture();
  m_flags |= kTextureUploaded;
}

void vucKfRenderMesh3D::Prepare() {
  if (!m_keyframes.empty() && !(m_flags & kTextureUploaded)) UpdateTexture();
  EnsureOutputImage(3, IPL_DEPTH_8U);
}

void vucKfRenderMesh3D::Render(bool) {
  Prepare();
  if (!m_output || !m_mesh) return;
  const int w = m_width, h = m_height;

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  KfGLBeginOpaqueDrawing(w, h);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

  const GLenum target = m_texture ? m_texture->GetTarget() : GL_TEXTURE_2D;
  const bool rectangle = target != GL_TEXTURE_2D;
  if (rectangle) {  // rectangle textures take texel coordinates
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    // Scales the mesh's 0..1 coordinates to texels: 0.25 on a 640-wide texture becomes 160.
    glScaled(m_texture->GetWidth(), m_texture->GetHeight(), 1.0);
  }

  // Image rows run downwards: with fy and cy flipped the read-back comes out top row first.
  double nearPlane, farPlane;
  KfMeshDepthRange(*m_mesh, m_projection, nearPlane, farPlane);
  FptProjectionMatrix flipped = m_projection;
  // Turns row v into height - v: 100 in a 480-row image becomes 380. This cancels glReadPixels'
  // bottom-first order. The mirroring also reverses triangle winding, which loses no faces because
  // culling is off.
  flipped.fy = -m_projection.fy;
  flipped.cy = m_projection.height - m_projection.cy;
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  flipped.LoadGLProjection(w, h, nearPlane, farPlane);

  double modelView[16];
  KfGLModelViewMatrix(m_projection, modelView);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadMatrixd(modelView);

  if (m_texture) {
    glEnable(target);
    glBindTexture(target, m_texture->GetTextureName());
  }
  // Plain white shows when there is no texture; with GL_REPLACE the texel colour takes its place.
  glColor3f(1.0f, 1.0f, 1.0f);
  m_mesh->draw(0, 1);
  if (m_texture) glDisable(target);
  glFlush();

  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  if (rectangle) {
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
  }
  glMatrixMode(GL_MODELVIEW);
  // These three are switched on whatever their state was before the call; only the viewport and
  // the matrices return to their earlier values.
  glEnable(GL_LIGHTING);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glEnable(GL_CULL_FACE);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

  // Rows of exactly 3 w bytes, then spread to the image's row stride, last row first.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  uint8_t* data = reinterpret_cast<uint8_t*>(m_output->imageData);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, data);
  const size_t row = static_cast<size_t>(3) * w;
  const size_t stride = static_cast<size_t>(m_output->widthStep);
  // With w = 5 a row is 15 bytes and the stride 16, so row 4 moves from 60 to 64 and row 1 from 15
  // to 16. Going upwards from the last row keeps unread rows intact: row 1's new end, byte 30, is
  // where row 2 still starts. A row can overlap its own target, hence memmove.
  if (stride > row)
    for (int y = h - 1; y >= 1; --y) std::memmove(data + y * stride, data + y * row, row);
}
