/*
 * Exercises an OpenGL texture class against a real offscreen context: the target, format and size
 * it picks, uploads from the CPU, and read-back of drawn pixels. A context is created before the
 * textures in each test, because their GL calls need one current and locals are destroyed in
 * reverse order. Uploads go through a begin/end pair, and ReadTexels then checks the result with
 * plain OpenGL calls instead of the class's own read-back. Misuse is checked through return values
 * and through messages, caught either by a reporter function filling a global vector or by
 * vuCheckSiteRecorder.
 */
#include "geometry/Geometry/vuGLTexture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/geometry/Geometry/vuCheckSiteRecorder.h"
#include "tests/geometry/Geometry/vuGLTestContext.h"

namespace {

/// Level 0 of the texture as bytes of its pixel format.
std::vector<uint8_t> ReadTexels(const vucTextureGL& t) {
  std::vector<uint8_t> texels(static_cast<size_t>(t.GetWidth()) * t.GetHeight() *
                              t.GetBytesPerPixel());
  glBindTexture(t.GetTarget(), t.GetTextureName());
  // The vector holds rows without padding. With the default pack alignment of 4, the 15-byte rows
  // of a 5 x 3 RGB image would start 16 bytes apart, and the last would end at byte 47 of a
  // 45-byte vector.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(t.GetTarget(), 0, t.GetPixelFormat(), GL_UNSIGNED_BYTE, texels.data());
  return texels;
}

// Byte i is seed + 7 * i modulo 256. Since 7 is odd, values repeat only after 256 bytes, so a
// shifted row or swapped channel shows up in a comparison. With seed 11 the bytes run 11, 18, 25,
// and byte 35 wraps to 0.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> p(size);
  for (size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
  return p;
}

// Copies the whole vector without a size check, so the caller must pass no more than width *
// height * bytes per pixel of the texture.
bool Upload(vucTextureGL& t, const std::vector<uint8_t>& pixels) {
  uint8_t* dst = t.BeginChangingTextureUsingCPU();
  // A null pointer means the change was refused, so there is no open change for the End call to
  // close.
  if (!dst) return false;
  std::memcpy(dst, pixels.data(), pixels.size());
  return t.EndTextureChangingUsingCPUThenLoadItToGPUTexture();
}

}  // namespace

// 640 x 480 fails on both sides and 256 x 3 on one, while 1 x 1 counts as a power of two. Zero
// does not: 0 x 0 gets the rectangle target, and its construction still succeeds.
TEST(TextureGLTest, TargetIsRectangleUnlessBothSidesArePowersOfTwo) {
  vuGLTestContext gl(8, 8);
  VU_REQUIRE_GL(gl);
  struct Case {
    int w, h;
    GLenum target;
  } cases[] = {{640, 480, GL_TEXTURE_RECTANGLE_ARB}, {512, 256, GL_TEXTURE_2D},
               {1, 1, GL_TEXTURE_2D}, {256, 3, GL_TEXTURE_RECTANGLE_ARB},
               {0, 0, GL_TEXTURE_RECTANGLE_ARB}};
  for (const Case& c : cases) {
    // Starts false, so the constructor has to write its success for the check below to pass.
    bool ok = false;
    vucTextureGL t(c.w, c.h, GL_RGB, false, vucTextureGL::INPUT_TEXTURE, &ok);
    EXPECT_TRUE(ok) << c.w << "x" << c.h;
    EXPECT_EQ(t.GetTarget(), c.target) << c.w << "x" << c.h;
  }
}

