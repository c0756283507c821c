/*
 * Implements the process-wide system, debug, process, network and font sections, each filled
 * through a binder from the generic registry. A create function makes sure the registry exists,
 * constructs the section, which takes its binder and defaults, and hands it to the configuration
 * manager; the global pointer then refers to whichever section is registered. The font section
 * departs from the others by reading its own INI entries, because an entry without an element
 * number sets a separate fallback value. The debug section also supplies the error manager with
 * its logging settings.
 */
#include "core/Config/vuSystemSections.h"

#include "core/Base/vuString.h"
#include "core/Config/vuRenderConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuFileParser.h"
#include "core/Error/vuErrorManager.h"

// None of these pointers owns its section. Each is set by its create function and cleared by the
// section's destructor.
vucSystemConfig* g_SystemConfig = nullptr;
vucDebugConfig* g_DebugConfig = nullptr;
vucProcessConfig* g_ProcessConfig = nullptr;
vucNetworkConfig* g_NetworkConfig = nullptr;
vucFontConfig* g_FontConfig = nullptr;

namespace {

const char kSectionsSource[] = "vuSystemSections";
const char kSectionsAssertion[] = "Assertion Failed line %d in file %s - Application must Exit";
const char kSectionsUnknownValue[] = "unknown value %s:%s (line %d)";
// The font defaults are used both for the numbered keys and for the unnumbered values in
// ResetFonts, so the two start out equal.
const char kDefaultFont[] = "Arial";
constexpr int32_t kDefaultFontSize = 12;

// The tracking error report's view of the DEBUG section, looked up at each report.
bool ProvideDebugConfig(vusErrorManagerDebugConfig* config) {
  const vucDebugConfig* debug = g_DebugConfig;
  // Without a debug section the answer is false and the caller's record is left untouched.
  // Otherwise the values are copied, so the record does not depend on the section's lifetime.
  if (!debug || !config) return false;
  config->logWindow = debug->logWindow;
  config->logInfo = debug->logInfo;
  config->logError = debug->logError;
  config->warningLevel = debug->warningLevel;
  config->disableMessageBox = debug->disableMessageBox;
  return true;
}

// The registry first: the section's constructor takes its binder from it.
template <class Section>
Section* MakeAndOffer() {
  GenericBinderRegistryCreate();
  // A repeated call returns the section registered earlier, since the new one is then deleted. The
  // cast gives null when no manager exists or when the name belongs to a section of another type.
  return dynamic_cast<Section*>(OfferSectionToConfigManager(new Section()));
}

}  // namespace

// ---------------------------------------------------------------------------
// SYSTEM

vucSystemConfig::vucSystemConfig() : vucConfigSection("SYSTEM", "") {
  // The binder is set before the defaults are applied, because they are declared on its keys. The
  // debug, process and network sections follow the same order.
  SetBinder(GetGenericBinder(VU_BINDER_SYSTEM));
  ApplyDefaults();
}

vucSystemConfig::~vucSystemConfig() {
  // A duplicate deleted on being offered is not the registered section, so it must leave the
  // global pointer alone. The other destructors here make the same test.
  if (g_SystemConfig == this) g_SystemConfig = nullptr;
}

// Declares the keys without a section, so names and defaults are known before the first bind
// supplies addresses.
vucSystemBinder::vucSystemBinder() { DeclareParameters(); }

void vucSystemBinder::DeclareKeys(vucSystemConfig* c) {
  using C = vucSystemConfig;
  SetParameterDefault(Declare("WINDOWS_KEY_ENABLED", VU_CONFIG_BOOL, vuFieldOf(c, &C::windowsKeyEnabled), 1, 0),
          true);
  SetParameterDefault(Declare("ESCAPE_KEY_ENABLED", VU_CONFIG_BOOL, vuFieldOf(c, &C::escapeKeyEnabled), 1, 0),
          true);
  SetParameterDefault(Declare("CUSTOM_MENU_FILE", VU_CONFIG_STRING, vuFieldOf(c, &C::customMenuFile), 1, 0), "");
  SetParameterDefault(Declare("HIDE_MENU_BAR", VU_CONFIG_BOOL, vuFieldOf(c, &C::hideMenuBar), 1, 0), false);
}

// ---------------------------------------------------------------------------
// DEBUG

vucDebugConfig::vucDebugConfig() : vucConfigSection("DEBUG", "") {
  SetBinder(GetGenericBinder(VU_BINDER_DEBUG));
  ApplyDefaults();
}

vucDebugConfig::~vucDebugConfig() {
  if (g_DebugConfig == this) g_DebugConfig = nullptr;
}

