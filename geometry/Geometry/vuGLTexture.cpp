/*
 * Keeps one OpenGL texture and moves whole images from the CPU into it, or from the frame buffer
 * back to the CPU. ChangeTexture turns the requested kind into formats, picks the texture target
 * and defines level 0; the size and pixel bytes it records let the Begin methods refuse storage
 * that no longer fits. Transfers come as Begin/End pairs guarded by m_changeOpen: Begin hands out
 * a pointer to m_pixels or to a mapped buffer object, and End uploads or releases it.
 */
#include "geometry/Geometry/vuGLTexture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <new>

#include "core/Error/vuErrorReporter.h"
#include "geometry/Geometry/vuGLBufferCalls.h"
#include "geometry/Geometry/vuGLErrorText.h"

namespace {

const char* const kChangeTexture = "vucTextureGL::ChangeTexture";

// Messages.
constexpr char kCategoryAssertion[] = "Assertion";
constexpr char kInvalidKind[] = "vucTextureGL: Invalid textureKind value";
constexpr char kInvalidMode[] = "vucTextureGL: Invalid textureMode value";
constexpr char kNoMemory[] = "vucTextureGL: Unable to allocate memory for data texture";
constexpr char kBeginInputOnly[] =
    "vucTextureGL::BeginChangingTextureUsingCPU: This method is for input texture";
constexpr char kBeginWhileBusy[] =
    "vucTextureGL::BeginChangingTextureUsingCPU: Call "
    "EndTextureChangingUsingCPUThenLoadItToGPUTexture method before calling this method";
constexpr char kEndInputOnly[] =
    "vucTextureGL::EndTextureChangingUsingCPUThenLoadItToGPUTexture: This method is for input "
    "texture";
constexpr char kEndNotBusy[] =
    "vucTextureGL::EndTextureChangingUsingCPUThenLoadItToGPUTexture: Call "
    "BeginChangingTextureUsingCPU method before calling this method";
constexpr char kReadOutputOnly[] =
    "vucTextureGL::BeginGetRenderGLResult: This method is for output texture";
constexpr char kReadWhileBusy[] =
    "vucTextureGL::BeginGetRenderGLResult: A call to EndGetRenderGLResult method must be done "
    "before calling this method";
constexpr char kEndReadOutputOnly[] =
    "vucTextureGL::EndGetRenderGLResult: This method is for output texture";
constexpr char kEndReadNotBusy[] =
    "vucTextureGL::EndGetRenderGLResult: A call to BeginGetRenderGLResult method must be done "
    "before calling this method";

std::atomic<vucTextureGL::vucTextureReporter> s_reporter{nullptr};

/// Hands the message to the installed reporter; false when there is none.
bool Report(const char* category, const char* text) {
  // Read once into a local, so the null test and the call use the same pointer even if SetReporter
  // runs in between.
  const vucTextureGL::vucTextureReporter reporter = s_reporter;
  if (!reporter) return false;
  reporter(category, text);
  return true;
}

/// Clears every pending OpenGL error; true when there was none.
bool NoPendingGLError() {
  bool none = true;
  // A context without error state answers GL_NO_ERROR at once; the bound
  // keeps a lost context from looping forever.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) none = false;
  return none;
}

// A power of two has a single set bit, which shares nothing with v - 1: 256 & 255 is 0, while 640
// & 639 is 512. Zero and negative values fail the first test; 1 passes.
bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// The CPU rows are packed without padding; OpenGL's default alignment of 4
// would read or write past the end of an RGB row whose length is not a
// multiple of 4.
class vuPixelAlignment {
 public:
  // Holds the alignment at 1 for the lifetime of the object; the destructor puts the previous
  // value back on early returns too. An RGB row of 5 pixels is 15 bytes long, and an alignment of
  // 4 would step 16 bytes per row.
  explicit vuPixelAlignment(GLenum which = GL_UNPACK_ALIGNMENT) : m_which(which) {
    glGetIntegerv(m_which, &m_previous);
    glPixelStorei(m_which, 1);
  }
  ~vuPixelAlignment() { glPixelStorei(m_which, m_previous); }

 private:
  GLenum m_which;
  GLint m_previous = 4;
};

}  // namespace

