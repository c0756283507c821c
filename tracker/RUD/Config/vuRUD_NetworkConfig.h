#pragma once
// The NETWORK section of a tracking context: its keys are bound to the
// section's network output record (vusRUD_NetworkOutput), which the output
// graph reads. The matrices have no key default: a reset keeps the loaded
// matrices, a new section starts from the identity.

#include <memory>

#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuTypedBinder.h"
#include "tracker/RUD/Config/vuRUDBinder.h"
#include "video/Config/vuRUD_NetworkOutput.h"

class vucRUD_NetworkConfig : public vucConfigSection {
 public:
  /// binder: the tracking binder registry's NETWORK binder; null takes the
  /// process-wide vucRUD_NetworkBinder::Shared.
  explicit vucRUD_NetworkConfig(vucConfigBinder* binder = nullptr);
  ~vucRUD_NetworkConfig() override;

  vusRUD_NetworkOutput& GetRecord() { return *m_record; }
  const vusRUD_NetworkOutput& GetRecord() const { return *m_record; }

  /// Equal comments and records (MS within 1e-8).
  bool operator==(const vucRUD_NetworkConfig& other) const {
    return *m_record == *other.m_record && GetComment() == other.GetComment();
  }
  bool operator!=(const vucRUD_NetworkConfig& other) const { return !(*this == other); }
  /// The loaded flag, the binder, the comment and the whole record.
  void CopyFrom(const vucRUD_NetworkConfig& other);

 private:
  std::unique_ptr<vusRUD_NetworkOutput> m_record;
};

/// Keys, in declaration order: CamWrtObj, SendTime, UseThreadMilliseconds, MS,
/// PhaseMS (-10000..10000), NetworkDelay (0..10000), MatOutputTrans and
/// MatOutputRot (16 doubles, no default), NetworkOutputFormat (-10000..10000),
/// SceneID (-1..2147483647), Host1..Host8, Port1..Port8, SendUDP, Ip1..Ip4, LocalPort.
class vucRUD_NetworkBinder : public vucTypedBinder<vusRUD_NetworkOutput, vucRUDBinder> {
 public:
  vucRUD_NetworkBinder();

  /// The process-wide binder used while no tracking binder registry provides one.
  static vucRUD_NetworkBinder* Shared();

 private:
  /// The section's record; null for a section that is not a vucRUD_NetworkConfig.
  vusRUD_NetworkOutput* TargetOf(vucConfigSection* section) override;
  void DeclareKeys(vusRUD_NetworkOutput* record) override;
};
