/*
 * Builds simple flat-shaded shapes and saves them as Ogre mesh files. AddFace and AddTriangle
 * append vertices and indices to a shape, Box and Pyramid compose solids from them, and
 * WriteShapeMesh copies the result into a temporary Ogre mesh, exports it and removes it again.
 * Corner order carries the orientation throughout: it decides both the computed normal and the
 * side a triangle faces.
 */
#include "apps/marbrel/tools/vuMeshWriter.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreHardwareBufferManager.h>
#include <OgreKeyFrame.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreMeshSerializer.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <fstream>

namespace {

using Corner = float[3];

Ogre::Vector3 Vec(const float (&p)[3]) { return Ogre::Vector3(p[0], p[1], p[2]); }

Ogre::HardwareVertexBufferSharedPtr FloatBuffer(const std::vector<float>& values) {
  Ogre::HardwareVertexBufferSharedPtr buffer =
      Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
          3 * sizeof(float), values.size() / 3, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  buffer->writeData(0, buffer->getSizeInBytes(), values.data());
  return buffer;
}

}  // namespace

void vusMeshShape::AddFace(const float (&corners)[4][3]) {
  // The first three corners fix the normal, so the fourth has to lie in their plane.
  // Counter-clockwise order makes the cross product point outwards.
  const Ogre::Vector3 normal = (Vec(corners[1]) - Vec(corners[0]))
                                   .crossProduct(Vec(corners[2]) - Vec(corners[0]))
                                   .normalisedCopy();
  // A face brings vertices of its own, as a shared corner could hold just one normal. Indices
  // count from this base: a second face starts at 4 and adds 4, 5, 6, 4, 6, 7. Being 16-bit, they
  // reach 65536 vertices at most.
  const uint16_t base = static_cast<uint16_t>(vertices.size());
  for (const Corner& c : corners) vertices.push_back({{c[0], c[1], c[2]}, {normal.x, normal.y, normal.z}});
  for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<uint16_t>(base + i));
}

void vusMeshShape::AddTriangle(const float (&a)[3], const float (&b)[3], const float (&c)[3]) {
  const Ogre::Vector3 normal = (Vec(b) - Vec(a)).crossProduct(Vec(c) - Vec(a)).normalisedCopy();
  const uint16_t base = static_cast<uint16_t>(vertices.size());
  for (const Corner* p : {&a, &b, &c})
    vertices.push_back({{(*p)[0], (*p)[1], (*p)[2]}, {normal.x, normal.y, normal.z}});
  for (uint16_t i : {0, 1, 2}) indices.push_back(static_cast<uint16_t>(base + i));
}

// Needs x0 < x1, y0 < y1 and z0 < z1; swapping one pair would turn the faces inside out. Gives 24
// vertices and 36 indices.
vusMeshShape vusMeshShape::Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  vusMeshShape shape;
  shape.AddFace({{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}});  // top
  shape.AddFace({{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}});  // bottom
  shape.AddFace({{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}});  // +z
  shape.AddFace({{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}});  // -z
  shape.AddFace({{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}});  // +x
  shape.AddFace({{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}});  // -x
  return shape;
}

vusMeshShape vusMeshShape::Pyramid(float half, float height) {
  vusMeshShape shape;
  const float top[3] = {0, height, 0};
  const float corners[4][3] = {{-half, 0, half}, {half, 0, half}, {half, 0, -half}, {-half, 0, -half}};
  // The corners run counter-clockwise seen from above, and % 4 joins the last to the first. The
  // base below takes them in reverse so that it faces down.
  for (int i = 0; i < 4; ++i) shape.AddTriangle(corners[i], corners[(i + 1) % 4], top);
  shape.AddFace({{corners[3][0], 0, corners[3][2]},
                 {corners[2][0], 0, corners[2][2]},
                 {corners[1][0], 0, corners[1][2]},
                 {corners[0][0], 0, corners[0][2]}});
  return shape;
}

bool WriteShapeMesh(const vusMeshShape& shape, const std::string& name, const std::string& material,
                    const std::string& path, const vusMeshPulse* pulse) {
  // The material must exist for the sub-mesh to keep its name.
  if (!Ogre::MaterialManager::getSingleton().resourceExists(material, Ogre::RGN_DEFAULT))
    Ogre::MaterialManager::getSingleton().create(material, Ogre::RGN_DEFAULT);
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, Ogre::RGN_DEFAULT);
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->setMaterialName(material);
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexCount = shape.vertices.size();
  // Positions and normals in buffers of their own: a morph animation replaces the positions.
  std::vector<float> positions, normals;
  for (const vusMeshShape::Vertex& v : shape.vertices) {
    positions.insert(positions.end(), v.position, v.position + 3);
    normals.insert(normals.end(), v.normal, v.normal + 3);
  }
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(1, 0, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
  sub->vertexData->vertexBufferBinding->setBinding(0, FloatBuffer(positions));
  sub->vertexData->vertexBufferBinding->setBinding(1, FloatBuffer(normals));
  Ogre::HardwareIndexBufferSharedPtr indices =
      Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
          Ogre::HardwareIndexBuffer::IT_16BIT, shape.indices.size(),
          Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  indices->writeData(0, indices->getSizeInBytes(), shape.indices.data());
  sub->indexData->indexBuffer = indices;
  sub->indexData->indexCount = shape.indices.size();
  sub->indexData->indexStart = 0;
  Ogre::AxisAlignedBox bounds;
  float largest = 1.0f;
  if (pulse)
    for (float s : pulse->scales) largest = std::max(largest, s);
  // The pulse scales about the origin, so the bounds use its largest factor, and at least 1: a
  // corner at 3 with a factor of 1.15 counts as 3.45. Otherwise the grown mesh could be culled
  // while still in view.
  for (const vusMeshShape::Vertex& v : shape.vertices)
    bounds.merge(Ogre::Vector3(v.position[0], v.position[1], v.position[2]) * largest);
  mesh->_setBounds(bounds);
  mesh->_setBoundingSphereRadius(bounds.getHalfSize().length());
  // A pulse without factors or without a positive length leaves a still mesh; the test also keeps
  // k % count from dividing by zero.
  if (pulse && !pulse->scales.empty() && pulse->length > 0.0f) {
    Ogre::Animation* animation = mesh->createAnimation(pulse->name, pulse->length);
    // Handle 1: the first sub-mesh's own vertices (0 would be the shared ones).
    Ogre::VertexAnimationTrack* track =
        animation->createVertexTrack(1, sub->vertexData, Ogre::VAT_MORPH);
    const size_t count = pulse->scales.size();
    // One key more than there are factors: the extra one repeats the first factor at the end, so
    // the loop closes without a jump. Factors 1 and 1.15 over 2 s give keys at 0 s (1), 1 s (1.15)
    // and 2 s (1).
    for (size_t k = 0; k <= count; ++k) {
      const float scale = pulse->scales[k % count];
      // Starts from the original positions for each key, so the factors do not multiply up.
      std::vector<float> scaled(positions);
      for (float& value : scaled) value *= scale;
      Ogre::VertexMorphKeyFrame* key =
          track->createVertexMorphKeyFrame(pulse->length * static_cast<float>(k) / count);
      key->setVertexBuffer(FloatBuffer(scaled));
    }
  }
  mesh->load();
  Ogre::MeshSerializer().exportMesh(mesh.get(), path);
  // Frees the name for a later call, as createManual throws on a duplicate.
  Ogre::MeshManager::getSingleton().remove(mesh);
  return std::ifstream(path).good();
}
