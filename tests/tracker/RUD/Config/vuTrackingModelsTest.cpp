#include "tracker/RUD/Config/vuTrackingModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "geometry/Geometry/vuMesh3D.h"
#include "tests/geometry/VRML/vuVRMLTestSupport.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"

namespace {

double TriangleArea(const vucMesh3D& mesh, uint32_t t) {
  int32_t a, b, c;
  mesh.GetTriangle(t, a, b, c);
  double p[3], q[3], r[3];
  mesh.GetVertex(p, a);
  mesh.GetVertex(q, b);
  mesh.GetVertex(r, c);
  const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  const double v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2],
               z = u[0] * v[1] - u[1] * v[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

double MeshArea(const vucMesh3D& mesh) {
  double sum = 0;
  for (uint32_t t = 0; t < mesh.GetNbTriangles(); ++t) sum += TriangleArea(mesh, t);
  return sum;
}

std::string VrmlFaces(const std::string& points, const std::string& indices,
                      const std::string& transform = "") {
  std::string shape = "Shape { geometry IndexedFaceSet { coord Coordinate { point [ " + points +
                      " ] } coordIndex [ " + indices + " ] } }";
  if (!transform.empty()) shape = "Transform { " + transform + " children [ " + shape + " ] }";
  return "#VRML V2.0 utf8\n" + shape + "\n";
}

TEST(TrackingModels, PlaneGrid) {
  auto mesh = CreatePlaneMesh(100, 50, 4, 4);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->GetNbVertices(), 25u);
  ASSERT_EQ(mesh->GetNbTriangles(), 32u);
  double p[3];
  mesh->GetVertex(p, 0);
  EXPECT_EQ(p[0], -50.0);
  EXPECT_EQ(p[1], -25.0);
  mesh->GetVertex(p, 24);
  EXPECT_EQ(p[0], 50.0);
  EXPECT_EQ(p[1], 25.0);
  mesh->GetVertex(p, 6);  // row 1, column 1
  EXPECT_EQ(p[0], -25.0);
  EXPECT_EQ(p[1], -12.5);
  EXPECT_EQ(p[2], 0.0);
  int32_t a, b, c;
  mesh->GetTriangle(0, a, b, c);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 5);
  // The last cell is split along the diagonal from v(3,3) = 18 to v(4,4) = 24.
  mesh->GetTriangle(30, a, b, c);
  EXPECT_EQ(a, 18);
  EXPECT_EQ(b, 19);
  EXPECT_EQ(c, 24);
  mesh->GetTriangle(31, a, b, c);
  EXPECT_EQ(a, 23);
  EXPECT_EQ(b, 18);
  EXPECT_EQ(c, 24);
  for (uint32_t t = 0; t < 32; ++t) {
    mesh->GetFaceNormal(p, t);
    EXPECT_EQ(p[2], 1.0);
  }
  EXPECT_NEAR(MeshArea(*mesh), 5000.0, 1e-9);
  EXPECT_FALSE(CreatePlaneMesh(1, 1, 0, 4));
}

TEST(TrackingModels, VertexAndTriangleFiles) {
  vuScratchDirectory dir;
  WriteFile("cube.pts", "0 0 0\n1 0 0\n1 1 0\n0 1 0\n");
  EXPECT_FALSE(LoadMesh("cube.pts"));  // no ".tri" beside it
  WriteFile("cube.pts.tri", "0 1 2\r\n0 2 3\r\n\n");
  auto mesh = LoadMesh("cube.pts");
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->GetNbVertices(), 4u);
  EXPECT_EQ(mesh->GetNbTriangles(), 2u);
  double n[3];
  mesh->GetFaceNormal(n, 1);
  EXPECT_NEAR(n[2], 1.0, 1e-12);

  // Triples are read up to the end of the numbers: a word that is not a
  // number ends the reading and an incomplete last triple adds nothing.
  struct Case {
    const char* vertices;
    const char* triangles;
    uint32_t nVertices, nTriangles;  // 0: no mesh
    const char* warning;             // part of the warning, null for none
  } cases[] = {
      {"0 0 0\n1 0 0\n", "0 1 2\n", 0, 0, nullptr},                            // two vertices
      {"0 0 0\n1 0 0\n1 1 0\n", "", 0, 0, nullptr},                             // no triangle
      {"0 0 0\n1 0 0\n1 1 0\n0 1", "0 1 2\n", 3, 1, "line 4"},                // partial triple
      {"0 0 0\n1 0 0\n1 1 0\n", "0 1 2\n0 2", 3, 1, "line 2"},                // partial triangle
      {"0 0 0\n1 0 0\n1 1 0\nend\n0 1 0\n", "0 1 2\n", 3, 1, "line 4: \"end\""},  // stops
      {"0 0 0\n1 0 x\n1 1 0\n", "0 1 2\n", 0, 0, "line 2: \"x\""},            // one vertex left
      {"0 0 0\n1 0 0\n1 1 0\nnan 0 0\n", "0 1 2\n", 3, 1, "line 4: \"nan\""},  // not finite
      {"0 0 0\n1 0 0\n1 1 0\n", "0 1 3\n", 0, 0, "uses vertex 3"},            // index past the end
      {"0 0 0\n1 0 0\n1 1 0\n", "0 -1 2\n", 0, 0, "uses vertex -1"},          // negative index
      {"0 0 0\n1 0 0\n1 1 0\n", "0 1 99999999999\n", 0, 0, "not a number"},  // over-long
  };
  for (const Case& c : cases) {
    WriteFile("bad.pts", c.vertices);
    WriteFile("bad.pts.tri", c.triangles);
    vuLogCapture log;
    vuConsoleCapture console;
    auto loaded = LoadMesh("bad.pts");
    if (c.nVertices == 0) {
      EXPECT_FALSE(loaded) << c.vertices << "|" << c.triangles;
    } else {
      EXPECT_TRUE(loaded) << c.vertices << "|" << c.triangles;
      if (loaded) {
        EXPECT_EQ(loaded->GetNbVertices(), c.nVertices);
        EXPECT_EQ(loaded->GetNbTriangles(), c.nTriangles);
      }
    }
    // A cause, when there is one, is a line on standard error; nothing is logged.
    EXPECT_EQ(log.Text(), "");
    if (c.warning) {
      const std::string cause = console.Error();
      EXPECT_NE(cause.find(c.warning), std::string::npos) << cause;
      EXPECT_EQ(cause.rfind("Model file ", 0), 0u) << cause;
      EXPECT_NE(cause.find("bad.pts"), std::string::npos) << cause;
      EXPECT_EQ(std::count(cause.begin(), cause.end(), '\n'), 1) << cause;
    } else {
      EXPECT_EQ(console.Error(), "");
    }
  }
}

