#pragma once
// Meshes the programs write for their own media (sample objects, the default
// waiting scene's model): flat-shaded shapes saved with OGRE's serializer.
// Writing needs an OGRE root and a hardware buffer manager; the media tools
// make one without a render system (software buffers).

#include <cstdint>
#include <string>
#include <vector>

struct vusMeshShape {
  struct Vertex {
    float position[3];
    float normal[3];
  };
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;

  /// A flat face of four corners (x, y, z each), counter-clockwise seen from outside.
  void AddFace(const float (&corners)[4][3]);
  void AddTriangle(const float (&a)[3], const float (&b)[3], const float (&c)[3]);

  /// A box from (x0, y0, z0) to (x1, y1, z1).
  static vusMeshShape Box(float x0, float y0, float z0, float x1, float y1, float z1);
  /// A four-sided pyramid standing on y = 0.
  static vusMeshShape Pyramid(float half, float height);
};

/// A looping morph animation of a whole mesh: its vertices scaled by each
/// factor in turn, evenly over `length` seconds (the last back to the first).
struct vusMeshPulse {
  std::string name;
  float length = 1.0f;
  std::vector<float> scales;
};

/// Writes the shape as a mesh named `name` whose one sub-mesh uses
/// `material`, with the animation when one is given. False when the file
/// could not be written.
bool WriteShapeMesh(const vusMeshShape& shape, const std::string& name, const std::string& material,
                    const std::string& path, const vusMeshPulse* pulse = nullptr);
