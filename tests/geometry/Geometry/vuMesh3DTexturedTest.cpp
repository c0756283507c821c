/*
 * Checks a mesh that holds one texture coordinate pair per vertex: its storage, its drawing and
 * its file form. Drawing is seen from two sides: a recording callback puts the arguments from
 * draw() into g_call, and the real OpenGL routine paints into a 32 x 32 context whose pixels are
 * read back. The file tests save to temporary streams, compare sizes and bytes, then cut the bytes
 * at chosen places to see which part of the reader reports. Where reports matter, the recorder is
 * created before the calls it watches.
 */
#include "geometry/Geometry/vuMesh3DTextured.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/geometry/Geometry/vuCheckSiteRecorder.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "tests/geometry/Geometry/vuGLTestContext.h"
#include "tests/geometry/Geometry/vuMeshTestData.h"

namespace {

/// Arguments of the last textured draw call.
struct DrawCall {
  int calls = 0;
  uint8_t wireframe = 0;
  uint32_t vertexCount = 0;
  const double* vertices = nullptr;
  const float* texCoords = nullptr;
  // -1 lies outside the modes 0 to 2 that the cases expect, so a draw that does not reach the
  // recorder fails the comparison.
  int32_t normalMode = -1;
  uint32_t triangleCount = 0;
};
// The callback signature has no user pointer, so the recorder hands its findings to the test
// through this global. A test resets it before each draw.
DrawCall g_call;

// Has to match the signature that SetDrawCallback takes. The 42 is an arbitrary mark by which the
// test sees that draw() returns the callback's own result.
int32_t RecordTexturedDraw(uint8_t wireframe, uint32_t vertexCount, const double* vertices,
                   const float* texCoords, int32_t normalMode, const double*, const double*,
                   uint32_t triangleCount, const int32_t*) {
  g_call.calls++;
  g_call.wireframe = wireframe;
  g_call.vertexCount = vertexCount;
  g_call.vertices = vertices;
  g_call.texCoords = texCoords;
  g_call.normalMode = normalMode;
  g_call.triangleCount = triangleCount;
  return 42;
}

/// One right triangle and one unset triangle (indices -1). In a 32 x 32
/// view its corners fall on the centres of pixels (8, 8), (24, 8) and (8, 24)
/// (window coordinates, y up), so its left edge is column 8.
vucMesh3D HalfSquare(uint32_t normalMode) {
  // With no transform set, x maps to (x + 1) * 16 pixels: -0.46875 gives 8.5 and 0.53125 gives
  // 24.5, the centres of pixels 8 and 24. Corners on pixel centres keep the sampled pixels clear
  // of rounding.
  const double lo = -0.46875, hi = 0.53125;
  vucMesh3D mesh(3, 2, normalMode);
  mesh.SetVertex(0, lo, lo, 0);
  mesh.SetVertex(1, hi, lo, 0);
  mesh.SetVertex(2, lo, hi, 0);
  mesh.SetTriangle(0, 0, 1, 2);
  return mesh;
}

}  // namespace

TEST(Mesh3DTexturedTest, CopiesTheMeshAndHoldsOneCoordinatePairPerVertex) {
  // Five triangles with three vertices each make 15 vertices, so 14 is the last valid index and 15
  // the first one outside.
  auto soup = MakeTriangleSoup(5, 3);
  vucMesh3DTextured textured(*soup);
  EXPECT_TRUE(textured.IsEqual(*soup));
  ASSERT_NE(textured.GetTexCoords(), nullptr);
  textured.SetTexCoord(14, 0.25f, 0.75f);
  textured.SetTexCoord(15, 9.0f, 9.0f);  // past the vertices: ignored
  // Pairs are stored one after another, so vertex 14 has u at 2 * 14 = 28 and v at 29.
  EXPECT_FLOAT_EQ(textured.GetTexCoords()[28], 0.25f);
  EXPECT_FLOAT_EQ(textured.GetTexCoords()[29], 0.75f);
  EXPECT_FLOAT_EQ(textured.GetTexCoords()[0], 0.0f);
}