// The BGR orders share their internal format with the RGB ones and differ in pixel format alone.
// The three one-byte kinds share a name too, so the name does not identify the kind.
TEST(TextureGLTest, KindsSetFormatSizeAndName) {
  vuGLTestContext gl(8, 8);
  VU_REQUIRE_GL(gl);
  struct Case {
    GLenum kind;
    GLenum internal;
    int bytes;
    const char* name;
  } cases[] = {{GL_RED, 1, 1, "lum"},
               {GL_ALPHA, GL_ALPHA8, 1, "lum"},
               {GL_LUMINANCE, GL_LUMINANCE8, 1, "lum"},
               {GL_LUMINANCE_ALPHA, GL_LUMINANCE8_ALPHA8, 2, "luma"},
               {GL_RGB, GL_RGB8, 3, "rgb"},
               {GL_BGR, GL_RGB8, 3, "bgr"},
               {GL_RGBA, GL_RGBA8, 4, "rgba"},
               {GL_BGRA, GL_RGBA8, 4, "bgra"}};
  for (const Case& c : cases) {
    bool ok = false;
    vucTextureGL t(4, 2, c.kind, false, vucTextureGL::INPUT_TEXTURE, &ok);
    ASSERT_TRUE(ok) << c.name;
    EXPECT_EQ(t.GetInternalFormat(), c.internal);
    EXPECT_EQ(t.GetPixelFormat(), c.kind);
    EXPECT_EQ(t.GetBytesPerPixel(), c.bytes);
    EXPECT_STREQ(t.GetKindName(), c.name);
  }
}