// The log window can be requested in either section. RENDERING true with DEBUG false ends as true;
// RENDERING false never switches off what DEBUG asked for. Only the value that the render
// configuration holds at this moment counts, so it has to be loaded before the debug section ends
// its load.
void vucDebugConfig::EndLoad() {
  vucConfigSection::EndLoad();
  if (g_RenderConfig && g_RenderConfig->logWindow) logWindow = true;
}

vucDebugBinder::vucDebugBinder() { DeclareParameters(); }

void vucDebugBinder::DeclareKeys(vucDebugConfig* c) {
  using C = vucDebugConfig;
  SetParameterDefault(Declare("TRACE_ANIM", VU_CONFIG_BOOL, vuFieldOf(c, &C::traceAnim), 1, 0), false);
  SetParameterDefault(Declare("LOG_WINDOW", VU_CONFIG_BOOL, vuFieldOf(c, &C::logWindow), 1, 0), false);
  SetParameterDefault(Declare("SPLASH_SCREEN", VU_CONFIG_BOOL, vuFieldOf(c, &C::splashScreen), 1, 0), true);
  SetParameterDefault(Declare("WARNING_LEVEL", VU_CONFIG_INT, vuFieldOf(c, &C::warningLevel), 1, 0), 3);
  SetParameterDefault(Declare("LOG_INFO", VU_CONFIG_BOOL, vuFieldOf(c, &C::logInfo), 1, 0), true);
  SetParameterDefault(Declare("LOG_ERROR", VU_CONFIG_BOOL, vuFieldOf(c, &C::logError), 1, 0), true);
  SetParameterDefault(Declare("DISABLE_MESSAGEBOX", VU_CONFIG_BOOL, vuFieldOf(c, &C::disableMessageBox), 1, 0),
          false);
}

// ---------------------------------------------------------------------------
// PROCESS

vucProcessConfig::vucProcessConfig() : vucConfigSection("PROCESS", "") {
  SetBinder(GetGenericBinder(VU_BINDER_PROCESS));
  ApplyDefaults();
}

vucProcessConfig::~vucProcessConfig() {
  if (g_ProcessConfig == this) g_ProcessConfig = nullptr;
}

vucProcessBinder::vucProcessBinder() { DeclareParameters(); }

void vucProcessBinder::DeclareKeys(vucProcessConfig* c) {
  using C = vucProcessConfig;
  SetParameterDefault(Declare("PRIORITY", VU_CONFIG_INT, vuFieldOf(c, &C::priority), 1, 0), -1);
  SetParameterDefault(Declare("PRIORITY_CLASS", VU_CONFIG_INT, vuFieldOf(c, &C::priorityClass), 1, 0), 0);
  SetParameterDefault(Declare("CPU", VU_CONFIG_INT, vuFieldOf(c, &C::cpu), 1, 0), 0);
  SetParameterDefault(Declare("ALLOW_MULTIPLE_INSTANCES", VU_CONFIG_BOOL,
                  vuFieldOf(c, &C::allowMultipleInstances), 1, 0),
          false);
}

// ---------------------------------------------------------------------------
// NETWORK

vucNetworkConfig::vucNetworkConfig() : vucConfigSection("NETWORK", "") {
  SetBinder(GetGenericBinder(VU_BINDER_NETWORK));
  ApplyDefaults();
}

vucNetworkConfig::~vucNetworkConfig() {
  if (g_NetworkConfig == this) g_NetworkConfig = nullptr;
}

vucNetworkBinder::vucNetworkBinder() { DeclareParameters(); }

void vucNetworkBinder::DeclareKeys(vucNetworkConfig* c) {
  SetParameterDefault(Declare("PORT_UDP", VU_CONFIG_INT, vuFieldOf(c, &vucNetworkConfig::portUdp), 1, 0), 5002);
}

// ---------------------------------------------------------------------------
// FONT

vucFontConfig::vucFontConfig() : vucConfigSection("FONT", "") {
  SetBinder(GetGenericBinder(VU_BINDER_FONT));
  // Used in place of ApplyDefaults because the unnumbered values are not declared as keys and have
  // to be set by hand.
  ResetFonts();
}

vucFontConfig::~vucFontConfig() {
  if (g_FontConfig == this) g_FontConfig = nullptr;
}

void vucFontConfig::ResetFonts() {
  if (m_binder) {
    // Binding first directs the reset at this section's arrays, since the shared binder may still
    // point at another one.
    m_binder->Bind(this);
    m_binder->ResetToDefaults();
  }
  defaultName.Assign(kDefaultFont);
  defaultSize = kDefaultFontSize;
  defaultBold = true;
}