TEST(Mesh3DTexturedTest, DrawPassesCoordinatesAndDropsNormalsForWireframe) {
  vucMesh3DTextured mesh(HalfSquare(vuMesh3D_VertexNormals));
  mesh.SetDrawCallback(&RecordTexturedDraw);
  // Wireframe turns the requested mode 2 into 0, while filled drawing passes the mode on. The last
  // case asks for mode 1 on a mesh made with the vertex normal flag and still expects 1 to arrive.
  struct Case {
    uint8_t wireframe;
    int32_t normalMode, expected;
  } cases[] = {{1, 2, 0}, {0, 2, 2}, {0, 1, 1}};
  for (const Case& c : cases) {
    // Without the reset, a draw that skipped the callback could pass on values left by the case
    // before.
    g_call = DrawCall();
    EXPECT_EQ(mesh.draw(c.wireframe, c.normalMode), 42);
    EXPECT_EQ(g_call.normalMode, c.expected);
    EXPECT_EQ(g_call.wireframe, c.wireframe);
    // Comparing pointers, not contents, shows that the callback gets the mesh's own arrays and no
    // copy.
    EXPECT_EQ(g_call.texCoords, mesh.GetTexCoords());
    EXPECT_EQ(g_call.vertices, mesh.GetVertices());
    EXPECT_EQ(g_call.vertexCount, 3u);
    // The unset triangle is counted too, so a drawing routine must itself skip indices of -1.
    EXPECT_EQ(g_call.triangleCount, 2u);
  }
}

TEST(Mesh3DTexturedTest, DrawWithoutRoutineIsReported) {
  vuCheckSiteRecorder recorder;
  vucMesh3DTextured mesh(HalfSquare(0));
  EXPECT_EQ(mesh.draw(0, 0), 0);
  EXPECT_TRUE(recorder.Has("No drawing function defined!"));
}

TEST(Mesh3DTexturedTest, DrawGLDirectReportsMissingArrays) {
  vuCheckSiteRecorder recorder;
  const double v[9] = {};
  const float uv[6] = {};
  const double n[9] = {};
  const int32_t tri[3] = {0, 1, 2};
  // Each case leaves out a single array. A missing coordinate array is reported with the same text
  // as a missing vertex array, whatever the normal mode.
  struct Case {
    const double* vertices;
    const float* texCoords;
    int32_t mode;
    const double* faceNormals;
    const double* vertexNormals;
    const int32_t* triangles;
    const char* message;
  } cases[] = {
      {nullptr, uv, 0, n, n, tri, "vertexArray pointer shouldn't be NULL!"},
      {v, nullptr, 2, n, n, tri, "vertexArray pointer shouldn't be NULL!"},
      {v, nullptr, 0, n, n, tri, "vertexArray pointer shouldn't be NULL!"},
      {v, uv, 0, n, n, nullptr, "triArray pointer shouldn't be NULL!"},
      {v, uv, 1, nullptr, n, tri, "Normal mode can't be 1 if mesh has no face normal array!"},
      {v, uv, 2, n, nullptr, tri, "Normal mode can't be 2 if mesh has no vertex normal array!"},
  };
  for (const Case& c : cases) {
    recorder.Clear();
    vuMesh3DTextured_drawGLDirect(0, 3, c.vertices, c.texCoords, c.mode, c.faceNormals,
                                  c.vertexNormals, 1, c.triangles);
    // Must stop the test on a mismatch, because the next lines index the first report.
    ASSERT_EQ(recorder.Reports().size(), 1u) << c.message;
    EXPECT_EQ(recorder.Reports()[0].function, "vuMesh3DTextured_drawGLDirect");
    EXPECT_EQ(recorder.Reports()[0].file, "Tracker\\RUD\\Tracker\\KeyframeRenders\\vuKfRenderMesh3D");
    EXPECT_TRUE(recorder.Has(c.message)) << recorder.First();
  }
  // The normals are checked before the triangles.
  recorder.Clear();
  // Two arrays are missing here, and both are reported: the normal check does not end the
  // checking. A triangle count of 0 does not excuse a null triangle array either.
  vuMesh3DTextured_drawGLDirect(0, 3, v, uv, 1, nullptr, n, 0, nullptr);
  ASSERT_EQ(recorder.Reports().size(), 2u);
  // Only the ending of the first report is compared, so text in front of the message does not
  // matter. The size check keeps the subtraction below from wrapping around.
  const std::string first = recorder.First(), normals = "no face normal array!";
  ASSERT_GE(first.size(), normals.size());
  EXPECT_EQ(first.substr(first.size() - normals.size()), normals);
  EXPECT_TRUE(recorder.Has("triArray pointer shouldn't be NULL!"));
}

