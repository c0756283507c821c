/*
 * Tests a triangle mesh: its binary record, the box and normals derived from it, copying, drawing
 * and error reports. MakeMesh builds the usual subject, Bytes saves a mesh and returns its record,
 * and FromBytes loads one, so format tests can compare, cut or corrupt plain byte vectors. A
 * replaced operator new[] makes chosen allocations fail, and vuCheckSiteRecorder catches the
 * reports. Order matters in many tests, because setters raise update flags and invalidate the box,
 * while the compute calls settle them.
 */
#include "geometry/Geometry/vuMesh3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "vuCheckSiteRecorder.h"
#include "vuMeshTestData.h"

// Nothrow array allocations that fail while this count is above 0: the
// mesh's allocation reports can then be reached.
static int s_mesh3DFailingArrays = 0;

// Replaces the nothrow array form for the whole test program, so the counter must be back at 0
// once a test is done with it. Each refused call uses up one count: a value of 1 fails just the
// next allocation.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (s_mesh3DFailingArrays > 0) {
    --s_mesh3DFailingArrays;
    return nullptr;
  }
  // The function is noexcept, so an escaping bad_alloc would end the program; it is turned into
  // the null that nothrow callers expect.
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

// Closes the file on every way out of a scope, and a file from tmpfile is deleted when closed.
struct TempFile {
  FILE* f = std::tmpfile();
  ~TempFile() {
    if (f) std::fclose(f);
  }
};

std::vector<uint8_t> Bytes(const vucMesh3D& mesh) {
  TempFile t;
  EXPECT_TRUE(mesh.save(t.f));
  // The file began empty and save leaves the position at the end of what it wrote, so ftell gives
  // the record's length.
  std::vector<uint8_t> out(static_cast<size_t>(std::ftell(t.f)));
  // Besides going back to the start, a reposition is required by C between writing to a stream and
  // reading from it.
  std::rewind(t.f);
  EXPECT_EQ(std::fread(out.data(), 1, out.size(), t.f), out.size());
  return out;
}

/// Reads a mesh back from raw record bytes.
std::unique_ptr<vucMesh3D> FromBytes(const std::vector<uint8_t>& bytes) {
  TempFile t;
  // An empty vector may have a null data pointer, so the write is skipped and the mesh meets an
  // empty file.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), t.f);
  std::rewind(t.f);
  // The file closes on return, so the constructor must have read all it needs by then.
  return std::make_unique<vucMesh3D>(t.f);
}

/// Two triangles over four vertices; the third triangle is left unset.
vucMesh3D MakeMesh(uint32_t mode) {
  // Triangle 0 lies in the plane z = 0 with normal (0, 0, 1), and triangle 1 in y = 0 with normal
  // (0, -1, 0). The box runs from (0, 0, 0) to (1, 2, 3). Later tests rely on these values.
  vucMesh3D mesh(4, 3, mode);
  mesh.SetVertex(0, 0, 0, 0);
  mesh.SetVertex(1, 1, 0, 0);
  mesh.SetVertex(2, 0, 2, 0);
  mesh.SetVertex(3, 0, 0, 3);
  mesh.SetTriangle(0, 0, 1, 2);
  mesh.SetTriangle(1, 0, 1, 3);
  if (mode & vuMesh3D_VertexNormals)
    for (uint32_t i = 0; i < 4; ++i)
      for (int c = 0; c < 3; ++c) mesh.GetVertexNormals()[3 * i + c] = 0.25 * (i + c);
  return mesh;
}

