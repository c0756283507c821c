/*
 * Gives a configuration test a section whose loaded values can be read back as plain fields. The
 * binder first declares each key with its default and no target, then Bind declares the same names
 * again with the addresses of one section's fields. Building a SampleSection attaches the binder
 * and applies those defaults, so the binder must exist first and outlive the section. The fixture
 * creates the global manager before it registers the parser and undoes both in reverse order.
 */
#pragma once
// A section with one key of every kind, its binder, and a fixture that gives
// the tests a process-wide configuration manager with the XML parser for "xml".

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/Configuration/vuConfigBinder.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuEnumNames.h"
#include "core/Configuration/vuXMLParser.h"

namespace vuTest {

struct SampleSection : public vucConfigSection {
  // The member initialisers have run by now, so the defaults replace their zeros. The binder is
  // set first because the defaults are declared there.
  SampleSection(const char* name, vucConfigBinder* binder) : vucConfigSection(name, "") {
    SetBinder(binder);
    ApplyDefaults();
  }
  // Counts the call before passing it on, so a test can tell how often a load began and ended.
  void BeginLoad() override {
    ++beginLoads;
    vucConfigSection::BeginLoad();
  }
  void EndLoad() override {
    ++endLoads;
    vucConfigSection::EndLoad();
  }

  int32_t number = 0;
  float ratio = 0;
  double precise = 0;
  std::string label;
  bool enabled = false;
  int32_t mode = 0;
  int32_t sizes[4] = {};
  float axis[3] = {};
  double origin[3] = {};
  uint32_t mask = 0;
  int beginLoads = 0;
  int endLoads = 0;
};

// Keys in declaration order: COMMENTS, NUMBER (alias COUNT), RATIO, PRECISE,
// LABEL, ENABLED, MODE (OFF ON AUTO), SIZES[4], AXIS (3 floats), ORIGIN
// (3 doubles), MASK (unsigned, range 1..300).
class SampleBinder : public vucConfigBinder {
 public:
  // The names go in before the keys are declared, since MODE refers to them by index. The virtual
  // call made here runs this class's own DeclareParameters.
  SampleBinder() {
    m_modes.Add("OFF");
    m_modes.Add("ON");
    m_modes.Add("AUTO");
    DeclareParameters();
  }

  bool DeclareParameters() override {
    vucConfigBinder::DeclareParameters();
    vucConfigParameter* p = Declare("NUMBER", VU_CONFIG_INT, nullptr, 1, 0);
    p->SetDefault(7);
    p->AddAlias("COUNT");
    Declare("RATIO", VU_CONFIG_FLOAT, nullptr, 1, 0)->SetDefault(0.5f);
    Declare("PRECISE", VU_CONFIG_DOUBLE, nullptr, 1, 0)->SetDefault(2.25);
    Declare("LABEL", VU_CONFIG_STRING, nullptr, 1, 0)->SetDefault("none");
    Declare("ENABLED", VU_CONFIG_BOOL, nullptr, 1, 0)->SetDefault(true);
    // The default is an index into m_modes: 1 is ON.
    DeclareEnum("MODE", nullptr, &m_modes)->SetDefault(1);
    Declare("SIZES", VU_CONFIG_INT, nullptr, 4, 0)->SetDefault(16);
    Declare("AXIS", VU_CONFIG_FLOAT_VECTOR, nullptr, 1, 0)->SetDefault(1.0f);
    Declare("ORIGIN", VU_CONFIG_DOUBLE_VECTOR, nullptr, 1, VU_CONFIG_NO_DUMP)->SetDefault(0.0);
    DeclareIntRange("MASK", VU_CONFIG_UINT, nullptr, 1, 1, 300)->SetDefault(3u);
    return true;
  }

  // The cast is unchecked: the section must be a SampleSection. Names, kinds and counts have to
  // match DeclareParameters.
  bool Bind(vucConfigSection* section) override {
    vucConfigBinder::Bind(section);
    auto* s = static_cast<SampleSection*>(section);
    Declare("NUMBER", VU_CONFIG_INT, &s->number, 1, 0);
    Declare("RATIO", VU_CONFIG_FLOAT, &s->ratio, 1, 0);
    Declare("PRECISE", VU_CONFIG_DOUBLE, &s->precise, 1, 0);
    Declare("LABEL", VU_CONFIG_STRING, &s->label, 1, 0);
    Declare("ENABLED", VU_CONFIG_BOOL, &s->enabled, 1, 0);
    DeclareEnum("MODE", &s->mode, &m_modes);
    Declare("SIZES", VU_CONFIG_INT, s->sizes, 4, 0);
    // A vector kind counts whole vectors, so a count of 1 covers the three floats, while SIZES
    // counts its four integers one by one.
    Declare("AXIS", VU_CONFIG_FLOAT_VECTOR, s->axis, 1, 0);
    Declare("ORIGIN", VU_CONFIG_DOUBLE_VECTOR, s->origin, 1, 0);
    Declare("MASK", VU_CONFIG_UINT, &s->mask, 1, 0);
    return true;
  }

 private:
  vucEnumNames m_modes;
};

/// Process-wide manager and XML parser for the test's duration.
class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigManagerCreate();
    RegisterParser("xml", &m_xml);
  }
  void TearDown() override {
    UnregisterParser("xml");
    ConfigManagerDestroy();
  }

  // Both members outlive TearDown, so the parser is unregistered and the manager destroyed while
  // they still exist.
  vucXMLParser m_xml;
  SampleBinder m_binder;
};

}  // namespace vuTest
