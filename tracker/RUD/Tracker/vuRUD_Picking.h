#pragma once
// Picking of the tracking application: which model point lies under a pixel
// of a view of the mesh. Two ways: an index picture rendered with OpenGL (each
// triangle in the colour of its index + 1, read back once per view and then
// looked up per pixel), or a CPU cast of the pixel's view ray through the
// mesh's voxel tree (or through every triangle when there is no tree).
//
// The index picture is read back into the process-wide picking buffer that
// the tracking application allocates; a picker without it, or with a view
// larger than it, keeps a buffer of its own sized to the view. The buffer is
// unlocked: render and pick on the thread that owns the OpenGL context, one
// application at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tracker/RUD/Tracker/vuRUD_MeshPicker.h"

class vucVoxelOBBTreeMesh;

class vucRUD_Picking : public vucRUD_MeshPicker {
 public:
  /// tree: the mesh's voxel tree for the CPU cast, not owned (null: every triangle).
  explicit vucRUD_Picking(vucVoxelOBBTreeMesh* tree = nullptr) : m_tree(tree) {}
  void SetVoxelTree(vucVoxelOBBTreeMesh* tree) { m_tree = tree; }

  /// Renders the index picture at the pose's image size in the OpenGL context
  /// current on the calling thread (it must be that large), faces turned away
  /// from the camera culled, each triangle in PickingTriangleColour, and reads
  /// it back bottom-up as RGBA into the picking buffer (its own when the
  /// process-wide one is absent or smaller than the view). Without a current
  /// context or with a pose without a size there is no picture, and picks
  /// from it find nothing.
  void RenderMeshTriangleIds(vucMesh3D& mesh, const FptProjectionMatrix& pose) override;
  /// Triangle under pixel (u, v), row v from the top, of the last index
  /// picture; -1 for none or outside the picture. Clears the pixel's alpha
  /// byte in the buffer (the answer stays the same).
  int PickTriangle(int u, int v);
  /// The triangle under the pixel as PickTriangle finds it, without touching
  /// the buffer, and the corners of that triangle of the mesh; -1 (corners
  /// unwritten) for the background or a triangle the mesh does not have.
  int PickTriangleVertices(int u, int v, const vucMesh3D& mesh, double a[3], double b[3],
                           double c[3]) const;
  /// False before a render, after one that could not be made, and once the
  /// process-wide buffer holding the picture has been freed.
  bool HasIndexPicture() const { return Pixels() != nullptr; }
  /// True when the last picture went to the process-wide picking buffer.
  bool UsesProcessBuffer() const { return m_shared && Pixels() != nullptr; }

  /// Model point under pixel (u, v) and its triangle, -1 when none. With
  /// useRenderedBuffer the triangle is read from the index picture, at the
  /// pixel (u, v) truncated, and the point is where the view ray meets it (-1
  /// without a picture or when the ray passes beside it); otherwise the view
  /// ray is cast (the nearest hit with pickNearestFacet, else the first one
  /// found).
  int PickMeshPoint(double point[3], double u, double v, vucMesh3D& mesh,
                    const FptProjectionMatrix& pose, bool useRenderedBuffer,
                    bool pickNearestFacet) override;

 private:
  /// The last picture's RGBA pixels, bottom row first; null without one.
  const uint8_t* Pixels() const;
  /// Element u + (height - v - 1) x width of the picture; null outside it.
  const uint8_t* Element(int u, int v) const;

  vucVoxelOBBTreeMesh* m_tree;
  std::vector<uint8_t> m_own;  ///< the picture when it is not in the process-wide buffer
  bool m_shared = false;       ///< the picture is in the process-wide buffer
  int m_width = 0;             ///< of the picture; 0 without one
  int m_height = 0;
};

/// Pixels of the process-wide picking buffer (four 8-bit channels each, red
/// first): 16,000,000 bytes.
constexpr size_t PickingBufferPixels = 4000000;
/// Allocates the process-wide picking buffer, zeroed; a later call keeps the
/// existing block.
void AllocPickingBuffer();
/// Releases the process-wide picking buffer (nothing without one); pictures
/// rendered into it are gone.
void FreePickingBuffer();
/// The process-wide picking buffer, null while it is not allocated.
uint8_t* PickingBuffer();

/// View ray of pixel (u, v): origin at the camera centre and unit direction,
/// object coordinates. False for a camera without focal lengths or rotation.
bool PickingViewRay(const FptProjectionMatrix& pose, double u, double v, double origin[3],
                    double direction[3]);
/// The 24-bit colour (red lowest) triangle t is drawn in for the index
/// picture: t + 1. A triangle whose number does not fit (t from 2^24 - 1 on)
/// is drawn in the background's 0: it still hides what lies behind it, and a
/// pick there finds none instead of the triangle its low 24 bits would name.
uint32_t PickingTriangleColour(uint32_t t);
/// Meshes with fewer triangles are cast against every triangle in index
/// order even when a tree is given.
constexpr uint32_t PickingMinTreeTriangles = 20;
/// Nearest-hit cast: hits at this distance along the ray or farther are ignored.
constexpr double PickingMaxDistance = 100000.0;
/// Depth planes of the index picture, object units from the camera; the mesh
/// is clipped to them.
constexpr double PickingNearPlane = 0.1, PickingFarPlane = 800.0;

/// CPU cast: model point under pixel (u, v) and its triangle, -1 when none.
/// Without nearest the first triangle hit in front of the camera (or at its
/// centre) wins.
int PickMeshPointCPU(double point[3], double u, double v, vucMesh3D& mesh,
                     const FptProjectionMatrix& pose, vucVoxelOBBTreeMesh* tree, bool nearest);
/// PickMeshPointCPU with the signature of the flow points' pick routine
/// (option != 0: nearest hit).
int PickMeshPointFlow(double point[3], double u, double v, const FptProjectionMatrix& pose,
                      vucMesh3D* mesh, vucVoxelOBBTreeMesh* tree, int option);