TEST(vuMesh3D, RecordSizeFollowsNormalModeAndBox) {
  const size_t n = 4, m = 3;
  for (uint32_t mode = 0; mode < 4; ++mode) {
    for (bool boxDefined : {false, true}) {
      vucMesh3D mesh = MakeMesh(mode);
      if (boxDefined) mesh.ComputeBoundingBox();
      // A 12-byte header, three doubles per vertex, three 32-bit indices per triangle and four
      // flag bytes: 12 + 96 + 36 + 4 = 148 for mode 0 without a box.
      size_t expected = 12 + 24 * n + 12 * m + 4;
      // Face normals bring a 32-bit dominant axis per triangle with them, here 72 + 12 = 84 bytes.
      if (mode & 1) expected += 24 * m + 4 * m;
      if (mode & 2) expected += 24 * n;
      // The box is six floats and is present only when defined. Mode 3 with a box comes to 148 +
      // 84 + 96 + 24 = 352 bytes.
      if (boxDefined) expected += 24;
      EXPECT_EQ(Bytes(mesh).size(), expected) << "mode " << mode << " box " << boxDefined;
    }
  }
}

TEST(vuMesh3D, RecordIsLittleEndianFieldByField) {
  vucMesh3D mesh = MakeMesh(0);
  const std::vector<uint8_t> b = Bytes(mesh);
  const std::vector<uint8_t> head = {4, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 12), head);
  // Vertex 1 x = 1.0: IEEE double 0x3FF0000000000000, low byte first.
  const std::vector<uint8_t> one = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 12 + 24, b.begin() + 12 + 32), one);
  // The unset third triangle is written as -1, -1, -1.
  const size_t third = 12 + 24 * 4 + 12 * 2;
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(b[third + i], 0xFF);
}

TEST(vuMesh3D, RecordMatchesTheHandBuiltLayoutBothWays) {
  // Both normal arrays, a defined box that is no longer valid, one triangle unset.
  vucMesh3D mesh(3, 2, 3);
  mesh.SetVertex(0, 2, 0, 5);
  mesh.SetVertex(1, 0, 2, 5);
  mesh.SetVertex(2, 0, 0, 5);
  mesh.SetTriangle(0, 2, 0, 1);
  for (int k = 0; k < 9; ++k) mesh.GetVertexNormals()[k] = 0.125 * (k + 1);
  mesh.ComputeBoundingBox();
  mesh.SetVertex(2, 0, 0, 5);  // box stays defined, valid flag drops
  // Must follow the last SetVertex, which would raise the face flag again. Nothing here computes
  // vertex normals, so their flag stays at 1 in the record.
  mesh.ComputeFaceNormals();   // (0, 0, 1) with axis 2; the unset triangle 0 with axis 0
  vuLittleEndianBytes want;
  want.I32(3).I32(2).U32(3);
  want.F64s({2, 0, 5, 0, 2, 5, 0, 0, 5});
  want.I32s({2, 0, 1, -1, -1, -1});
  want.F64s({0, 0, 1, 0, 0, 0});
  want.I32s({2, 0});
  want.F64s({0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0, 1.125});
  want.U8(0).U8(1).U8(0).U8(1);  // face update, vertex update, box valid, box defined
  // Minimum then maximum, as floats although the vertices are doubles. The box is written because
  // it is defined, even with its valid flag at 0.
  want.F32(0).F32(0).F32(5).F32(2).F32(2).F32(5);
  EXPECT_EQ(Bytes(mesh), want.bytes);

  auto back = FromBytes(want.bytes);
  ASSERT_FALSE(back->HasLoadError());
  EXPECT_TRUE(back->IsEqual(mesh));
  EXPECT_EQ(back->GetFaceNormalUpdateFlag(), 0);
  EXPECT_EQ(back->GetVertexNormalUpdateFlag(), 1);
  EXPECT_FALSE(back->IsBoundingBoxValid());
  EXPECT_EQ(back->GetDominantAxes()[0], 2);
  EXPECT_EQ(Bytes(*back), want.bytes);

  // Bits beyond 0 and 1 are kept but add no array; an undefined box adds nothing.
  vuLittleEndianBytes bare;
  // The flags are taken as stored: the box is marked valid though it is not defined, and saving
  // must give the same bytes back.
  bare.I32(1).I32(0).U32(4).F64s({-1.5, 0, 3}).U8(1).U8(0).U8(1).U8(0);
  auto plain = FromBytes(bare.bytes);
  ASSERT_FALSE(plain->HasLoadError());
  EXPECT_EQ(plain->GetNormalMode(), 4u);
  EXPECT_EQ(plain->GetFaceNormals(), nullptr);
  EXPECT_EQ(plain->GetVertexNormals(), nullptr);
  EXPECT_TRUE(plain->IsBoundingBoxValid());
  EXPECT_EQ(Bytes(*plain), bare.bytes);
}