// Reads until the parser returns something other than an entry. An entry that is not accepted is
// reported with its line number and skipped, so one bad line does not stop the rest and the result
// is true regardless.
bool vucFontConfig::ParseIni(vucFileParser& parser) {
  if (m_binder) m_binder->Bind(this);
  std::string key, value, error;
  int32_t index = 0;
  while (parser.ReadEntry(key, value, index, error) == VU_INI_ENTRY) {
    // Unnumbered means no "(" anywhere on the line, the value included.
    const bool numbered = parser.GetCurrentLine().find('(') != std::string::npos;
    // FONT_SIZE(2) keeps its index 2 and sets one font, whereas plain FONT_SIZE becomes -1 and
    // sets defaultSize. A font name containing "(" also makes the line count as numbered.
    const int32_t entryIndex = numbered ? index : -1;
    if (!m_binder || !m_binder->SetValue(key.c_str(), value.c_str(), entryIndex))
      ErrorManagerPrint(VU_ERRMGR_LEVEL3, __LINE__, kSectionsSource, kSectionsUnknownValue, key.c_str(),
                        value.c_str(), parser.GetLineNumber());
  }
  return true;
}

vucFontBinder::vucFontBinder() { DeclareParameters(); }

bool vucFontBinder::Bind(vucConfigSection* section) {
  if (!vucTypedBinder::Bind(section)) return false;
  // Remembered because the unnumbered values are written directly and not through a declared key.
  // A refused section leaves the previous one in place.
  m_bound = static_cast<vucFontConfig*>(section);
  return true;
}

void vucFontBinder::DeclareKeys(vucFontConfig* c) {
  // Each key spans one array of VU_FONT_COUNT elements, one per font, and the single default
  // applies to each element.
  SetParameterDefault(Declare("FONT_SIZE", VU_CONFIG_INT, c ? c->sizes : nullptr, VU_FONT_COUNT, 0),
          kDefaultFontSize);
  SetParameterDefault(Declare("FONT_BOLD", VU_CONFIG_BOOL, c ? c->bolds : nullptr, VU_FONT_COUNT, 0), true);
  SetParameterDefault(Declare("FONT_NAME", VU_CONFIG_STRING, c ? c->names : nullptr, VU_FONT_COUNT, 0),
          kDefaultFont);
}

// Replaces the base rule that -1 means element 0: here it selects the fallback values and leaves
// the arrays unchanged. Other indices go straight to vucConfigBinder.
bool vucFontBinder::SetValue(const char* name, const char* text, int32_t index) {
  if (index != -1) return vucConfigBinder::SetValue(name, text, index);
  if (!m_bound || !name) return false;
  std::string key(name);
  // Makes the comparison ignore case, so font_size matches FONT_SIZE. An unknown name returns
  // false, which ParseIni turns into a report.
  ToUpperString(key);
  const std::string value(text ? text : "");
  if (key == "FONT_NAME")
    m_bound->defaultName.Assign(value.c_str());
  else if (key == "FONT_SIZE")
    m_bound->defaultSize = TextToInt(value);
  else if (key == "FONT_BOLD")
    m_bound->defaultBold = TextToBool(value);
  else
    return false;
  return true;
}

// ---------------------------------------------------------------------------

void CreateSystemConfig() { g_SystemConfig = MakeAndOffer<vucSystemConfig>(); }

void CreateDebugConfig() {
  if (!g_ConfigManager) {
    // Raises: the caller's start-up does not go on.
    ErrorManagerPrint(VU_ERRMGR_RAISE | VU_ERRMGR_MESSAGEBOX | VU_ERRMGR_ERROR, __LINE__, __FILE__,
                      kSectionsAssertion, __LINE__, __FILE__);
    // Leaves both the global pointer and the error manager's provider as they were.
    return;
  }
  g_DebugConfig = MakeAndOffer<vucDebugConfig>();
  // The provider looks at the global pointer when called, so it can stay installed after the
  // section is deleted: the destructor has cleared the pointer and the provider then answers
  // false.
  ErrorManagerSetDebugConfigProvider(ProvideDebugConfig);
}

void CreateProcessConfig() { g_ProcessConfig = MakeAndOffer<vucProcessConfig>(); }

void CreateNetworkConfig() { g_NetworkConfig = MakeAndOffer<vucNetworkConfig>(); }

void CreateFontConfig() { g_FontConfig = MakeAndOffer<vucFontConfig>(); }
