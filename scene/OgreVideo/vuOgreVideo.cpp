/*
 * Turns video definitions from OGRE material scripts, or direct calls from code, into textures
 * that show a playing video. Script parameters gather in Impl::current; createDefinedTexture
 * resolves the file, and createTexture joins a source, an OGRE texture and a pair of frame buffers
 * under the texture's name. After that two threads meet at the buffers' lock: the source delivers
 * pictures to onEvent, while OGRE's frameStarted advances the source's clock and uploads the
 * newest picture. Destruction tells the listeners first, then detaches the materials and closes
 * the source last. The plug-in registers under a fixed name, by which find and the texture
 * reloader get back to it.
 */
#include "scene/OgreVideo/vuOgreVideo.h"

#include <OgreColourValue.h>
#include <OgreControllerManager.h>
#include <OgreExternalTextureSource.h>
#include <OgreExternalTextureSourceManager.h>
#include <OgreFrameListener.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgrePixelFormat.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreStringConverter.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace {
const char* const kSourceName = "vu_video";
const char* const kPluginName = "vuOgreVideo";
const char* const kTexturePrefix = "VU/OgreVideo/Texture/";
const char* const kVideoFileNotFound = "File not found: ";
const char* const kInvalidTexture = "Invalid texture";
const char* const kAudioNoParameters = "vu_video: audio: not enough parameters";
const char* const kAudioUnknownMode = "vu_video: audio: unknow mode: '";
// The order matters: a word's index is stored as the status number and goes unchanged to the
// source's setStatus.
const char* const kStatusWords[] = {"play", "loop", "pause", "stop"};
// The index is the audio mode number the movie source tests: 0 off, 1 on, 2 external.
const char* const kAudioWords[] = {"off", "on", "external"};

// Numbers the generated texture names and is not reset, so a name is not handed out again after
// its texture is destroyed.
std::atomic<unsigned> g_textureCounter{0};

// Runs of separators produce no empty words: "  on   2 " gives "on" and "2", and blank text gives
// an empty list.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// A format name among those that can be read and written; PF_UNKNOWN else.
Ogre::PixelFormat FormatNamed(const std::string& name) {
  const Ogre::PixelFormat format =
      Ogre::PixelUtil::getFormatFromName(name, true /*accessibleOnly*/, true /*caseSensitive*/);
  return format;
}
}  // namespace

vucOgreVideo::TextureParams::TextureParams() : textureFormat(Ogre::PF_X8R8G8B8) {}

// One video texture: the movie's newest frame is copied into the back buffer
// on the movie's thread; the main thread uploads the front one.
class vucOgreVideoTexture : public vucOgreVideoSource::Listener {
 public:
  vucOgreVideoTexture(Ogre::TexturePtr texture, std::unique_ptr<vucOgreVideoSource> source,
                      const vucOgreVideo::TextureParams& params)
      : m_texture(std::move(texture)), m_source(std::move(source)), m_params(params) {
    const Ogre::PixelFormat format = static_cast<Ogre::PixelFormat>(m_source->getFormat());
    const size_t pixel = Ogre::PixelUtil::getNumElemBytes(format);
    // Sized by the source's format, not the texture's, because the buffers hold pictures as the
    // source delivers them. A 640 x 480 source with 4-byte pixels needs 1,228,800 bytes per
    // buffer.
    m_frameSize = pixel * m_source->getWidth() * m_source->getHeight();
    m_a.resize(m_frameSize);
    m_b.resize(m_frameSize);
    m_front = m_a.data();
    m_back = m_b.data();
    const Ogre::ColourValue clear(params.clear[0], params.clear[1], params.clear[2], params.clear[3]);
    // Only the front buffer gets the clear colour. The back one is not shown until onEvent has
    // written to it and upload has swapped the two.
    for (size_t at = 0; at + pixel <= m_frameSize; at += pixel)
      Ogre::PixelUtil::packColour(clear, format, m_front + at);
    // Registration comes last because onEvent may be called from the source's thread from here on
    // and needs both buffers and the size in place.
    m_source->addListener(this);
  }
  ~vucOgreVideoTexture() override {
    // The source is null once takeSource has handed it over, and that method has already left the
    // listeners.
    if (m_source) m_source->removeListener(this);
  }

