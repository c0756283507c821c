/*
 * Stores a triangle mesh in flat arrays, three doubles per vertex and three vertex indices per
 * triangle, with optional normals chosen by the bits of the normal mode. A mesh is built by init,
 * by CopyFrom or from a binary record that Load reads and save writes in the same field order.
 * Derived data is refreshed on demand: setters mark it stale, and ComputeFaceNormals and
 * GetBoundingBox do the work if the marks ask for it. Drawing goes through a function pointer
 * carried by the mesh. The stored counts must match the arrays, because the accessors check
 * indices against the counts alone.
 */
#include "geometry/Geometry/vuMesh3D.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/Base/vuByteOrder.h"
#include "core/Base/vuMath.h"
#include "core/Error/vuErrorReporter.h"

namespace {

// Site names under which failed checks are reported. CopyFrom receives its name as an argument, so
// that a failed copy construction and a failed assignment can be told apart.
const char* const kInit = "vucMesh3D::init";
const char* const kRead = "vucMesh3D::vucMesh3D";
const char* const kCopy = "vucMesh3D::vucMesh3D";
const char* const kAssign = "vucMesh3D::operator =";
const char* const kSave = "vucMesh3D::save";
const char* const kDraw = "vucMesh3D::draw";

/// Zero-filled array of count elements (so that a record or a comparison never
/// sees stale memory), null when the allocation fails. A count of 0 gives an
/// empty array that is still there: a mesh made with no vertices has arrays,
/// a default mesh has none.
template <class T>
std::unique_ptr<T[]> Allocate(uint64_t count, bool& failed) {
  failed = false;
  // Guards the multiplication inside new. With a 32-bit size_t the limit for doubles is 536870911
  // elements; with 64 bits the counts used here pass, and the non-throwing new decides.
  if (count > SIZE_MAX / sizeof(T)) {
    failed = true;
    return nullptr;
  }
  std::unique_ptr<T[]> array(new (std::nothrow) T[static_cast<size_t>(count)]());
  failed = !array;
  return array;
}

// A null source is a valid answer, not a failure: the copy of a mesh without normals has none
// either. Look at failed, not at the pointer, to detect a lack of memory. The byte copy suits
// plain element types such as double and int32_t.
template <class T>
std::unique_ptr<T[]> Duplicate(const std::unique_ptr<T[]>& source, uint64_t count, bool& failed) {
  failed = false;
  if (!source) return nullptr;
  std::unique_ptr<T[]> copy = Allocate<T>(count, failed);
  if (copy) std::memcpy(copy.get(), source.get(), static_cast<size_t>(count) * sizeof(T));
  return copy;
}

// Compares bits, not values: 0.0 and -0.0 differ, while two NaNs with the same bits are equal.
// Both pointers must be non-null.
template <class T>
bool SameBytes(const T* a, const T* b, uint64_t count) {
  return std::memcmp(a, b, static_cast<size_t>(count) * sizeof(T)) == 0;
}

}  // namespace

// ---------------------------------------------------------------- vusBoundingBox

void vusBoundingBox::Extend(float x, float y, float z) {
  // The first point becomes both corners, since the stored ones mean nothing until defined is set.
  // Adding (1, 2, 3) and then (-1, 5, 3) gives min (-1, 2, 3) and max (1, 5, 3).
  if (!defined) {
    min[0] = max[0] = x;
    min[1] = max[1] = y;
    min[2] = max[2] = z;
    defined = 1;
    return;
  }
  const float p[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    if (p[i] < min[i]) min[i] = p[i];
    if (p[i] > max[i]) max[i] = p[i];
  }
}

void vusBoundingBox::SetMin(const float p[3]) {
  for (int i = 0; i < 3; ++i) min[i] = p[i];
  // One corner is enough to mark the box as defined, so SetMin and SetMax belong together; Extend
  // would otherwise compare against a corner nobody set.
  defined = 1;
}

