#pragma once
// Process-wide configuration objects of the core and video modules: a
// use-counted binder (made and declared at its first acquire, deleted at its
// last release) and a section handed to the configuration manager.
// Not locked: the start-up thread makes and releases them.

#include <memory>
#include <new>

#include "core/Base/vuException.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigSection.h"

template <class Binder>
class vucSharedBinder {
 public:
  /// 0, or -6 when the binder cannot be allocated.
  int Acquire() {
    if (!m_binder) {
      m_binder.reset(new (std::nothrow) Binder);
      if (!m_binder) return VU_ALLOCATION_FAILED;
      m_binder->DeclareParameters();
      m_uses = 0;
    }
    ++m_uses;
    return VU_OK;
  }
  /// 0; the last use deletes the binder, and registered sections that still
  /// point at it are left without a binder (they then move no values).
  int Release() {
    if (!m_binder) return VU_OK;
    if (--m_uses > 0) return VU_OK;
    for (int32_t i = 0; g_ConfigManager && i < g_ConfigManager->GetSectionCount(); ++i) {
      vucConfigSection* section = g_ConfigManager->GetSection(i);
      if (section->GetBinder() == m_binder.get()) section->SetBinder(nullptr);
    }
    m_binder.reset();
    m_uses = 0;
    return VU_OK;
  }
  Binder* Get() const { return m_binder.get(); }
  int GetUseCount() const { return m_uses; }

 private:
  std::unique_ptr<Binder> m_binder;
  int m_uses = 0;
};

template <class Section>
class vucSharedSection {
 public:
  /// Makes a section, keeps it as the current one and offers it to the
  /// configuration manager, which keeps only the first section of a name. A
  /// refused section stays here until the next one is made or Release.
  Section* Create() {
    auto* section = new Section;
    m_section = section;
    if (g_ConfigManager && g_ConfigManager->AddSection(section))
      m_refused.reset();
    else
      m_refused.reset(section);
    return section;
  }
  Section* Get() const { return m_section; }
  /// True when the manager owns the current section.
  bool IsRegistered() const { return m_section && m_section != m_refused.get(); }
  /// Forgets the current section (the manager deletes those it took).
  void Release() {
    m_section = nullptr;
    m_refused.reset();
  }

 private:
  Section* m_section = nullptr;
  std::unique_ptr<Section> m_refused;
};
