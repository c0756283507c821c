#pragma once
// vucTextureGL: one OpenGL texture whose pixels the CPU fills (the keyframe
// renderer uploads each keyframe image into one before drawing the model), or
// into which a rendered picture is read back (output textures).
// Every call works in the OpenGL context current on the calling thread and
// must come from the thread that owns that context.
//
// Reports: by default an unlisted kind or mode goes to a check site and the
// rest is silent. A program may install a reporter (SetReporter, at start-up)
// that then also receives the misuse of Begin/End pairs and every OpenGL error
// (GLErrorText, category "Assertion").

#include <cstdint>
#include <memory>

class vucTextureGL {
 public:
  /// Texture modes.
  enum : int32_t {
    INPUT_TEXTURE = 0,   ///< the CPU writes the pixels
    OUTPUT_TEXTURE = 1,  ///< no CPU copy
    CPU_COPY_TEXTURE = 2 ///< keeps a CPU copy and accepts CPU changes like mode 0
  };

  /// Creates the texture object and defines it with ChangeTexture; the kind is
  /// an OpenGL pixel format (GL_RGB, GL_BGRA, GL_LUMINANCE...). *success tells
  /// whether the texture, its definition and (with usePixelBuffer) the
  /// pixel-unpack buffer object were all made.
  vucTextureGL(int32_t width, int32_t height, uint32_t kind, bool usePixelBuffer, int32_t mode,
               bool* success);
  ~vucTextureGL();
  vucTextureGL(const vucTextureGL&) = delete;
  vucTextureGL& operator=(const vucTextureGL&) = delete;

  /// Redefines level 0 with the size and kind; a new zero-filled CPU buffer in
  /// modes 0 and 2. False on an unlisted kind or mode (reported), a failed
  /// allocation or an OpenGL error (the texture object is then deleted).
  bool ChangeTexture(int32_t width, int32_t height, uint32_t kind);

  /// Where to write width x height x bytes-per-pixel bytes, rows bottom first
  /// as OpenGL reads them; null in mode 1 or while a change is open. Binds the
  /// texture.
  uint8_t* BeginChangingTextureUsingCPU();
  /// Uploads the whole image written since Begin; the texture must still be
  /// bound. False in mode 1 or without an open change.
  bool EndTextureChangingUsingCPUThenLoadItToGPUTexture();

  /// Output textures: reads the rendered picture (width x height of the
  /// texture's pixel format, rows bottom first) from the OpenGL read buffer
  /// (GL_BACK, GL_FRONT...) and returns it; null outside mode 1 or while a
  /// read-back is open. The pixels stay valid until EndGetRenderGLResult.
  const uint8_t* BeginGetRenderGLResult(uint32_t readBuffer);
  /// Closes the read-back; false outside mode 1 or without an open one.
  bool EndGetRenderGLResult();

  /// (category, text): "Assertion", "Parameter Check" or "Allocation", and the message.
  using vucTextureReporter = void (*)(const char* category, const char* text);
  /// Null restores the default reports.
  static void SetReporter(vucTextureReporter reporter);

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  uint32_t GetTarget() const { return m_target; }
  uint32_t GetInternalFormat() const { return m_internalFormat; }
  uint32_t GetPixelFormat() const { return m_pixelFormat; }
  int32_t GetBytesPerPixel() const { return m_bytesPerPixel; }
  /// "lum", "luma", "rgb", "bgr", "rgba" or "bgra"; null before a valid kind.
  const char* GetKindName() const { return m_kindName; }
  uint32_t GetTextureName() const { return m_texture; }
  /// The CPU copy (modes 0 and 2), or in mode 1 the buffer of the read-backs
  /// since ChangeTexture (null before the first; null with the pixel-buffer flag).
  const uint8_t* GetCPUBuffer() const { return m_pixels.get(); }
  bool IsChangeOpen() const { return m_changeOpen != 0; }

 private:
  void DeleteTexture();
  bool StorageMatches() const;
  bool CreatePixelBuffer();
  /// Clears the pending OpenGL errors; false (reported to a reporter) when there was one.
  bool CheckGL();

  int32_t m_width = 0;
  int32_t m_height = 0;
  uint8_t m_usePixelBuffer = 0;
  int32_t m_mode = 0;
  uint32_t m_target = 0;
  uint32_t m_internalFormat = 0;
  uint32_t m_pixelFormat = 0;
  int32_t m_bytesPerPixel = 0;
  const char* m_kindName = nullptr;
  uint32_t m_texture = 0;
  std::unique_ptr<uint8_t[]> m_pixels;
  uint32_t m_pixelBuffer = 0;
  uint8_t m_changeOpen = 0;
  uint8_t m_defined = 0;  ///< level 0 defined, with the size and pixel bytes below
  int32_t m_definedWidth = 0;
  int32_t m_definedHeight = 0;
  int32_t m_definedBytesPerPixel = 0;
};
