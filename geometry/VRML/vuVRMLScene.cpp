#include "geometry/VRML/vuVRMLScene.h"

#include <GL/gl.h>
#include <Inventor/SbImage.h>
#include <Inventor/SbTime.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/errors/SoDebugError.h>
#include <Inventor/errors/SoReadError.h>
#include <Inventor/fields/SoSFTime.h>
#include <Inventor/misc/SoProto.h>
#include <Inventor/sensors/SoSensorManager.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "geometry/VRML/vuVRMLTimeSensor.h"

namespace {

// Messages, all on standard error.
constexpr char kCannotOpenDataFile[] = "Cannot open data file %s\n";
constexpr char kCannotCreateTemp[] = "VRML: cannot create %s for %s\n";
constexpr char kEmptyOrNotCopied[] = "VRML: %s is empty or could not be copied to %s\n";
constexpr char kCannotReadBack[] = "VRML: cannot read back %s\n";
constexpr char kVRML[] = "VRML: %s\n";
constexpr char kVRMLCouldNotBeParsed[] = "VRML: %s could not be parsed\n";
constexpr char kVRMLPROTOInstantiatesItself[] = "VRML: PROTO %s instantiates itself\n";

}  // namespace

namespace {

const size_t kChunk = 100000;

void LogCoinError(const SoError* error, void*) {
  LogConsoleError(kVRML, error->getDebugString().getString());
}

/// Coin's image reader for ImageTexture files: 8-bit grey, grey + alpha, RGB
/// or RGBA, bottom row first.
SbBool ReadImageFile(const SbString& fileName, SbImage* image, void*) {
  cv::Mat file;
  try {
    file = cv::imread(fileName.getString(), cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    return FALSE;
  }
  if (file.empty() || file.dims != 2) return FALSE;
  if (file.depth() != CV_8U) {
    const double scale = file.depth() == CV_16U ? 1.0 / 257.0 : 1.0;
    file.convertTo(file, CV_8U, scale);
  }
  cv::Mat pixels;
  switch (file.channels()) {
    case 1:
    case 2:
      pixels = file;
      break;
    case 3:
      cv::cvtColor(file, pixels, cv::COLOR_BGR2RGB);
      break;
    case 4:
      cv::cvtColor(file, pixels, cv::COLOR_BGRA2RGBA);
      break;
    default:
      return FALSE;
  }
  if (pixels.cols > 32767 || pixels.rows > 32767) return FALSE;
  cv::flip(pixels, pixels, 0);
  if (!pixels.isContinuous()) pixels = pixels.clone();
  image->setValue(SbVec2s(static_cast<short>(pixels.cols), static_cast<short>(pixels.rows)),
                  pixels.channels(), pixels.data);
  return TRUE;
}

bool IsIdChar(unsigned char c) {
  return c > 0x20 && c != 0x7f && !std::strchr("\"#',.[\\]{}", c);
}

/// Splits VRML text into identifiers and the bracket characters, skipping
/// comments, strings and numbers.
std::vector<std::string> Tokens(const char* text, size_t size) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < size) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '#') {
      while (i < size && text[i] != '\n' && text[i] != '\r') ++i;
    } else if (c == '"') {
      for (++i; i < size && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
    } else if (c == '[' || c == ']' || c == '{' || c == '}') {
      tokens.emplace_back(1, static_cast<char>(c));
      ++i;
    } else if (IsIdChar(c)) {
      const size_t start = i;
      while (i < size && IsIdChar(static_cast<unsigned char>(text[i]))) ++i;
      if (!std::isdigit(c) && c != '+' && c != '-') tokens.emplace_back(text + start, i - start);
    } else {
      ++i;
    }
  }
  return tokens;
}

