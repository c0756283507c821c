#include "geometry/Geometry/vuGLTexture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <new>

#include "core/Error/vuErrorReporter.h"
#include "geometry/Geometry/vuGLBufferCalls.h"

namespace {

const char* const kChangeTexture = "vucTextureGL::ChangeTexture";

/// Clears every pending OpenGL error; true when there was none.
bool NoPendingGLError() {
  bool none = true;
  // A context without error state answers GL_NO_ERROR at once; the bound
  // keeps a lost context from looping forever.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) none = false;
  return none;
}

bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// The CPU rows are packed without padding; OpenGL's default alignment of 4
// would read past the end of an RGB row whose length is not a multiple of 4.
class vuUnpackAlignment {
 public:
  vuUnpackAlignment() {
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_previous);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  ~vuUnpackAlignment() { glPixelStorei(GL_UNPACK_ALIGNMENT, m_previous); }

 private:
  GLint m_previous = 4;
};

}  // namespace

vucTextureGL::vucTextureGL(int32_t width, int32_t height, uint32_t kind, bool usePixelBuffer,
                           int32_t mode, bool* success)
    : m_width(width), m_height(height), m_usePixelBuffer(usePixelBuffer ? 1 : 0), m_mode(mode) {
  bool ok = false;
  NoPendingGLError();
  GLuint name = 0;
  glGenTextures(1, &name);
  m_texture = name;
  if (NoPendingGLError() && m_texture != 0) {
    ok = ChangeTexture(width, height, kind);
    if (ok && m_usePixelBuffer) {
      ok = CreatePixelBuffer();
      if (!ok) DeleteTexture();
    }
  }
  if (success) *success = ok;
}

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

void vucTextureGL::DeleteTexture() {
  if (m_texture) {
    GLuint name = m_texture;
    glDeleteTextures(1, &name);
    m_texture = 0;
  }
}

bool vucTextureGL::CreatePixelBuffer() {
  vusGLBufferCalls gl;
  if (!gl.Load()) return false;
  NoPendingGLError();
  GLuint b = 0;
  gl.gen(1, &b);
  m_pixelBuffer = b;
  return NoPendingGLError() && b != 0;
}

bool vucTextureGL::ChangeTexture(int32_t width, int32_t height, uint32_t kind) {
  m_width = width;
  m_height = height;
  // Until level 0 is defined again no change may be opened: the old CPU
  // buffer does not match the new size.
  m_defined = 0;
  if (!m_usePixelBuffer) m_pixels.reset();
  switch (kind) {
    case GL_COLOR_INDEX:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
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
      m_internalFormat = GL_RGB8, m_bytesPerPixel = 3, m_kindName = "bgr";
      break;
    case GL_RGBA:
      m_internalFormat = GL_RGBA8, m_bytesPerPixel = 4, m_kindName = "rgba";
      break;
    case GL_BGRA:
      m_internalFormat = GL_RGBA8, m_bytesPerPixel = 4, m_kindName = "bgra";
      break;
    default:
      VU_CHECK_AT(kChangeTexture, false, VU_CHECK_PARAMETER,
                  "vucTextureGL: Invalid textureKind value");
      return false;
  }
  m_pixelFormat = kind;
  m_target = IsPowerOfTwo(width) && IsPowerOfTwo(height) ? GL_TEXTURE_2D
                                                         : GL_TEXTURE_RECTANGLE_ARB;
  if (!NoPendingGLError()) return false;
  // Sizes come from the caller's images; a negative or absurd size is refused
  // here rather than handed to the allocator or to OpenGL.
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return false;

  std::unique_ptr<uint8_t[]> pixels;
  if (m_mode == INPUT_TEXTURE || m_mode == CPU_COPY_TEXTURE) {
    const size_t size = static_cast<size_t>(width) * height * m_bytesPerPixel;
    pixels.reset(new (std::nothrow) uint8_t[size]());
    if (!pixels) return false;
  } else if (m_mode != OUTPUT_TEXTURE) {
    VU_CHECK_AT(kChangeTexture, false, VU_CHECK_PARAMETER,
                "vucTextureGL: Invalid textureMode value");
    return false;
  }

  glBindTexture(m_target, m_texture);
  glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_CLAMP);
  {
    vuUnpackAlignment tight;
    glTexImage2D(m_target, 0, static_cast<GLint>(m_internalFormat), width, height, 0,
                 m_pixelFormat, GL_UNSIGNED_BYTE, pixels.get());
  }
  if (!NoPendingGLError()) {
    DeleteTexture();
    return false;
  }
  // With a pixel-unpack buffer the CPU copy served only to define the level.
  if (!m_usePixelBuffer) m_pixels = std::move(pixels);
  m_defined = 1;
  return true;
}

uint8_t* vucTextureGL::BeginChangingTextureUsingCPU() {
  if (m_mode == OUTPUT_TEXTURE || m_changeOpen) return nullptr;
  if (!m_defined) return nullptr;
  m_changeOpen = 1;
  glBindTexture(m_target, m_texture);
  if (!m_usePixelBuffer) return m_pixels.get();
  vusGLBufferCalls gl;
  if (!gl.Load()) {
    m_changeOpen = 0;
    return nullptr;
  }
  gl.bind(GL_PIXEL_UNPACK_BUFFER_ARB, m_pixelBuffer);
  gl.data(GL_PIXEL_UNPACK_BUFFER_ARB,
          static_cast<GLsizeiptrARB>(m_width) * m_height * m_bytesPerPixel, nullptr,
          GL_STREAM_DRAW_ARB);
  void* p = gl.map(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB);
  if (!p) {
    gl.bind(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    m_changeOpen = 0;
  }
  return static_cast<uint8_t*>(p);
}

bool vucTextureGL::EndTextureChangingUsingCPUThenLoadItToGPUTexture() {
  if (m_mode == OUTPUT_TEXTURE || !m_changeOpen) return false;
  m_changeOpen = 0;
  vuUnpackAlignment tight;
  if (!m_usePixelBuffer) {
    glTexSubImage2D(m_target, 0, 0, 0, m_width, m_height, m_pixelFormat, GL_UNSIGNED_BYTE,
                    m_pixels.get());
    return true;
  }
  vusGLBufferCalls gl;
  if (!gl.Load()) return false;
  gl.unmap(GL_PIXEL_UNPACK_BUFFER_ARB);
  glTexSubImage2D(m_target, 0, 0, 0, m_width, m_height, m_pixelFormat, GL_UNSIGNED_BYTE,
                  nullptr);
  gl.bind(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
  return true;
}
