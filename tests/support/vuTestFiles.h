#pragma once
// File and text helpers the tests share.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

/// The whole file as bytes; empty when it cannot be read.
inline std::string vuReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

/// Succeeds when `text` ends with `end`; a failure shows the tail it has.
inline ::testing::AssertionResult vuEndsWith(const std::string& text, const std::string& end) {
  const std::string tail = text.substr(text.size() - std::min(text.size(), end.size()));
  if (tail == end) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "ends with \"" << tail << "\"";
}

namespace vuTest {

/// A fresh folder under the temporary folder, removed with everything in it
/// at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
      const fs::path candidate =
          base / ("vu_test_" + std::to_string(std::rand()) + "_" + std::to_string(attempt));
      if (fs::create_directory(candidate, error)) m_path = candidate.string() + "/";
    }
  }
  ~ScratchFolder() {
    std::error_code error;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, error);
  }
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + name; }

 private:
  std::string m_path;
};

/// Writes a 1 x 1 binary PPM picture of colour (r, g, b) at `path`; false
/// when it cannot be written.
inline bool WriteOnePixelPicture(const std::string& path, unsigned char r, unsigned char g,
                                 unsigned char b) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n1 1\n255\n" << r << g << b;
  return static_cast<bool>(out.flush());
}

}  // namespace vuTest