TEST(TrackingModels, VrmlFacesAreTransformedAndClipped) {
  vuScratchDirectory dir;
  struct Case {
    const char* name;
    std::string text;
    uint32_t triangles;
    double area;
  } cases[] = {
      {"quad.wrl", VrmlFaces("0 0 0, 2 0 0, 2 1 0, 0 1 0", "0 1 2 3 -1"), 2, 2.0},
      {"pentagon.WRL", VrmlFaces("0 0 0, 2 0 0, 3 1 0, 1 2 0, -1 1 0", "0 1 2 3 4"), 3, 5.0},
      // A face of two indices and one with an index outside the points are dropped.
      {"short.wrl", VrmlFaces("0 0 0, 1 0 0, 1 1 0", "0 1 -1 0 1 2 -1 0 1 7 -1"), 1, 0.5},
      // Scaled by the shape's transform.
      {"scaled.wrl", VrmlFaces("0 0 0, 1 0 0, 1 1 0", "0 1 2", "scale 2 3 1"), 1, 3.0},
      // A concave L of six corners, one collinear corner on its long side.
      {"ell.wrl", VrmlFaces("0 0 0, 1 0 0, 2 0 0, 2 1 0, 1 1 0, 1 2 0, 0 2 0", "0 1 2 3 4 5 6"),
       4, 3.0},
  };
  for (const Case& c : cases) {
    WriteFile(c.name, c.text);
    auto mesh = LoadMesh(c.name);
    ASSERT_TRUE(mesh) << c.name;
    EXPECT_EQ(mesh->GetNbTriangles(), c.triangles) << c.name;
    EXPECT_EQ(mesh->GetNbVertices(), 3 * c.triangles) << c.name;
    EXPECT_NEAR(MeshArea(*mesh), c.area, 1e-5) << c.name;
  }
  // The mixed-case form goes to the vertex loader, which finds no ".tri".
  WriteFile("quad.Wrl", cases[0].text);
  EXPECT_FALSE(LoadMesh("quad.Wrl"));
  WriteFile("empty.wrl", "#VRML V2.0 utf8\n");
  EXPECT_FALSE(LoadMesh("empty.wrl"));
  EXPECT_FALSE(LoadMesh("missing.wrl"));
}

TEST(TrackingModels, EarClippingOfLargePolygons) {
  // A circle of 40 corners needs 38 triangles; a star (concave) keeps its area.
  constexpr int kCorners = 40;
  float circle[3 * kCorners];
  for (int i = 0; i < kCorners; ++i) {
    const double a = 2 * M_PI * i / kCorners;
    circle[3 * i] = static_cast<float>(std::cos(a));
    circle[3 * i + 1] = static_cast<float>(std::sin(a));
    circle[3 * i + 2] = 0;
  }
  const float up[3] = {0, 0, 1};
  CTriDC out;
  EXPECT_EQ(CPolyTri().Triangulate(circle, up, kCorners, out), kCorners - 2);
  EXPECT_EQ(out.corners.size(), 9u * (kCorners - 2));

  float star[3 * 10];
  for (int i = 0; i < 10; ++i) {
    const double a = 2 * M_PI * i / 10, r = (i % 2) ? 0.4 : 1.0;
    star[3 * i] = static_cast<float>(r * std::cos(a));
    star[3 * i + 1] = static_cast<float>(r * std::sin(a));
    star[3 * i + 2] = 0;
  }
  CTriDC starOut;
  EXPECT_EQ(CPolyTri().Triangulate(star, up, 10, starOut), 8);
  double area = 0;
  for (size_t t = 0; t + 9 <= starOut.corners.size(); t += 9) {
    const float* p = &starOut.corners[t];
    area += 0.5 * std::fabs((p[3] - p[0]) * (p[7] - p[1]) - (p[4] - p[1]) * (p[6] - p[0]));
  }
  EXPECT_NEAR(area, 10 * 0.5 * 1.0 * 0.4 * std::sin(2 * M_PI / 10), 1e-5);

  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
  const float inside[3] = {0.2f, 0.2f, 0}, onEdge[3] = {0.5f, 0, 0}, outside[3] = {1, 1, 0};
  EXPECT_TRUE(CPolyTri::IsInside(inside, a, b, c));
  EXPECT_FALSE(CPolyTri::IsInside(onEdge, a, b, c));
  EXPECT_FALSE(CPolyTri::IsInside(outside, a, b, c));
}

}  // namespace