/// The name of a PROTO on an instantiation cycle that the text reaches (its
/// top level instantiates a PROTO that instantiates itself again, directly or
/// through other PROTOs); empty when there is none. Coin's reader recurses
/// without end on such a file; a cycle that nothing instantiates reads fine.
/// A word is an instance only when a node body follows it ("Name {"), so a
/// field named like a PROTO ("size IS size") is none.
std::string FindRecursiveProto(const std::vector<std::string>& tokens) {
  auto instanceAt = [&](size_t k) { return k + 1 < tokens.size() && tokens[k + 1] == "{"; };
  std::map<std::string, std::set<std::string>> bodies;
  std::vector<bool> inProto(tokens.size(), false);
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i] != "PROTO") continue;
    std::set<std::string>& instances = bodies[tokens[i + 1]];
    size_t k = i + 2;
    for (const char* brackets : {"[]", "{}"}) {
      while (k < tokens.size() && tokens[k][0] != brackets[0]) ++k;
      int depth = 0;
      for (; k < tokens.size(); ++k) {
        if (tokens[k][0] == brackets[0]) ++depth;
        if (tokens[k][0] == brackets[1] && --depth == 0) break;
        if (brackets[0] == '{' && instanceAt(k)) instances.insert(tokens[k]);
      }
    }
    for (size_t j = i; j <= k && j < tokens.size(); ++j) inProto[j] = true;
  }
  // Depth-first search from the top level's instances for a cycle among the
  // PROTOs' instances of one another.
  std::map<std::string, int> state;  // 1 on the current path, 2 done
  std::function<std::string(const std::string&)> cycle = [&](const std::string& name) {
    int& s = state[name];
    if (s == 1) return name;
    if (s == 2) return std::string();
    s = 1;
    for (const std::string& w : bodies[name])
      if (bodies.count(w)) {
        const std::string found = cycle(w);
        if (!found.empty()) return found;
      }
    state[name] = 2;
    return std::string();
  };
  for (size_t k = 0; k < tokens.size(); ++k)
    if (!inProto[k] && instanceAt(k) && bodies.count(tokens[k])) {
      const std::string found = cycle(tokens[k]);
      if (!found.empty()) return found;
    }
  return std::string();
}

/// The PROTOs of those names that Coin defines at this moment.
std::set<const SoProto*> DefinedProtos(const std::set<std::string>& names) {
  std::set<const SoProto*> protos;
  for (const std::string& name : names)
    if (const SoProto* proto = SoProto::findProto(SbName(name.c_str()))) protos.insert(proto);
  return protos;
}

/// Coin keeps the PROTOs of a text it fails to read, each with the reader's
/// reference that is never given back: releases the ones the read defined.
void ReleaseProtosOfFailedRead(const std::set<std::string>& names,
                               const std::set<const SoProto*>& before) {
  for (const std::string& name : names) {
    SoProto* proto;
    while ((proto = SoProto::findProto(SbName(name.c_str()))) && !before.count(proto) &&
           proto->getRefCount() == 1)
      proto->unref();
  }
}

}  // namespace

void VRMLInitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!SoDB::isInitialized()) SoDB::init();
    vucVRMLTimeSensor::initClass();
    // Time moves only when a scene is updated, so that animations follow the
    // engine's clock rather than the wall clock.
    SoDB::enableRealTimeSensor(FALSE);
    SoReadError::setHandlerCallback(&LogCoinError, nullptr);
    SoDebugError::setHandlerCallback(&LogCoinError, nullptr);
    // ImageTexture files are read when the scene is read, by our own reader.
    SoVRMLImageTexture::setDelayFetchURL(FALSE);
    SbImage::addReadImageCB(&ReadImageFile, nullptr);
  });
}

bool VRMLWriteNormalisedCopy(FILE* input, FILE* output) {
  if (!input || !output) return false;
  std::vector<char> chunk(kChunk), out;
  out.reserve(kChunk + 3);
  size_t total = 0;
  char last = '\0';
  bool carriageReturn = false;  // the last byte read, held until the next shows a pair
  for (;;) {
    const size_t n = std::fread(chunk.data(), 1, kChunk, input);
    if (std::ferror(input)) return false;
    total += n;
    // A file whose size is a multiple of the chunk ends with an empty read.
    const bool end = n < kChunk || std::feof(input);
    out.clear();
    // A carriage return and line feed pair is one line feed.
    for (size_t i = 0; i < n; ++i) {
      if (carriageReturn && chunk[i] != '\n') out.push_back('\r');
      carriageReturn = chunk[i] == '\r';
      if (!carriageReturn) out.push_back(chunk[i]);
    }
    if (end && carriageReturn) out.push_back('\r');
    if (!out.empty()) last = out.back();
    if (end) {
      if (total == 0) return false;
      if (last != '\n') out.insert(out.end(), {'\n', '\n'});
    }
    if (std::fwrite(out.data(), 1, out.size(), output) != out.size()) return false;
    if (end) return true;
  }
}

