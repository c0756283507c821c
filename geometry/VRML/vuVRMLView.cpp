/*
 * Draws a VRML scene with fixed-function OpenGL and moves its viewpoint. A recursive walk
 * multiplies the transforms on the way down and hands each shape its matrix; the shape then sets
 * texture, material and matrices and calls a display list. Lists and textures are built on first
 * use, kept in the scene by node, and rebuilt when the Coin id of the node differs from the stored
 * one. The drawing functions therefore need the context that owns those objects to be current,
 * with the view matrix already on the model view stack. UpdateVRMLViewport sets the projection
 * from the first viewpoint in the scene, the same one that MoveVRMLViewpoint changes.
 */
#include "geometry/VRML/vuVRMLView.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <Inventor/SbImage.h>
#include <Inventor/SbLinear.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/VRMLnodes/SoVRMLAppearance.h>
#include <Inventor/VRMLnodes/SoVRMLGeometry.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/VRMLnodes/SoVRMLMaterial.h>
#include <Inventor/VRMLnodes/SoVRMLNavigationInfo.h>
#include <Inventor/VRMLnodes/SoVRMLShape.h>
#include <Inventor/VRMLnodes/SoVRMLTextureTransform.h>
#include <Inventor/VRMLnodes/SoVRMLTransform.h>
#include <Inventor/VRMLnodes/SoVRMLViewpoint.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/actions/SoGetMatrixAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoShape.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "geometry/VRML/vuVRMLScene.h"