vucTextureGL::vucTextureGL(int32_t width, int32_t height, uint32_t kind, bool usePixelBuffer,
                           int32_t mode, bool* success)
    : m_width(width), m_height(height), m_usePixelBuffer(usePixelBuffer ? 1 : 0), m_mode(mode) {
  bool ok = false;
  CheckGL();  // an earlier caller's error is reported, not taken as ours
  GLuint name = 0;
  glGenTextures(1, &name);
  m_texture = name;
  if (CheckGL() && m_texture != 0) {
    ok = ChangeTexture(width, height, kind);
    // Without its buffer object the mapped path cannot work, so the texture is given up as well
    // and the construction counts as failed.
    if (m_usePixelBuffer && !CreatePixelBuffer()) {
      DeleteTexture();
      ok = false;
    }
  }
  if (success) *success = ok;
}

// Needs the owning context to be current, since both objects are deleted through it. The entry
// points are looked up again because the texture keeps no table of them.
vucTextureGL::~vucTextureGL() {
  DeleteTexture();
  if (m_pixelBuffer) {
    vusGLBufferCalls gl;
    if (gl.Load()) {
      GLuint b = m_pixelBuffer;
      gl.del(1, &b);
    }
    m_pixelBuffer = 0;
  }
}

void vucTextureGL::SetReporter(vucTextureReporter reporter) { s_reporter = reporter; }

bool vucTextureGL::CheckGL() {
  // Both branches drain the pending errors, so a later check does not blame new calls for old
  // errors. With a reporter they arrive as one message of at most 511 characters; without one the
  // result is the sole trace.
  if (!s_reporter) return NoPendingGLError();
  char text[512];
  if (!GLErrorText(text, sizeof text)) return true;
  Report(kCategoryAssertion, text);
  return false;
}

// After a change that failed early the storage is the previous one: it serves
// while the stored size and kind still describe it.
bool vucTextureGL::StorageMatches() const {
  // After a 640 x 480 definition, a call with an unlisted kind and 320 x 240 changes m_width and
  // m_height but not the storage, so this answers false. The same failing call with 640 x 480
  // leaves the texture usable.
  return m_defined && m_definedWidth == m_width && m_definedHeight == m_height &&
         m_definedBytesPerPixel == m_bytesPerPixel;
}

void vucTextureGL::DeleteTexture() {
  if (m_texture) {
    GLuint name = m_texture;
    glDeleteTextures(1, &name);
    // Zero marks the name as gone, which makes a second call, such as the destructor's after a
    // failed ChangeTexture, do nothing.
    m_texture = 0;
  }
}

bool vucTextureGL::CreatePixelBuffer() {
  vusGLBufferCalls gl;
  if (!gl.Load()) return false;
  CheckGL();
  GLuint b = 0;
  gl.gen(1, &b);
  // Stored before the check, so the destructor deletes the name even if an error was pending. The
  // buffer has no storage yet; the Begin methods size it for each transfer.
  m_pixelBuffer = b;
  return CheckGL() && b != 0;
}

