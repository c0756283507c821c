// Writes the media of the bundled sample's object scene into a folder: two
// meshes through OGRE's serializer (no render system: software buffers) and
// a short chime as a 16-bit mono WAV file.
//   marbrel_sample_media <folder>

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreMeshSerializer.h>
#include <OgreRoot.h>
#include <OgreSubMesh.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: %s <folder>\n";
const char kCannotWrite[] = "cannot write %s\n";

struct Vertex {
  float position[3];
  float normal[3];
};

struct Shape {
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;

  // A flat face of four corners (counter-clockwise seen from outside).
  void AddFace(const Ogre::Vector3 (&corners)[4]) {
    const Ogre::Vector3 normal =
        (corners[1] - corners[0]).crossProduct(corners[2] - corners[0]).normalisedCopy();
    const uint16_t base = static_cast<uint16_t>(vertices.size());
    for (const Ogre::Vector3& c : corners)
      vertices.push_back({{c.x, c.y, c.z}, {normal.x, normal.y, normal.z}});
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<uint16_t>(base + i));
  }
  void AddTriangle(const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& c) {
    const Ogre::Vector3 normal = (b - a).crossProduct(c - a).normalisedCopy();
    const uint16_t base = static_cast<uint16_t>(vertices.size());
    for (const Ogre::Vector3* p : {&a, &b, &c})
      vertices.push_back({{p->x, p->y, p->z}, {normal.x, normal.y, normal.z}});
    for (uint16_t i : {0, 1, 2}) indices.push_back(static_cast<uint16_t>(base + i));
  }
};

// A box from (x0, y0, z0) to (x1, y1, z1).
Shape Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  using V = Ogre::Vector3;
  Shape shape;
  shape.AddFace({V(x0, y1, z1), V(x1, y1, z1), V(x1, y1, z0), V(x0, y1, z0)});  // top
  shape.AddFace({V(x0, y0, z0), V(x1, y0, z0), V(x1, y0, z1), V(x0, y0, z1)});  // bottom
  shape.AddFace({V(x0, y0, z1), V(x1, y0, z1), V(x1, y1, z1), V(x0, y1, z1)});  // +z
  shape.AddFace({V(x1, y0, z0), V(x0, y0, z0), V(x0, y1, z0), V(x1, y1, z0)});  // -z
  shape.AddFace({V(x1, y0, z1), V(x1, y0, z0), V(x1, y1, z0), V(x1, y1, z1)});  // +x
  shape.AddFace({V(x0, y0, z0), V(x0, y0, z1), V(x0, y1, z1), V(x0, y1, z0)});  // -x
  return shape;
}

// A four-sided pyramid standing on y = 0.
Shape Pyramid(float half, float height) {
  using V = Ogre::Vector3;
  Shape shape;
  const V top(0, height, 0);
  const V corners[4] = {V(-half, 0, half), V(half, 0, half), V(half, 0, -half), V(-half, 0, -half)};
  for (int i = 0; i < 4; ++i) shape.AddTriangle(corners[i], corners[(i + 1) % 4], top);
  shape.AddFace({corners[3], corners[2], corners[1], corners[0]});
  return shape;
}

bool WriteMesh(const Shape& shape, const std::string& name, const std::string& material,
               const std::string& path) {
  // The material must exist for the sub-mesh to keep its name.
  if (!Ogre::MaterialManager::getSingleton().resourceExists(material, Ogre::RGN_DEFAULT))
    Ogre::MaterialManager::getSingleton().create(material, Ogre::RGN_DEFAULT);
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, Ogre::RGN_DEFAULT);
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->setMaterialName(material);
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexCount = shape.vertices.size();
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
  Ogre::HardwareVertexBufferSharedPtr vertices =
      Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
          sizeof(Vertex), shape.vertices.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  vertices->writeData(0, vertices->getSizeInBytes(), shape.vertices.data());
  sub->vertexData->vertexBufferBinding->setBinding(0, vertices);
  Ogre::HardwareIndexBufferSharedPtr indices =
      Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
          Ogre::HardwareIndexBuffer::IT_16BIT, shape.indices.size(),
          Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  indices->writeData(0, indices->getSizeInBytes(), shape.indices.data());
  sub->indexData->indexBuffer = indices;
  sub->indexData->indexCount = shape.indices.size();
  sub->indexData->indexStart = 0;
  Ogre::AxisAlignedBox bounds;
  for (const Vertex& v : shape.vertices)
    bounds.merge(Ogre::Vector3(v.position[0], v.position[1], v.position[2]));
  mesh->_setBounds(bounds);
  mesh->_setBoundingSphereRadius(bounds.getHalfSize().length());
  mesh->load();
  Ogre::MeshSerializer().exportMesh(mesh.get(), path);
  Ogre::MeshManager::getSingleton().remove(mesh);
  return std::ifstream(path).good();
}

// A chime: two partials fading out, 0.4 s at 22050 Hz, 16-bit mono.
bool WriteChime(const std::string& path) {
  const int rate = 22050;
  const int count = rate * 2 / 5;
  std::vector<int16_t> samples(count);
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double envelope = std::exp(-6.0 * t) * std::min(1.0, t * 200.0);
    const double value = 0.5 * std::sin(2 * M_PI * 880 * t) + 0.25 * std::sin(2 * M_PI * 1320 * t);
    samples[i] = static_cast<int16_t>(std::lround(20000 * envelope * value));
  }
  std::string data;
  auto put32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) data += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  auto put16 = [&](uint16_t v) {
    data += static_cast<char>(v & 0xFF);
    data += static_cast<char>(v >> 8);
  };
  const uint32_t bytes = static_cast<uint32_t>(count * 2);
  data += "RIFF";
  put32(36 + bytes);
  data += "WAVEfmt ";
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  data += "data";
  put32(bytes);
  for (int16_t s : samples) put16(static_cast<uint16_t>(s));
  std::ofstream out(path, std::ios::binary);
  out << data;
  return out.good();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  auto* logs = new Ogre::LogManager();
  logs->createLog("marbrel_sample_media.log", true, false, true);
  Ogre::Root root("", "", "");
  std::unique_ptr<Ogre::HardwareBufferManager> buffers =
      std::make_unique<Ogre::DefaultHardwareBufferManager>();
  struct Output {
    const char* file;
    bool written;
  } outputs[] = {
      // The slab covers the 20 x 15 card: x across, z along its height, y up from it.
      {"card_slab.mesh", WriteMesh(Box(-10, 0, -7.5f, 10, 1, 7.5f), "card_slab", "Sample/Slab",
                                   folder + "card_slab.mesh")},
      {"spinner.mesh", WriteMesh(Pyramid(3, 4), "spinner", "Sample/Spinner", folder + "spinner.mesh")},
      {"chime.wav", WriteChime(folder + "chime.wav")},
  };
  buffers.reset();
  int failures = 0;
  for (const Output& output : outputs)
    if (!output.written) {
      std::fprintf(stderr, kCannotWrite, (folder + output.file).c_str());
      ++failures;
    }
  return failures ? 1 : 0;
}