TEST(vuMesh3D, RoundTripGivesEqualMeshFlagsAndIdenticalBytes) {
  for (uint32_t mode = 0; mode < 4; ++mode) {
    vucMesh3D mesh = MakeMesh(mode);
    if (mode & 1) mesh.ComputeFaceNormals();
    mesh.ComputeBoundingBox();
    const std::vector<uint8_t> first = Bytes(mesh);
    auto back = FromBytes(first);
    ASSERT_FALSE(back->HasLoadError());
    EXPECT_TRUE(back->IsEqual(mesh));
    EXPECT_EQ(back->GetFaceNormalUpdateFlag(), mesh.GetFaceNormalUpdateFlag());
    EXPECT_EQ(back->GetVertexNormalUpdateFlag(), mesh.GetVertexNormalUpdateFlag());
    EXPECT_TRUE(back->IsBoundingBoxValid());
    vusBoundingBox a, b;
    mesh.GetBoundingBox(a);
    back->GetBoundingBox(b);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(a.min[i], b.min[i]);
      EXPECT_EQ(a.max[i], b.max[i]);
    }
    int32_t x, y, z;
    // The loader has to accept -1 as the mark of an unset triangle, although it refuses other
    // negative indices such as -2.
    back->GetTriangle(2, x, y, z);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(z, -1);
    EXPECT_EQ(Bytes(*back), first) << "mode " << mode;
  }
}

TEST(vuMesh3D, IsEqualComparesGeometryNotFlags) {
  vucMesh3D a = MakeMesh(1), b = MakeMesh(1);
  EXPECT_TRUE(a.IsEqual(b));
  a.ComputeBoundingBox();  // box and flags are not compared
  EXPECT_TRUE(a.IsEqual(b));
  // As a float this would round to 3, so the vertices must be compared as doubles, without a
  // tolerance.
  b.SetVertex(3, 0, 0, 3.0000001);
  EXPECT_FALSE(a.IsEqual(b));
  EXPECT_FALSE(a.IsEqual(MakeMesh(0)));  // normal mode differs
  vucMesh3D c = MakeMesh(0);
  c.SetTriangle(2, 1, 2, 3);
  EXPECT_FALSE(c.IsEqual(MakeMesh(0)));
}

// Both kinds of mesh have zero counts, so IsEqual must also look at whether the arrays exist. A
// record with zero counts loads as the kind that has arrays.
TEST(vuMesh3D, AMeshMadeWithNoElementsHasArraysADefaultMeshHasNone) {
  const vucMesh3D none;
  const vucMesh3D empty(0, 0, 0);
  struct Case {
    const vucMesh3D& a;
    const vucMesh3D& b;
    bool equal;
  };
  const vucMesh3D otherEmpty(0, 0, 0), emptyCopy(empty), noneCopy(none);
  const std::unique_ptr<vucMesh3D> emptyRead = FromBytes(Bytes(empty));
  const Case cases[] = {{none, empty, false},     {empty, none, false},
                        {empty, otherEmpty, true}, {empty, emptyCopy, true},
                        {none, noneCopy, true},   {*emptyRead, empty, true}};
  for (const Case& c : cases) EXPECT_EQ(c.a.IsEqual(c.b), c.equal) << &c - cases;
}

