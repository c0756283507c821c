/*
 * Parses small VRML texts held in memory and turns the scene graph under the root into a triangle
 * mesh. The checks cover splitting faces into triangles, applying nested transforms, counting
 * skipped faces, and the null result when there is nothing to extract.
 */
#include "geometry/VRML/vuVRMLMesh.h"

#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <gtest/gtest.h>

#include <string>

#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/VRML/vuVRMLScene.h"

namespace {

// The point 5 5 5 is used by no face, and the last face of each list has no closing -1; the nested
// triangle stands under both a scale and a translation.
const char* const kModel = R"(#VRML V2.0 utf8
Transform {
  translation 10 0 0
  children [
    Shape { geometry IndexedFaceSet {
      coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0, 5 5 5 ] }
      coordIndex [ 0 1 2 3 -1, 0 1 7 -1, 3 2 ]
    } }
    Transform { scale 2 2 2 children Shape { geometry IndexedFaceSet {
      coord Coordinate { point [ 0 0 1, 1 0 1, 0 1 1 ] }
      coordIndex [ 0 1 2 ]
    } } }
    Shape { geometry Box { } }
  ]
}
)";

}  // namespace

TEST(VRMLMeshTest, FaceSetsBecomeTrianglesInModelCoordinates) {
  vucVRMLScene scene;
  ASSERT_TRUE(scene.Parse(kModel, std::string(kModel).size()));
  std::string error;
  uint32_t skipped = 0;
  auto mesh = VRMLExtractMesh(scene.GetRoot(), vuMesh3D_FaceNormals,
                              &error, &skipped);
  ASSERT_NE(mesh, nullptr) << error;
  // The quad gives a fan of two triangles; the face with index 7 and the
  // two-corner face are skipped; the Box is not a face set.
  EXPECT_EQ(skipped, 2u);
  ASSERT_EQ(mesh->GetNbTriangles(), 3u);
  // Four corners of the quad plus three of the scaled triangle; the unused fifth point adds no
  // vertex.
  ASSERT_EQ(mesh->GetNbVertices(), 7u);
  int32_t a, b, c;
  // The fan starts at corner 0, so its second triangle is 0, 2, 3 and c is corner 3.
  mesh->GetTriangle(1, a, b, c);
  double p[3];
  mesh->GetVertex(p, c);
  EXPECT_DOUBLE_EQ(p[0], 10.0);  // corner 3 = (0, 1, 0) moved by the translation
  EXPECT_DOUBLE_EQ(p[1], 1.0);
  mesh->GetTriangle(2, a, b, c);
  mesh->GetVertex(p, b);
  EXPECT_DOUBLE_EQ(p[0], 12.0);  // (1, 0, 1) scaled by 2, then translated
  EXPECT_DOUBLE_EQ(p[2], 2.0);
  double n[3];
  // The quad runs counter-clockwise in the plane z = 0, so its normal is +z, which a translation
  // leaves alone.
  mesh->GetFaceNormal(n, 0);
  EXPECT_DOUBLE_EQ(n[2], 1.0);
}

TEST(VRMLMeshTest, ModelWithoutFaceSetGivesNoMesh) {
  const std::string text = "#VRML V2.0 utf8\nShape { geometry Sphere { } }\n";
  vucVRMLScene scene;
  ASSERT_TRUE(scene.Parse(text.data(), text.size()));
  std::string error;
  EXPECT_EQ(VRMLExtractMesh(scene.GetRoot(), 0, &error), nullptr);
  EXPECT_FALSE(error.empty());
  // A null root is reported as a null mesh too, not dereferenced.
  EXPECT_EQ(VRMLExtractMesh(nullptr, 0, &error), nullptr);
}