void vusBoundingBox::SetMax(const float p[3]) {
  for (int i = 0; i < 3; ++i) max[i] = p[i];
  defined = 1;
}

void vusBoundingBox::GetMin(float out[3]) const {
  for (int i = 0; i < 3; ++i) out[i] = min[i];
}

void vusBoundingBox::GetMax(float out[3]) const {
  for (int i = 0; i < 3; ++i) out[i] = max[i];
}

// Averages the corners whether or not the box is defined; a caller that may hold an empty box
// tests defined first.
void vusBoundingBox::GetCenter(float out[3]) const {
  for (int i = 0; i < 3; ++i) out[i] = (min[i] + max[i]) / 2.0f;
}

// Half the diagonal, which is the radius of the sphere through the corners. A box of 2 x 3 x 6 has
// a diagonal of 7 and a radius of 3.5.
float vusBoundingBox::GetRadius() const {
  const float dx = max[0] - min[0], dy = max[1] - min[1], dz = max[2] - min[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0f;
}

// ---------------------------------------------------------------- vucMesh3D

int32_t DominantAxis(double x, double y, double z) {
  // Gives 0, 1 or 2 for the component with the largest magnitude; the sign plays no part, so (0.2,
  // -0.9, 0.4) gives 1. The strict comparisons settle ties in favour of the lower axis: (0, 1, 1)
  // gives 1, and a zero vector gives 0.
  const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  if (az > (ax > ay ? ax : ay)) return 2;
  if (ay > ax) return 1;
  return 0;
}

vucMesh3D::vucMesh3D() = default;

vucMesh3D::vucMesh3D(uint32_t vertexCount, uint32_t triangleCount, uint32_t normalMode) {
  init(vertexCount, triangleCount, normalMode);
}

// Load can stop with the arrays partly filled. All of that is discarded here, leaving an empty
// mesh whose m_loadError is the sign that the read failed.
vucMesh3D::vucMesh3D(FILE* file) {
  if (!Load(file)) {
    Free();
    m_nbVertices = m_nbTriangles = 0;
    m_normalMode = 0;
    m_updateFaceNormals = m_updateVertexNormals = 0;
    m_boxValid = 0;
    m_box = vusBoundingBox();
    m_loadError = true;
  }
}

vucMesh3D::vucMesh3D(const vucMesh3D& other) { CopyFrom(other, kCopy); }

vucMesh3D& vucMesh3D::operator=(const vucMesh3D& other) {
  // Without this test a self-assignment would free the arrays it is about to copy.
  if (this == &other) return *this;
  // The release hook runs while the arrays are still there, and before CopyFrom replaces the hook
  // with the other mesh's.
  if (m_release) m_release(this);
  Free();
  CopyFrom(other, kAssign);
  return *this;
}

vucMesh3D::~vucMesh3D() {
  // The hook receives the mesh, so it has to run before the arrays are freed.
  if (m_release) m_release(this);
  Free();
  m_draw = nullptr;
  m_texturedDraw = nullptr;
}

// Drops the arrays but leaves counts and flags alone; a caller must set them afterwards, or the
// index checks would let accesses through to null arrays.
void vucMesh3D::Free() {
  m_vertices.reset();
  m_triangles.reset();
  m_faceNormals.reset();
  m_dominantAxes.reset();
  m_vertexNormals.reset();
}

void vucMesh3D::init(uint32_t vertexCount, uint32_t triangleCount, uint32_t normalMode) {
  Free();
  m_nbVertices = vertexCount;
  m_nbTriangles = triangleCount;
  m_normalMode = normalMode;
  m_updateFaceNormals = m_updateVertexNormals = 0;
  // Hooks and the user word are cleared, so they have to be installed after init, not before.
  m_draw = nullptr;
  m_texturedDraw = nullptr;
  m_release = nullptr;
  m_userWord = 0;
  m_boxValid = 0;

  bool failed = false;
  bool ok = true;
  // The 3ull factor makes the product 64 bits wide. In 32 bits, 3 x 2000000000 would wrap to
  // 1705032704 and give an array far too short.
  m_vertices = Allocate<double>(3ull * vertexCount, failed);
  ok &= VU_CHECK_AT(kInit, !failed, VU_CHECK_ALLOCATION,
                    "Unable to allocate memory for array of vertices!");
  if (ok) {
    m_triangles = Allocate<int32_t>(3ull * triangleCount, failed);
    ok &= VU_CHECK_AT(kInit, !failed, VU_CHECK_ALLOCATION,
                      "Unable to allocate memory for array of triangles!");
  }
  // -1 marks a corner that is not set yet. ComputeFaceNormals recognises it and gives such a
  // triangle a zero normal instead of reading a vertex.
  if (ok && m_triangles)
    for (uint64_t i = 0; i < 3ull * triangleCount; ++i) m_triangles[i] = -1;
  if (ok && (normalMode & vuMesh3D_FaceNormals)) {
    m_faceNormals = Allocate<double>(3ull * triangleCount, failed);
    ok &= VU_CHECK_AT(kInit, !failed, VU_CHECK_ALLOCATION,
                      "Unable to allocate memory for array of face normals!");
    if (ok) {
      m_dominantAxes = Allocate<int32_t>(triangleCount, failed);
      ok &= VU_CHECK_AT(kInit, !failed, VU_CHECK_ALLOCATION,
                        "Unable to allocate memory for array of dominant axis!");
    }
    if (ok && m_dominantAxes)
      for (uint32_t i = 0; i < triangleCount; ++i) m_dominantAxes[i] = 0;
    // The new array holds zeros, not normals, so it starts as stale and the first
    // ComputeFaceNormals fills it.
    m_updateFaceNormals = 1;
  }
  if (ok && (normalMode & vuMesh3D_VertexNormals)) {
    m_vertexNormals = Allocate<double>(3ull * vertexCount, failed);
    ok &= VU_CHECK_AT(kInit, !failed, VU_CHECK_ALLOCATION,
                      "Unable to allocate memory for array of vertex normals!");
    m_updateVertexNormals = 1;
  }
  if (!ok) {
    // No half-built mesh: the counts always match the arrays.
    Free();
    m_nbVertices = m_nbTriangles = 0;
    m_normalMode = 0;
    m_updateFaceNormals = m_updateVertexNormals = 0;
  }
}

// The arrays are duplicated one after the other, and the first failure skips the rest. Counts and
// flags are taken over after the last array has succeeded; otherwise the mesh ends up empty, with
// zero counts.
void vucMesh3D::CopyFrom(const vucMesh3D& other, const char* site) {
  bool failed = false;
  bool ok = true;
  m_vertices = Duplicate(other.m_vertices, 3ull * other.m_nbVertices, failed);
  ok &= VU_CHECK_AT(site, !failed, VU_CHECK_ALLOCATION,
                    "Unable to allocate memory for array of vertices!");
  if (ok) {
    m_triangles = Duplicate(other.m_triangles, 3ull * other.m_nbTriangles, failed);
    ok &= VU_CHECK_AT(site, !failed, VU_CHECK_ALLOCATION,
                      "Unable to allocate memory for array of triangles!");
  }
  if (ok) {
    m_faceNormals = Duplicate(other.m_faceNormals, 3ull * other.m_nbTriangles, failed);
    ok &= VU_CHECK_AT(site, !failed, VU_CHECK_ALLOCATION,
                      "Unable to allocate memory for array of face normals!");
  }
  if (ok) {
    m_dominantAxes = Duplicate(other.m_dominantAxes, other.m_nbTriangles, failed);
    ok &= VU_CHECK_AT(site, !failed, VU_CHECK_ALLOCATION,
                      "Unable to allocate memory for array of dominant axis!");
  }
  if (ok) {
    m_vertexNormals = Duplicate(other.m_vertexNormals, 3ull * other.m_nbVertices, failed);
    ok &= VU_CHECK_AT(site, !failed, VU_CHECK_ALLOCATION,
                      "Unable to allocate memory for array of vertex normals!");
  }
  if (ok) {
    m_nbVertices = other.m_nbVertices;
    m_nbTriangles = other.m_nbTriangles;
    m_normalMode = other.m_normalMode;
    m_updateFaceNormals = other.m_updateFaceNormals;
    m_updateVertexNormals = other.m_updateVertexNormals;
    m_boxValid = other.m_boxValid;
    // A stale box is not worth copying: with m_boxValid at 0, GetBoundingBox computes it anew.
    if (other.m_boxValid) m_box = other.m_box;
  } else {
    Free();
    m_nbVertices = m_nbTriangles = 0;
    m_normalMode = 0;
    m_updateFaceNormals = m_updateVertexNormals = 0;
    m_boxValid = 0;
  }
  // The hooks and the user word are taken over even when an allocation failed. The release hook
  // will then be called for this mesh too, with its own address.
  m_draw = other.m_draw;
  m_texturedDraw = other.m_texturedDraw;
  m_userWord = other.m_userWord;
  m_release = other.m_release;
}

// Mesh record: n, m, normal mode, vertices, triangles, [face normals, dominant
// axes], [vertex normals], four flag bytes, [box min, box max]. Reading stops
// at the first field that is short or inconsistent: the stream cannot be
// resynchronised, and counts and indices are checked before they are used.
bool vucMesh3D::Load(FILE* file) {
  using namespace vuByteOrder;
  if (!VU_CHECK_AT(kRead, file != nullptr, VU_CHECK_PARAMETER, "File pointer shouldn't be NULL!"))
    return false;
  int32_t n = 0, m = 0;
  uint32_t mode = 0;
  // The counts are stored as signed 32-bit numbers, so a negative one is refused before it could
  // turn into a huge unsigned size.
  if (!VU_CHECK_AT(kRead, Read(file, n) && n >= 0, VU_CHECK_FILE_IO,
                   "Unable to load the number of vertices of the mesh!"))
    return false;
  if (!VU_CHECK_AT(kRead, Read(file, m) && m >= 0, VU_CHECK_FILE_IO,
                   "Unable to load the number of triangles of the mesh!"))
    return false;
  if (!VU_CHECK_AT(kRead, Read(file, mode), VU_CHECK_FILE_IO,
                   "Unable to load the normal mode of the mesh!"))
    return false;

  // Counts larger than the stream can hold are refused before allocating: the
  // read of the field that would run short is reported.
  const int64_t left = Remaining(file);
  // A negative left switches the size test off, and a short stream is then noticed by the reads
  // themselves.
  auto fits = [left](uint64_t bytes) { return left < 0 || bytes <= static_cast<uint64_t>(left); };
  // Adds up the bytes that must follow the three header fields. For 4 vertices and 2 triangles:
  // 96, then 120 with the triangles, 176 with face normals and axes, 272 with vertex normals as
  // well. Testing after each step lets the message name the field that would not fit.
  uint64_t need = 24ull * n;
  if (!VU_CHECK_AT(kRead, fits(need), VU_CHECK_FILE_IO, "Unable to load the vertices of the mesh!"))
    return false;
  need += 12ull * m;
  if (!VU_CHECK_AT(kRead, fits(need), VU_CHECK_FILE_IO, "Unable to load the triangles of the mesh!"))
    return false;
  if (mode & vuMesh3D_FaceNormals) {
    need += 24ull * m;
    if (!VU_CHECK_AT(kRead, fits(need), VU_CHECK_FILE_IO,
                     "Unable to load the face normals of the mesh!"))
      return false;
    need += 4ull * m;
    if (!VU_CHECK_AT(kRead, fits(need), VU_CHECK_FILE_IO,
                     "Unable to load the face normal dominant axis of the mesh!"))
      return false;
  }
  if (mode & vuMesh3D_VertexNormals) {
    need += 24ull * n;
    if (!VU_CHECK_AT(kRead, fits(need), VU_CHECK_FILE_IO,
                     "Unable to load the vertex normals of the mesh!"))
      return false;
  }
  init(static_cast<uint32_t>(n), static_cast<uint32_t>(m), mode);
  // init sets both counts to 0 when it fails, so a difference from the requested counts reveals
  // the failure.
  if (m_nbVertices != static_cast<uint32_t>(n) || m_nbTriangles != static_cast<uint32_t>(m))
    return false;  // allocation failure, already reported

  if (!VU_CHECK_AT(kRead, ReadArray(file, m_vertices.get(), 3ull * n), VU_CHECK_FILE_IO,
                   "Unable to load the vertices of the mesh!"))
    return false;
  bool indicesOk = ReadArray(file, m_triangles.get(), 3ull * m);
  // Accepts -1 for an unset corner and 0 to n - 1 for a vertex: with 4 vertices, 3 passes and 4 is
  // refused. The loop stops at the first bad index, and does not start if the read failed.
  for (uint64_t i = 0; indicesOk && i < 3ull * m; ++i)
    indicesOk = m_triangles[i] >= -1 && m_triangles[i] < n;
  if (!VU_CHECK_AT(kRead, indicesOk, VU_CHECK_FILE_IO, "Unable to load the triangles of the mesh!"))
    return false;
  if (mode & vuMesh3D_FaceNormals) {
    if (!VU_CHECK_AT(kRead, ReadArray(file, m_faceNormals.get(), 3ull * m), VU_CHECK_FILE_IO,
                     "Unable to load the face normals of the mesh!"))
      return false;
    bool axesOk = ReadArray(file, m_dominantAxes.get(), static_cast<size_t>(m));
    // Axes are limited to 0, 1 and 2, the values DominantAxis can return, so they can serve as an
    // index into a point's coordinates.
    for (int32_t i = 0; axesOk && i < m; ++i)
      axesOk = m_dominantAxes[i] >= 0 && m_dominantAxes[i] <= 2;
    if (!VU_CHECK_AT(kRead, axesOk, VU_CHECK_FILE_IO,
                     "Unable to load the face normal dominant axis of the mesh!"))
      return false;
  }
  if (mode & vuMesh3D_VertexNormals) {
    if (!VU_CHECK_AT(kRead, ReadArray(file, m_vertexNormals.get(), 3ull * n), VU_CHECK_FILE_IO,
                     "Unable to load the vertex normals of the mesh!"))
      return false;
  }
  if (!VU_CHECK_AT(kRead, Read(file, m_updateFaceNormals), VU_CHECK_FILE_IO,
                   "Unable to load the state of face normal update of the mesh!"))
    return false;
  if (!VU_CHECK_AT(kRead, Read(file, m_updateVertexNormals), VU_CHECK_FILE_IO,
                   "Unable to load the state of vertex normal update of the mesh!"))
    return false;
  if (!VU_CHECK_AT(kRead, Read(file, m_boxValid), VU_CHECK_FILE_IO,
                   "Unable to load the state of bounding box update of the mesh!"))
    return false;
  uint8_t defined = 0;
  if (!VU_CHECK_AT(kRead, Read(file, defined), VU_CHECK_FILE_IO,
                   "Unable to load the state of bounding box defined of the mesh!"))
    return false;
  // The box is emptied first, and the two corners follow in the stream only if the defined byte is
  // non-zero. Reading into p keeps a half-read point out of the box.
  m_box.Reset();
  if (defined) {
    float p[3];
    if (!VU_CHECK_AT(kRead, ReadArray(file, p, 3), VU_CHECK_FILE_IO,
                     "Unable to load the min point of bounding box of the mesh!"))
      return false;
    m_box.SetMin(p);
    if (!VU_CHECK_AT(kRead, ReadArray(file, p, 3), VU_CHECK_FILE_IO,
                     "Unable to load the max point of bounding box of the mesh!"))
      return false;
    m_box.SetMax(p);
  }
  return true;
}

bool vucMesh3D::save(FILE* file) const {
  using namespace vuByteOrder;
  if (!VU_CHECK_AT(kSave, file != nullptr, VU_CHECK_PARAMETER, "File pointer shouldn't be NULL!"))
    return false;
  // A failed write does not stop the others: later failures are reported too, and the result is
  // false if one of them failed. The file is then not a usable record.
  bool ok = true;
  // The field order and widths are those Load expects, so a change here needs the same change
  // there. With 4 vertices, 2 triangles and no normals the record takes 12 + 96 + 24 + 4 = 136
  // bytes, or 160 with a defined box.
  ok &= VU_CHECK_AT(kSave, Write(file, static_cast<int32_t>(m_nbVertices)), VU_CHECK_FILE_IO,
                    "Unable to save the number of vertices of the mesh!");
  ok &= VU_CHECK_AT(kSave, Write(file, static_cast<int32_t>(m_nbTriangles)), VU_CHECK_FILE_IO,
                    "Unable to save the number of triangles of the mesh!");
  ok &= VU_CHECK_AT(kSave, Write(file, m_normalMode), VU_CHECK_FILE_IO,
                    "Unable to save the normal mode of the mesh!");
  ok &= VU_CHECK_AT(kSave, WriteArray(file, m_vertices.get(), 3ull * m_nbVertices),
                    VU_CHECK_FILE_IO, "Unable to save the vertices of the mesh!");
  ok &= VU_CHECK_AT(kSave, WriteArray(file, m_triangles.get(), 3ull * m_nbTriangles),
                    VU_CHECK_FILE_IO, "Unable to save the triangles of the mesh!");
  // The mode bits decide which optional arrays are written, and Load uses the same bits to know
  // what follows.
  if (m_normalMode & vuMesh3D_FaceNormals) {
    ok &= VU_CHECK_AT(kSave, WriteArray(file, m_faceNormals.get(), 3ull * m_nbTriangles),
                      VU_CHECK_FILE_IO, "Unable to save the face normals of the mesh!");
    ok &= VU_CHECK_AT(kSave, WriteArray(file, m_dominantAxes.get(), m_nbTriangles),
                      VU_CHECK_FILE_IO, "Unable to save the face normal dominant axis of the mesh!");
  }
  if (m_normalMode & vuMesh3D_VertexNormals) {
    ok &= VU_CHECK_AT(kSave, WriteArray(file, m_vertexNormals.get(), 3ull * m_nbVertices),
                      VU_CHECK_FILE_IO, "Unable to save the vertex normals of the mesh!");
  }
  ok &= VU_CHECK_AT(kSave, Write(file, m_updateFaceNormals), VU_CHECK_FILE_IO,
                    "Unable to save the state of face normal update of the mesh!");
  ok &= VU_CHECK_AT(kSave, Write(file, m_updateVertexNormals), VU_CHECK_FILE_IO,
                    "Unable to save the state of vertex normal update of the mesh!");
  ok &= VU_CHECK_AT(kSave, Write(file, m_boxValid), VU_CHECK_FILE_IO,
                    "Unable to save the state of bounding box update of the mesh!");
  ok &= VU_CHECK_AT(kSave, Write(file, m_box.defined), VU_CHECK_FILE_IO,
                    "Unable to save the state of bounding box defined of the mesh!");
  // Depends on defined, not on m_boxValid: a stale box is still written with its corners, and its
  // flag tells the reader that it is stale.
  if (m_box.defined) {
    ok &= VU_CHECK_AT(kSave, WriteArray(file, m_box.min, 3), VU_CHECK_FILE_IO,
                      "Unable to save the min point of bounding box of the mesh!");
    ok &= VU_CHECK_AT(kSave, WriteArray(file, m_box.max, 3), VU_CHECK_FILE_IO,
                      "Unable to save the max point of bounding box of the mesh!");
  }
  return ok;
}

// Indices outside the arrays are ignored (reads give zeros / -1): the setters
// are fed from model files.
void vucMesh3D::SetVertex(uint32_t i, double x, double y, double z) {
  // The index is unsigned, so a negative number passed by a caller becomes a very large one and is
  // ignored here as well.
  if (i >= m_nbVertices) return;
  double* v = &m_vertices[3 * static_cast<size_t>(i)];
  v[0] = x;
  v[1] = y;
  v[2] = z;
  // A moved vertex can change the box and the normals of the triangles around it, so all three are
  // marked stale. Nothing is recomputed here, which keeps filling a mesh vertex by vertex cheap.
  m_boxValid = 0;
  m_updateFaceNormals = m_updateVertexNormals = 1;
}

void vucMesh3D::GetVertex(double out[3], uint32_t i) const {
  if (i >= m_nbVertices) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  const double* v = &m_vertices[3 * static_cast<size_t>(i)];
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
}

void vucMesh3D::SetTriangle(uint32_t i, int32_t a, int32_t b, int32_t c) {
  if (i >= m_nbTriangles) return;
  int32_t* t = &m_triangles[3 * static_cast<size_t>(i)];
  t[0] = a;
  t[1] = b;
  t[2] = c;
  // The indices are stored unchecked; ComputeFaceNormals tests them before use. The box stays
  // valid because it covers all vertices, whether a triangle uses them or not.
  m_updateFaceNormals = m_updateVertexNormals = 1;
}

void vucMesh3D::GetTriangle(uint32_t i, int32_t& a, int32_t& b, int32_t& c) const {
  if (i >= m_nbTriangles) {
    a = b = c = -1;
    return;
  }
  const int32_t* t = &m_triangles[3 * static_cast<size_t>(i)];
  a = t[0];
  b = t[1];
  c = t[2];
}

void vucMesh3D::SetFaceNormal(uint32_t i, double x, double y, double z) {
  if (!m_faceNormals || i >= m_nbTriangles) return;
  double* n = &m_faceNormals[3 * static_cast<size_t>(i)];
  n[0] = x;
  n[1] = y;
  n[2] = z;
  // Normal and axis are stored together, so that the axis always belongs to the normal beside it.
  m_dominantAxes[i] = DominantAxis(x, y, z);
  m_updateFaceNormals = m_updateVertexNormals = 1;
}

void vucMesh3D::GetFaceNormal(double out[3], uint32_t i) const {
  if (!m_faceNormals || i >= m_nbTriangles) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  const double* n = &m_faceNormals[3 * static_cast<size_t>(i)];
  out[0] = n[0];
  out[1] = n[1];
  out[2] = n[2];
}

void vucMesh3D::Scale(double sx, double sy, double sz) {
  for (uint32_t i = 0; i < m_nbVertices; ++i) {
    m_vertices[3 * i] *= sx;
    m_vertices[3 * i + 1] *= sy;
    m_vertices[3 * i + 2] *= sz;
  }
}

void vucMesh3D::ScaleX(double s) {
  for (uint32_t i = 0; i < m_nbVertices; ++i) m_vertices[3 * i] *= s;
}

void vucMesh3D::ScaleY(double s) {
  for (uint32_t i = 0; i < m_nbVertices; ++i) m_vertices[3 * i + 1] *= s;
}

void vucMesh3D::ScaleZ(double s) {
  for (uint32_t i = 0; i < m_nbVertices; ++i) m_vertices[3 * i + 2] *= s;
}

// Works in float, so the corners are the vertex coordinates rounded to that precision. A mesh
// without vertices gets an undefined box that still counts as up to date; callers tell it by its
// defined flag.
void vucMesh3D::ComputeBoundingBox() {
  m_box.Reset();
  for (uint32_t i = 0; i < m_nbVertices; ++i)
    m_box.Extend(static_cast<float>(m_vertices[3 * i]), static_cast<float>(m_vertices[3 * i + 1]),
                 static_cast<float>(m_vertices[3 * i + 2]));
  m_boxValid = 1;
}

void vucMesh3D::GetBoundingBox(vusBoundingBox& out) {
  // The result is cached in m_box, so repeated calls cost a copy until SetVertex clears the flag.
  if (!m_boxValid) ComputeBoundingBox();
  out = m_box;
}

void vucMesh3D::ComputeFaceNormals() {
  if (m_updateFaceNormals != 1) return;
  // A mesh with triangles but no normal array leaves with its flag still set. With no triangles
  // the loop does nothing and the flag is cleared below.
  if (!m_faceNormals && m_nbTriangles > 0) return;  // no face normals to write
  for (uint32_t i = 0; i < m_nbTriangles; ++i) {
    const int32_t* t = &m_triangles[3 * static_cast<size_t>(i)];
    double* n = &m_faceNormals[3 * static_cast<size_t>(i)];
    bool valid = true;
    // The sign is tested before the cast, since -1 as an unsigned number would be 4294967295. One
    // bad corner makes the whole triangle invalid.
    for (int k = 0; k < 3; ++k)
      valid &= t[k] >= 0 && static_cast<uint32_t>(t[k]) < m_nbVertices;
    if (valid) {
      TriangleNormal(&m_vertices[3 * static_cast<size_t>(t[0])],
                     &m_vertices[3 * static_cast<size_t>(t[1])],
                     &m_vertices[3 * static_cast<size_t>(t[2])], n);
    } else {
      n[0] = n[1] = n[2] = 0.0;  // a triangle not set (or out of range) has no normal
    }
    // Kept in step with the normal just written; the zero normal of an invalid triangle gives axis
    // 0.
    m_dominantAxes[i] = DominantAxis(n[0], n[1], n[2]);
  }
  // Later calls return at once until a setter raises the flag again. The flag for vertex normals
  // is left as it is, because they are not computed here.
  m_updateFaceNormals = 0;
}

// Compares counts, mode and array contents bit by bit. Boxes, stale flags, hooks and the user word
// are left out. Two meshes with the same shape still differ if the face normals of just one have
// been computed.
bool vucMesh3D::IsEqual(const vucMesh3D& other) const {
  if (this == &other) return true;
  if (m_nbVertices != other.m_nbVertices || m_nbTriangles != other.m_nbTriangles ||
      m_normalMode != other.m_normalMode)
    return false;
  auto same = [](const auto& a, const auto& b, uint64_t count) {
    // Two missing arrays are equal and one missing array is a difference; this also keeps null
    // pointers away from SameBytes.
    if (!a && !b) return true;
    if (!a || !b) return false;
    return SameBytes(a.get(), b.get(), count);
  };
  return same(m_triangles, other.m_triangles, 3ull * m_nbTriangles) &&
         same(m_vertices, other.m_vertices, 3ull * m_nbVertices) &&
         same(m_faceNormals, other.m_faceNormals, 3ull * m_nbTriangles) &&
         same(m_vertexNormals, other.m_vertexNormals, 3ull * m_nbVertices) &&
         same(m_dominantAxes, other.m_dominantAxes, m_nbTriangles);
}

// Passes the arrays to the installed drawing function and returns its result, or 0 after a report
// when none is installed. Stale normals are handed over as they are, so ComputeFaceNormals has to
// be called beforehand.
int32_t vucMesh3D::draw(uint8_t wireframe, int32_t normalMode) {
  if (!VU_CHECK_AT(kDraw, m_draw != nullptr, VU_CHECK_PARAMETER, "No drawing function defined!"))
    return 0;
  // Wireframe drawing forces the normal mode to 0, whatever the caller asked for. The drawing
  // function gets null for normal arrays the mesh does not have.
  return m_draw(wireframe, m_nbVertices, m_vertices.get(), wireframe ? 0 : normalMode,
                m_faceNormals.get(), m_vertexNormals.get(), m_nbTriangles, m_triangles.get());
}
