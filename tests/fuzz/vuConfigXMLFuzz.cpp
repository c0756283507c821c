// libFuzzer target: an input is the XML text of a configuration document,
// loaded under "VU/MiradorRUD" into a plain section with one key of every
// kind (and an alias), a list section whose items carry the same keys, and a
// section with a plain child; every section is then dumped and saved back.
// Sections are reset before each input so that every run can be replayed alone.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/Configuration/vuConfigBinder.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuEnumNames.h"
#include "core/Configuration/vuXMLParser.h"
#include "tests/fuzz/vuFuzzConfigDump.h"
#include "platform/vuPlatformMessageBox.h"

namespace {

// Loads one fuzz input into a fixed set of sections, then formats the result twice, as a dump and
// as XML. All sections share a single binder, which holds no values itself: Bind points its keys
// at the fields of one section at a time, so a section must be bound again before the binder is
// used for it. Start-up builds the binder first, then the sections that take its pointer; both
// stay alive from one input to the next.
struct FuzzSection : public vucConfigSection {
  FuzzSection(const char* name, const char* childElementName, vucConfigBinder* binder)
      : vucConfigSection(name, childElementName), binder(binder) {
    SetBinder(binder);
    // Must run in the constructor body: the field initialisers have finished by then, so their
    // zeroes cannot overwrite the defaults.
    ApplyDefaults();
  }
  vucConfigSection* CreateElement() override {
    // An item gets the list's element name and the same binder, but an empty child name: ITEMS
    // creates items called ITEM, built like SAMPLE.
    return IsListSection() ? new FuzzSection(m_childElementName.c_str(), "", binder)
                           : vucConfigSection::CreateElement();
  }

  vucConfigBinder* binder;
  int32_t number = 0;
  float ratio = 0;
  double precise = 0;
  std::string label;
  bool enabled = false;
  int32_t mode = 0;
  int32_t sizes[4] = {};
  float axis[3] = {};
  double origin[4] = {};
  uint32_t mask = 0;
};

class FuzzBinder : public vucConfigBinder {
 public:
  FuzzBinder() {
    m_modes.Add("OFF");
    m_modes.Add("ON");
    m_modes.Add("AUTO");
    // The call reaches this class's override because the base constructor is done and m_modes
    // already exists.
    DeclareParameters();
  }

  // Declares each key with a null target, as no section is known yet; only types, counts, limits
  // and defaults are set here.
  bool DeclareParameters() override {
    vucConfigBinder::DeclareParameters();
    vucConfigParameter* p = Declare("NUMBER", VU_CONFIG_INT, nullptr, 1, 0);
    p->SetDefault(7);
    p->AddAlias("COUNT");
    DeclareRealRange("RATIO", VU_CONFIG_FLOAT, nullptr, 1, -1.0, 1.0)->SetDefault(0.5f);
    Declare("PRECISE", VU_CONFIG_DOUBLE, nullptr, 1, 0)->SetDefault(2.25);
    Declare("LABEL", VU_CONFIG_STRING, nullptr, 1, 0)->SetDefault("none");
    Declare("ENABLED", VU_CONFIG_BOOL, nullptr, 1, 0)->SetDefault(true);
    DeclareEnum("MODE", nullptr, &m_modes)->SetDefault(1);
    Declare("SIZES", VU_CONFIG_INT, nullptr, 4, 0)->SetDefault(16);
    Declare("AXIS", VU_CONFIG_FLOAT_VECTOR, nullptr, 1, 0)->SetDefault(1.0f);
    Declare("ORIGIN", VU_CONFIG_DOUBLE_VECTOR, nullptr, 4, 0)->SetDefault(0.0);
    DeclareIntRange("MASK", VU_CONFIG_UINT, nullptr, 1, 1, 300)->SetDefault(3u);
    return true;
  }

  bool Bind(vucConfigSection* section) override {
    vucConfigBinder::Bind(section);
    // The cast is unchecked, so this binder may only be given to FuzzSection objects. Names and
    // types must match DeclareParameters, and the four SIZES values need all of sizes[4].
    auto* s = static_cast<FuzzSection*>(section);
    Declare("NUMBER", VU_CONFIG_INT, &s->number, 1, 0);
    Declare("RATIO", VU_CONFIG_FLOAT, &s->ratio, 1, 0);
    Declare("PRECISE", VU_CONFIG_DOUBLE, &s->precise, 1, 0);
    Declare("LABEL", VU_CONFIG_STRING, &s->label, 1, 0);
    Declare("ENABLED", VU_CONFIG_BOOL, &s->enabled, 1, 0);
    DeclareEnum("MODE", &s->mode, &m_modes);
    Declare("SIZES", VU_CONFIG_INT, s->sizes, 4, 0);
    Declare("AXIS", VU_CONFIG_FLOAT_VECTOR, s->axis, 1, 0);
    Declare("ORIGIN", VU_CONFIG_DOUBLE_VECTOR, s->origin, 4, 0);
    Declare("MASK", VU_CONFIG_UINT, &s->mask, 1, 0);
    return true;
  }

 private:
  vucEnumNames m_modes;
};

FuzzBinder* s_binder = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Answers every message box with 0 at once, so that no input waits for a user.
  SetMessageBoxHandler([](const char*, const char*, int, int) { return 0; });
  ConfigManagerCreate();
  s_binder = new FuzzBinder();
  auto* sample = new FuzzSection("SAMPLE", "", s_binder);
  sample->AddAlias("ALTERNATE");
  g_ConfigManager->AddSection(sample);
  g_ConfigManager->AddSection(new FuzzSection("ITEMS", "ITEM", s_binder));
  auto* outer = new FuzzSection("OUTER", "", s_binder);
  outer->AddChild(new FuzzSection("INNER", "", s_binder));
  g_ConfigManager->AddSection(outer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  g_ConfigManager->ResetAll();
  // Rejected text is a normal outcome; whatever it left behind is cleared by the next ResetAll.
  if (!g_ConfigManager->LoadText(text, "VU/MiradorRUD", "fuzz.xml")) return 0;

  vucXMLParser out;
  out.NewDocument("VU/MiradorRUD");
  for (int32_t i = 0; i < g_ConfigManager->GetSectionCount(); ++i) {
    vucConfigSection* section = g_ConfigManager->GetSection(i);
    vuFuzz::DumpTree(section);
    // Save may leave the writer deeper in the tree; going back first makes each section a child of
    // the root.
    out.ReturnToRoot();
    out.AddChild(section->GetName().c_str());
    section->Save(out);
  }
  std::string saved;
  out.Print(saved);
  return 0;
}