namespace {

const double kViewPi = 3.14159265358979323846;

// ------------------------------------------------------------ display lists

struct Primitives {
  std::vector<float> triangles;  // per corner: normal 3, texture 2, vertex 3
  std::vector<float> lines;      // per end: vertex 3
  std::vector<float> points;     // vertex 3
  // Grows with each vertex received; still empty when the geometry yields no primitives, which
  // GeometryList records as hasBox = false.
  SbBox3f box;
};

// Appends the 8 floats of one corner in the order GeometryList reads them back: normal at offset
// 0, texture at 3, vertex at 5. Only the first two texture coordinates are kept.
void PushCorner(std::vector<float>& out, const SoPrimitiveVertex* v, Primitives& p) {
  const SbVec3f& n = v->getNormal();
  const SbVec4f& t = v->getTextureCoords();
  const SbVec3f& x = v->getPoint();
  out.insert(out.end(), {n[0], n[1], n[2], t[0], t[1], x[0], x[1], x[2]});
  p.box.extendBy(x);
}

// Coin calls this once for each triangle it generates from a shape; data is the Primitives given
// at registration in GeometryList.
void OnTriangle(void* data, SoCallbackAction*, const SoPrimitiveVertex* a,
                const SoPrimitiveVertex* b, const SoPrimitiveVertex* c) {
  Primitives& p = *static_cast<Primitives*>(data);
  PushCorner(p.triangles, a, p);
  PushCorner(p.triangles, b, p);
  PushCorner(p.triangles, c, p);
}

// Line ends carry no normal or texture coordinates, so the list draws them with whichever values
// are current when it is called.
void OnLine(void* data, SoCallbackAction*, const SoPrimitiveVertex* a,
            const SoPrimitiveVertex* b) {
  Primitives& p = *static_cast<Primitives*>(data);
  for (const SoPrimitiveVertex* v : {a, b}) {
    const SbVec3f& x = v->getPoint();
    p.lines.insert(p.lines.end(), {x[0], x[1], x[2]});
    p.box.extendBy(x);
  }
}

void OnPoint(void* data, SoCallbackAction*, const SoPrimitiveVertex* v) {
  Primitives& p = *static_cast<Primitives*>(data);
  const SbVec3f& x = v->getPoint();
  p.points.insert(p.points.end(), {x[0], x[1], x[2]});
  p.box.extendBy(x);
}

/// The display list of the shape's geometry, built (or rebuilt after the
/// geometry changed) in the current context.
const vusVRMLGeometryGL* GeometryList(vucVRMLScene& scene, SoVRMLShape* shape, SoNode* geometry) {
  // A geometry not seen before gets an empty entry here, with list 0. The key is the geometry and
  // not the shape, so shapes that share a geometry node share its list. Map entries do not move on
  // later insertions, so the returned pointer lasts until the entry is erased.
  vusVRMLGeometryGL& entry = scene.GetGeometryGL()[geometry];
  if (entry.list && entry.nodeId == geometry->getNodeId()) return &entry;
  Primitives p;
  SoCallbackAction action;
  action.addTriangleCallback(SoShape::getClassTypeId(), &OnTriangle, &p);
  action.addLineSegmentCallback(SoShape::getClassTypeId(), &OnLine, &p);
  action.addPointCallback(SoShape::getClassTypeId(), &OnPoint, &p);
  // Applied to the shape alone, not to a path from the root, so no transform above it gets into
  // the vertices; DrawShapeAt supplies that matrix.
  action.apply(shape);

  // A rebuild reuses the list name, and glNewList replaces its contents. When no name can be had
  // the entry keeps list 0, so nothing is drawn and the next call tries again.
  if (!entry.list) entry.list = glGenLists(1);
  if (!entry.list) return nullptr;
  entry.nodeId = geometry->getNodeId();
  // GL_COMPILE records without drawing; DrawShapeAt calls the list afterwards.
  glNewList(entry.list, GL_COMPILE);
  if (!p.triangles.empty()) {
    glBegin(GL_TRIANGLES);
    for (size_t i = 0; i + 8 <= p.triangles.size(); i += 8) {
      // The vertex call must come last: it emits the corner with the normal and texture
      // coordinates current at that moment. One triangle is 24 floats, read at i = 0, 8 and 16.
      glNormal3fv(&p.triangles[i]);
      glTexCoord2fv(&p.triangles[i + 3]);
      glVertex3fv(&p.triangles[i + 5]);
    }
    glEnd();
  }
  if (!p.lines.empty()) {
    glBegin(GL_LINES);
    for (size_t i = 0; i + 3 <= p.lines.size(); i += 3) glVertex3fv(&p.lines[i]);
    glEnd();
  }
  if (!p.points.empty()) {
    glBegin(GL_POINTS);
    for (size_t i = 0; i + 3 <= p.points.size(); i += 3) glVertex3fv(&p.points[i]);
    glEnd();
  }
  glEndList();
  entry.hasBox = !p.box.isEmpty();
  if (entry.hasBox) {
    const SbVec3f& lo = p.box.getMin();
    const SbVec3f& hi = p.box.getMax();
    for (int i = 0; i < 3; ++i) entry.boxMin[i] = lo[i], entry.boxMax[i] = hi[i];
  }
  return &entry;
}

// ------------------------------------------------------------------ textures

/// Pixels of an ImageTexture (null when it has none; other textures are not drawn).
const unsigned char* TextureImage(SoNode* texture, SbVec2s& size, int& components) {
  // Cleared first, so the caller sees a zero size and no components whenever there is no image.
  size = SbVec2s(0, 0);
  components = 0;
  if (!texture || !texture->isOfType(SoVRMLImageTexture::getClassTypeId())) return nullptr;
  const SbImage* image = static_cast<SoVRMLImageTexture*>(texture)->getImage();
  return image ? image->getValue(size, components) : nullptr;
}

// Returns the cached texture, uploading the pixels first when the node is new or has changed. It
// binds the texture only when it uploads, so the caller has to bind the returned name itself.
GLuint TextureName(vucVRMLScene& scene, SoNode* texture, const unsigned char* pixels,
                   const SbVec2s& size, int components) {
  vusVRMLTextureGL& entry = scene.GetTextureGL()[texture];
  if (entry.name && entry.nodeId == texture->getNodeId()) return entry.name;
  // Indexed by the number of components, which the caller has already checked to be 1 to 4; entry
  // 0 is a filler.
  static const GLenum formats[5] = {0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
  if (!entry.name) {
    GLuint name = 0;
    glGenTextures(1, &name);
    entry.name = name;
  }
  entry.nodeId = texture->getNodeId();
  glBindTexture(GL_TEXTURE_2D, entry.name);
  // No mipmaps are uploaded, and the default minifying filter needs them: without this line the
  // texture would be incomplete and would not be applied.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Rows follow each other without padding: an RGB row 5 pixels wide takes 15 bytes, where the
  // default alignment of 4 would step by 16.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // VRML images are stored bottom row first, as OpenGL reads them.
  glTexImage2D(GL_TEXTURE_2D, 0, components, size[0], size[1], 0, formats[components],
               GL_UNSIGNED_BYTE, pixels);
  return entry.name;
}

// ---------------------------------------------------------------- materials

void SetMaterial(GLenum face, GLenum what, const SbColor& c, float alpha) {
  const GLfloat v[4] = {c[0], c[1], c[2], alpha};
  glMaterialfv(face, what, v);
}

void SetMaterials(const SoVRMLMaterial* m) {
  if (m) {
    glEnable(GL_BLEND);
    // Transparency is the opposite of alpha: 0.25 gives an alpha of 0.75.
    const float alpha = 1.0f - m->transparency.getValue();
    SetMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE, m->diffuseColor.getValue(), alpha);
    SetMaterial(GL_FRONT_AND_BACK, GL_SPECULAR, m->specularColor.getValue(), alpha);
    SetMaterial(GL_FRONT_AND_BACK, GL_EMISSION, m->emissiveColor.getValue(), alpha);
    SetMaterial(GL_FRONT_AND_BACK, GL_AMBIENT,
                m->diffuseColor.getValue() * m->ambientIntensity.getValue(), alpha);
    // VRML shininess runs from 0 to 1 and the OpenGL exponent from 0 to 128, so 0.2 becomes 25.6.
    glMaterialf(GL_FRONT, GL_SHININESS, m->shininess.getValue() * 128.0f);
    return;
  }
  // Used for a shape without a material node. The ambient 0.16 is the diffuse 0.8 times 0.2,
  // VRML's default ambientIntensity.
  const GLfloat diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const GLfloat ambient[4] = {0.16f, 0.16f, 0.16f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 25.0f);
}

// Outlines the box in plain white. It runs under the model view matrix of the shape, so the box,
// kept in shape coordinates, turns and scales with it.
void DrawBox(const vusVRMLGeometryGL& g) {
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glColor3f(1.0f, 1.0f, 1.0f);
  const float* lo = g.boxMin;
  const float* hi = g.boxMax;
  // The bits of i choose the corner: 1 for x, 2 for y, 4 for z, a set bit taking the maximum.
  // Corner 5 is (hi x, lo y, hi z).
  auto corner = [&](int i) { glVertex3f(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]); };
  glBegin(GL_LINES);
  for (int i = 0; i < 8; ++i)
    for (int bit = 1; bit < 8; bit <<= 1)
      if (!(i & bit)) {
        // An edge joins two corners that differ in one bit and is drawn only from the one where
        // the bit is clear. Corner 0 starts three edges and corner 7 none, 12 in all.
        corner(i);
        corner(i | bit);
      }
  glEnd();
  // The caller's shaded drawing goes on with the three enabled.
  glEnable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
}