  // Copies the picture, because the event's data belongs to the source, which reuses its sample
  // buffer for the next one. Audio events come through the same dispatch and are skipped.
  void onEvent(const vucOgreVideoSource::Event& event) override {
    if (event.audio) return;
    std::lock_guard<std::mutex> guard(m_lock);
    // A negative size counts as 0 and a larger one is cut to the buffer. A shorter picture leaves
    // the rest of the back buffer as it was.
    const size_t size = std::min(m_frameSize, static_cast<size_t>(std::max(event.size, 0)));
    std::copy(event.data, event.data + size, m_back);
    // If a second picture arrives before the next upload, it overwrites the first in the back
    // buffer, so a slow renderer skips pictures instead of queueing them.
    m_newFrame = true;
  }

  // With force, the front buffer is sent even when no new picture has come, as needed for the
  // initial clear colour and for refilling a reloaded texture.
  void upload(bool force) {
    bool fresh = false;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_newFrame) {
        // Swapping pointers keeps the lock short. The slow blit below can read the front buffer
        // without it, since onEvent writes only to the back one and no other method swaps them.
        std::swap(m_front, m_back);
        m_newFrame = false;
        fresh = true;
      }
    }
    if (!(fresh || force) || !m_texture) return;
    const Ogre::PixelBox box(m_source->getWidth(), m_source->getHeight(), 1,
                             static_cast<Ogre::PixelFormat>(m_source->getFormat()), m_front);
    // The box carries the source's format, so OGRE converts the pixels here when the texture was
    // made in a different one.
    m_texture->getBuffer(0, 0)->blitFromMemory(box);
  }

  vucOgreVideoSource* source() { return m_source.get(); }
  const vucOgreVideo::TextureParams& params() const { return m_params; }
  void releaseTexture() { m_texture.reset(); }
  /// Leaves the source's listeners and hands the source over.
  std::unique_ptr<vucOgreVideoSource> takeSource() {
    m_source->removeListener(this);
    // From here m_source is null, so neither upload nor a call through source() may follow; the
    // object is only fit to be destroyed.
    return std::move(m_source);
  }

 private:
  Ogre::TexturePtr m_texture;
  std::unique_ptr<vucOgreVideoSource> m_source;
  // Kept as given at creation: cloneTexture opens its copy from these, and destruction takes the
  // resource group from them.
  vucOgreVideo::TextureParams m_params;
  std::mutex m_lock;  // guards the flag and the two pointers
  bool m_newFrame = false;
  size_t m_frameSize = 0;
  std::vector<uint8_t> m_a, m_b;
  uint8_t* m_front = nullptr;
  uint8_t* m_back = nullptr;
};

class vucOgreVideo::Impl : public Ogre::ExternalTextureSource, public Ogre::FrameListener {
 public:
  explicit Impl(vucOgreVideo& owner);
  ~Impl() override;

  // Puts back the defaults, so that the next definition does not inherit the previous one's
  // values, a generated texture name among them.
  bool initialise() override {
    current = TextureParams();
    return true;
  }
  void shutDown() override {
    // Starts again from the first entry each time, because destroyAdvancedTexture erases the entry
    // and would invalidate a running iterator.
    while (!textures.empty())
      destroyAdvancedTexture(textures.begin()->first,
                             Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
  }
  void createDefinedTexture(const Ogre::String& materialName, const Ogre::String& group) override;
  void destroyAdvancedTexture(const Ogre::String& name, const Ogre::String& group) override;
  bool frameStarted(const Ogre::FrameEvent&) override;
  bool frameEnded(const Ogre::FrameEvent&) override { return true; }

  void createTexture(const TextureParams& params);

  vucOgreVideo& owner;
  // Not owned: a listener must be removed before it is destroyed. Callbacks must not add or remove
  // listeners, as they run while this vector is being walked.
  std::vector<TextureListener*> listeners;
  std::map<std::string, std::unique_ptr<vucOgreVideoTexture>> textures;
  // Parameters of the definition being read; ParamCommand writes them and createDefinedTexture
  // uses them.
  TextureParams current;
};

namespace {
// The twelve parameters of a "vu_video" block, by index.
class ParamCommand : public Ogre::ParamCommand {
 public:
  explicit ParamCommand(int index) : m_index(index) {}
  Ogre::String doGet(const void* target) const override;
  void doSet(void* target, const Ogre::String& value) override;

