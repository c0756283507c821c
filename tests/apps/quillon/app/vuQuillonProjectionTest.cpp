/*
 * Checks how a tracking-directory text becomes an Ogre projection matrix: against fixed rows, by
 * sending a point through the result, and by the failures that bad texts or unreadable files
 * raise. The fixture replaces the message box with a recorder, so a test can tell a reader report,
 * which shows one box, from a failure that only the guarded step describes. The box handler, error
 * manager, failure cause and program profile outlive a test, so the tests and the fixture put them
 * back.
 */
#include "apps/quillon/app/vuQuillonProjection.h"

#include <gtest/gtest.h>
#include <OgreMatrix4.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/quillon/app/vuQuillonProfile.h"
#include "core/Base/vuException.h"
#include "core/Error/vuErrorManager.h"
#include "core/Error/vuFailureCause.h"
#include "core/Error/vuStructuredException.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/support/vuConsoleCapture.h"

namespace {

// The centre (160, 120) is half of 320 x 240, so the horizontal offset in the expected matrix
// comes out as zero: 2 * 160 / 320 - 1.
const char kExample[] =
    "[IMAGE_SIZE] 320 240 [TDIR] 800 0 160 0 0 800 120 0 0 0 1 0 [DISTORSION] 0 0 0 0";

// Worked from kExample with near 1 and far 1001: 2 * 800 / 320 = 5 and 2 * 800 / 240 = 6.666667.
// The 0.008333 is 2 / 240, one pixel row, because row v is turned into 239 - v rather than 240 -
// v. The depth row is -(1001 + 1) / 1000 = -1.002 and -2 * 1001 / 1000 = -2.002.
const float kExpected[4][4] = {{5, 0, 0, 0},
                               {0, 6.666667f, 0.008333f, 0},
                               {0, 0, -1.002f, -2.002f},
                               {0, 0, -1, 0}};

// The tolerance grows with the expected value: 2e-6 where a zero is expected, about 1.5e-5 for
// 6.666667. That leaves room for float rounding and for the rounded literals above.
void ExpectExample(const Ogre::Matrix4& m, const std::string& what) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(m[i][j], kExpected[i][j], 2e-6f * (1 + std::fabs(kExpected[i][j])))
          << what << " row " << i << " column " << j;
}

class QuillonProjection : public ::testing::Test {
 protected:
  void SetUp() override {
    // Caption and text are joined with a bar, so a search for "ERROR MIRADOR|" also proves where
    // the caption ends. The handler captures this fixture, hence TearDown must take it out before
    // the fixture is destroyed.
    SetMessageBoxHandler([this](const char* caption, const char* text, int, int) {
      boxes.push_back(std::string(caption) + "|" + text);
      return 1;
    });
    ErrorManagerResetForTest();
  }
  void TearDown() override {
    SetMessageBoxHandler({});
    ErrorManagerResetForTest();
  }
  std::vector<std::string> boxes;
};