// ----------------------------------------------------------------- drawing

/// Pushes the matrix of a stack for its lifetime; pops it and leaves the model
/// view stack current on every path out.
class GLMatrixScope {
 public:
  explicit GLMatrixScope(GLenum mode) : m_mode(mode) {
    glMatrixMode(m_mode);
    glPushMatrix();
  }
  ~GLMatrixScope() {
    // The mode is selected again because the current stack may have changed since the constructor
    // ran, and the pop must hit the stack that was pushed.
    glMatrixMode(m_mode);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  }
  // A copy would pop the same matrix a second time.
  GLMatrixScope(const GLMatrixScope&) = delete;
  GLMatrixScope& operator=(const GLMatrixScope&) = delete;

 private:
  GLenum m_mode;
};

void DrawShapeAt(vucVRMLScene& scene, SoVRMLShape* shape, int drawMode, const SbMatrix& m) {
  SoVRMLAppearance* appearance = nullptr;
  if (SoNode* a = shape->appearance.getValue())
    if (a->isOfType(SoVRMLAppearance::getClassTypeId())) appearance = static_cast<SoVRMLAppearance*>(a);

  bool textured = false;
  SoVRMLMaterial* material = nullptr;
  // Declared at function level so that the texture matrix is still in force when the display list
  // is called. It is pushed only for a shape with an appearance, and popped after the model view
  // scope, which is destroyed first.
  std::optional<GLMatrixScope> textureMatrix;
  if (appearance) {
    textureMatrix.emplace(GL_TEXTURE);
    glLoadIdentity();
    SoNode* tt = appearance->textureTransform.getValue();
    if (tt && tt->isOfType(SoVRMLTextureTransform::getClassTypeId())) {
      const SoVRMLTextureTransform* t = static_cast<SoVRMLTextureTransform*>(tt);
      const SbVec2f& tr = t->translation.getValue();
      const SbVec2f& c = t->center.getValue();
      const SbVec2f& s = t->scale.getValue();
      glTranslatef(tr[0], tr[1], 0.0f);
      glTranslatef(c[0], c[1], 0.0f);
      // The field holds radians; OpenGL turns by degrees.
      glRotatef(static_cast<float>(t->rotation.getValue() * 180.0 / kViewPi), 0.0f, 0.0f, 1.0f);
      glScalef(s[0], s[1], 1.0f);
      glTranslatef(-c[0], -c[1], 0.0f);
    }
    SoNode* texture = appearance->texture.getValue();
    SbVec2s size;
    int components = 0;
    const unsigned char* pixels = TextureImage(texture, size, components);
    // Textures are drawn in mode 2 only. The component check also guards the format table in
    // TextureName.
    if (drawMode == 2 && pixels && size[0] > 0 && size[1] > 0 && components >= 1 &&
        components <= 4) {
      if (components == 2 || components == 4) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      } else {
        glDisable(GL_BLEND);
      }
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glBindTexture(GL_TEXTURE_2D, TextureName(scene, texture, pixels, size, components));
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      glEnable(GL_TEXTURE_2D);
      // With colour material enabled, ambient and diffuse track the current colour, so a textured
      // shape is lit as white and the texture supplies the colour. White is set before the enable,
      // which takes over the current colour at once.
      glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
      glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
      glEnable(GL_COLOR_MATERIAL);
      textured = true;
    } else {
      glDisable(GL_TEXTURE_2D);
      glDisable(GL_COLOR_MATERIAL);
    }
    SoNode* mat = appearance->material.getValue();
    if (mat && mat->isOfType(SoVRMLMaterial::getClassTypeId()))
      material = static_cast<SoVRMLMaterial*>(mat);
  }
  SetMaterials(material);
  // Covers a shape without an appearance, which skips the block above and would otherwise inherit
  // the texturing of the shape drawn before it.
  if (!textured) glDisable(GL_TEXTURE_2D);

  GLMatrixScope modelView(GL_MODELVIEW);
  // Multiplied onto the matrix already on the stack, so the view set by the caller is kept.
  glMultMatrixf(m[0]);
  glColor3f(1.0f, 1.0f, 1.0f);
  SoNode* geometry = shape->geometry.getValue();
  if (geometry && geometry->isOfType(SoVRMLGeometry::getClassTypeId())) {
    if (const vusVRMLGeometryGL* g = GeometryList(scene, shape, geometry)) {
      glCallList(g->list);
      if (shape == scene.GetSelectedShape() && g->hasBox) DrawBox(*g);
    }
  }
}