 private:
  int m_index;
};

struct ParamRow {
  const char* name;
  const char* description;
  Ogre::ParameterType type;
};
// A row's position is its parameter's identity: it must match the case numbers in doGet and doSet
// and the index in g_commands. A new parameter needs all four extended.
const ParamRow kParams[] = {
    {"name", "Name", Ogre::PT_STRING},
    {"width", "Width", Ogre::PT_UNSIGNED_INT},
    {"height", "Height", Ogre::PT_UNSIGNED_INT},
    {"flip_horizontal", "Flip horizontal", Ogre::PT_BOOL},
    {"flip_vertical", "Flip vertical", Ogre::PT_BOOL},
    {"format", "Format", Ogre::PT_STRING},
    {"type", "Type", Ogre::PT_STRING},
    {"rate", "Rate", Ogre::PT_REAL},
    {"audio", "Audio", Ogre::PT_BOOL},
    {"misc", "Misc", Ogre::PT_STRING},
    {"clear", "Clear", Ogre::PT_COLOURVALUE},
    {"status", "Status", Ogre::PT_STRING},
};
// OGRE's parameter dictionary keeps pointers to these objects, so they need static lifetime.
ParamCommand g_commands[] = {ParamCommand(0), ParamCommand(1), ParamCommand(2),  ParamCommand(3),
                             ParamCommand(4), ParamCommand(5), ParamCommand(6),  ParamCommand(7),
                             ParamCommand(8), ParamCommand(9), ParamCommand(10), ParamCommand(11)};

Ogre::String ParamCommand::doGet(const void* target) const {
  // OGRE passes the plug-in as an untyped pointer to its StringInterface part. The cast relies on
  // that part lying at the start of Impl, so ExternalTextureSource has to stay its first base.
  const auto& p = static_cast<const vucOgreVideo::Impl*>(target)->current;
  const auto& s = p.source;
  switch (m_index) {
    case 0: return p.textureName;
    case 1: return Ogre::StringConverter::toString(s.width);
    case 2: return Ogre::StringConverter::toString(s.height);
    case 3: return Ogre::StringConverter::toString(s.flipHorizontal);
    case 4: return Ogre::StringConverter::toString(s.flipVertical);
    case 5: {
      const auto source = static_cast<Ogre::PixelFormat>(s.sourceFormat);
      const auto texture = static_cast<Ogre::PixelFormat>(p.textureFormat);
      std::string text = Ogre::PixelUtil::getFormatName(source);
      // A single name stands for both formats, matching how doSet reads one word, so the text can
      // be set again with the same result.
      if (texture != source) text += " " + Ogre::PixelUtil::getFormatName(texture);
      return text;
    }
    case 6: return s.type == 1 ? "camera" : "movie";
    case 7: {
      std::ostringstream out;
      // The classic locale keeps the decimal separator a point whatever the program's global
      // locale is.
      out.imbue(std::locale::classic());
      out.precision(6);
      out << s.rate;
      return out.str();
    }
    case 8: {
      // A mode outside the table reads as "off" instead of indexing past the words.
      const int mode = s.audioMode >= 0 && s.audioMode <= 2 ? s.audioMode : 0;
      return std::string(kAudioWords[mode]) + " " + std::to_string(s.audioStream);
    }
    case 9: return s.misc;
    case 10:
      return Ogre::StringConverter::toString(Ogre::ColourValue(p.clear[0], p.clear[1], p.clear[2], p.clear[3]));
    case 11: return s.status >= 0 && s.status <= 3 ? kStatusWords[s.status] : "";
  }
  return "";
}

void ParamCommand::doSet(void* target, const Ogre::String& value) {
  auto& p = static_cast<vucOgreVideo::Impl*>(target)->current;
  auto& s = p.source;
  switch (m_index) {
    case 0: p.textureName = value; break;
    case 1: s.width = Ogre::StringConverter::parseUnsignedInt(value); break;
    case 2: s.height = Ogre::StringConverter::parseUnsignedInt(value); break;
    case 3: s.flipHorizontal = Ogre::StringConverter::parseBool(value); break;
    case 4: s.flipVertical = Ogre::StringConverter::parseBool(value); break;
    case 5: {
      const std::vector<std::string> words = Words(value);
      Ogre::PixelFormat source = Ogre::PF_UNKNOWN, texture = Ogre::PF_UNKNOWN;
      // One word sets both formats; two words set the source's and then the texture's. With none,
      // or more than two, both stay unknown and fall back to X8R8G8B8 below, as does a name OGRE
      // does not know.
      if (words.size() == 1) source = texture = FormatNamed(words[0]);
      if (words.size() == 2) {
        source = FormatNamed(words[0]);
        texture = FormatNamed(words[1]);
      }
      s.sourceFormat = source == Ogre::PF_UNKNOWN ? Ogre::PF_X8R8G8B8 : source;
      p.textureFormat = texture == Ogre::PF_UNKNOWN ? Ogre::PF_X8R8G8B8 : texture;
      break;
    }
    case 6:
      // Any other word leaves the type as it was.
      if (value == "movie") s.type = 0;
      if (value == "camera") s.type = 1;
      break;
    // Text that is not a number parses as 0, which the movie source rejects with an exception when
    // it is constructed.
    case 7: s.rate = Ogre::StringConverter::parseReal(value); break;
    case 8: {
      const std::vector<std::string> words = Words(value);
      if (words.empty()) throw vucOgreVideoException(kAudioNoParameters);
      int mode = -1;
      for (int m = 0; m < 3; ++m)
        if (words[0] == kAudioWords[m]) mode = m;
      if (mode < 0) throw vucOgreVideoException(kAudioUnknownMode + words[0] + "'");
      s.audioMode = mode;
      // The stream index is optional: "external 2" selects stream 2 and "on" selects stream 0.
      // With "off" the earlier index stays untouched.
      if (mode != 0) s.audioStream = words.size() > 1 ? Ogre::StringConverter::parseUnsignedInt(words[1]) : 0;
      break;
    }
    case 9: s.misc = value; break;
    case 10: {
      // Three numbers are enough; OGRE then takes an alpha of 1.
      const Ogre::ColourValue c = Ogre::StringConverter::parseColourValue(value);
      p.clear[0] = c.r;
      p.clear[1] = c.g;
      p.clear[2] = c.b;
      p.clear[3] = c.a;
      break;
    }
    case 11:
      for (int k = 0; k < 4; ++k)
        if (value == kStatusWords[k]) s.status = k;
      break;
  }
}
}  // namespace

vucOgreVideo::Impl::Impl(vucOgreVideo& owner) : owner(owner) {
  // Both names must be set before addBaseParams, which creates the dictionary under
  // mDictionaryName and adds OGRE's own parameters, such as the file name and play mode. The root
  // and the texture source manager must already exist.
  mPluginName = kPluginName;
  mDictionaryName = kPluginName;
  addBaseParams();
  Ogre::ParamDictionary* dictionary = getParamDictionary();
  for (size_t k = 0; dictionary && k < std::size(kParams); ++k)
    dictionary->addParameter(Ogre::ParameterDef(kParams[k].name, kParams[k].description, kParams[k].type),
                             &g_commands[k]);
  Ogre::Root::getSingleton().addFrameListener(this);
  Ogre::ExternalTextureSourceManager::getSingleton().setExternalTextureSource(kSourceName, this);
}

namespace {
// Stands in for "vu_video" once the source is gone, so that later scripts
// still parse.
class PlaceholderSource : public Ogre::ExternalTextureSource {
 public:
  PlaceholderSource() {
    mPluginName = "vuOgreVideoPlaceholder";
    mDictionaryName = "vuOgreVideoPlaceholder";
  }
  bool initialise() override { return true; }
  void shutDown() override {}
  void createDefinedTexture(const Ogre::String&, const Ogre::String&) override {}
  void destroyAdvancedTexture(const Ogre::String&, const Ogre::String&) override {}
};
}  // namespace

vucOgreVideo::Impl::~Impl() {
  // The pointer forms are used here because OGRE may already have been shut down when this runs.
  if (Ogre::Root* root = Ogre::Root::getSingletonPtr()) root->removeFrameListener(this);
  // Static because the manager keeps only a pointer, which has to stay valid after this object is
  // gone.
  static PlaceholderSource placeholder;
  if (auto* manager = Ogre::ExternalTextureSourceManager::getSingletonPtr())
    manager->setExternalTextureSource(kSourceName, &placeholder);
  // shutDown or destroyAdvancedTexture destroys the textures; what is left
  // here is only forgotten.
  for (auto& entry : textures) entry.second.release();
  textures.clear();
  listeners.clear();
}

// Takes the file name, frame rate and material position from OGRE's base parameters and the rest
// from current. Failures to find or open the video throw, while a missing material or unit only
// leaves the new texture unattached.
void vucOgreVideo::Impl::createDefinedTexture(const Ogre::String& materialName, const Ogre::String& group) {
  if (current.textureName.empty())
    current.textureName = kTexturePrefix + std::to_string(g_textureCounter++);
  current.resourceGroup = group;
  current.source.fileName = mInputFileName;
  // The movie decoder opens a plain path, so the resource is located first and its archive name
  // prefixed: "intro.avi" in archive "media/movies" becomes "media/movies/intro.avi". With several
  // matches the first is taken. Other types keep the input name as it is.
  if (current.source.type == 0) {
    Ogre::FileInfoListPtr found =
        Ogre::ResourceGroupManager::getSingleton().findResourceFileInfo(group, mInputFileName, false);
    if (!found || found->empty()) throw vucOgreVideoException(kVideoFileNotFound + mInputFileName);
    const Ogre::FileInfo& first = found->front();
    current.source.fileName = first.archive->getName() + "/" + first.filename;
  }
  current.source.framesPerSecond = static_cast<float>(mFramesPerSecond);
  createTexture(current);
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(materialName, group);
  if (!material) return;
  // The levels come from the script, so each is checked against the material before it is used as
  // an index.
  if (mTechniqueLevel < 0 || mTechniqueLevel >= material->getNumTechniques()) return;
  Ogre::Technique* technique = material->getTechnique(mTechniqueLevel);
  if (mPassLevel < 0 || mPassLevel >= technique->getNumPasses()) return;
  Ogre::Pass* pass = technique->getPass(mPassLevel);
  if (mStateLevel < 0 || mStateLevel >= pass->getNumTextureUnitStates()) return;
  pass->getTextureUnitState(mStateLevel)->setTextureName(current.textureName, Ogre::TEX_TYPE_2D);
}

namespace {
// Reloads a video texture with its front buffer (a lost device).
class ResourceLoader : public Ogre::ManualResourceLoader {
 public:
  void loadResource(Ogre::Resource* resource) override;
};
// Textures refer to this loader for as long as they exist, hence the static lifetime.
ResourceLoader g_loader;
}  // namespace

void vucOgreVideo::Impl::createTexture(const TextureParams& params) {
  // The source is opened first because the texture takes its size from it, and because a failure
  // here throws before OGRE or the map has been touched.
  std::unique_ptr<vucOgreVideoSource> source = createSource(params.source);
  Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
      params.textureName, params.resourceGroup, Ogre::TEX_TYPE_2D, source->getWidth(), source->getHeight(), 0,
      static_cast<Ogre::PixelFormat>(params.textureFormat), Ogre::TU_DYNAMIC_WRITE_ONLY_DISCARDABLE, &g_loader);
  // Remembers the source past the move below, since it is started only at the end.
  vucOgreVideoSource* raw = source.get();
  auto made = std::make_unique<vucOgreVideoTexture>(texture, std::move(source), params);
  made->upload(true);  // the clear colour until the first frame
  textures[params.textureName] = std::move(made);
  for (TextureListener* listener : listeners) listener->textureCreated(params);
  int32_t status = params.source.status;
  // A status from 0 to 3 wins over the script's play mode. With -1, for example, the mode decides:
  // looping play gives SS_LOOP, pause gives SS_PAUSE and any other mode SS_PLAY.
  if (status < 0 || status > 3) {
    switch (mMode) {
      case Ogre::TextureEffectPause: status = SS_PAUSE; break;
      case Ogre::TextureEffectPlay_Looping: status = SS_LOOP; break;
      default: status = SS_PLAY; break;
    }
  }
  // Starting comes last: a movie source is created stopped, so it delivers no picture before the
  // texture is in the map and the listeners know of it.
  raw->setStatus(status);
}

