// A UTF-8 byte-order mark opening one of quillon's tracking text files is an
// encoding mark: each reader reads the file as it reads it without the mark,
// but the keyframe file, whose first word (the image name) takes the mark,
// and the tracking-directory file, whose first label it spoils.

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>

#include <functional>
#include <string>

#include "apps/quillon/engine/vuIniParser.h"
#include "apps/quillon/tracker/vuTDirFile.h"
#include "core/Error/vuFailureCause.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuPointingPage.h"
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/ConfigIni/vuAutoInitFile.h"
#include "tracker/RUD/ConfigIni/vuPointingDetectionFile.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframeFile.h"
#include "vuLogCapture.h"

namespace {

// The three bytes are U+FEFF in UTF-8. They stay apart from the text that follows because a hex
// escape takes in every hex digit after it: written in one literal, the c and a of "card" would
// become part of the last escape.
const char kMark[] = "\xEF\xBB\xBF";

// Runs each reader on the same text without and with the mark and compares a short summary of what
// it read. A new reader needs only another row in the table.
TEST(ByteOrderMarkReaders, ReadersSkipAMarkOpeningTheirFileButTheTrackingDirectory) {
  vuTest::ScratchDirectory dir;
  // Lets the bare names in the files, such as card.bmp and more.ini, resolve in the scratch
  // folder. It is declared after dir, so the old working directory is restored before dir is
  // destroyed.
  vuTest::ScopedCurrentDirectory here(dir.Path());
  cv::imwrite(dir.Path("card.bmp"), cv::Mat(12, 16, CV_8UC3, cv::Scalar(40, 80, 120)));
  vucRUDBinderRegistryUse registry;
  vuLogCapture log;

  // Each reader's result in a few words; "failed" when it refuses the file.
  using Reader = std::function<std::string(const std::string& path)>;
  const struct {
    const char* reader;
    std::string text;  ///< the file, without the mark
    Reader read;
    std::string expected;
    // The default lets a row leave this out when the mark makes no difference.
    std::string withMark = "";  ///< what a file with the mark gives, when not `expected`
  } cases[] = {
      {"tracking INI file and its include",
       "[GLOBAL]\nCalibrationFile camera.tdir\n[INCLUDE] more.ini\n",
       [&](const std::string& path) {
         // The included file carries the mark in both passes, so the include is tested with a mark
         // even when the main file has none.
         dir.WriteFile("more.ini", kMark + std::string("[TARGET_TRACKING]\nPlaneWidth 20\n"));
         vucIniParser parser;
         std::string xml, read;
         if (!parser.LoadFile(path, xml, "VU/MiradorRUD")) return std::string("failed");
         // Entries are joined in the order the parser holds them, so the expected text also fixes
         // that the included section follows the entry before the include.
         for (const vusIniEntry& e : parser.GetEntries()) read += e.section + " " + e.key + "=" + e.value + ";";
         return read;
       },
       "GLOBAL CalibrationFile=camera.tdir;TARGET_TRACKING PlaneWidth=20;"},
      {"keyframe file",
       "card.bmp\ncard\n-1\n0 0 40\n1 0 0\n0 -1 0\n0 0 -1\n0 0 40\n",
       [](const std::string& path) {
         FptProjectionMatrix pose;
         IplImage* image = nullptr;
         const bool read = ReadKeyframeFile(pose, path, image);
         // Taken before the result is looked at, because the pose must be filled even when the
         // image cannot be loaded. std::to_string writes six decimals, hence 40.000000.
         const std::string read_pose = pose.name + " " + std::to_string(pose.T[2]);
         if (!read) {
           // The mark becomes part of the file name, so the reader looks for an image that does
           // not exist. The cause has to quote the marked name; a failure for another reason
           // returns its own text and so shows up in the test output.
           const std::string missing = kMark + std::string("card.bmp: the keyframe's image does not exist");
           return FailureCause().find(missing) != std::string::npos ? read_pose + ", marked image name"
                                                                    : "failed: " + FailureCause();
         }
         // The width is read before the image is released; after a successful read the caller has
         // to release it.
         const std::string text = read_pose + " " + std::to_string(image->width);
         cvReleaseImage(&image);
         return text;
       },
       "card 40.000000 16", "card 40.000000, marked image name"},
      {"keyframe list", "front.kf\nback.kf\n",
       [](const std::string& path) {
         vucTargetTrackingConfigIni section;
         // The list reader takes its path from the record and puts the names into the same record.
         section.GetRecord().keyframesFile = path;
         if (!section.ReadKeyframeList()) return std::string("failed");
         std::string read;
         for (const std::string& name : section.GetRecord().keyframeList) read += name + ";";
         return read;
       },
       "front.kf;back.kf;"},
      {"auto-initialisation file", "[MODEL1]\nimageName card.bmp\nkeyframe card.kf\n[END]\n",
       [](const std::string& path) {
         vusPlanarDetectorParamsList blocks;
         // Exactly one block is required, which also makes the access to blocks[0] valid. A mark
         // that hid the opening [MODEL1] label would show here.
         if (!ReadAutoInitFile(path, blocks) || blocks.size() != 1) return std::string("failed");
         return blocks[0]->ImageName + " " + blocks[0]->Keyframe;
       },
       "card.bmp card.kf"},
      {"pointing-detection file", "[PAGE]\nkeyframe card.kf\n[ENDPAGE]\n",
       [](const std::string& path) {
         vusPointingPageList pages;
         if (!ReadPointingDetectionFile(path, pages) || pages.size() != 1) return std::string("failed");
         return pages[0]->Keyframe;
       },
       "card.kf"},
      {"tracking-directory file", FormatTDirText(320, 240, 400.0, 410.0, 161.0, 119.0),
       [](const std::string& path) {
         vusTDirData data;
         // The label at the very start must match exactly, so with the mark the whole file is
         // refused instead of giving partial values.
         if (!ReadTDirFile(path, data)) return std::string("failed");
         return std::to_string(data.width) + " " + std::to_string(data.focalY);
       },
       "320 410.000000", "failed"},
  };
  for (const auto& c : cases) {
    for (const std::string& mark : {std::string(), std::string(kMark)}) {
      dir.WriteFile("file.txt", mark + c.text);
      // The separate result applies only if the file has the mark and the row names one. The
      // keyframe list thus expects the same names twice, while the tracking-directory file expects
      // its values first and "failed" second.
      const std::string& expected = mark.empty() || c.withMark.empty() ? c.expected : c.withMark;
      EXPECT_EQ(c.read(dir.Path("file.txt")), expected) << c.reader << (mark.empty() ? "" : " with a mark");
    }
  }
}

}  // namespace
