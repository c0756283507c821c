/*
 * Looks up numbered tracking messages in a built-in table and, once LoadResourceLibrary has
 * succeeded, in a resource library whose text takes precedence. GetMessage does the lookup and
 * also keeps each text it finds as the last message, with m_pending set until GetLastMessage or
 * ClearLastMessage is called. One non-recursive mutex guards the loader, the library and the last
 * message, while the constant table needs no lock.
 */
#include "core/Log/vuRUD_MessageManager.h"

#include "core/Error/vuErrorReporter.h"
#include "core/System/vuSharedLibrary.h"

namespace {

const char* const kResourceLibraryName = "ResDll_En.dll";
const char* const kResourceLoaderName = "vuLoadStringResource";
const char* const kLibraryMissing = "Error on dll access. %s not found.";
const char* const kStringMissing = "Error on dll usage.  String number %d not found in %s.";
// Includes the terminator, so the longest library text accepted has 1023 characters.
constexpr int32_t kResourceBufferSize = 1024;

// Texts 101 to 136, typos included: logs and peers compare them.
const char* const kMessages[VU_RUD_MESSAGE_LAST - VU_RUD_MESSAGE_FIRST + 1] = {
    "Unable to open video capture\n",
    "Unable to read the file '%s'\n",
    "Error loading the '%s' Tdir file. [IMAGE_SIZE] label is missing, may be an old style Tdir\n",
    "Error loading the '%s' Tdir file. [TDIR] label label is missing, may be an old style Tdir\n",
    "Error loading the '%s' Tdir file. Wrong matrix fomat or file corrupted\n",
    "Error while loading the 3D model\n. Edges are not valid.",
    "Error openning output file %s\n",
    "The file 'keyframe.kf' is corrupted\n",
    "Cannot load the keyframe '%s'\n",
    "Keyframe path and name too long\n",
    "Cannot load the keyframe image '%s'\n",
    "Cannot write the file '%s'\n",
    "The .tdir file specified in the keyframe '%s' is different from the one specified in the "
    "xml configuration file\n",
    "The rescaled video capture size mismatches with the keyframe '%s' image size\n",
    "The parameter '%s' in section [%s] is not filled correctly\n",
    "the file '%s' is missing.\n The application will now exit",
    "Warning ! Problem with the image size filled in '%s'\n",
    "Warning ! ThreadMS and SendUDP are in confict, SendUDP mode is disabled",
    "The size specified in the .tdir specified in xml configuration file doesn't fit with the "
    "size specified in the keyframe .tdir '%s'\n",
    "No video capture defined\n",
    "Warning ! the parameter '%s' in section '%s' is unknown\n",
    "Unable to load excluded rectangles coordinates from 'rectangle.txt'\n",
    "Keyframe '%d - %s' loaded. '%d' Feature Points computed\n",
    "Online Keyframe '%d' created. %d Feature Points computed\n",
    "Section [VIDEOCAP] is overrided by section in file defined in 'VideoCapFile'\n",
    "Unable to adjust video configuration with file defined in 'VideoCapFile', section "
    "[PREPROCESSING]\n",
    "Unable to set working directory : %s\n",
    "Could not load a keyframe\n(it is not possible to express its path in a relative way in "
    "the current working context):\n\n%s",
    "Error when saving the configuration.\n",
    "AutoInit parsing : could not load %s\n",
    "Problem encountered when solving the path:\n%s",
    "Error loading the '%s' Tdir file. [DISTORSION] label is missing\n",
    "Error loading the '%s' Tdir file. Wrong distorsion vector or file corrupted\n",
    "Seed Used is %d\n",
    "You are trying to use the GPU to proceed the tracking. Some conflicts may appear with "
    "MiradorAR.\n",
    "The parameter <GenerateTranslatedKeyframe> must be true when <FastInitialization> is "
    "Enabled.\n",
};

}  // namespace

vucRUD_MessageManager& vucRUD_MessageManager::Get() {
  static vucRUD_MessageManager manager;
  return manager;
}

// Number 101 is entry 0 and 136 is entry 35. The text is constant storage, so callers must not
// free it.
const char* vucRUD_MessageManager::GetTableText(int32_t number) {
  if (number < VU_RUD_MESSAGE_FIRST || number > VU_RUD_MESSAGE_LAST) return nullptr;
  return kMessages[number - VU_RUD_MESSAGE_FIRST];
}

// Defined here, where vucSharedLibrary is a complete type; the header only declares it, which is
// not enough for the unique_ptr to delete it.
vucRUD_MessageManager::vucRUD_MessageManager() = default;
vucRUD_MessageManager::~vucRUD_MessageManager() = default;

// When this returns false, the last message and its pending flag keep their former values.
bool vucRUD_MessageManager::GetMessage(std::string& text, int32_t number) {
  std::lock_guard<std::mutex> guard(m_lock);
  text.clear();
  const char* entry = GetTableText(number);
  if (entry) text = entry;
  if (m_loader) {
    char buffer[kResourceBufferSize] = {};
    // A negative number never reaches the loader, because the cast would turn -1 into 4294967295;
    // it counts as length 0 instead.
    const int32_t length =
        number >= 0 ? m_loader(static_cast<uint32_t>(number), buffer, kResourceBufferSize) : 0;
    if (length > 0 && length < kResourceBufferSize) {
      text.assign(buffer, static_cast<size_t>(length));
      // From here on entry is only tested for null, so a number outside the table, such as 200,
      // succeeds when the library has a text for it.
      entry = text.c_str();
    } else {
      ReportError(__LINE__, __FILE__, true, VU_CRITICAL_ERROR_CAPTION, kStringMissing, number,
                  kResourceLibraryName);
    }
  }
  if (!entry) return false;
  m_lastMessage = text;
  m_pending = true;
  return true;
}

void vucRUD_MessageManager::LoadResourceLibrary(int32_t mode) {
  std::unique_lock<std::mutex> guard(m_lock);
  // A loaded library is never replaced, since m_loader points into its code.
  if (m_library || mode > 0) return;
  auto library = std::make_unique<vucSharedLibrary>();
  if (library->Load(kResourceLibraryName) == 0) {
    m_loader = reinterpret_cast<vucStringResourceLoader>(library->GetFunction(kResourceLoaderName));
    if (m_loader) {
      // Ownership moves to the manager only once the export is found, so m_library and m_loader
      // are either both set or both null.
      m_library = std::move(library);
      return;
    }
  }
  // A library that does not load and a missing export both end here with the same message. The
  // lock is released first, so the report runs without it.
  guard.unlock();
  ReportError(__LINE__, __FILE__, true, VU_CRITICAL_ERROR_CAPTION, kLibraryMissing,
              kResourceLibraryName);
}

// Only the flag is cleared: a second call copies the same text again, although HasLastMessage now
// answers false.
void vucRUD_MessageManager::GetLastMessage(std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  text = m_lastMessage;
  m_pending = false;
}

bool vucRUD_MessageManager::HasLastMessage() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_pending;
}

void vucRUD_MessageManager::ClearLastMessage() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_lastMessage.clear();
  m_pending = false;
}

// The result can be ignored because a failed lookup leaves the text empty. Placeholders such as %s
// come back unfilled for the caller's own formatting.
std::string RUD_Message(int32_t number) {
  std::string text;
  vucRUD_MessageManager::Get().GetMessage(text, number);
  return text;
}