void vucOgreVideo::Impl::destroyAdvancedTexture(const Ogre::String& textureName, const Ogre::String&) {
  const std::string name = textureName;  // may be the map's own key
  auto found = textures.find(name);
  if (found == textures.end()) return;
  // Listeners are told while the texture and its source still exist and can be looked up by name.
  for (TextureListener* listener : listeners) listener->textureDestroyed(name);
  std::unique_ptr<vucOgreVideoTexture> texture = std::move(found->second);
  textures.erase(found);
  // The group stored at creation is used; the one passed in is ignored.
  const std::string group = texture->params().resourceGroup;
  std::unique_ptr<vucOgreVideoSource> source = texture->takeSource();
  texture.reset();  // leaves the source's listeners
  // Materials refer to the texture by name, so all of them are searched and matching units blanked
  // before the texture is removed from its manager.
  auto it = Ogre::MaterialManager::getSingleton().getResourceIterator();
  while (it.hasMoreElements()) {
    Ogre::MaterialPtr material = Ogre::static_pointer_cast<Ogre::Material>(it.getNext());
    for (Ogre::Technique* technique : material->getTechniques())
      for (Ogre::Pass* pass : technique->getPasses())
        for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates())
          if (unit->getTextureName() == name) unit->setBlank();  // an empty name
  }
  Ogre::TextureManager::getSingleton().remove(name, group);
  // Closing a movie joins its decoding threads, so this can wait for a picture in progress.
  source.reset();
}

