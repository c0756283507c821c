/*
 * Builds triangle meshes with one normal per face, either as a computed flat grid or from a model
 * file. LoadMesh chooses by file suffix: the text path reads two files into flat arrays through
 * ParseTriples, checks the indices and copies both into the mesh; the VRML path gathers
 * transformed corners face by face, cutting polygons into triangles with CPolyTri, which hands
 * them to a CTriDC. On either path vertices and triangles are set before the face normals and the
 * bounding box are computed. The functions share no mutable state; results travel through out
 * parameters and returned pointers.
 */
#include "tracker/RUD/Config/vuTrackingModels.h"

#include <Inventor/SbMatrix.h>
#include <Inventor/VRMLnodes/SoVRMLCoordinate.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedFaceSet.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/VRML/vuVRMLScene.h"
#include "geometry/VRML/vuVRMLMesh.h"

namespace {

// The loaders answer none and log nothing; these causes go to standard error.
const char* const kNotANumber =
    "Model file %s, line %d: \"%s\" is not a number; the numbers before it are used\n";
const char* const kPartialTriple =
    "Model file %s, line %d: the last triple is incomplete and is left out\n";
const char* const kIndexOutOfRange =
    "Model file %s: triangle %u uses vertex %d, outside 0..%u\n";

// Compared with the squared length of a corner's cross product, in absolute terms: edges of 1 and
// 0.001 at a right angle give 1e-6 and count as a corner, edges of 1 and 0.0001 give 1e-8 and do
// not.
constexpr float kDegenerateCorner = 1.1920929e-7f;  // 2^-23
constexpr size_t kMaxWordShown = 40;

void Sub(const float a[3], const float b[3], float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
// out must not be a or b: out[0] is written before a[0] and b[0] are read for the other
// components.
void Cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/// Walks the words of a text, counting lines, up to the end of its numbers: a
/// word that is not a number ends the reading, and an incomplete triple at the
/// end adds nothing (both are warned about).
template <class Value, class Parse>
bool ParseTriples(const std::string& text, const std::string& name, std::vector<Value>& out,
                  Parse parse) {
  out.clear();
  int line = 1;
  size_t i = 0;
  // Line of the last accepted number, so blank lines after it do not shift the line named in the
  // warning.
  int lastLine = 1;
  bool stopped = false;
  while (i < text.size() && !stopped) {
    const char ch = text[i];
    if (ch == '\n') ++line;
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    const std::string word = text.substr(i, end - i);
    Value value;
    if (!parse(word, value)) {
      LogConsoleError(kNotANumber, name.c_str(), line, word.substr(0, kMaxWordShown).c_str());
      stopped = true;
      break;
    }
    out.push_back(value);
    lastLine = line;
    i = end;
  }
  // Seven numbers leave 7 % 3 = 1 over and are cut to six. After a bad word the cut is silent,
  // since that word was already reported. The result is true even for an empty text, so the
  // loaders check the count.
  if (out.size() % 3 != 0) {
    if (!stopped) LogConsoleError(kPartialTriple, name.c_str(), lastLine);
    out.resize(out.size() - out.size() % 3);
  }
  return true;
}

bool ReadWords(const std::string& fileName, std::string& text) {
  return ReadWholeFile(fileName.c_str(), text, "r");
}

// VRML faces ------------------------------------------------------------------

struct VrmlCollector {
  std::vector<float> corners;  // three per vertex, three vertices per triangle
};

void AddFace(const std::vector<float>& face, VrmlCollector& out) {
  const int count = static_cast<int>(face.size() / 3);
  if (count < 3) return;  // a face of one or two indices makes no triangle
  if (count == 3) {
    out.corners.insert(out.corners.end(), face.begin(), face.end());
    return;
  }
  // The first two edges give the normal by the right-hand rule: (0,0,0), (1,0,0), (1,1,0) yield
  // (0,0,1). Triangulate compares the turn of a corner with it, so it has to follow the order of
  // the points.
  const float* p = face.data();
  float e1[3], e2[3], normal[3];
  Sub(p + 3, p, e1);
  Sub(p + 6, p + 3, e2);
  Cross(e1, e2, normal);
  CTriDC triangles;
  CPolyTri().Triangulate(p, normal, count, triangles);
  out.corners.insert(out.corners.end(), triangles.corners.begin(), triangles.corners.end());
}

void AddFaceSet(const SoVRMLIndexedFaceSet* faces, const SbMatrix& m, VrmlCollector& out) {
  const SoNode* node = faces->coord.getValue();
  if (!node || !node->isOfType(SoVRMLCoordinate::getClassTypeId())) return;
  const auto* coord = static_cast<const SoVRMLCoordinate*>(node);
  const int nPoints = coord->point.getNum();
  const SbVec3f* points = coord->point.getValues(0);
  const int nIndices = faces->coordIndex.getNum();
  const int32_t* index = faces->coordIndex.getValues(0);
  std::vector<float> face;
  bool valid = true;
  auto flush = [&]() {
    if (valid) AddFace(face, out);
    face.clear();
    valid = true;
  };
  for (int k = 0; k < nIndices; ++k) {
    if (index[k] == -1) {
      flush();
      continue;
    }
    // A negative value other than -1 is bad too. Reading goes on to the closing -1, so the rest of
    // a bad face is consumed and then discarded by flush.
    if (index[k] < 0 || index[k] >= nPoints) {
      valid = false;  // the face is dropped whole
      continue;
    }
    SbVec3f p;
    m.multVecMatrix(points[index[k]], p);
    face.insert(face.end(), {p[0], p[1], p[2]});
  }
  // The last face may lack its closing -1: 0 1 2 -1 0 2 3 gives two triangles. If the -1 was
  // there, face is empty and AddFace ignores it.
  flush();
}

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  // The length test comes first because the subtraction would wrap round for a text shorter than
  // the suffix.
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

// -----------------------------------------------------------------------------

std::unique_ptr<vucMesh3D> CreatePlaneMesh(double width, double height, int32_t nx, int32_t ny) {
  if (nx < 1 || ny < 1) return nullptr;
  const uint32_t columns = static_cast<uint32_t>(nx) + 1;
  auto mesh = std::make_unique<vucMesh3D>(columns * (ny + 1), 2u * nx * ny, vuMesh3D_FaceNormals);
  for (int32_t j = 0; j <= ny; ++j)
    for (int32_t k = 0; k <= nx; ++k) {
      const float x = static_cast<float>((width / nx) * k - width / 2);
      const float y = static_cast<float>((height / ny) * j - height / 2);
      mesh->SetVertex(j * columns + k, x, y, 0.0);
    }
  uint32_t t = 0;
  for (int32_t j = 0; j < ny; ++j)
    for (int32_t k = 0; k < nx; ++k) {
      // Same row-by-row numbering as the vertices above: with nx = 2, cell j = 0, k = 1 has v00 =
      // 1, v01 = 2, v10 = 4, v11 = 5.
      const int32_t v00 = j * columns + k, v01 = v00 + 1, v10 = v00 + columns, v11 = v10 + 1;
      if (j == ny - 1 && k == nx - 1) {
        mesh->SetTriangle(t++, v00, v01, v11);
        mesh->SetTriangle(t++, v10, v00, v11);
      } else {
        mesh->SetTriangle(t++, v00, v01, v10);
        mesh->SetTriangle(t++, v10, v01, v11);
      }
    }
  // With positive sizes both ways of splitting a cell list its corners counterclockwise seen from
  // +z, which is why one constant normal serves all triangles.
  for (uint32_t i = 0; i < t; ++i) mesh->SetFaceNormal(i, 0.0, 0.0, 1.0);
  mesh->ComputeBoundingBox();
  return mesh;
}

std::unique_ptr<vucMesh3D> LoadMesh(const std::string& fileName) {
  if (EndsWith(fileName, ".wrl") || EndsWith(fileName, ".WRL")) return LoadVrmlMesh(fileName);
  return LoadVertexTriangleMesh(fileName);
}

std::unique_ptr<vucMesh3D> LoadVertexTriangleMesh(const std::string& fileName) {
  const std::string triangleFile = fileName + ".tri";
  if (!FileCanBeOpened(triangleFile)) return nullptr;
  std::vector<double> vertices;
  if (!ReadVertexFile(fileName, vertices) || vertices.size() < 9) return nullptr;
  std::vector<int32_t> triangles;
  if (!ReadTriangleFile(triangleFile, triangles) || triangles.empty()) return nullptr;
  const uint32_t nVertices = static_cast<uint32_t>(vertices.size() / 3);
  const uint32_t nTriangles = static_cast<uint32_t>(triangles.size() / 3);
  // All indices are checked before a mesh exists, and one bad index rejects the model. i counts
  // single indices, so i = 7 is the second corner of triangle 7 / 3 = 2.
  for (uint32_t i = 0; i < triangles.size(); ++i) {
    if (triangles[i] < 0 || static_cast<uint32_t>(triangles[i]) >= nVertices) {
      LogConsoleError(kIndexOutOfRange, triangleFile.c_str(), i / 3, triangles[i], nVertices - 1);
      return nullptr;
    }
  }
  auto mesh = std::make_unique<vucMesh3D>(nVertices, nTriangles, vuMesh3D_FaceNormals);
  if (mesh->GetNbVertices() != nVertices || mesh->GetNbTriangles() != nTriangles) return nullptr;
  for (uint32_t i = 0; i < nVertices; ++i)
    mesh->SetVertex(i, vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]);
  for (uint32_t i = 0; i < nTriangles; ++i)
    mesh->SetTriangle(i, triangles[3 * i], triangles[3 * i + 1], triangles[3 * i + 2]);
  mesh->ComputeFaceNormals();
  mesh->ComputeBoundingBox();
  return mesh;
}

std::unique_ptr<vucMesh3D> LoadVrmlMesh(const std::string& fileName) {
  vucVRMLScene scene;
  if (!scene.Load(fileName.c_str()) || !scene.GetRoot()) return nullptr;
  scene.Initialize();
  VrmlCollector collected;
  VRMLVisitFaceSets(scene.GetRoot(), [&collected](const SoVRMLIndexedFaceSet& faces,
                                                  const SbMatrix& m) {
    AddFaceSet(&faces, m, collected);
  });
  // AddFace appends whole triangles of nine floats, so the vertex count is a multiple of three and
  // triangle k owns vertices 3k to 3k + 2.
  const uint32_t nVertices = static_cast<uint32_t>(collected.corners.size() / 3);
  if (nVertices < 3) return nullptr;
  const uint32_t nTriangles = nVertices / 3;
  auto mesh = std::make_unique<vucMesh3D>(nVertices, nTriangles, vuMesh3D_FaceNormals);
  if (mesh->GetNbVertices() != nVertices) return nullptr;
  for (uint32_t i = 0; i < nVertices; ++i)
    mesh->SetVertex(i, collected.corners[3 * i], collected.corners[3 * i + 1],
                    collected.corners[3 * i + 2]);
  for (uint32_t k = 0; k < nTriangles; ++k) mesh->SetTriangle(k, 3 * k, 3 * k + 1, 3 * k + 2);
  mesh->ComputeFaceNormals();
  mesh->ComputeBoundingBox();
  return mesh;
}

bool ParseVertexText(const std::string& text, const std::string& name,
                     std::vector<double>& vertices) {
  return ParseTriples(text, name, vertices, [](const std::string& word, double& value) {
    char* end = nullptr;
    errno = 0;
    // Values are rounded to float before they are widened, so 0.1 is stored as about 0.100000001.
    // The word must be used up whole, which refuses 1.5x, and isfinite refuses nan and an overflow
    // such as 1e39.
    const float f = std::strtof(word.c_str(), &end);
    if (end != word.c_str() + word.size() || !std::isfinite(f)) return false;
    value = f;
    return true;
  });
}

bool ParseTriangleText(const std::string& text, const std::string& name,
                       std::vector<int32_t>& triangles) {
  return ParseTriples(text, name, triangles, [](const std::string& word, int32_t& value) {
    char* end = nullptr;
    // strtol does not clear errno, so an old ERANGE would reject a good word. The explicit bounds
    // below matter where long is wider than 32 bits.
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (end != word.c_str() + word.size() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
      return false;
    value = static_cast<int32_t>(v);
    return true;
  });
}

bool ReadVertexFile(const std::string& fileName, std::vector<double>& vertices) {
  std::string text;
  return ReadWords(fileName, text) && ParseVertexText(text, fileName, vertices);
}

bool ReadTriangleFile(const std::string& fileName, std::vector<int32_t>& triangles) {
  std::string text;
  return ReadWords(fileName, text) && ParseTriangleText(text, fileName, triangles);
}

bool FileCanBeOpened(const std::string& fileName) {
  FILE* file = std::fopen(fileName.c_str(), "r");
  if (!file) return false;
  std::fclose(file);
  return true;
}

// -----------------------------------------------------------------------------

void CTriDC::OnTriangle(const float a[3], const float b[3], const float c[3]) {
  corners.insert(corners.end(), a, a + 3);
  corners.insert(corners.end(), b, b + 3);
  corners.insert(corners.end(), c, c + 3);
}

bool CPolyTri::IsInside(const float x[3], const float a[3], const float b[3], const float c[3]) {
  // beta and gamma are the weights of a and b scaled by Dot(n, n), which spares a division; what
  // is left is the weight of c. For c at the origin, a = (1,0,0), b = (0,1,0), x = (0.25,0.25,0)
  // they are 0.25, 0.25 and 0.5. A triangle without area gives zeros and holds nothing.
  float e1[3], e2[3], n[3], p[3], t[3];
  Sub(a, c, e1);
  Sub(b, c, e2);
  Cross(e1, e2, n);
  Sub(x, c, p);
  Cross(p, e2, t);
  const float beta = Dot(n, t);
  Cross(e1, p, t);
  const float gamma = Dot(n, t);
  return beta > 0.0f && gamma > 0.0f && Dot(n, n) - beta - gamma > 0.0f;
}

int CPolyTri::Triangulate(const float* v, const float normal[3], int count, CTriDC& out) {
  if (!v || count < 3) return 0;
  std::vector<int> list(count);
  for (int i = 0; i < count; ++i) list[i] = i;
  int reported = 0;
  bool changed = true;
  while (list.size() > 3 && changed) {
    changed = false;
    // The corner under test is entry i - 1. After a removal i stays, so the next corner pairs the
    // same a with what followed: a convex 0 1 2 3 gives 0-1-2, then 0-2-3, in one pass.
    size_t i = 2;
    while (i < list.size()) {
      const float* a = v + 3 * list[i - 2];
      const float* b = v + 3 * list[i - 1];
      const float* c = v + 3 * list[i];
      float e1[3], e2[3], x[3];
      Sub(a, c, e1);
      Sub(b, c, e2);
      Cross(e1, e2, x);
      const float length2 = Dot(x, x);
      if (length2 > -kDegenerateCorner && length2 < kDegenerateCorner) {
        // b lies nearly on a line with its neighbours or on one of them, so it goes without a
        // triangle.
        list.erase(list.begin() + (i - 1));
        changed = true;
        continue;
      }
      if (Dot(x, normal) < 0.0f) {
        ++i;
        continue;
      }
      // Entries i - 2 to i are the triangle's own corners and are left out of the test; no other
      // remaining vertex may lie inside.
      bool holds = false;
      for (size_t k = 0; k < list.size() && !holds; ++k)
        if (k + 2 < i || k > i) holds = IsInside(v + 3 * list[k], a, b, c);
      if (holds) {
        ++i;
        continue;
      }
      out.OnTriangle(a, b, c);
      ++reported;
      list.erase(list.begin() + (i - 1));
      changed = true;
    }
  }
  // Three entries remain for a plain triangle or when a pass stopped there; the convex case above
  // ends with two and adds nothing here.
  if (list.size() == 3) {
    out.OnTriangle(v + 3 * list[0], v + 3 * list[1], v + 3 * list[2]);
    ++reported;
  }
  return reported;
}
