#pragma once
// OpenGL drawing of VRML models: the tracker's debug view draws an object's
// model over the camera picture, shaded or into the depth buffer only. Every
// function works in the context current on the calling thread with the
// projection and model-view matrices the caller set up; geometry is drawn
// through display lists that the scene keeps for that context.
//
// Draw mode: 0 wireframe polygons, other values filled; 2 also textures.

class SoNode;
class vucVRMLScene;

/// The whole scene, lit, in two passes so that only the nearest surface of
/// each pixel is coloured, once. Lights 0 and 1 are the caller's; lights from
/// GL_LIGHT2 up are switched off and the scene's own lights are not applied.
void DrawVRMLScene(vucVRMLScene& scene, int drawMode);
/// The whole scene into the depth buffer only.
void DrawVRMLOcclusion(vucVRMLScene& scene, int drawMode);
/// Draws node: a Shape is drawn, any other node's children are descended
/// into. Transforms met below node are applied; those above it are not.
void DrawVRMLNodes(vucVRMLScene& scene, SoNode* node, int drawMode);
/// One shape with its material, texture and the transform that the scene
/// graph accumulates above it.
void DrawVRMLShape(vucVRMLScene& scene, SoNode* shape, int drawMode);

/// Projection from the first viewpoint's field of view (or the default one),
/// aspect width / height, near 0.1, far 10000; viewport (0, 0, width, height).
void UpdateVRMLViewport(vucVRMLScene& scene, int width, int height);
/// Moves the first viewpoint forward or back with the mouse's vertical
/// position and turns it about y with its horizontal one.
void MoveVRMLViewpoint(vucVRMLScene& scene, int width, int height, int mouseX, int mouseY);

/// The node's own transform (a VRML Transform), column-major as OpenGL takes
/// it; false for nodes that carry none.
bool VRMLLocalTransform(const SoNode* node, float out[16]);