bool vucOgreVideo::Impl::frameStarted(const Ogre::FrameEvent&) {
  // This is OGRE's accumulated frame time, not the event's own delta, and it follows the
  // controller's time factor: slowing that factor slows the videos too.
  const double elapsed = Ogre::ControllerManager::getSingleton().getElapsedTime();
  for (auto& entry : textures) {
    // The clock moves first, which may release a picture that has become due. Decoding happens on
    // another thread and is not waited for, so the upload takes what is ready and a late picture
    // appears in a later frame.
    entry.second->source()->frameStarted(elapsed);
    entry.second->upload(false);
  }
  return true;
}

void ResourceLoader::loadResource(Ogre::Resource* resource) {
  // The cast gives null when the placeholder holds the name, that is after the plug-in has been
  // destroyed.
  auto* video = dynamic_cast<vucOgreVideo::Impl*>(
      Ogre::ExternalTextureSourceManager::getSingleton().getExternalTextureSource(kSourceName));
  if (!video) return;
  // A texture that createTexture has not yet entered in the map is passed over; its first picture
  // comes from the upload there.
  auto found = video->textures.find(resource->getName());
  if (found != video->textures.end()) found->second->upload(true);
}

vucOgreVideo::vucOgreVideo() : m(std::make_unique<Impl>(*this)) {}

