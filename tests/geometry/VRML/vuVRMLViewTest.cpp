#include "geometry/VRML/vuVRMLView.h"

#include <GL/gl.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/VRMLnodes/SoVRMLViewpoint.h>
#include <Inventor/nodes/SoNode.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "geometry/VRML/vuVRMLScene.h"
#include "tests/geometry/Geometry/vuGLTestContext.h"
#include "tests/support/vuTestFiles.h"

namespace {

const int kSize = 64;

/// A 2 x 2 unit quad at z = 0 facing +z, moved to x = dx, with an appearance.
std::string Quad(const std::string& appearance, float dx = 0.0f, const std::string& def = "") {
  return "Transform { translation " + std::to_string(dx) + " 0 0 children " + def +
         " Shape { " + appearance +
         " geometry IndexedFaceSet { coord Coordinate { point [ -1 -1 0, 1 -1 0, 1 1 0, -1 1 0 ] }"
         " texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] }"
         " coordIndex [ 0 1 2 3 -1 ] } } }\n";
}

/// Orthographic view 8 units wide, shifted half a pixel so that whole world
/// coordinates fall on pixel centres; one white light along the view.
void SetUpView() {
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-4.0625, 3.9375, -4.0625, 3.9375, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const GLfloat white[4] = {1, 1, 1, 1};
  const GLfloat toward[4] = {0, 0, 1, 0};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_POSITION, toward);
  glEnable(GL_LIGHT0);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

class VRMLViewTest : public ::testing::Test {
 protected:
  VRMLViewTest() : gl(kSize, kSize) {}
  bool Parse(const std::string& body) {
    const std::string text = "#VRML V2.0 utf8\n" + body;
    return scene.Parse(text.data(), text.size());
  }
  vuGLTestContext gl;
  vucVRMLScene scene;
};

// Pixel column c is world x = (c - 32) / 8; read-back row r is world y = (31 - r) / 8.
const int kCentre = 32;     // column of world x = 0
const int kMiddle = 31;     // row of world y = 0
const int kRight = 56;      // world x = 3
const int kEdgeLeft = 24;   // world x = -1, the quad's left edge at dx = 0
const int kEdgeTop = 23;    // world y = 1

}  // namespace

TEST_F(VRMLViewTest, ShadesWithMaterialOrDefaultGrey) {
  VU_REQUIRE_GL(gl);
  ASSERT_TRUE(Parse(Quad("appearance Appearance { material Material { diffuseColor 1 0 0 } }") +
                    Quad("", 3.0f)));
  SetUpView();
  DrawVRMLScene(scene, 1);
  gl.Read();
  // Lit face on: red diffuse plus ambient 0.2 x 0.2 of the default light model.
  EXPECT_GT(gl.Pixel(kCentre, kMiddle)[0], 200);
  EXPECT_LT(gl.Pixel(kCentre, kMiddle)[1], 30);
  // No appearance: the default grey 0.8 (plus ambient 0.16 x 0.2).
  EXPECT_TRUE(gl.IsColour(kRight, kMiddle, 212, 212, 212, 6));
  EXPECT_TRUE(gl.IsColour(2, 2, 0, 0, 0));
  scene.ReleaseGL();
}

TEST_F(VRMLViewTest, DrawModesChooseWireframeAndTextures) {
  VU_REQUIRE_GL(gl);
  // A 1 x 1 green image file for the ImageTexture.
  const std::string image = testing::TempDir() + "vu-vrml-view-green.ppm";
  ASSERT_TRUE(vuTest::WriteOnePixelPicture(image, 0, 255, 0));
  struct Case {
    const char* texture;
    int mode;
    bool filled, green;
  } cases[] = {
      {"ImageTexture", 0, false, false},
      {"ImageTexture", 1, true, false},
      {"ImageTexture", 2, true, true},
      {"PixelTexture", 2, true, false},  // only image textures are drawn
  };
  for (const Case& c : cases) {
    const std::string texture = std::string(c.texture) == "ImageTexture"
                                    ? "ImageTexture { url \"" + image + "\" }"
                                    : "PixelTexture { image 1 1 3 0x00FF00 }";
    ASSERT_TRUE(Parse(Quad("appearance Appearance { texture " + texture + " }"))) << c.texture;
    SetUpView();
    DrawVRMLScene(scene, c.mode);
    gl.Read();
    // Off the diagonal along which the quad is split into two triangles.
    const uint8_t* p = gl.Pixel(kCentre + 4, kMiddle + 4);
    EXPECT_EQ(p[1] > 100, c.filled) << c.texture << " mode " << c.mode;
    EXPECT_EQ(p[1] > 100 && p[0] < 60, c.green) << c.texture << " mode " << c.mode;
    // Wireframe draws the edges only.
    const uint8_t* edge = gl.Pixel(kEdgeLeft, kMiddle);
    EXPECT_GT(edge[1], 100) << c.texture << " mode " << c.mode;
    scene.ReleaseGL();
  }
  std::remove(image.c_str());
}

