/*
 * Loads, saves and resets a tree of configuration sections by moving a cursor through an XML
 * document. Load and Save first bind the section's binder to this object and transfer its own
 * values, then enter the element and let the children do the same one level down. LoadFile,
 * SaveFile and the pair OpenFile and ReadNext add the file parser chosen by extension around this.
 * File loads run Reset, BeginLoad, Load and EndLoad in that order. A list section rebuilds its
 * children from the elements it meets, while other sections keep a fixed set of children.
 */
#include "core/Configuration/vuConfigSection.h"

#include <atomic>
#include <cstdarg>
#include <exception>
#include <utility>

#include "core/Base/vuString.h"
#include "core/Configuration/vuConfigBinder.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigWarning.h"
#include "core/Configuration/vuParser.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Log/vuLog.h"

namespace {

// Messages.
constexpr char kConfigurationSectionCannotHoldElement[] =
    "Configuration section %s cannot hold an element %s";
constexpr char kNoConfigurationParserForFile[] = "No configuration parser for the file %s";
constexpr char kNoSectionInFile[] = "No section %s in the file %s";
constexpr char kSectionFileCannotBeLoaded[] = "Section %s of the file %s cannot be loaded";
constexpr char kUnknownKeyWarning[] = " is not one of its keys; it is ignored";
constexpr char kSecondSectionWarning[] = " section; only the first one is read";

// Where DumpToLog prints (SetDumpToLogThroughLog).
std::atomic<bool> s_dumpToLogThroughLog{false};

}  // namespace

int PrintToLog(void*, const char* format, ...) {
  if (!format) return -1;
  std::string text;
  va_list args;
  va_start(args, format);
  const int count = FormatStringV(text, format, args);
  va_end(args);
  // The finished text is passed as an argument of "%s", so a percent sign inside a value is not
  // taken for a format again.
  LogPrintRaw(g_LogManager, 0, "%s", text.c_str());
  return count;
}

// The context must be a FILE*, since it is cast without a check of its type. A null stream prints
// nothing and gives -1.
int PrintToStream(void* stream, const char* format, ...) {
  if (!stream || !format) return -1;
  va_list args;
  va_start(args, format);
  const int count = std::vfprintf(static_cast<FILE*>(stream), format, args);
  va_end(args);
  return count;
}

vucConfigSection::vucConfigSection(const char* name, const char* childElementName)
    : m_name(name ? name : ""), m_childElementName(childElementName ? childElementName : "") {}

vucConfigSection::~vucConfigSection() = default;

bool vucConfigSection::LoadChildren(vucXMLParser& parser) {
  if (!IsListSection()) {
    // A child is also read under its aliases, as the manager reads its sections.
    for (const auto& child : m_children) {
      // The own name wins; aliases are tried in the order they were added and only while nothing
      // is found.
      bool found = parser.FindChild(child->GetName().c_str());
      for (size_t a = 0; !found && a < child->GetAliases().size(); ++a)
        found = parser.FindChild(child->GetAliases()[a].c_str());
      // An absent element is no error: the child keeps what it held before the load, which after a
      // Reset is its defaults.
      if (!found) continue;
      WarnSecondNamesake(parser);
      if (!child->Load(parser)) return false;
    }
    return true;
  }
  // One child per element, in document order, each from its defaults.
  while (parser.FindNextSibling(m_childElementName.c_str())) {
    // The smart pointer deletes the new child if AddChild refuses it, because a refused section
    // stays with the caller.
    std::unique_ptr<vucConfigSection> created(CreateElement());
    vucConfigSection* child = created.get();
    if (!child || !AddChild(child)) {
      ConfigWarningF(kConfigurationSectionCannotHoldElement, m_name.c_str(),
                     m_childElementName.c_str());
      return false;
    }
    // m_children owns the child from here on; keeping it in created as well would delete it twice.
    created.release();
    // The parent's own Reset and BeginLoad ran before this child existed, so both are made up for
    // here. Keys missing from the element thus keep their defaults.
    child->Reset();
    child->BeginLoad();
    if (!child->Load(parser)) return false;
  }
  return true;
}

vucConfigSection* vucConfigSection::CreateElement() {
  // Named like this section, so a list section's AddChild refuses it: list
  // sections override this with their element type.
  return new vucConfigSection(m_name.c_str(), m_childElementName.c_str());
}

bool vucConfigSection::SaveChildren(vucXMLParser& parser) {
  for (const auto& child : m_children) {
    // Save refuses to run without a current child, so the element has to be added first.
    parser.AddChild(child->GetName().c_str());
    if (!child->Save(parser)) return false;
  }
  return true;
}