vucVRMLScene::vucVRMLScene() { VRMLInitLibrary(); }

vucVRMLScene::~vucVRMLScene() { Clear(); }

void vucVRMLScene::Clear() {
  if (m_root) m_root->unref();
  m_root = nullptr;
  m_selectedShape = nullptr;
  m_geometryGL.clear();
  m_textureGL.clear();
}

bool vucVRMLScene::Load(const char* fileName) {
  vuFilePtr input(fileName ? std::fopen(fileName, "r") : nullptr);
  if (!input) {
    LogConsoleError(kCannotOpenDataFile, fileName ? fileName : "(null)");
    return false;
  }
  vuFilePtr temp(std::fopen(VU_VRML_TEMP_FILE, "w"));
  if (!temp) {
    LogConsoleError(kCannotCreateTemp, VU_VRML_TEMP_FILE, fileName);
    return false;
  }
  bool copied = VRMLWriteNormalisedCopy(input.get(), temp.get());
  input.reset();
  copied &= std::fclose(temp.release()) == 0;
  if (!copied) {
    LogConsoleError(kEmptyOrNotCopied, fileName, VU_VRML_TEMP_FILE);
    return false;
  }

  temp.reset(std::fopen(VU_VRML_TEMP_FILE, "rb"));
  if (!temp) {
    LogConsoleError(kCannotReadBack, VU_VRML_TEMP_FILE);
    return false;
  }
  std::fseek(temp.get(), 0, SEEK_END);
  const long size = std::ftell(temp.get());
  std::fseek(temp.get(), 0, SEEK_SET);
  std::vector<char> text(size > 0 ? static_cast<size_t>(size) : 0);
  const bool read = size > 0 && std::fread(text.data(), 1, text.size(), temp.get()) == text.size();
  temp.reset();
  if (!read) return false;
  if (!Parse(text.data(), text.size())) {
    LogConsoleError(kVRMLCouldNotBeParsed, fileName);
    return false;
  }
  return true;
}

bool vucVRMLScene::Parse(const char* text, size_t size) {
  if (!text || size == 0) return false;
  const std::vector<std::string> tokens = Tokens(text, size);
  const std::string recursive = FindRecursiveProto(tokens);
  if (!recursive.empty()) {
    LogConsoleError(kVRMLPROTOInstantiatesItself, recursive.c_str());
    return false;
  }
  std::set<std::string> protoNames;
  for (size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i] == "PROTO" || tokens[i] == "EXTERNPROTO") protoNames.insert(tokens[i + 1]);
  const std::set<const SoProto*> protosBefore = DefinedProtos(protoNames);
  SoVRMLGroup* root;
  {
    SoInput in;
    in.setBuffer(text, size);
    root = SoDB::readAllVRML(&in);
  }
  if (!root) {
    ReleaseProtosOfFailedRead(protoNames, protosBefore);
    return false;
  }
  root->ref();
  Clear();
  m_root = root;
  return true;
}

void vucVRMLScene::Initialize() {
  if (!m_root) return;
  SoSearchAction search;
  search.setType(vucVRMLTimeSensor::getClassTypeId());
  search.setInterest(SoSearchAction::ALL);
  search.setSearchingAll(TRUE);
  search.apply(m_root);
  const SoPathList& paths = search.getPaths();
  for (int i = 0; i < paths.getLength(); ++i)
    static_cast<vucVRMLTimeSensor*>(paths[i]->getTail())->Initialize();
}

void vucVRMLScene::Update(double now) {
  SoSFTime* realTime = static_cast<SoSFTime*>(SoDB::getGlobalField("realTime"));
  if (realTime) realTime->setValue(SbTime(now));
  SoSensorManager* sensors = SoDB::getSensorManager();
  sensors->processTimerQueue();
  sensors->processDelayQueue(TRUE);
}

void vucVRMLScene::Update() { Update(SbTime::getTimeOfDay().getValue()); }

void vucVRMLScene::ReleaseGL() {
  for (auto& g : m_geometryGL)
    if (g.second.list) glDeleteLists(g.second.list, 1);
  for (auto& t : m_textureGL)
    if (t.second.name) {
      GLuint name = t.second.name;
      glDeleteTextures(1, &name);
    }
  m_geometryGL.clear();
  m_textureGL.clear();
}