TEST_F(VRMLViewTest, ViewportHelpersIgnoreOnlyAZeroSize) {
  VU_REQUIRE_GL(gl);
  ASSERT_TRUE(Parse("DEF View Viewpoint { position 0 0 10 }\n" + Quad("")));
  SoVRMLViewpoint* view = static_cast<SoVRMLViewpoint*>(SoNode::getByName("View"));
  ASSERT_NE(view, nullptr);
  struct Case {
    int width, height;
    bool applied;
  } cases[] = {{0, 48, false}, {64, 0, false}, {64, 48, true}, {-64, 48, true}, {64, -48, true}};
  for (const Case& c : cases) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScalef(2, 2, 2);  // a projection the helper replaces
    UpdateVRMLViewport(scene, c.width, c.height);
    GLfloat m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    while (glGetError() != GL_NO_ERROR) {
    }
    EXPECT_EQ(m[0] != 2.0f, c.applied) << c.width << " x " << c.height;

    view->position.setValue(0, 0, 10);
    MoveVRMLViewpoint(scene, c.width, c.height, 0, 0);
    EXPECT_EQ(view->position.getValue()[2] != 10.0f, c.applied) << c.width << " x " << c.height;
  }
  glMatrixMode(GL_MODELVIEW);
  scene.ReleaseGL();
}

TEST_F(VRMLViewTest, OcclusionWritesDepthOnly) {
  VU_REQUIRE_GL(gl);
  ASSERT_TRUE(Parse(Quad("")));
  SetUpView();
  DrawVRMLOcclusion(scene, 1);
  // A blue square behind the model, over the whole view.
  glDisable(GL_LIGHTING);
  glColor3f(0, 0, 1);
  glBegin(GL_QUADS);
  glVertex3f(-4, -4, -1);
  glVertex3f(4, -4, -1);
  glVertex3f(4, 4, -1);
  glVertex3f(-4, 4, -1);
  glEnd();
  gl.Read();
  EXPECT_TRUE(gl.IsColour(kCentre, kMiddle, 0, 0, 0));   // hidden by the invisible model
  EXPECT_TRUE(gl.IsColour(kRight, kMiddle, 0, 0, 255));  // beside it
  scene.ReleaseGL();
}

TEST_F(VRMLViewTest, ShapesKeepTheTransformsAboveThem) {
  VU_REQUIRE_GL(gl);
  ASSERT_TRUE(Parse(Quad("", 3.0f, "DEF Moved")));
  SoNode* moved = SoNode::getByName("Moved");
  ASSERT_NE(moved, nullptr);
  SetUpView();
  glEnable(GL_LIGHTING);
  DrawVRMLShape(scene, moved, 1);
  gl.Read();
  EXPECT_GT(gl.Pixel(kRight, kMiddle)[0], 150);
  EXPECT_TRUE(gl.IsColour(kCentre, kMiddle, 0, 0, 0));

  // The selected shape is outlined by its box in white.
  scene.SetSelectedShape(moved);
  SetUpView();
  DrawVRMLScene(scene, 0);
  gl.Read();
  EXPECT_TRUE(gl.IsColour(kRight, kEdgeTop, 255, 255, 255, 2));
  scene.ReleaseGL();
}

TEST_F(VRMLViewTest, ShapesNestedDeeplyAreDrawn) {
  VU_REQUIRE_GL(gl);
  // Deeper than models go, shallow enough for the reader under any build.
  std::string body;
  for (int i = 0; i < 300; ++i) body += "Group { children [ ";
  body += Quad("");
  for (int i = 0; i < 300; ++i) body += "] } ";
  ASSERT_TRUE(Parse(body));
  SetUpView();
  DrawVRMLScene(scene, 1);
  gl.Read();
  EXPECT_GT(gl.Pixel(kCentre, kMiddle)[0], 150);
  scene.ReleaseGL();
}
