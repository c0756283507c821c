#include "video/Video/vuMovieDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/video/Video/vuMovieProbe.h"
#include "tests/video/Video/vuMovieTestClip.h"

namespace {

// A picture that cannot be decoded ends the reading after every picture
// before it: the one read last before the failure is shown too, and the
// failure comes with the read after it.
TEST(MovieDecoderTest, APictureThatFailsComesAfterThePictureBeforeIt) {
  vuTest::ScratchFolder folder;
  const std::string wiped = folder.File("wiped.avi");
  ASSERT_TRUE(vuTest::WriteLavfiMovie(wiped, {"testsrc=size=64x48:rate=25"},
                                      {"-t", "2", "-c:v", "mjpeg"}));
  ASSERT_EQ(vuTest::WipeAviPictures(wiped, 10, 1), 50);
  vucMovieDecoder::Options options;
  options.decodeAtOpen = false;
  options.skipBadPackets = false;
  options.threads = 1;
  for (const bool everyPicture : {false, true}) {
    options.everyPicture = everyPicture;
    vucMovieDecoder decoder;
    ASSERT_TRUE(decoder.Open(wiped, options)) << decoder.GetError();
    std::vector<int64_t> shown;
    int result = vucFrameSource::Next_Picture;
    for (int guard = 0; guard < 100; ++guard) {
      result = decoder.Next(0);
      if (result != vucFrameSource::Next_Picture) break;
      shown.push_back(decoder.GetIndex());
    }
    EXPECT_EQ(result, vucFrameSource::Next_Failed) << everyPicture;
    ASSERT_EQ(shown.size(), 10u) << everyPicture;
    EXPECT_EQ(shown.back(), 9) << everyPicture;
  }
}

}  // namespace
