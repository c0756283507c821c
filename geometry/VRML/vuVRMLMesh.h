#pragma once
// Triangle meshes taken from the IndexedFaceSet nodes of a VRML model, for
// the tracker's object models.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class SbMatrix;
class SoNode;
class SoVRMLIndexedFaceSet;
class vucMesh3D;

/// Calls visit with the IndexedFaceSet of every Shape under root (shapes in
/// Switch and LOD nodes included), in traversal order, and the transform of
/// the Transform nodes above it (to root's coordinates).
void VRMLVisitFaceSets(SoNode* root,
                       const std::function<void(const SoVRMLIndexedFaceSet&, const SbMatrix&)>& visit);

/// One mesh holding the triangles of every IndexedFaceSet under root (shapes
/// in Switch and LOD nodes included), in root's coordinates: the Transform
/// nodes above each shape are applied. Faces are split into fans. A face with
/// an index outside its coordinates, or with fewer than three corners, is
/// skipped and counted in *skippedFaces. Null, with the reason in *error, when
/// no triangle is found. normalMode as vucMesh3D's (face normals computed).
std::unique_ptr<vucMesh3D> VRMLExtractMesh(SoNode* root, uint32_t normalMode = 0,
                                           std::string* error = nullptr,
                                           uint32_t* skippedFaces = nullptr);
