#pragma once
// Face engine of types 4 and 5 over the outside face library ("Shore110.so",
// bound through the plain C interface of vuFaceLibraryInterface.h): the
// library finds the face and five landmarks (both eyes, the nose tip, both
// mouth corners); the head pose follows from the landmarks and the head
// model's matching vertices, by POSIT over six points (type 4) or by P3P over
// three points and a fourth that chooses (type 5). The head model's width and
// height are then fitted by the view correlation.
//
// The library is looked for in the program's folder, then by the system
// loader. Without it the engine is not ready and the face detector never
// runs it.

#include <cstdint>
#include <memory>
#include <string>

#include "recognition/Input/FaceTracking/vuFaceTrackingEngine.h"

class vucFaceFraunHoffer : public vucFaceTrackingEngine {
 public:
  static constexpr const char* kLibraryName = "Shore110.dll";

  /// Loads and binds the library and creates the library's face engine.
  vucFaceFraunHoffer();
  ~vucFaceFraunHoffer() override;

  bool FitMesh(FptProjectionMatrix* projection, vucMesh3D* mesh) override;
  bool DetectLandmarks(const IplImage* frame, vucFaceExcludedList& excluded) override;
  bool SetFeatureIndexFile(const std::string& file) override { return LoadFeatureIndexFile(file); }
  /// The library is loaded and bound (even when its engine was not created).
  bool IsReady() const override;
  double GetMeshScaleX() const override { return m_meshScales[0]; }
  double GetMeshScaleY() const override { return m_meshScales[1]; }
  double GetMeshScaleZ() const override { return m_meshScales[2]; }
  /// Nose, left mouth corner, right mouth corner, left eye, right eye, in
  /// frame pixels (x, y each).
  void GetLandmarkPoints(int32_t points[10]) const override;

  /// The library's face engine exists.
  bool HasFaceEngine() const;

  /// Process-wide, for tests: a folder the library is loaded from instead
  /// of the program's folder and the system loader's search (empty, the
  /// default: the search). Engines created afterwards use it.
  static void SetLibraryFolder(const std::string& folder);
  static std::string GetLibraryFolder();
  /// The name given to the loader: the bare library name, or the file in
  /// the folder set.
  static std::string LibraryFile();
  /// Turns a pose found in the image turned by the rotation code back to the
  /// camera (R row-major); codes other than 1 to 3 leave it.
  static void TurnPoseBack(int32_t code, float R[9], float T[3]);

  /// The text that creates the library's face engine from its thirteen
  /// values; empty when a < 0, a > 10, c > 30 or d < 0.
  static std::string CreateFaceEngineText(float a, bool b, uint32_t c, float d, int32_t e,
                                          const bool flags[8]);

  /// Landmarks of the last detection, searched-image pixels.
  struct Landmarks {
    vusFacePoint rightEye, leftEye, nose, rightMouth, leftMouth;
  };
  const Landmarks& GetLandmarks() const { return m_landmarks; }

 private:
  struct Library;
  bool FindLandmarks(const IplImage* frame, vucFaceExcludedList& excluded);
  bool SolvePose(const double model[6][3], const double image[6][2], double fx, double fy, double cx,
                 double cy, float R[9], float T[3]) const;
  void Refine(vucMesh3D& mesh, double fx, double fy, double cx, double cy, float R[9], float T[3]);

  std::unique_ptr<Library> m_library;  // null when the library is not loaded and bound
  void* m_faceEngine = nullptr;        // the library's engine, deleted through the library
  Landmarks m_landmarks;
  int32_t m_turnedHeight = 0;  // frame size recorded by the last pose computation
  int32_t m_turnedWidth = 0;
};