TEST(TextureGLTest, NewRgbTextureHasZeroedCpuBufferAndUploadReadsBack) {
  vuGLTestContext gl(8, 8);
  VU_REQUIRE_GL(gl);
  // 5 x 3 RGB rows are 15 bytes: not a multiple of OpenGL's default alignment.
  for (auto size : {std::pair<int, int>(5, 3), std::pair<int, int>(8, 4)}) {
    bool ok = false;
    // 5 x 3 takes the rectangle target and 8 x 4 the 2D one, so the round trip covers both.
    vucTextureGL t(size.first, size.second, GL_RGB, false, vucTextureGL::INPUT_TEXTURE, &ok);
    ASSERT_TRUE(ok);
    const size_t bytes = static_cast<size_t>(size.first) * size.second * 3;
    ASSERT_NE(t.GetCPUBuffer(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(t.GetCPUBuffer(), t.GetCPUBuffer() + bytes),
              std::vector<uint8_t>(bytes, 0));
    // The zeros must already be in the GPU texture, before any upload has been made.
    EXPECT_EQ(ReadTexels(t), std::vector<uint8_t>(bytes, 0));

    const std::vector<uint8_t> pixels = Pattern(bytes, 11);
    ASSERT_TRUE(Upload(t, pixels));
    EXPECT_EQ(ReadTexels(t), pixels) << size.first << "x" << size.second;
  }
}

// One change can be open at a time. A second Begin returns null but leaves the first open, so the
// next End still succeeds; the End after that has nothing to close and fails.
TEST(TextureGLTest, ChangesPairBeginWithEnd) {
  vuGLTestContext gl(8, 8);
  VU_REQUIRE_GL(gl);
  bool ok = false;
  vucTextureGL t(4, 4, GL_RGBA, false, vucTextureGL::CPU_COPY_TEXTURE, &ok);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(t.EndTextureChangingUsingCPUThenLoadItToGPUTexture());
  EXPECT_NE(t.BeginChangingTextureUsingCPU(), nullptr);
  EXPECT_EQ(t.BeginChangingTextureUsingCPU(), nullptr);
  EXPECT_TRUE(t.EndTextureChangingUsingCPUThenLoadItToGPUTexture());
  EXPECT_FALSE(t.EndTextureChangingUsingCPUThenLoadItToGPUTexture());
}

TEST(TextureGLTest, OutputTextureRefusesCpuChanges) {
  vuGLTestContext gl(8, 8);
  VU_REQUIRE_GL(gl);
  bool ok = false;
  vucTextureGL t(16, 16, GL_RGB, false, vucTextureGL::OUTPUT_TEXTURE, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(t.GetCPUBuffer(), nullptr);  // no CPU copy
  EXPECT_EQ(t.BeginChangingTextureUsingCPU(), nullptr);
  EXPECT_FALSE(t.EndTextureChangingUsingCPUThenLoadItToGPUTexture());
  // The read-back makes its buffer; a change of size drops it.
  const uint8_t* p = t.BeginGetRenderGLResult(GL_BACK);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(t.GetCPUBuffer(), p);
  EXPECT_TRUE(t.EndGetRenderGLResult());
  ASSERT_TRUE(t.ChangeTexture(8, 4, GL_RGBA));
  EXPECT_EQ(t.GetCPUBuffer(), nullptr);
}

// The picture: red everywhere, a green 4 x 3 block at the bottom-left corner.
TEST(TextureGLTest, ReadBackReturnsWhatWasDrawn) {
  vuGLTestContext gl(16, 12);
  VU_REQUIRE_GL(gl);
  // The same picture is read back with and without a pixel buffer, and both ways must give the
  // same bytes.
  for (bool pixelBuffer : {false, true}) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // glClear obeys the scissor box, so the green clear touches just x 0 to 3 and y 0 to 2,
    // counted from the bottom-left corner.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 4, 3);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    bool ok = false;
    vucTextureGL t(16, 12, GL_RGB, pixelBuffer, vucTextureGL::OUTPUT_TEXTURE, &ok);
    ASSERT_TRUE(ok) << pixelBuffer;
    const uint8_t* p = t.BeginGetRenderGLResult(GL_BACK);
    ASSERT_NE(p, nullptr) << pixelBuffer;
    EXPECT_EQ(t.BeginGetRenderGLResult(GL_BACK), nullptr);  // one read-back at a time
    // Rows are 16 * 3 = 48 bytes with no padding. Pixel (3, 2) starts at (2 * 16 + 3) * 3 = 105,
    // and (15, 11) at 573, the last pixel of the 576 bytes.
    auto at = [&](int x, int row) { return p + (row * 16 + x) * 3; };  // row 0 at the bottom
    // The four corners of the green block. The red points below are its first neighbours to the
    // right and above, plus the far corner, so an offset of one pixel or a flipped picture fails.
    for (int x : {0, 3})
      for (int row : {0, 2}) {
        EXPECT_EQ(at(x, row)[0], 0) << x << "," << row;
        EXPECT_EQ(at(x, row)[1], 255) << x << "," << row;
      }
    for (auto xy : {std::pair<int, int>{4, 0}, {0, 3}, {15, 11}}) {
      EXPECT_EQ(at(xy.first, xy.second)[0], 255) << xy.first << "," << xy.second;
      EXPECT_EQ(at(xy.first, xy.second)[1], 0) << xy.first << "," << xy.second;
    }
    EXPECT_TRUE(t.EndGetRenderGLResult());
    EXPECT_FALSE(t.EndGetRenderGLResult());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

namespace {
// The reporter gets no context argument, so its messages collect here. Tests that use it clear it
// first, since the contents outlive a test.
std::vector<std::string> g_textureReports;
void RecordTextureReport(const char* category, const char* text) {
  g_textureReports.push_back(std::string(category) + ": " + text);
}
}  // namespace

// The calls below run in the same order as the expected messages. Comparing whole vectors also
// proves that nothing else was reported, for instance while the textures were being made.
TEST(TextureGLTest, ReporterReceivesMisuseAndOpenGLErrors) {
  vuGLTestContext gl(8, 8);
  VU_REQUIRE_GL(gl);
  g_textureReports.clear();
  vucTextureGL::SetReporter(&RecordTextureReport);
  bool ok = false;
  vucTextureGL input(8, 8, GL_RGB, false, vucTextureGL::INPUT_TEXTURE, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(input.BeginGetRenderGLResult(GL_BACK), nullptr);
  EXPECT_FALSE(input.EndTextureChangingUsingCPUThenLoadItToGPUTexture());
  vucTextureGL output(8, 8, GL_RGB, false, vucTextureGL::OUTPUT_TEXTURE, &ok);
  EXPECT_FALSE(output.EndGetRenderGLResult());
  // OpenGL keeps this error until glGetError fetches it. The next constructor finds it and reports
  // it as raised before its own call.
  glEnable(0xFFFF);  // a pending error from someone else
  vucTextureGL later(8, 8, GL_RGB, false, vucTextureGL::INPUT_TEXTURE, &ok);
  EXPECT_TRUE(ok);  // reported, not taken as its own
  // The reporter is shared by the whole class, so it is taken out before the test ends.
  vucTextureGL::SetReporter(nullptr);
  const std::vector<std::string> expected = {
      "Assertion: vucTextureGL::BeginGetRenderGLResult: This method is for output texture",
      "Assertion: vucTextureGL::EndTextureChangingUsingCPUThenLoadItToGPUTexture: Call "
      "BeginChangingTextureUsingCPU method before calling this method",
      "Assertion: vucTextureGL::EndGetRenderGLResult: A call to BeginGetRenderGLResult method "
      "must be done before calling this method",
      "Assertion: vucTextureGL: OpenGL state error (before call) :\n        invalid enumerant"};
  EXPECT_EQ(g_textureReports, expected);
}

// A size that cannot be allocated is the allocation failure; a texture of a
// mode other than 0, 1 and 2 refuses the CPU change as the output one does.
TEST(TextureGLTest, UnallocatableSizesAndOtherModesAreReported) {
  vuGLTestContext gl(8, 8);
  VU_REQUIRE_GL(gl);
  g_textureReports.clear();
  vucTextureGL::SetReporter(&RecordTextureReport);
  // Starts true, so the first failing constructor has to write false.
  bool ok = true;
  const std::pair<int32_t, int32_t> sizes[] = {{-4, 4}, {4, -4}};
  for (const auto& size : sizes) {
    vucTextureGL t(size.first, size.second, GL_RGB, false, vucTextureGL::INPUT_TEXTURE, &ok);
    EXPECT_FALSE(ok) << size.first << " x " << size.second;
  }
  // The constructor reports the unknown mode, but the object still exists and must refuse both
  // calls that follow.
  vucTextureGL other(4, 4, GL_RGB, false, 7, &ok);
  EXPECT_EQ(other.BeginChangingTextureUsingCPU(), nullptr);
  EXPECT_FALSE(other.EndTextureChangingUsingCPUThenLoadItToGPUTexture());
  vucTextureGL::SetReporter(nullptr);
  const std::vector<std::string> expected = {
      "Allocation: vucTextureGL: Unable to allocate memory for data texture",
      "Allocation: vucTextureGL: Unable to allocate memory for data texture",
      "Parameter Check: vucTextureGL: Invalid textureMode value",
      "Assertion: vucTextureGL::BeginChangingTextureUsingCPU: This method is for input texture",
      "Assertion: vucTextureGL::EndTextureChangingUsingCPUThenLoadItToGPUTexture: This method is "
      "for input texture"};
  EXPECT_EQ(g_textureReports, expected);
}

TEST(TextureGLTest, InvalidKindOrModeIsReportedAndLeavesTextureUnusable) {
  vuGLTestContext gl(8, 8);
  VU_REQUIRE_GL(gl);
  // With no reporter set, reports reach the assertion handler that this object replaces, worded as
  // "category Failed -> text".
  vuCheckSiteRecorder recorder;
  bool ok = true;
  vucTextureGL bad(4, 4, GL_DEPTH_COMPONENT, false, vucTextureGL::INPUT_TEXTURE, &ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(recorder.Reports().size(), 1u);
  // The site is ChangeTexture although a constructor was called, because the constructor does its
  // setup through that method.
  EXPECT_EQ(recorder.Reports()[0].function, "vucTextureGL::ChangeTexture");
  EXPECT_EQ(recorder.First(), "Parameter Check Failed -> vucTextureGL: Invalid textureKind value");
  EXPECT_EQ(bad.BeginChangingTextureUsingCPU(), nullptr);

  // Has searches all the reports kept so far, so the earlier one is dropped first.
  recorder.Clear();
  vucTextureGL badMode(4, 4, GL_RGB, false, 7, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(recorder.Has("vucTextureGL: Invalid textureMode value"));

  // A texture in use that is changed to an invalid kind must not hand out its
  // old, smaller buffer for the new size.
  recorder.Clear();
  vucTextureGL t(2, 2, GL_RGB, false, vucTextureGL::INPUT_TEXTURE, &ok);
  ASSERT_TRUE(ok);
  // The old buffer holds 2 * 2 * 3 = 12 bytes, while a caller trusting the new size would write 64
  // * 64 * 3 = 12288.
  EXPECT_FALSE(t.ChangeTexture(64, 64, GL_DEPTH_COMPONENT));
  EXPECT_EQ(t.BeginChangingTextureUsingCPU(), nullptr);
  // A refused change is not final: a valid one makes the texture usable again.
  EXPECT_TRUE(t.ChangeTexture(64, 64, GL_RGB));
  EXPECT_NE(t.BeginChangingTextureUsingCPU(), nullptr);
  EXPECT_TRUE(t.EndTextureChangingUsingCPUThenLoadItToGPUTexture());
}

// A change refused before the storage is touched leaves it as it was: the
// texture keeps its pixels and takes changes while its size still matches.
TEST(TextureGLTest, AChangeRefusedEarlyLeavesTheStorageAsItWas) {
  vuGLTestContext gl(8, 8);
  VU_REQUIRE_GL(gl);
  vuCheckSiteRecorder recorder;
  bool ok = false;
  vucTextureGL t(2, 2, GL_RGB, false, vucTextureGL::INPUT_TEXTURE, &ok);
  ASSERT_TRUE(ok);
  const std::vector<uint8_t> first = Pattern(12, 3);
  ASSERT_TRUE(Upload(t, first));
  // This pair changes no pixel. It is here to learn the buffer's address for the comparison after
  // the refused change.
  uint8_t* before = t.BeginChangingTextureUsingCPU();
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(t.EndTextureChangingUsingCPUThenLoadItToGPUTexture());

  EXPECT_FALSE(t.ChangeTexture(2, 2, GL_DEPTH_COMPONENT));  // refused at the kind
  uint8_t* after = t.BeginChangingTextureUsingCPU();
  ASSERT_EQ(after, before) << "the same storage";
  EXPECT_EQ(std::vector<uint8_t>(after, after + 12), first) << "its pixels kept";
  EXPECT_TRUE(t.EndTextureChangingUsingCPUThenLoadItToGPUTexture());
  EXPECT_EQ(ReadTexels(t), first);

  // An output texture refused at a new size reads nothing into its old buffer.
  vucTextureGL out(2, 2, GL_RGBA, false, vucTextureGL::OUTPUT_TEXTURE, &ok);
  ASSERT_TRUE(ok);
  ASSERT_NE(out.BeginGetRenderGLResult(GL_BACK), nullptr);
  ASSERT_TRUE(out.EndGetRenderGLResult());
  EXPECT_FALSE(out.ChangeTexture(8, 8, GL_DEPTH_COMPONENT));
  // The old buffer holds 2 * 2 * 4 = 16 bytes, but an 8 x 8 RGBA read-back would need 256.
  EXPECT_EQ(out.BeginGetRenderGLResult(GL_BACK), nullptr);
  EXPECT_TRUE(out.ChangeTexture(2, 2, GL_RGBA));
  EXPECT_NE(out.BeginGetRenderGLResult(GL_BACK), nullptr);
  EXPECT_TRUE(out.EndGetRenderGLResult());
}

// With a pixel buffer GetCPUBuffer returns null, yet Begin still hands out memory to write to.
// Callers must therefore use the pointer from Begin.
TEST(TextureGLTest, PixelBufferUploadReadsBack) {
  vuGLTestContext gl(8, 8);
  VU_REQUIRE_GL(gl);
  bool ok = false;
  vucTextureGL t(6, 5, GL_BGRA, true, vucTextureGL::INPUT_TEXTURE, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(t.GetCPUBuffer(), nullptr);
  const std::vector<uint8_t> pixels = Pattern(6 * 5 * 4, 3);
  ASSERT_TRUE(Upload(t, pixels));
  EXPECT_EQ(ReadTexels(t), pixels);
}