// Walks the graph depth first. A shape ends its branch; other nodes pass their matrix to their
// children. Each level works on its own copy, so siblings do not affect each other.
void DrawNodesAt(vucVRMLScene& scene, SoNode* node, int drawMode, const SbMatrix& parent) {
  if (!node) return;
  if (node->isOfType(SoVRMLShape::getClassTypeId())) {
    DrawShapeAt(scene, static_cast<SoVRMLShape*>(node), drawMode, parent);
    return;
  }
  SbMatrix m = parent;
  float local[16];
  // With row vectors, multiplying on the left applies the local transform before those above it.
  // Under a parent that translates x by 10, a child that scales by 2 takes x = 1 to 2 and then to
  // 12.
  if (VRMLLocalTransform(node, local)) m.multLeft(SbMatrix(reinterpret_cast<const SbMat&>(local)));
  SoChildList* children = node->getChildren();
  // Node types that cannot hold children return null here.
  if (!children) return;
  for (int i = 0; i < children->getLength(); ++i)
    DrawNodesAt(scene, (*children)[i], drawMode, m);
}

/// First node of the type in the scene (the "bound" viewpoint or navigation info).
SoNode* FirstOfType(vucVRMLScene& scene, SoType type) {
  if (!scene.GetRoot()) return nullptr;
  SoSearchAction search;
  search.setType(type);
  search.setInterest(SoSearchAction::FIRST);
  // Also looks into children that a normal traversal skips, such as the unselected ones of a
  // switch.
  search.setSearchingAll(TRUE);
  search.apply(scene.GetRoot());
  // The path goes away with the search action, but the node stays alive because the scene graph
  // holds it; the result must not outlive the scene's nodes.
  return search.getPath() ? search.getPath()->getTail() : nullptr;
}

}  // namespace