bool vucTextureGL::ChangeTexture(int32_t width, int32_t height, uint32_t kind) {
  m_width = width;
  m_height = height;
  switch (kind) {
    case GL_COLOR_INDEX:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
      // The value 1 is OpenGL's legacy way to ask for one component, stored as luminance.
      m_internalFormat = 1, m_bytesPerPixel = 1, m_kindName = "lum";
      break;
    case GL_ALPHA:
      m_internalFormat = GL_ALPHA8, m_bytesPerPixel = 1, m_kindName = "lum";
      break;
    case GL_LUMINANCE:
      m_internalFormat = GL_LUMINANCE8, m_bytesPerPixel = 1, m_kindName = "lum";
      break;
    case GL_LUMINANCE_ALPHA:
      m_internalFormat = GL_LUMINANCE8_ALPHA8, m_bytesPerPixel = 2, m_kindName = "luma";
      break;
    case GL_RGB:
      m_internalFormat = GL_RGB8, m_bytesPerPixel = 3, m_kindName = "rgb";
      break;
    case GL_BGR:
      // Storage is the same as for GL_RGB; the swapped byte order lives in m_pixelFormat, which
      // tells OpenGL how to read the CPU bytes.
      m_internalFormat = GL_RGB8, m_bytesPerPixel = 3, m_kindName = "bgr";
      break;
    case GL_RGBA:
      m_internalFormat = GL_RGBA8, m_bytesPerPixel = 4, m_kindName = "rgba";
      break;
    case GL_BGRA:
      m_internalFormat = GL_RGBA8, m_bytesPerPixel = 4, m_kindName = "bgra";
      break;
    default:
      if (!Report(VU_CHECK_PARAMETER, kInvalidKind))
        VU_CHECK_AT(kChangeTexture, false, VU_CHECK_PARAMETER, kInvalidKind);
      return false;
  }
  m_pixelFormat = kind;
  // 512 x 256 gives a plain 2D texture, 640 x 480 a rectangle texture. Rectangle textures are
  // addressed in texels instead of 0 to 1, so drawing code must look at GetTarget.
  m_target = IsPowerOfTwo(width) && IsPowerOfTwo(height) ? GL_TEXTURE_2D
                                                         : GL_TEXTURE_RECTANGLE_ARB;
  // Up to here a failure leaves the storage as it was.
  if (!CheckGL()) return false;
  // The old copy goes before the new one is allocated, so the two images are not held at once.
  if (!m_usePixelBuffer) m_pixels.reset();
  // From here until the end the texture counts as undefined, and a failure on the way makes the
  // Begin methods return null.
  m_defined = 0;

  // Input textures keep the pixels the CPU writes; an output texture keeps
  // none (its read-back makes one).
  std::unique_ptr<uint8_t[]> pixels;
  const bool output = m_mode == OUTPUT_TEXTURE;
  if (m_mode != INPUT_TEXTURE && m_mode != CPU_COPY_TEXTURE && !output) {
    if (!Report(VU_CHECK_PARAMETER, kInvalidMode))
      VU_CHECK_AT(kChangeTexture, false, VU_CHECK_PARAMETER, kInvalidMode);
    return false;
  }
  if (!output) {
    // A negative size, or one whose byte count does not fit, cannot be allocated.
    size_t size = 0;
    // The byte count is built in two checked steps: 640 x 480 = 307200, then x 3 = 921600. A zero
    // width or height passes and gives an empty, non-null array, which is not mistaken for a
    // failed allocation.
    if (width >= 0 && height >= 0 &&
        !__builtin_mul_overflow(static_cast<size_t>(width), static_cast<size_t>(height), &size) &&
        !__builtin_mul_overflow(size, static_cast<size_t>(m_bytesPerPixel), &size))
      pixels.reset(new (std::nothrow) uint8_t[size]());
    if (!pixels) {
      Report(VU_CHECK_ALLOCATION, kNoMemory);
      return false;
    }
  }

  glBindTexture(m_target, m_texture);
  // A 2D texture's default minifying filter expects mipmaps; with level 0 alone the texture would
  // be incomplete and not sampled.
  glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_CLAMP);
  {
    vuPixelAlignment tight;
    glTexImage2D(m_target, 0, static_cast<GLint>(m_internalFormat), width, height, 0,
                 m_pixelFormat, GL_UNSIGNED_BYTE, output ? nullptr : pixels.get());
  }
  if (!CheckGL()) {
    DeleteTexture();
    return false;
  }
  // With a pixel-unpack buffer the CPU copy served only to define the level.
  if (!m_usePixelBuffer) m_pixels = std::move(pixels);
  // Set after the error check, together with the size, so StorageMatches describes a level that
  // OpenGL accepted.
  m_defined = 1;
  m_definedWidth = width;
  m_definedHeight = height;
  m_definedBytesPerPixel = m_bytesPerPixel;
  return true;
}