TEST(Mesh3DTexturedTest, DrawGLDirectFillsOrOutlinesWithTheTexture) {
  vuGLTestContext gl(32, 32);
  VU_REQUIRE_GL(gl);
  vuCheckSiteRecorder recorder;
  // A 2 x 1 texture, red then green; every corner samples the green texel,
  // so green on screen proves the coordinates reached OpenGL.
  const uint8_t texels[6] = {255, 0, 0, 0, 255, 0};
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // A row is 2 x 3 = 6 bytes, which is no multiple of OpenGL's default row alignment of 4, so the
  // rows are declared as tightly packed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 2, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  // The default minifying filter needs mipmaps. With level 0 alone the texture would be incomplete
  // and would not be applied. Nearest sampling also keeps red from blending into the green.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glEnable(GL_TEXTURE_2D);

  vucMesh3DTextured mesh(HalfSquare(vuMesh3D_FaceNormals));
  // The draws below ask for mode 1, which the OpenGL routine reports as an error when the mesh has
  // no face normals.
  mesh.ComputeFaceNormals();
  // The second of two texels spans u from 0.5 to 1, so 0.75 is its centre.
  for (uint32_t i = 0; i < 3; ++i) mesh.SetTexCoord(i, 0.75f, 0.5f);
  mesh.SetDrawCallback(&vuMesh3DTextured_drawGLDirect);

  struct Case {
    uint8_t wireframe;
    bool centreOfTriangleDrawn;
  } cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases) {
    // Clearing for each case removes the filled triangle before the outline is drawn; otherwise
    // its centre would still be green.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    mesh.draw(c.wireframe, 1);  // the unset triangle (-1) is skipped
    gl.Read();
    // Read-back rows count from the top: (12, 19) lies inside the triangle,
    // (24, 8) outside it, (8, 16) on its left edge.
    EXPECT_EQ(gl.IsColour(12, 19, 0, 255, 0), c.centreOfTriangleDrawn);
    // Row r from the top is y = 31 - r. The slanted edge is x + y = 32: (12, 19) has y = 12 and
    // sum 24, inside; (24, 8) has y = 23 and sum 47, outside.
    EXPECT_TRUE(gl.IsColour(24, 8, 0, 0, 0));
    EXPECT_TRUE(gl.IsColour(8, 16, 0, 255, 0));
  }
  EXPECT_TRUE(recorder.Empty()) << recorder.First();
  glDeleteTextures(1, &tex);
}

TEST(Mesh3DTexturedTest, EmptyMeshDrawsWithoutReports) {
  vuCheckSiteRecorder recorder;
  const vucMesh3D emptyMesh(0u, 0u, 0u);
  vucMesh3DTextured copied(emptyMesh);
  vucMesh3DTextured sized(0u, 0u, 0u);
  for (vucMesh3DTextured* mesh : {&copied, &sized}) {
    // Even with no vertices the array pointer must be set, because the drawing routine takes a
    // null one for a missing array.
    EXPECT_NE(mesh->GetTexCoords(), nullptr);
    mesh->SetDrawCallback(&vuMesh3DTextured_drawGLDirect);
    for (int32_t mode : {0, 1, 2}) mesh->draw(0, mode);
  }
  // Read back from a file too.
  FILE* file = std::tmpfile();
  ASSERT_TRUE(file);
  ASSERT_TRUE(sized.save(file));
  std::rewind(file);
  vucMesh3DTextured back(file);
  std::fclose(file);
  EXPECT_FALSE(back.HasTexCoordError());
  EXPECT_NE(back.GetTexCoords(), nullptr);
  EXPECT_FALSE(recorder.Has("vertexArray pointer shouldn't be NULL!")) << recorder.First();
}

TEST(Mesh3DTexturedFileTest, MeshFormThenEightBytesPerVertex) {
  vucMesh3DTextured mesh(4u, 2u, 0u);
  // Multiples of 0.25 are exact in binary, so the values read back can be compared with plain
  // equality.
  for (uint32_t i = 0; i < 4; ++i) {
    mesh.SetVertex(i, i, 2.0 * i, -1.0 * i);
    const float pair[2] = {0.25f * i, 1.0f - 0.25f * i};
    mesh.SetTexCoordPair(i, pair);
  }
  mesh.SetTriangle(0, 0, 1, 2);
  mesh.SetTriangle(1, 0, 2, 3);
  FILE* plain = std::tmpfile();
  FILE* textured = std::tmpfile();
  ASSERT_TRUE(plain && textured);
  // The cast selects the base class's save, which writes the mesh without coordinates and so gives
  // the offset at which they begin.
  ASSERT_TRUE(static_cast<const vucMesh3D&>(mesh).save(plain));
  ASSERT_TRUE(mesh.save(textured));
  const long plainSize = std::ftell(plain);
  // Four vertices with two 4-byte floats each add 4 * 8 = 32 bytes.
  EXPECT_EQ(std::ftell(textured), plainSize + 32);
  // The last 32 bytes are the pairs, little-endian floats u then v.
  std::fseek(textured, plainSize, SEEK_SET);
  uint8_t bytes[32];
  ASSERT_EQ(std::fread(bytes, 1, 32, textured), 32u);
  float u3;
  // Vertex 3 begins at 3 * 8 = 24, and its u is 0.25 * 3 = 0.75. Copying the bytes straight into a
  // float relies on a little-endian host.
  std::memcpy(&u3, bytes + 24, 4);
  EXPECT_EQ(u3, 0.75f);

  std::rewind(textured);
  vucMesh3DTextured back(textured);
  EXPECT_FALSE(back.HasTexCoordError());
  EXPECT_TRUE(back.IsEqual(mesh));
  for (uint32_t i = 0; i < 4; ++i) {
    // -1 is no expected coordinate, so a getter that writes nothing is noticed.
    float u = -1, v = -1, pair[2];
    back.GetTexCoord(i, u, v);
    back.GetTexCoordPair(i, pair);
    EXPECT_EQ(u, 0.25f * i);
    EXPECT_EQ(v, 1.0f - 0.25f * i);
    EXPECT_EQ(pair[0], u);
  }
  float untouched = 9;
  back.GetTexCoord(4, untouched, untouched);  // past the vertices
  EXPECT_EQ(untouched, 9);
  // Written again, the mesh read back gives the same bytes.
  FILE* again = std::tmpfile();
  ASSERT_TRUE(back.save(again));
  ASSERT_EQ(std::ftell(again), plainSize + 32);
  std::vector<uint8_t> first(plainSize + 32), second(plainSize + 32);
  std::rewind(textured);
  std::rewind(again);
  ASSERT_EQ(std::fread(first.data(), 1, first.size(), textured), first.size());
  ASSERT_EQ(std::fread(second.data(), 1, second.size(), again), second.size());
  EXPECT_EQ(first, second);
  std::fclose(again);
  std::fclose(plain);
  std::fclose(textured);
}

