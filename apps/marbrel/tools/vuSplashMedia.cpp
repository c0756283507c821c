/*
 * Generates the splash pictures and the default scene's model in code and packs them into one
 * uncompressed ZIP. WriteSplashArchive gathers pairs of entry name and content, and
 * EncodeStoredZip turns the list into bytes in memory before a single write of the archive. The
 * model takes a longer way, through a temporary file beside the archive, because the mesh writer
 * saves to a path. The entry names are the contract with the scenes that load them.
 */
#include "apps/marbrel/tools/vuSplashMedia.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cstdio>

#include "apps/marbrel/tools/vuMeshWriter.h"
#include "core/Base/vuTextFile.h"

namespace vuSplashMedia {
namespace {

// Low byte first, as TGA and ZIP both require; bits above the sixteenth are dropped. Put32 of
// 0x04034b50 thus writes 50 4b 03 04.
void Put16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

uint32_t Crc32(const std::string& data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Starts from all ones and inverts at the end, as the ZIP checksum requires; empty content gives
  // 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// A night sky over a lounge: a vertical gradient with soft light spots and
// sensor-like noise, as a photograph would have.
std::string BackgroundPng(int width, int height) {
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    // Runs from 0 in the top row to 1 in the bottom one, so blue falls from 110 to 50. The
    // division needs a height of at least 2.
    double t = static_cast<double>(y) / (height - 1);
    image.row(y).setTo(cv::Scalar(110 - 60 * t, 50 - 25 * t, 20 + 10 * t));  // B, G, R
  }
  // The fixed seed repeats the same random sequence, so BackgroundTga, which draws anew, shows the
  // same picture as the PNG.
  cv::RNG random(394294);
  for (int i = 0; i < 12; ++i) {
    cv::Point centre(random.uniform(0, width), random.uniform(0, height / 3));
    cv::circle(image, centre, random.uniform(6, 20), cv::Scalar(150, 140, 120), cv::FILLED,
               cv::LINE_AA);
  }
  cv::GaussianBlur(image, image, cv::Size(9, 9), 3.0);
  // Signed 16-bit, because about half of the noise is negative and an 8-bit image would clip it to
  // 0. The conversion back saturates to 0..255.
  cv::Mat noise(image.size(), CV_16SC3);
  random.fill(noise, cv::RNG::NORMAL, 0, 4);
  cv::Mat noisy;
  image.convertTo(noisy, CV_16SC3);
  noisy += noise;
  noisy.convertTo(image, CV_8UC3);
  std::vector<uint8_t> png;
  cv::imencode(".png", image, png);
  return std::string(png.begin(), png.end());
}

std::string MatTga(const cv::Mat& bgr) {
  return EncodeTga(bgr.cols, bgr.rows, std::vector<uint8_t>(bgr.data, bgr.data + bgr.total() * 3));
}

std::string BackgroundTga(int width, int height) {
  const std::string png = BackgroundPng(width, height);
  return MatTga(cv::imdecode(std::vector<uint8_t>(png.begin(), png.end()), cv::IMREAD_COLOR));
}

// White words centred on a dark band.
std::string Banner(int width, int height, const char* words) {
  cv::Mat image(height, width, CV_8UC3, cv::Scalar(60, 30, 20));
  int baseline = 0;
  const cv::Size size = cv::getTextSize(words, cv::FONT_HERSHEY_SIMPLEX, 1.4, 2, &baseline);
  // putText takes the left end of the baseline, not the top corner: with a height of 128 and words
  // 30 high, a baseline at 79 leaves 49 rows above and 49 below.
  cv::putText(image, words, cv::Point((width - size.width) / 2, (height + size.height) / 2),
              cv::FONT_HERSHEY_SIMPLEX, 1.4, cv::Scalar(255, 255, 255), 2, cv::LINE_AA);
  return MatTga(image);
}

// Eight faces around the origin, corners at `radius` on each axis.
vusMeshShape Diamond(float radius) {
  const float r = radius;
  const float up[3] = {0, r, 0}, down[3] = {0, -r, 0};
  const float ring[4][3] = {{r, 0, 0}, {0, 0, -r}, {-r, 0, 0}, {0, 0, r}};
  vusMeshShape shape;
  for (int i = 0; i < 4; ++i) {
    // The ring runs counter-clockwise seen from above; the lower face swaps its two ring corners
    // so that its normal also points outwards.
    shape.AddTriangle(ring[i], ring[(i + 1) % 4], up);
    shape.AddTriangle(ring[(i + 1) % 4], ring[i], down);
  }
  return shape;
}

std::string PlainTga(int width, int height, const uint8_t rgb[3]) {
  std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < bgr.size(); i += 3) {
    bgr[i] = rgb[2];
    bgr[i + 1] = rgb[1];
    bgr[i + 2] = rgb[0];
  }
  return EncodeTga(width, height, bgr);
}

}  // namespace

