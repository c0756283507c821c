#pragma once
// The splash's media, made by the program itself: "splash.zip" with the
// background picture and the two progress-bar pictures that the lounge
// waiting scene shows, and optionally what the default waiting scene shows.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vuSplashMedia {

/// Colours (R, G, B) of the progress bar's back and front pictures.
constexpr uint8_t BarBackColour[3] = {72, 72, 80};
constexpr uint8_t BarColour[3] = {250, 150, 20};

/// Name of the default waiting scene's model and its looping animation.
constexpr char DefaultSceneModel[] = "export_polySurfaceShape1.mesh";
constexpr char DefaultSceneAnimation[] = "timeline";

/// Writes the archive; with `defaultScene` also the default waiting scene's
/// pictures, material script and animated model, which needs an OGRE root
/// (see vuMeshWriter.h). False with the reason in `error`.
bool WriteSplashArchive(const std::string& path, std::string* error = nullptr,
                        bool defaultScene = false);

/// An uncompressed 24-bit TGA of rows of B, G, R bytes, top row first.
std::string EncodeTga(int width, int height, const std::vector<uint8_t>& bgr);
/// A zip archive of stored (uncompressed) entries: name, content.
std::string EncodeStoredZip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace vuSplashMedia