TEST(vuMesh3D, FaceNormalUpdateOfNoTrianglesClearsTheFlag) {
  struct Case {
    uint32_t vertices, triangles, mode;
    uint8_t flagAfter;
  } cases[] = {
      {0, 0, vuMesh3D_FaceNormals, 0},
      {3, 0, vuMesh3D_FaceNormals, 0},
      {3, 0, 0, 0},
      {3, 1, 0, 1},  // triangles without face normals: nothing to write, flag kept
  };
  for (const Case& c : cases) {
    vucMesh3D mesh(c.vertices, c.triangles, c.mode);
    if (c.vertices) mesh.SetVertex(0, 1, 2, 3);  // sets the update flag
    // The flag is raised from construction on: the mesh without vertices skips the setter and
    // still has it at 1.
    ASSERT_EQ(mesh.GetFaceNormalUpdateFlag(), 1);
    mesh.ComputeFaceNormals();
    EXPECT_EQ(mesh.GetFaceNormalUpdateFlag(), c.flagAfter) << &c - cases;
  }
}

TEST(vuMesh3D, BoundingBoxIsRecomputedAfterSetVertexButNotAfterScale) {
  vucMesh3D mesh = MakeMesh(0);
  vusBoundingBox box;
  // No compute call has been made, so the getter has to build the box itself.
  mesh.GetBoundingBox(box);
  EXPECT_EQ(box.max[2], 3.0f);
  mesh.Scale(2, 2, 2);
  mesh.GetBoundingBox(box);
  EXPECT_EQ(box.max[2], 3.0f) << "Scale leaves the box valid";
  // This invalidates the box, so the next read goes over all the vertices and picks up the earlier
  // scaling too: vertex 3 now has z = 6.
  mesh.SetVertex(0, 0, 0, -1);
  mesh.GetBoundingBox(box);
  EXPECT_EQ(box.min[2], -1.0f);
  EXPECT_EQ(box.max[2], 6.0f);
  // The sides are 2, 4 and 7, and the radius is half the diagonal, sqrt(69) / 2 or about 4.15.
  EXPECT_FLOAT_EQ(box.GetRadius(), std::sqrt(2.0f * 2 + 4.0f * 4 + 7.0f * 7) / 2);
}

TEST(vuMesh3D, DominantAxisAndFaceNormals) {
  struct Case {
    double x, y, z;
    int32_t axis;
  } cases[] = {{1, -1, 0.5, 0}, {1, -2, 2, 1}, {0, 0, 0, 0}, {0.1, 0.2, -0.3, 2}};
  // The largest absolute value wins and a tie goes to the lower axis: (1, -2, 2) gives 1, and the
  // zero vector gives 0.
  for (const Case& c : cases) EXPECT_EQ(DominantAxis(c.x, c.y, c.z), c.axis);

  vucMesh3D mesh = MakeMesh(vuMesh3D_FaceNormals);
  EXPECT_EQ(mesh.GetFaceNormalUpdateFlag(), 1);
  mesh.ComputeFaceNormals();
  EXPECT_EQ(mesh.GetFaceNormalUpdateFlag(), 0);
  double n[3];
  mesh.GetFaceNormal(n, 0);
  EXPECT_DOUBLE_EQ(n[2], 1.0);
  mesh.GetFaceNormal(n, 1);
  EXPECT_DOUBLE_EQ(n[1], -1.0);
  EXPECT_EQ(mesh.GetDominantAxes()[1], 1);
  mesh.GetFaceNormal(n, 2);  // unset triangle: no normal
  EXPECT_EQ(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 0.0);
  // Setting a normal by hand updates its axis at once, here 1 since 0.2 exceeds 0.1, and raises
  // the update flag again.
  mesh.SetFaceNormal(0, 0, 0.2, -0.1);
  EXPECT_EQ(mesh.GetDominantAxes()[0], 1);
  EXPECT_EQ(mesh.GetFaceNormalUpdateFlag(), 1);
}

int32_t s_drawNormalMode = -1;
// Keeps the normal mode it was given and returns 7, so the test can tell that draw passes the
// routine's result on.
int32_t RecordDraw(uint8_t, uint32_t, const double*, int32_t mode, const double*, const double*,
                   uint32_t, const int32_t*) {
  s_drawNormalMode = mode;
  return 7;
}