std::string EncodeTga(int width, int height, const std::vector<uint8_t>& bgr) {
  // The 18 header bytes are followed by the pixels as they come, so bgr must hold width * height *
  // 3 bytes. A 64 x 8 picture gives 18 + 1536 = 1554.
  std::string out;
  out.append(2, '\0');                  // no id, no colour map
  out.push_back(2);                     // true colour, uncompressed
  out.append(5, '\0');                  // colour map specification
  Put16(out, 0);                        // x origin
  Put16(out, 0);                        // y origin
  Put16(out, static_cast<uint32_t>(width));
  Put16(out, static_cast<uint32_t>(height));
  out.push_back(24);                    // bits per pixel
  out.push_back(0x20);                  // top row first
  out.append(reinterpret_cast<const char*>(bgr.data()), bgr.size());
  return out;
}

std::string EncodeStoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  std::string directory;
  for (const auto& [name, content] : entries) {
    // Taken before the local header is written, as the directory must point at its start. The
    // first entry lies at 0; the next one follows 30 header bytes, the name and the content.
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = Crc32(content);
    uint32_t size = static_cast<uint32_t>(content.size());
    Put32(out, 0x04034b50);  // local file header
    Put16(out, 10);          // version needed
    Put16(out, 0);           // flags
    Put16(out, 0);           // stored
    Put16(out, 0);           // time
    Put16(out, 0x21);        // date: 1980-01-01
    Put32(out, crc);
    // Compressed and original size, equal because the content is stored as it is.
    Put32(out, size);
    Put32(out, size);
    Put16(out, static_cast<uint32_t>(name.size()));
    Put16(out, 0);
    out += name;
    out += content;

    Put32(directory, 0x02014b50);  // central directory header
    Put16(directory, 20);
    Put16(directory, 10);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0x21);
    Put32(directory, crc);
    Put32(directory, size);
    Put32(directory, size);
    Put16(directory, static_cast<uint32_t>(name.size()));
    Put16(directory, 0);  // extra
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory += name;
  }
  // Read before the directory is appended, since the end record must tell where it begins.
  uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054b50);  // end of central directory
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directoryOffset);
  Put16(out, 0);
  return out;
}

bool WriteSplashArchive(const std::string& path, std::string* error, bool defaultScene) {
  std::vector<std::pair<std::string, std::string>> entries = {
      {"background.png", BackgroundPng(394, 294)},
      {"progressFond.tga", PlainTga(64, 8, BarBackColour)},
      {"progressbar.tga", PlainTga(64, 8, BarColour)},
  };
  // This branch needs an Ogre root and a hardware buffer manager, which WriteShapeMesh uses.
  if (defaultScene) {
    const std::string model = path + ".model.tmp";
    // A slowly breathing diamond, lit, below the picture it shares the middle with.
    vusMeshPulse pulse;
    // The default waiting scene asks its model for "timeline", so the constant has to agree with
    // that.
    pulse.name = DefaultSceneAnimation;
    pulse.length = 2.0f;
    pulse.scales = {1.0f, 1.15f};
    const bool written = WriteShapeMesh(Diamond(3.0f), "export_polySurfaceShape1",
                                        "Waiting/Model", model, &pulse);
    std::string bytes;
    // The temporary file is removed on both ways out; after a failure here no archive is written.
    if (!written || !ReadFileRaw(model, bytes)) {
      std::remove(model.c_str());
      if (error) *error = "cannot write the default scene's model beside " + path;
      return false;
    }
    std::remove(model.c_str());
    entries.push_back({DefaultSceneModel, bytes});
    // The mesh refers to its material by name, so the script must define the same Waiting/Model
    // that WriteShapeMesh was given.
    entries.push_back({"defaultScene.material",
                       "material Waiting/Model\n{\n  technique\n  {\n    pass\n    {\n"
                       "      ambient 0.3 0.2 0.1\n      diffuse 0.98 0.59 0.08\n    }\n  }\n}\n"});
    entries.push_back({"background.tga", BackgroundTga(394, 294)});
    entries.push_back({"DownloadingSceanario.tga", Banner(512, 128, "Loading the scene")});
    entries.push_back({"MiradorWebSplash.tga", Banner(512, 128, "Starting")});
  }
  std::string archive = EncodeStoredZip(entries);
  if (!WriteFileRaw(path, archive)) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace vuSplashMedia
