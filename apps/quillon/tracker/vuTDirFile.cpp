#include "apps/quillon/tracker/vuTDirFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "apps/quillon/tracker/vuRUDPathManager.h"
#include "apps/quillon/tracker/vuTrackerMessages.h"
#include "core/Base/vuString.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"

namespace {

// Where the reading stopped: standard error only, beside the message.
constexpr char kAtLine[] = "%s: line %d\n";
// Labels are tokens of at most this many characters.
constexpr size_t kMaxLabel = 15;

class vucTokenReader {
 public:
  enum vueSize { kRead, kNoNumber, kOutOfRange };

  explicit vucTokenReader(const std::string& text) : m_text(text) {}

  // False at the end of the text.
  bool Next(std::string& token) {
    while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) {
      if (m_text[m_pos] == '\n') ++m_line;
      ++m_pos;
    }
    if (m_pos >= m_text.size()) return false;
    const size_t start = m_pos;
    m_tokenLine = m_line;
    while (m_pos < m_text.size() && !IsBlank(m_text[m_pos])) ++m_pos;
    token.assign(m_text, start, m_pos - start);
    return true;
  }
  bool Label(const char* label) {
    std::string token;
    return Next(token) && token.size() <= kMaxLabel && token == label;
  }
  bool Real(double& value) {
    std::string token;
    if (!Next(token)) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(token.c_str(), &end);
    return end && *end == '\0' && errno != ERANGE && std::isfinite(value);
  }
  // Reads the leading integer of a token as a formatted read does: what
  // follows it (or the whole token, when it starts with no number) stays to
  // be read as the next token.
  vueSize Integer(int& value) {
    std::string token;
    if (!Next(token)) return kNoNumber;
    const size_t start = m_pos - token.size();
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(token.c_str(), &end, 10);
    const size_t used = static_cast<size_t>(end - token.c_str());
    m_pos = start + used;
    if (used == 0) return kNoNumber;
    if (errno == ERANGE || number < 0 || number > 1000000) return kOutOfRange;
    value = static_cast<int>(number);
    return kRead;
  }
  // The line of the last token read (of the end of the text after it).
  int Line() const { return m_tokenLine; }

 private:
  static bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  }
  const std::string& m_text;
  size_t m_pos = 0;
  int m_line = 1;
  int m_tokenLine = 1;
};

bool Fail(int number, const std::string& path, const vucTokenReader& reader) {
  LogTrackerMessage(number, path.c_str());
  LogConsoleProgramError(kAtLine, path.c_str(), reader.Line());
  return false;
}

}  // namespace

bool ParseTDirText(const std::string& text, const std::string& path, vusTDirData& data) {
  vucTokenReader reader(text);
  vusTDirData read;
  if (!reader.Label("[IMAGE_SIZE]")) return Fail(VU_MSG_TDIR_NO_IMAGE_SIZE, path, reader);
  vucTokenReader::vueSize size = reader.Integer(read.width);
  if (size == vucTokenReader::kRead) size = reader.Integer(read.height);
  if (size == vucTokenReader::kOutOfRange) return Fail(VU_MSG_TDIR_BAD_MATRIX, path, reader);
  // A size token that is no number is read as the label.
  if (!reader.Label("[TDIR]")) return Fail(VU_MSG_TDIR_NO_TDIR, path, reader);
  // The label right after a size that was not there: refused, never stored.
  if (size != vucTokenReader::kRead) return Fail(VU_MSG_TDIR_BAD_MATRIX, path, reader);
  double matrix[12];
  for (double& value : matrix)
    if (!reader.Real(value)) return Fail(VU_MSG_TDIR_BAD_MATRIX, path, reader);
  // A missing distortion label and bad distortion values are reported with
  // the messages the older readers used.
  if (!reader.Label("[DISTORSION]")) return Fail(VU_MSG_TDIR_NO_TDIR, path, reader);
  for (double& value : read.distortion)
    if (!reader.Real(value)) return Fail(VU_MSG_TDIR_BAD_MATRIX, path, reader);
  read.focalX = matrix[0];
  read.principalX = matrix[2];
  read.focalY = matrix[5];
  read.principalY = matrix[6];
  data = read;
  return true;
}

bool ReadTDirFile(const std::string& path, vusTDirData& data) {
  if (!FileOpensForReading(path)) {
    LogTrackerMessage(VU_MSG_CANNOT_READ_FILE, path.c_str());
    return false;
  }
  // A file that opens but gives no byte has no first label.
  std::string text;
  ReadWholeFile(path, text);
  return ParseTDirText(text, path, data);
}

std::string FormatTDirText(int width, int height, double focalX, double focalY,
                           double principalX, double principalY) {
  char buffer[512];
  std::snprintf(buffer, sizeof(buffer),
                "[IMAGE_SIZE]\n%d %d\n[TDIR]\n%e 0 %e 0\n0 %e %e 0\n0 0 1 0\n[DISTORSION]\n"
                "%e %e %e %e\n",
                width, height, focalX, principalX, focalY, principalY, 0.0, 0.0, 0.0, 0.0);
  return buffer;
}

vueCalibrationFileKind GetCalibrationFileKind(const std::string& name) {
  std::string upper(name);
  ToUpperString(upper);
  if (upper.find(".TDIR") != std::string::npos) return VU_CALIBRATION_TDIR;
  if (upper.find(".DFS") != std::string::npos) return VU_CALIBRATION_DFS;
  return VU_CALIBRATION_NONE;
}
