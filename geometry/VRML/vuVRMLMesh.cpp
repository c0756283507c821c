/*
 * Turns the face sets of a VRML scene graph into one triangle mesh. A recursive walk accumulates
 * the transforms and passes each face set to a visitor; the extraction's visitor appends
 * transformed points and fan triangles to a collector. Only when the totals are known is the mesh
 * allocated and filled.
 */
#include "geometry/VRML/vuVRMLMesh.h"

#include <Inventor/SbMatrix.h>
#include <Inventor/VRMLnodes/SoVRMLCoordinate.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedFaceSet.h>
#include <Inventor/VRMLnodes/SoVRMLShape.h>
#include <Inventor/VRMLnodes/SoVRMLTransform.h>
#include <Inventor/misc/SoChildList.h>

#include <vector>

#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/VRML/vuVRMLView.h"

namespace {

// Both arrays are flat triples, x, y, z per vertex and three vertex indices per triangle, so a
// size divided by 3 is a count.
struct Collector {
  std::vector<double> vertices;
  std::vector<int32_t> triangles;
  uint32_t skipped = 0;
};

void AddFaceSet(const SoVRMLIndexedFaceSet* faces, const SbMatrix& m, Collector& out) {
  const SoVRMLCoordinate* coord = static_cast<const SoVRMLCoordinate*>(faces->coord.getValue());
  if (!coord || !coord->isOfType(SoVRMLCoordinate::getClassTypeId())) return;
  const int nPoints = coord->point.getNum();
  const SbVec3f* points = coord->point.getValues(0);
  const int nIndices = faces->coordIndex.getNum();
  const int32_t* index = faces->coordIndex.getValues(0);

  // Each face set gets its own copy of the points it uses, transformed.
  const int32_t base = static_cast<int32_t>(out.vertices.size() / 3);
  // Maps a point of this face set to its copy, relative to base; -1 means not copied yet. Points
  // are copied on first use, so corners shared by faces share a vertex and unused points are left
  // out.
  std::vector<int32_t> remap(nPoints, -1);
  std::vector<int32_t> face;
  auto flush = [&]() {
    // The whole face is checked before any corner is used as an index, so a skipped face adds
    // neither vertices nor triangles.
    bool valid = face.size() >= 3;
    for (int32_t i : face) valid &= i >= 0 && i < nPoints;
    if (!valid) {
      // An empty face, as after a closing -1 at the end of the list, is not counted as skipped.
      if (!face.empty()) ++out.skipped;
      face.clear();
      return;
    }
    for (int32_t& i : face) {
      if (remap[i] < 0) {
        SbVec3f p;
        m.multVecMatrix(points[i], p);
        remap[i] = static_cast<int32_t>(out.vertices.size() / 3) - base;
        out.vertices.insert(out.vertices.end(), {p[0], p[1], p[2]});
      }
      i = base + remap[i];
    }
    // A face of n corners gives n - 2 triangles around its first corner: 4, 5, 6, 7 becomes (4, 5,
    // 6) and (4, 6, 7).
    for (size_t k = 1; k + 1 < face.size(); ++k)
      out.triangles.insert(out.triangles.end(), {face[0], face[k], face[k + 1]});
    face.clear();
  };
  for (int k = 0; k < nIndices; ++k) {
    if (index[k] == -1)
      flush();
    else
      face.push_back(index[k]);
  }
  // The last face may come without a closing -1.
  flush();
}

void VisitFaceSets(
    SoNode* node, const SbMatrix& parent,
    const std::function<void(const SoVRMLIndexedFaceSet&, const SbMatrix&)>& visit, int depth) {
  // The depth limit ends the recursion on extremely deep graphs; anything below it is ignored.
  if (!node || depth > 256) return;
  if (node->isOfType(SoVRMLShape::getClassTypeId())) {
    SoNode* geometry = static_cast<SoVRMLShape*>(node)->geometry.getValue();
    if (geometry && geometry->isOfType(SoVRMLIndexedFaceSet::getClassTypeId()))
      visit(*static_cast<SoVRMLIndexedFaceSet*>(geometry), parent);
    return;
  }
  // Each call works on its own copy, so a transform affects the nodes below it but not its
  // siblings.
  SbMatrix m = parent;
  float local[16];
  // Coin multiplies row vectors from the left, so multLeft applies the local transform first and
  // the parent's after it.
  if (VRMLLocalTransform(node, local)) m.multLeft(SbMatrix(reinterpret_cast<const SbMat&>(local)));
  SoChildList* children = node->getChildren();
  if (!children) return;
  for (int i = 0; i < children->getLength(); ++i)
    VisitFaceSets((*children)[i], m, visit, depth + 1);
}

}  // namespace

void VRMLVisitFaceSets(
    SoNode* root, const std::function<void(const SoVRMLIndexedFaceSet&, const SbMatrix&)>& visit) {
  VisitFaceSets(root, SbMatrix::identity(), visit, 0);
}

std::unique_ptr<vucMesh3D> VRMLExtractMesh(SoNode* root, uint32_t normalMode, std::string* error,
                                           uint32_t* skippedFaces) {
  Collector c;
  VRMLVisitFaceSets(root, [&c](const SoVRMLIndexedFaceSet& faces, const SbMatrix& m) {
    AddFaceSet(&faces, m, c);
  });
  // Written before the failure returns, so the caller gets the count even when no mesh results.
  if (skippedFaces) *skippedFaces = c.skipped;
  const uint32_t nVertices = static_cast<uint32_t>(c.vertices.size() / 3);
  const uint32_t nTriangles = static_cast<uint32_t>(c.triangles.size() / 3);
  if (nTriangles == 0) {
    if (error) *error = "no IndexedFaceSet triangle in the model";
    return nullptr;
  }
  auto mesh = std::make_unique<vucMesh3D>(nVertices, nTriangles, normalMode);
  // Comparing the counts before filling ensures that the loops below stay within what the mesh
  // really holds.
  if (mesh->GetNbVertices() != nVertices || mesh->GetNbTriangles() != nTriangles) {
    if (error) *error = "not enough memory for the mesh";
    return nullptr;
  }
  for (uint32_t i = 0; i < nVertices; ++i)
    mesh->SetVertex(i, c.vertices[3 * i], c.vertices[3 * i + 1], c.vertices[3 * i + 2]);
  for (uint32_t i = 0; i < nTriangles; ++i)
    mesh->SetTriangle(i, c.triangles[3 * i], c.triangles[3 * i + 1], c.triangles[3 * i + 2]);
  // Normals and bounding box are derived from the geometry, so they have to follow the two fill
  // loops.
  if (normalMode & vuMesh3D_FaceNormals) mesh->ComputeFaceNormals();
  mesh->ComputeBoundingBox();
  return mesh;
}