uint8_t* vucTextureGL::BeginChangingTextureUsingCPU() {
  if (m_mode != INPUT_TEXTURE && m_mode != CPU_COPY_TEXTURE) {
    Report(kCategoryAssertion, kBeginInputOnly);
    return nullptr;
  }
  if (m_changeOpen) {
    Report(kCategoryAssertion, kBeginWhileBusy);
    return nullptr;
  }
  if (!StorageMatches()) return nullptr;
  m_changeOpen = 1;
  // The binding is left in place because the closing call uploads to whatever is bound to
  // m_target.
  glBindTexture(m_target, m_texture);
  if (!m_usePixelBuffer) return m_pixels.get();
  vusGLBufferCalls gl;
  if (!gl.Load()) {
    m_changeOpen = 0;
    return nullptr;
  }
  gl.bind(GL_PIXEL_UNPACK_BUFFER_ARB, m_pixelBuffer);
  // Passing null asks for fresh storage, so the driver need not wait for an earlier upload that
  // still reads the old one.
  gl.data(GL_PIXEL_UNPACK_BUFFER_ARB,
          static_cast<GLsizeiptrARB>(m_width) * m_height * m_bytesPerPixel, nullptr,
          GL_STREAM_DRAW_ARB);
  void* p = gl.map(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB);
  if (!p) {
    // A buffer left bound here would make later texture uploads take their pointer as an offset
    // into it.
    gl.bind(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    m_changeOpen = 0;
  }
  return static_cast<uint8_t*>(p);
}

bool vucTextureGL::EndTextureChangingUsingCPUThenLoadItToGPUTexture() {
  if (m_mode != INPUT_TEXTURE && m_mode != CPU_COPY_TEXTURE) {
    Report(kCategoryAssertion, kEndInputOnly);
    return false;
  }
  if (!m_changeOpen) {
    Report(kCategoryAssertion, kEndNotBusy);
    return false;
  }
  m_changeOpen = 0;
  vuPixelAlignment tight;
  if (!m_usePixelBuffer) {
    glTexSubImage2D(m_target, 0, 0, 0, m_width, m_height, m_pixelFormat, GL_UNSIGNED_BYTE,
                    m_pixels.get());
    return true;
  }
  vusGLBufferCalls gl;
  if (!gl.Load()) return false;
  // OpenGL does not accept a mapped buffer as a pixel source, so the unmap comes before the
  // upload. The null pointer below then means offset 0 in the bound buffer.
  gl.unmap(GL_PIXEL_UNPACK_BUFFER_ARB);
  glTexSubImage2D(m_target, 0, 0, 0, m_width, m_height, m_pixelFormat, GL_UNSIGNED_BYTE,
                  nullptr);
  gl.bind(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
  return true;
}

const uint8_t* vucTextureGL::BeginGetRenderGLResult(uint32_t readBuffer) {
  if (m_mode != OUTPUT_TEXTURE) {
    Report(kCategoryAssertion, kReadOutputOnly);
    return nullptr;
  }
  if (m_changeOpen) {
    Report(kCategoryAssertion, kReadWhileBusy);
    return nullptr;
  }
  if (!StorageMatches()) return nullptr;
  // Later read-backs reuse the buffer; its size still fits because StorageMatches has just passed.
  if (!m_usePixelBuffer && !m_pixels) {
    // The first read-back after ChangeTexture makes the buffer it fills.
    m_pixels.reset(new (std::nothrow)
                       uint8_t[static_cast<size_t>(m_width) * m_height * m_bytesPerPixel]);
    if (!m_pixels) {
      Report(VU_CHECK_ALLOCATION, kNoMemory);
      return nullptr;
    }
  }
  m_changeOpen = 1;
  glReadBuffer(readBuffer);
  vuPixelAlignment tight(GL_PACK_ALIGNMENT);
  if (!m_usePixelBuffer) {
    glReadPixels(0, 0, m_width, m_height, m_pixelFormat, GL_UNSIGNED_BYTE, m_pixels.get());
    return m_pixels.get();
  }
  vusGLBufferCalls gl;
  if (!gl.Load()) {
    m_changeOpen = 0;
    return nullptr;
  }
  gl.bind(GL_PIXEL_PACK_BUFFER_ARB, m_pixelBuffer);
  gl.data(GL_PIXEL_PACK_BUFFER_ARB,
          static_cast<GLsizeiptrARB>(m_width) * m_height * m_bytesPerPixel, nullptr,
          GL_STREAM_READ_ARB);
  // With a pack buffer bound, null is offset 0 in it. The copy may still be running when this
  // returns; mapping the buffer waits for it.
  glReadPixels(0, 0, m_width, m_height, m_pixelFormat, GL_UNSIGNED_BYTE, nullptr);
  void* p = gl.map(GL_PIXEL_PACK_BUFFER_ARB, GL_READ_ONLY_ARB);
  if (!p) {
    gl.bind(GL_PIXEL_PACK_BUFFER_ARB, 0);
    m_changeOpen = 0;
  }
  return static_cast<const uint8_t*>(p);
}

bool vucTextureGL::EndGetRenderGLResult() {
  if (m_mode != OUTPUT_TEXTURE) {
    Report(kCategoryAssertion, kEndReadOutputOnly);
    return false;
  }
  if (!m_changeOpen) {
    Report(kCategoryAssertion, kEndReadNotBusy);
    return false;
  }
  m_changeOpen = 0;
  // m_pixels is kept, so GetCPUBuffer still gives the last picture after the read-back is closed.
  if (!m_usePixelBuffer) return true;
  vusGLBufferCalls gl;
  if (!gl.Load()) return false;
  // Ends the life of the pointer that BeginGetRenderGLResult returned.
  gl.unmap(GL_PIXEL_PACK_BUFFER_ARB);
  gl.bind(GL_PIXEL_PACK_BUFFER_ARB, 0);
  return true;
}