// Returns false and leaves out untouched for a node that is not a Transform. A translation of (5,
// 0, 0) alone puts the 5 in out[12].
bool VRMLLocalTransform(const SoNode* node, float out[16]) {
  if (!node || !node->isOfType(SoVRMLTransform::getClassTypeId())) return false;
  const SoVRMLTransform* t = static_cast<const SoVRMLTransform*>(node);
  SbMatrix m;
  m.setTransform(t->translation.getValue(), t->rotation.getValue(), t->scale.getValue(),
                 t->scaleOrientation.getValue(), t->center.getValue());
  // SbMatrix multiplies row vectors: its memory order is OpenGL's column-major.
  std::memcpy(out, m[0], sizeof(float) * 16);
  return true;
}

// Starts from the identity, so transforms above node are not applied when it is not the root;
// DrawVRMLShape does collect them.
void DrawVRMLNodes(vucVRMLScene& scene, SoNode* node, int drawMode) {
  DrawNodesAt(scene, node, drawMode, SbMatrix::identity());
}

// Draws one shape where it stands in the scene, by multiplying the transforms along the path from
// the root. A shape used in several places is drawn at the first one found, and one that is not in
// the scene is drawn untransformed.
void DrawVRMLShape(vucVRMLScene& scene, SoNode* shape, int drawMode) {
  if (!shape || !shape->isOfType(SoVRMLShape::getClassTypeId())) return;
  SbMatrix m = SbMatrix::identity();
  if (scene.GetRoot()) {
    SoSearchAction search;
    search.setNode(shape);
    search.setSearchingAll(TRUE);
    search.apply(scene.GetRoot());
    if (const SoPath* path = search.getPath()) {
      // Stops before the last node of the path, which is the shape itself.
      for (int i = 0; i + 1 < path->getLength(); ++i) {
        float local[16];
        if (VRMLLocalTransform(path->getNode(i), local))
          m.multLeft(SbMatrix(reinterpret_cast<const SbMat&>(local)));
      }
    }
  }
  DrawShapeAt(scene, static_cast<SoVRMLShape*>(shape), drawMode, m);
}