TEST(vuMesh3D, DrawPassesNormalModeZeroInWireframeAndReportsMissingRoutine) {
  vucMesh3D mesh = MakeMesh(3);
  {
    vuCheckSiteRecorder checks;
    EXPECT_EQ(mesh.draw(0, 1), 0);
    EXPECT_TRUE(checks.Has("Parameter Check Failed -> No drawing function defined!"));
    EXPECT_EQ(vuCheckSiteRecorder::Reports()[0].function, "vucMesh3D::draw");
  }
  mesh.SetDrawCallback(&RecordDraw);
  // A first argument of 1 means wireframe, for which the requested mode 2 reaches the routine as
  // 0.
  EXPECT_EQ(mesh.draw(1, 2), 7);
  EXPECT_EQ(s_drawNormalMode, 0);
  EXPECT_EQ(mesh.draw(0, 2), 7);
  EXPECT_EQ(s_drawNormalMode, 2);
}

int s_released = 0;
void CountRelease(vucMesh3D*) { ++s_released; }

TEST(vuMesh3D, CopyIsDeepAndAssignmentReleasesTheTarget) {
  s_released = 0;
  vucMesh3D a = MakeMesh(3);
  a.SetUserWord(42);
  a.SetReleaseCallback(&CountRelease);
  vucMesh3D b(a);
  EXPECT_TRUE(b.IsEqual(a));
  EXPECT_EQ(b.GetUserWord(), 42u);
  EXPECT_NE(b.GetVertices(), a.GetVertices());
  // Writing to b must not reach a, which would happen if they shared their vertex array.
  b.SetVertex(0, 9, 9, 9);
  EXPECT_FALSE(b.IsEqual(a));
  const vucMesh3D& self = b;
  b = self;  // self-assignment does nothing
  EXPECT_EQ(s_released, 0);
  b = a;
  // b never had a callback set directly, so the copy took it over from a, and assignment calls it
  // once before b is refilled.
  EXPECT_EQ(s_released, 1);
  EXPECT_TRUE(b.IsEqual(a));
}

TEST(vuMesh3D, CopyAndAssignmentReportAllocationFailuresUnderTheirOwnNames) {
  const vucMesh3D source = MakeMesh(3);
  struct Case {
    bool assign;
    const char* site;
  } cases[] = {{false, "vucMesh3D::vucMesh3D"}, {true, "vucMesh3D::operator ="}};
  for (const Case& c : cases) {
    vuCheckSiteRecorder checks;
    vucMesh3D target;
    // Set after target exists, so the first array of the copy is what fails: the vertices, as the
    // message confirms.
    s_mesh3DFailingArrays = 1;
    if (c.assign) {
      target = source;
    } else {
      vucMesh3D copy(source);
      EXPECT_EQ(copy.GetNbVertices(), 0u);
    }
    s_mesh3DFailingArrays = 0;
    ASSERT_EQ(vuCheckSiteRecorder::Reports().size(), 1u) << c.site;
    EXPECT_EQ(vuCheckSiteRecorder::Reports()[0].function, c.site);
    EXPECT_TRUE(checks.Has("Allocation Failed -> Unable to allocate memory for array of vertices!"));
  }
}

TEST(vuMesh3D, TruncatedRecordFailsCleanlyAtEveryLength) {
  vucMesh3D mesh = MakeMesh(3);
  mesh.ComputeFaceNormals();
  mesh.ComputeBoundingBox();
  const std::vector<uint8_t> full = Bytes(mesh);
  vuCheckSiteRecorder checks;
  // Cuts the record at each length short of the full one, including no bytes at all and cuts
  // inside a field.
  for (size_t length = 0; length < full.size(); ++length) {
    checks.Clear();
    auto back = FromBytes(std::vector<uint8_t>(full.begin(), full.begin() + length));
    EXPECT_TRUE(back->HasLoadError()) << length;
    // A failed load leaves an empty mesh, not the part that was read before the end.
    EXPECT_EQ(back->GetNbVertices(), 0u);
    EXPECT_EQ(back->GetNbTriangles(), 0u);
    EXPECT_EQ(back->GetVertices(), nullptr);
    // One report per load: reading stops at the first field that is missing.
    ASSERT_EQ(vuCheckSiteRecorder::Reports().size(), 1u) << length;
    EXPECT_EQ(vuCheckSiteRecorder::Reports()[0].function, "vucMesh3D::vucMesh3D");
  }
  checks.Clear();
  // 20 bytes are the 12-byte header and the x of vertex 0, so the counts load and the vertices
  // fail.
  FromBytes(std::vector<uint8_t>(full.begin(), full.begin() + 20));
  EXPECT_EQ(checks.First(), "File I/O Failed -> Unable to load the vertices of the mesh!");
  checks.Clear();
  FromBytes(std::vector<uint8_t>(full.begin(), full.end() - 1));
  EXPECT_EQ(checks.First(),
            "File I/O Failed -> Unable to load the max point of bounding box of the mesh!");
}

