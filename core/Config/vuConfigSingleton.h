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
  /// point at it, and the given one (a section kept outside the manager), are
  /// left without a binder (they then move no values).
  int Release(vucConfigSection* kept = nullptr) {
    if (!m_binder) return VU_OK;
    if (--m_uses > 0) return VU_OK;
    for (int32_t i = 0; g_ConfigManager && i < g_ConfigManager->GetSectionCount(); ++i) {
      vucConfigSection* section = g_ConfigManager->GetSection(i);
      if (section->GetBinder() == m_binder.get()) section->SetBinder(nullptr);
    }
    if (kept && kept->GetBinder() == m_binder.get()) kept->SetBinder(nullptr);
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
  vucSharedSection() = default;
  vucSharedSection(const vucSharedSection&) = delete;
  vucSharedSection& operator=(const vucSharedSection&) = delete;
  ~vucSharedSection() { Detach(); }

  /// Makes a section, keeps it as the current one and offers it to the
  /// configuration manager, which keeps only the first section of a name. A
  /// refused section stays here until the next one is made or Release.
  Section* Create() {
    Detach();
    auto* section = new Held(this);
    m_section = section;
    if (g_ConfigManager && g_ConfigManager->AddSection(section))
      m_refused.reset();
    else
      m_refused.reset(section);
    return section;
  }
  /// The current section; null once the manager that took it deleted it.
  Section* Get() const { return m_section; }
  /// True when the manager owns the current section.
  bool IsRegistered() const { return m_section && m_section != m_refused.get(); }
  /// Forgets the current section (the manager deletes those it took).
  void Release() {
    Detach();
    m_section = nullptr;
    m_refused.reset();
  }

 private:
  // The section tells its holder when it is deleted, by the manager that
  // took it (its destruction, RemoveSection) or here, so that Get never
  // answers a deleted section.
  struct Held : Section {
    explicit Held(vucSharedSection* holder) : holder(holder) {}
    ~Held() override {
      if (holder && holder->m_section == this) holder->m_section = nullptr;
    }
    vucSharedSection* holder;
  };
  // The current section no longer reports to this holder.
  void Detach() {
    if (m_section) m_section->holder = nullptr;
  }

  Held* m_section = nullptr;
  std::unique_ptr<Held> m_refused;
};