bool vucConfigSection::LoadFile(const std::string& path) {
  vucParser* fileParser = vucConfigManager::FindParser(path);
  if (!fileParser) {
    ConfigWarningF(kNoConfigurationParserForFile, path.c_str());
    return false;
  }
  std::string text;
  if (!fileParser->LoadFile(path, text, m_name)) return false;

  vucXMLParser parser;
  parser.SetOrigin(fileParser);
  if (!parser.ParseText(text, m_name, path)) {
    // Malformed text ends the load at once. Only when the first parse failed for another reason is
    // the text parsed again without the section's name.
    if (parser.HasParseError() || !parser.ParseText(text, std::string(), path)) return false;
  }
  if (!parser.FindDescendant(m_name.c_str())) {
    ConfigWarningF(kNoSectionInFile, m_name.c_str(), path.c_str());
    return false;
  }
  // Until here the section is untouched, so a missing parser, unreadable text or absent element
  // leaves its values alone. A failure after this point leaves them reset or partly loaded,
  // without EndLoad.
  Reset();
  BeginLoad();
  if (!Load(parser)) {
    ConfigWarningF(kSectionFileCannotBeLoaded, m_name.c_str(), path.c_str());
    return false;
  }
  EndLoad();
  return true;
}

bool vucConfigSection::Load(vucXMLParser& parser) {
  if (!parser.HasCurrentChild()) return false;
  // Set before anything is read, so it records that an element was present even if the read then
  // fails.
  m_loaded = true;
  if (m_binder) {
    // A binder that refuses this section still points at the one bound last:
    // reading now would write into that other section.
    if (!m_binder->Bind(this)) return false;
    if (!m_binder->Read(parser)) return false;
    WarnUnknownElements(parser);
  }
  // Values are read with the cursor on the element, children from inside it; Leave restores the
  // position the caller's search continues from.
  parser.Enter();
  if (!LoadChildren(parser)) return false;  // the cursor stays inside the element
  parser.Leave();
  return true;
}

bool vucConfigSection::TakesElement(const std::string& name) const {
  if (m_binder && m_binder->ReadsElement(name)) return true;
  // A list section has one element name for all its children, so they need not be searched.
  if (IsListSection()) return name == m_childElementName;
  for (const auto& child : m_children)
    if (child->GetName() == name || child->HasAlias(name)) return true;
  return false;
}

// Only warns and never fails the load. Load calls it just for sections with a binder.
void vucConfigSection::WarnUnknownElements(const vucXMLParser& parser) const {
  const std::vector<std::string> names = parser.GetValueNames();
  // The index links a name to its place in the document, so the names must be walked in the order
  // the parser gave them. An unknown name without a known place is passed over.
  for (size_t i = 0; i < names.size(); ++i) {
    vusConfigPlace place;
    if (TakesElement(names[i]) || !parser.PlaceOfValueAt(i, place)) continue;
    ConfigWarning(ConfigPlaceText(place.file, place.line) + ": " + place.key + " in " +
                  place.section + kUnknownKeyWarning);
  }
}

void WarnSecondNamesake(const vucXMLParser& parser) {
  vusConfigPlace place;
  if (!parser.PlaceOfNextNamesake(place)) return;
  ConfigWarning(ConfigPlaceText(place.file, place.line) + ": a second " + place.section +
                kSecondSectionWarning);
}

bool vucConfigSection::Dump(vucPrintFunction print, void* context) {
  if (m_name.empty() || !print) return false;
  print(context, "[%s]\n", m_name.c_str());
  return true;
}

// While printing through the log is switched on, the stream is ignored and may be null.
bool vucConfigSection::DumpToLog(FILE* stream) {
  if (s_dumpToLogThroughLog) return Dump(PrintToLog, nullptr);
  return Dump(PrintToStream, stream);
}

void vucConfigSection::SetDumpToLogThroughLog(bool throughLog) {
  s_dumpToLogThroughLog = throughLog;
}

bool vucConfigSection::IsDumpToLogThroughLog() { return s_dumpToLogThroughLog; }

bool vucConfigSection::SaveFile(const std::string& path) {
  vucParser* fileParser = vucConfigManager::FindParser(path);
  if (!fileParser) {
    ConfigWarningF(kNoConfigurationParserForFile, path.c_str());
    return false;
  }
  vucXMLParser parser;
  {
    // The inner block ends the scope, and with it the save notifications, before the text is
    // printed. EndSave therefore says nothing about whether the file was written.
    vucConfigSaveScope saving(this);
    parser.NewDocument(m_name);
    parser.AddChild(m_name.c_str());
    if (!Save(parser)) {
      saving.Refused();
      return false;
    }
  }
  // The file parser is called only once the whole tree is in memory, so a section that refuses to
  // save leaves an existing file as it was.
  std::string text;
  parser.Print(text);
  return fileParser->SaveFile(path, text, m_name);
}

bool vucConfigSection::Save(vucXMLParser& parser) {
  if (!parser.HasCurrentChild()) return false;
  if (m_binder) {
    if (!m_binder->Bind(this)) return false;  // would write another section's values
    if (!m_binder->Write(parser)) return false;
  }
  parser.Enter();
  if (!SaveChildren(parser)) return false;  // the cursor stays inside the element
  parser.Leave();
  return true;
}

// Takes ownership only when it returns true. A list section accepts any number of children that
// all bear its element name; any other section accepts each name once.
bool vucConfigSection::AddChild(vucConfigSection* section) {
  if (!section) return false;
  if (IsListSection()) {
    if (section->GetName() != m_childElementName) return false;
  } else if (FindChild(section->GetName())) {
    return false;
  }
  m_children.emplace_back(section);
  return true;
}