TEST(vuMesh3D, CorruptCountsAndIndicesAreRefused) {
  const std::vector<uint8_t> full = Bytes(MakeMesh(0));
  // Each case overwrites bytes in place, so the record keeps its length. Offsets 0 and 4 are the
  // counts, and 12 + 24 * 4 = 108 is the first index of triangle 0. Negative counts fail as
  // counts, while huge positive ones fail at the array they announce.
  struct Case {
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* sentence;
  } cases[] = {
      {0, {0xFF, 0xFF, 0xFF, 0xFF}, "Unable to load the number of vertices of the mesh!"},
      {4, {0x00, 0x00, 0x00, 0x80}, "Unable to load the number of triangles of the mesh!"},
      // A huge count is refused before anything is allocated.
      {0, {0xFF, 0xFF, 0xFF, 0x7F}, "Unable to load the vertices of the mesh!"},
      {4, {0xFF, 0xFF, 0xFF, 0x0F}, "Unable to load the triangles of the mesh!"},
      // Triangle 0 names vertex 4 of 4.
      {12 + 24 * 4, {4, 0, 0, 0}, "Unable to load the triangles of the mesh!"},
      {12 + 24 * 4 + 4, {0xFE, 0xFF, 0xFF, 0xFF}, "Unable to load the triangles of the mesh!"},
  };
  vuCheckSiteRecorder checks;
  for (const Case& c : cases) {
    checks.Clear();
    std::vector<uint8_t> bytes = full;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + c.offset);
    auto back = FromBytes(bytes);
    EXPECT_TRUE(back->HasLoadError()) << c.sentence;
    EXPECT_TRUE(checks.Has(c.sentence)) << checks.First();
  }
  checks.Clear();
  // The cast selects the constructor that reads from a file.
  vucMesh3D none(static_cast<FILE*>(nullptr));
  EXPECT_TRUE(none.HasLoadError());
  EXPECT_TRUE(checks.Has("Parameter Check Failed -> File pointer shouldn't be NULL!"));
}

TEST(vuMesh3D, OutOfRangeSettersAndGettersDoNothing) {
  vucMesh3D mesh = MakeMesh(0);
  mesh.SetVertex(4, 1, 1, 1);
  mesh.SetTriangle(3, 0, 0, 0);
  EXPECT_TRUE(mesh.IsEqual(MakeMesh(0)));
  double v[3];
  mesh.GetVertex(v, 100);
  // v was not initialised, so the getter must write zero for a vertex that does not exist.
  EXPECT_EQ(v[0], 0.0);
  vusBoundingBox box;
  box.Extend(1, 2, 3);
  box.Extend(-1, 5, 0);
  float c[3];
  box.GetCenter(c);
  EXPECT_EQ(c[0], 0.0f);
  // The centre is halfway between the corners: (2 + 5) / 2 = 3.5 for y and (1 - 1) / 2 = 0 for x.
  EXPECT_EQ(c[1], 3.5f);
  box.Reset();
  EXPECT_FALSE(box.IsDefined());
  box.Extend(7, 7, 7);
  // After Reset the first point becomes the box itself; the old minimum of -1 must not survive.
  EXPECT_EQ(box.min[0], 7.0f);
}

}  // namespace