// Returns null without a texture source manager, or when the registered source is not this
// plug-in, as with the placeholder.
vucOgreVideo* vucOgreVideo::find() {
  auto* manager = Ogre::ExternalTextureSourceManager::getSingletonPtr();
  if (!manager) return nullptr;
  auto* impl = dynamic_cast<Impl*>(manager->getExternalTextureSource(kSourceName));
  return impl ? &impl->owner : nullptr;
}
// Defined here because destroying the unique_ptr needs the complete Impl.
vucOgreVideo::~vucOgreVideo() = default;

bool vucOgreVideo::hasTextures() const { return !m->textures.empty(); }

// The pointer is borrowed: it is null for an unknown name and becomes invalid when the texture is
// destroyed.
vucOgreVideo::Source* vucOgreVideo::getSource(const std::string& name) {
  auto found = m->textures.find(name);
  return found == m->textures.end() ? nullptr : found->second->source();
}

// Opens a second, independent source from the parameters the original was created with. Position,
// and any rate or status set on the original's source since, are not carried over.
void vucOgreVideo::cloneTexture(const std::string& name, const std::string& newName) {
  auto found = m->textures.find(name);
  if (found == m->textures.end()) throw vucOgreVideoException(kInvalidTexture);
  TextureParams params = found->second->params();
  params.textureName = newName;
  m->createTexture(params);
}

void vucOgreVideo::createTexture(const TextureParams& params) { m->createTexture(params); }
void vucOgreVideo::destroyAdvancedTexture(const std::string& name) {
  m->destroyAdvancedTexture(name, Ogre::RGN_DEFAULT);
}
void vucOgreVideo::shutDown() { m->shutDown(); }

void vucOgreVideo::addTextureListener(TextureListener* listener) {
  // Adding a listener twice has no effect, so it is called once per event and one removal is
  // enough.
  if (std::find(m->listeners.begin(), m->listeners.end(), listener) == m->listeners.end())
    m->listeners.push_back(listener);
}
void vucOgreVideo::removeTextureListener(TextureListener* listener) {
  m->listeners.erase(std::remove(m->listeners.begin(), m->listeners.end(), listener), m->listeners.end());
}