void vucConfigSection::Reset() {
  if (IsListSection()) m_children.clear();
  for (const auto& child : m_children) child->Reset();
  // Bound right before use and after the children, whose own resets may have bound other sections
  // in the meantime.
  if (m_binder && m_binder->Bind(this)) m_binder->ResetToDefaults();
}

bool vucConfigSection::OpenFile(const std::string& path) {
  m_incrementalParser.reset();
  vucParser* fileParser = vucConfigManager::FindParser(path);
  if (!fileParser) {
    ConfigWarningF(kNoConfigurationParserForFile, path.c_str());
    return false;
  }
  std::string text;
  if (!fileParser->LoadFile(path, text, m_name)) return false;
  m_incrementalParser = std::make_unique<vucXMLParser>();
  if (!m_incrementalParser->ParseText(text, m_name, path)) {
    m_incrementalParser.reset();
    return false;
  }
  // Opening already loads the first matching element, so the caller uses the section's values
  // before asking ReadNext for another.
  return ReadNext();
}

bool vucConfigSection::ReadNext() {
  if (!m_incrementalParser) return false;
  if (m_incrementalParser->FindNextSibling(m_name.c_str())) {
    // Each element starts from the defaults, so no value of the previous element carries over.
    Reset();
    BeginLoad();
    if (Load(*m_incrementalParser)) {
      EndLoad();
      return true;
    }
  }
  // Reached when no element is left or one fails to load. Dropping the parser makes further calls
  // return false until OpenFile succeeds again.
  m_incrementalParser.reset();
  return false;
}

void vucConfigSection::BeginLoad() {
  // Cleared here and set in Load, so after a load it tells whether the section's element was
  // there.
  m_loaded = false;
  if (IsListSection()) m_children.clear();
  for (const auto& child : m_children) child->BeginLoad();
}

void vucConfigSection::EndLoad() {
  // Includes the children a list section created during the load, which did not exist at its
  // BeginLoad.
  for (const auto& child : m_children) child->EndLoad();
}

// The number of exceptions in flight is remembered so that the destructor can tell a new one from
// one already unwinding when the scope was made.
vucConfigSaveScope::vucConfigSaveScope(std::vector<vucConfigSection*> sections)
    : m_sections(std::move(sections)), m_uncaught(std::uncaught_exceptions()) {
  for (vucConfigSection* section : m_sections)
    if (section) section->BeginSave();
}

vucConfigSaveScope::~vucConfigSaveScope() {
  if (std::uncaught_exceptions() > m_uncaught) return;  // a Save threw: not completed
  for (vucConfigSection* section : m_sections)
    if (section) section->EndSave();
}

void vucConfigSection::BeginSave() {
  for (const auto& child : m_children) child->BeginSave();
}

void vucConfigSection::EndSave() {
  for (const auto& child : m_children) child->EndSave();
}

// True means that at least one value was refused, the reverse of the load and save methods. Names
// and values alternate, separated by semicolons: "A;1;B;2" sets A to 1 and B to 2.
bool vucConfigSection::SetValues(const std::string& text) {
  if (!m_binder) return true;
  if (!m_binder->Bind(this)) return true;  // every value refused: none is set elsewhere
  bool refused = false;
  std::string rest(text), name, value;
  // An empty text still makes one call, with an empty name.
  do {
    SplitFirst(rest, name, &rest, ';', false);
    SplitFirst(rest, value, &rest, ';', false);
    // A refused pair does not stop the ones after it; only the result remembers it.
    if (!m_binder->SetValue(name.c_str(), value.c_str(), 0)) refused = true;
  } while (!rest.empty());
  return refused;
}

// Resets this section's own values only. Unlike Reset it leaves the children alone, and a list
// section keeps its elements.
void vucConfigSection::ApplyDefaults() {
  if (!m_binder || !m_binder->Bind(this)) return;
  m_binder->ResetToDefaults();
}

vucConfigSection* vucConfigSection::FindChild(const std::string& name) const {
  // All children of a list share one name, so a name cannot pick one; GetChild reaches them by
  // position. This is also what lets AddChild accept namesakes there.
  if (IsListSection()) return nullptr;
  for (const auto& child : m_children)
    if (child->GetName() == name) return child.get();
  return nullptr;
}

void vucConfigSection::AddAlias(const std::string& alias) { m_aliases.push_back(alias); }

bool vucConfigSection::HasAlias(const std::string& alias) const {
  for (const std::string& a : m_aliases)
    if (a == alias) return true;
  return false;
}

vucConfigSection* vucConfigSection::GetChild(int32_t index) const {
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return m_children[static_cast<size_t>(index)].get();
}

bool vucConfigSection::RemoveChild(int32_t index) {
  if (index < 0 || index >= GetChildCount()) return false;
  // Deletes the child, so pointers to it from GetChild or FindChild become invalid, and the
  // children behind it move down by one index.
  m_children.erase(m_children.begin() + index);
  return true;
}