// Draws the scene in two passes. The first fills only the depth buffer; the second, with GL_EQUAL,
// colours just the fragments whose depth was left there, so hidden surfaces do not show through
// blended ones. Both passes must produce identical depths, hence the same lists, matrices and
// mode. The depth buffer is not cleared here.
void DrawVRMLScene(vucVRMLScene& scene, int drawMode) {
  glEnable(GL_DEPTH_TEST);
  // Mode 0 draws wire frames, other modes filled polygons.
  glPolygonMode(GL_FRONT_AND_BACK, drawMode != 0 ? GL_FILL : GL_LINE);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_LIGHTING);
  glShadeModel(GL_SMOOTH);
  GLint maxLights = 0;
  glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
  // Lights 0 and 1 are left as the caller set them.
  for (GLint i = 2; i < maxLights; ++i) glDisable(GL_LIGHT0 + i);

  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  DrawVRMLNodes(scene, scene.GetRoot(), drawMode);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthFunc(GL_EQUAL);
  DrawVRMLNodes(scene, scene.GetRoot(), drawMode);
  // Back to the OpenGL default, which the first pass of the next frame relies on.
  glDepthFunc(GL_LESS);
  glFlush();
}

// Writes depth without colour, so the model hides what is drawn behind it later while the picture
// already there stays visible.
void DrawVRMLOcclusion(vucVRMLScene& scene, int drawMode) {
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  DrawVRMLNodes(scene, scene.GetRoot(), drawMode);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glFlush();
}

void UpdateVRMLViewport(vucVRMLScene& scene, int width, int height) {
  // A window without area would divide by zero in the aspect ratio.
  if (width == 0 || height == 0) return;
  float fieldOfView = 0.785398f;  // VRML's default viewpoint
  if (SoNode* v = FirstOfType(scene, SoVRMLViewpoint::getClassTypeId()))
    fieldOfView = static_cast<SoVRMLViewpoint*>(v)->fieldOfView.getValue();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The cast keeps the ratio fractional: 640 by 480 gives 1.333, where integer division would give
  // 1.
  gluPerspective(fieldOfView / 3.14 * 180.0, static_cast<double>(width) / height, 0.1, 10000.0);
  glMatrixMode(GL_MODELVIEW);
  glViewport(0, 0, width, height);
}

// One navigation step, sized by the distance of the mouse from the window centre, where nothing
// moves. It changes the viewpoint node itself, and does nothing in a scene without one.
void MoveVRMLViewpoint(vucVRMLScene& scene, int width, int height, int mouseX, int mouseY) {
  if (width == 0 || height == 0) return;
  SoNode* v = FirstOfType(scene, SoVRMLViewpoint::getClassTypeId());
  if (!v) return;
  SoVRMLViewpoint* viewpoint = static_cast<SoVRMLViewpoint*>(v);
  float speed = 1.0f;
  if (SoNode* n = FirstOfType(scene, SoVRMLNavigationInfo::getClassTypeId()))
    speed = static_cast<SoVRMLNavigationInfo*>(n)->speed.getValue();
  const float halfW = width / 2.0f, halfH = height / 2.0f;
  // At the bottom edge the ratio is 1 and the step +0.1 times speed along z; at the top edge it is
  // -0.1 times speed.
  const float dz = speed * ((mouseY - halfH) / halfH) * 0.1f;
  // At the right edge this gives about -1.5 degrees, a turn to the right about +y.
  const float angle = -((mouseX - halfW) / halfW) * 0.026179167f;
  viewpoint->position.setValue(viewpoint->position.getValue() + SbVec3f(0.0f, 0.0f, dz));
  // Coin applies the left factor first, so the new turn follows the existing orientation.
  viewpoint->orientation.setValue(viewpoint->orientation.getValue() *
                                  SbRotation(SbVec3f(0.0f, 1.0f, 0.0f), angle));
}