TEST(Mesh3DTexturedFileTest, ShortFileAndNullStreamAreReported) {
  vucMesh3DTextured mesh(3u, 1u, 0u);
  FILE* file = std::tmpfile();
  ASSERT_TRUE(mesh.save(file));
  // Cut the file inside the coordinates.
  const long size = std::ftell(file);
  std::rewind(file);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  FILE* cut = std::tmpfile();
  // The three pairs take the last 24 bytes. Dropping 5 leaves 19 of them, so the mesh part is
  // whole and only the coordinates are short.
  std::fwrite(bytes.data(), 1, bytes.size() - 5, cut);
  std::rewind(cut);
  vuCheckSiteRecorder recorder;
  {
    vuConsoleCapture console;
    vucMesh3DTextured shortMesh(cut);
    EXPECT_TRUE(shortMesh.HasTexCoordError());
    EXPECT_EQ(shortMesh.GetNbVertices(), 3u);  // the mesh part was read
    // quillon's file form reports a short read at its check site.
    EXPECT_TRUE(recorder.Has("File I/O Failed -> Unable to load the texture coordinates of the mesh!"));
    EXPECT_EQ(console.Error().find("texture coordinates"), std::string::npos);
  }
  std::fclose(cut);

  // A file cut inside the mesh part, empty, or none: the coordinates are not
  // read; the mesh reader's report is the only one, but for no file at all,
  // which the textured mesh names too.
  for (const size_t kept : {size_t{0}, size_t{10}, bytes.size() - 3 * 8 - 5, size_t{1} << 30}) {
    // The lengths stand for an empty file, a cut after 10 bytes and a cut 5 bytes before the mesh
    // part ends. The huge last value marks the case with a null stream.
    SCOPED_TRACE(kept);
    FILE* meshCut = nullptr;
    // The shift binds tighter than the comparison, so this compares kept with 2 to the power 30.
    if (kept != size_t{1} << 30) {
      meshCut = std::tmpfile();
      ASSERT_NE(meshCut, nullptr);
      std::fwrite(bytes.data(), 1, kept, meshCut);
      std::rewind(meshCut);
    }
    recorder.Clear();
    vuConsoleCapture console;
    vucMesh3DTextured broken(meshCut);
    EXPECT_TRUE(broken.HasLoadError());
    // A failed mesh part sets the coordinate error as well, although no coordinate was read.
    EXPECT_TRUE(broken.HasTexCoordError());
    EXPECT_EQ(vuCheckSiteRecorder::Reports().size(), meshCut ? 1u : 2u);
    EXPECT_EQ(recorder.Has("Parameter Check Failed -> File pointeur shouldn't be NULL!"), !meshCut);
    EXPECT_FALSE(recorder.Has("Unable to load the texture coordinates of the mesh!"));
    EXPECT_EQ(console.Error().find("texture coordinates"), std::string::npos);
    if (meshCut) std::fclose(meshCut);
  }

  recorder.Clear();
  EXPECT_FALSE(mesh.save(nullptr));
  EXPECT_TRUE(recorder.Has("Parameter Check Failed -> File pointeur shouldn't be NULL!"));
  vucMesh3DTextured empty;
  // A default-constructed mesh has no coordinate array at all, unlike one constructed with zero
  // sizes.
  EXPECT_EQ(empty.GetTexCoords(), nullptr);
  EXPECT_EQ(empty.GetNbVertices(), 0u);
}