TEST_F(QuillonProjection, ExampleGivesItsRowsWhateverTheBlanksAndDistortion) {
  // The same camera three ways: single blanks, then tabs and mixed line ends, then a distortion
  // that is not zero. All must give the same rows, so the distortion numbers are read but do not
  // enter the matrix.
  const std::string texts[] = {
      kExample,
      "[IMAGE_SIZE]\n320 240\r\n[TDIR]\n800\t0\t160\t0\n0 800 120 0\n0 0 1 0\n[DISTORSION]\n0 0 0 0\n",
      "[IMAGE_SIZE] 320 240 [TDIR] 800 0 160 0 0 800 120 0 0 0 1 0 [DISTORSION] 0.3 -0.2 4 7",
  };
  for (const std::string& text : texts) {
    Ogre::Matrix4 m = Ogre::Matrix4::ZERO;
    ComputeProjectionFromTdir(m, text.c_str(), 1, 1001);
    ExpectExample(m, text);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(QuillonProjection, APointLandsOnItsPixelAndTheMatrixSignDoesNotMatter) {
  // Camera at the origin: a point the camera sees at pixel (u, v) (rows
  // down) reaches that pixel's device coordinates (y up) once the objects'
  // root has turned it by 180 degrees about x, as the scene does.
  CameraParam camera;
  camera.width = 640;
  camera.height = 480;
  const double K[3][3] = {{700, 0, 330}, {0, 690, 250}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) camera.matrix[i][j] = K[i][j];
    camera.matrix[i][3] = 0;
  }
  Ogre::Matrix4 m;
  ConvertCameraToProjection(m, camera, 1, 1000);
  // Worked through: u = (2100 + 16500) / 50 = 372 and v = (-1380 + 12500) / 50 = 222.4, so the
  // device coordinates are x = 2 * 372 / 640 - 1 = 0.1625 and y = 2 * 256.6 / 480 - 1, about
  // 0.0692.
  const double X[3] = {3, -2, 50};
  const double u = (700 * X[0] + 330 * X[2]) / X[2], v = (690 * X[1] + 250 * X[2]) / X[2];
  // Negating y and z is the half turn about x; it puts the point at z = -50, in front of an Ogre
  // camera, which looks down its negative z axis.
  const Ogre::Vector4 clip = m * Ogre::Vector4(X[0], -X[1], -X[2], 1);
  EXPECT_NEAR(clip.x / clip.w, 2 * u / 640 - 1, 1e-5);
  EXPECT_NEAR(clip.y / clip.w, 2 * (479 - v) / 480 - 1, 1e-5);
  EXPECT_GT(clip.w, 0);
  EXPECT_GT(clip.z / clip.w, -1);
  EXPECT_LT(clip.z / clip.w, 1);

  // A camera matrix and its opposite (its translation's depth negative) agree.
  camera.matrix[0][3] = 12;
  camera.matrix[1][3] = -7;
  camera.matrix[2][3] = 30;
  // Pixels are ratios of two rows, so negating the whole matrix cancels out in them. The
  // projection has to agree for depth 30 and depth -30.
  CameraParam opposite = camera;
  for (auto& row : opposite.matrix)
    for (double& value : row) value = -value;
  Ogre::Matrix4 a, b;
  ConvertCameraToProjection(a, camera, 1, 1000);
  ConvertCameraToProjection(b, opposite, 1, 1000);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(a[i][j], b[i][j]) << i << "," << j;
}

TEST_F(QuillonProjection, MalformedTextsRaiseWithTheirLineAndLeaveTheResult) {
  struct Case {
    std::string text;
    // Selects the expected ending from the two parallel arrays further down. A new case needs a
    // number listed there, otherwise no ending is compared for it.
    int line;
  } cases[] = {
      {" " + std::string(kExample), 71},
      {"[IMAGE_SIZE]", 71},
      {"[TDIR] 800 0 160 0 0 800 120 0 0 0 1 0 [DISTORSION] 0 0 0 0", 57},
      {"", 57},
      {"[IMAGE_SIZE_AND_MORE_THAN_15] 320 240", 57},
      {"[IMAGE_SIZE] 320 240 [TDIR] 800 0 160 0 0 800 120 0 0 0 1", 82},
      {"[IMAGE_SIZE] 320 240 [TDIR] 800 0 160 0 0 800 120 0 0 0 1 0 [DISTORTION] 0 0 0 0", 93},
      {"[IMAGE_SIZE] 320 240 [TDIR] 800 0 160 0 0 800 120 0 0 0 1 0 [DISTORSION] 0 0 0", 102},
  };
  for (const Case& c : cases) {
    ErrorManagerResetForTest();
    boxes.clear();
    // Identity serves as a marker: a reader that wrote part of its result before raising would
    // change it.
    Ogre::Matrix4 m = Ogre::Matrix4::IDENTITY;
    bool raised = false;
    try {
      ComputeProjectionFromTdir(m, c.text.c_str(), 1, 1001);
    } catch (const vucStructuredException&) {
      raised = true;
    }
    EXPECT_TRUE(raised) << c.text;
    EXPECT_EQ(m, Ogre::Matrix4::IDENTITY) << c.text;
    // Stops the test here if no box was shown, since the checks below index boxes[0]. The count is
    // per case because the list is emptied at the top of the loop.
    ASSERT_EQ(boxes.size(), 1u) << c.text;
    EXPECT_NE(boxes[0].find("ERROR MIRADOR|"), std::string::npos);
    EXPECT_NE(boxes[0].find("Failure: Error wehn reading tdir file"), std::string::npos);
    const std::string& last = boxes[0];
    const char* endings[] = {"incoherency on [IMAGE_SIZE].", "incoherency on [TDIR].",
                             "incoherent matrix.", "incoherency on [DISTORSION].",
                             "incoherent distortion vector."};
    const int lines[] = {57, 71, 82, 93, 102};
    for (int k = 0; k < 5; ++k)
      if (lines[k] == c.line) {
        EXPECT_NE(last.find(endings[k]), std::string::npos) << c.text << last;
      }
  }
}

// Well formed, but projecting no picture (a zero camera, a zero third row, a
// zero size): no reader report, no box; the guarded step ends the start as an
// unhandled exception, the cause recorded for standard error.
TEST_F(QuillonProjection, AProjectionThatIsNoNumberEndsTheStepWithoutAReport) {
  SetProgramProfile(&QuillonProfile());
  const char* const texts[] = {
      "[IMAGE_SIZE] 320 240 [TDIR] 0 0 0 0 0 0 0 0 0 0 1 0 [DISTORSION] 0 0 0 0",
      "[IMAGE_SIZE] 320 240 [TDIR] 800 0 160 0 0 800 120 0 0 0 0 0 [DISTORSION] 0 0 0 0",
      "[IMAGE_SIZE] 0 240 [TDIR] 800 0 160 0 0 800 120 0 0 0 1 0 [DISTORSION] 0 0 0 0",
  };
  for (const char* text : texts) {
    ErrorManagerResetForTest();
    ClearFailureCause();
    boxes.clear();
    vuConsoleCapture console;
    Ogre::Matrix4 m = Ogre::Matrix4::IDENTITY;
    std::string failure;
    try {
      // The step turns what the lambda throws into a vucApplicationError whose text starts with
      // the two names given here.
      MiradorLite::RunStep("Initializing", "initializing projection matrix",
                           [&] { ComputeProjectionFromTdir(m, text, 1, 1001); });
    } catch (const vucApplicationError& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, "Error when 'Initializing' on 'initializing projection matrix' :\n"
                       "-- unhandled exception --")
        << text;
    EXPECT_EQ(m, Ogre::Matrix4::IDENTITY) << text;
    // The streamed front() is evaluated only when the check fails, and then the list has an entry.
    EXPECT_TRUE(boxes.empty()) << text << boxes.front();
    EXPECT_FALSE(ErrorManagerWasPrinted()) << text << ErrorManagerGetLastMessage();
    EXPECT_EQ(FailureCause(),
              "the [TDIR] matrix projects no picture (a zero focal row or size): refused")
        << text;
    // "incoherent matrix" is the reader's text for a matrix with too few numbers; these matrices
    // have all twelve, so it must not appear.
    EXPECT_EQ(console.Out().find("incoherent matrix"), std::string::npos) << console.Out();
  }
  ClearFailureCause();
  SetProgramProfile(nullptr);
}

// A tracking-directory file that cannot be read ends the guarded step as the
// program's own text: its progress line, the step's head and the text, and
// the file's full path as the cause.
TEST_F(QuillonProjection, AnUnreadableFileFailsItsGuardedStepWithItsText) {
  SetProgramProfile(&QuillonProfile());
  const std::string missing = std::filesystem::temp_directory_path().string() + "/no-such-camera.tdir";
  // A file left under this name would make the read take another path; removing one that does not
  // exist is no error.
  std::filesystem::remove(missing);
  ClearFailureCause();
  vuConsoleCapture console;
  std::string text;
  try {
    MiradorLite::RunStep("Initializing", "initializing projection matrix",
                         [&] { ReadProjectionFile(missing); });
  } catch (const std::exception& e) {
    // ReadProjectionFile's failure reaches the step as a std::string, as the console text below
    // shows. It is caught here as a std::exception only because the step converts it.
    text = e.what();
  }
  const std::string line = "Initializing : initializing projection matrix : ";
  EXPECT_EQ(console.Out(), line + "trying...\nFailure: error when reading the file " + missing +
                               "\n" + line + "got an exception 'std::string'\n")
      << console.Out();
  EXPECT_EQ(text, "Error when 'Initializing' on 'initializing projection matrix' :\n"
                  "Failure: error when reading the file " + missing);
  EXPECT_EQ(FailureCause(), missing + ": no such file");
  ClearFailureCause();
  SetProgramProfile(nullptr);
}

}  // namespace
