/*
 * Ties the keys of the NETWORK configuration section to the fields of a network output record.
 * Each section owns one record and reads or resets it through a binder, either the one given or a
 * shared one. The binder finds a section's record with TargetOf, and DeclareKeys gives each key
 * the address of its field, its element count and, except for the matrices, a default.
 */
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"

#include <string>

#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuConfigTypes.h"

namespace {

// T comes from the argument, so callers write int32_t{8} or false to fix the type that SetDefault
// receives.
template <class T>
void Default(vucConfigParameter* parameter, T value) {
  if (parameter) parameter->SetDefault(value);
}

/// Address of a member of the record; null while declaring without a record.
template <class Member>
void* FieldOf(vusRUD_NetworkOutput* record, Member vusRUD_NetworkOutput::*member) {
  return record ? static_cast<void*>(&(record->*member)) : nullptr;
}

}  // namespace

// The record is built before ApplyDefaults runs, because the defaults go into its fields. A null
// binder selects the shared one.
vucRUD_NetworkConfig::vucRUD_NetworkConfig(vucConfigBinder* binder)
    : vucConfigSection("NETWORK", ""), m_record(std::make_unique<vusRUD_NetworkOutput>()) {
  SetBinder(binder ? binder : vucRUD_NetworkBinder::Shared());
  ApplyDefaults();
}

vucRUD_NetworkConfig::~vucRUD_NetworkConfig() = default;

// Assigns the values into this section's own record instead of replacing it, so addresses of its
// fields stay valid. Both sections then use the same binder.
void vucRUD_NetworkConfig::CopyFrom(const vucRUD_NetworkConfig& other) {
  if (&other == this) return;
  SetLoaded(other.IsLoaded());
  SetBinder(other.GetBinder());
  GetComment() = other.GetComment();
  *m_record = *other.m_record;
}

// ---------------------------------------------------------------------------

vucRUD_NetworkBinder::vucRUD_NetworkBinder() { DeclareParameters(); }

// Null when the section is null or of another type.
vusRUD_NetworkOutput* vucRUD_NetworkBinder::TargetOf(vucConfigSection* section) {
  auto* config = dynamic_cast<vucRUD_NetworkConfig*>(section);
  return config ? &config->GetRecord() : nullptr;
}

// Built on the first call and kept until the program exits; callers must not delete it.
vucRUD_NetworkBinder* vucRUD_NetworkBinder::Shared() {
  static vucRUD_NetworkBinder binder;
  return &binder;
}

void vucRUD_NetworkBinder::DeclareKeys(vusRUD_NetworkOutput* r) {
  using R = vusRUD_NetworkOutput;
  Default(Declare("CamWrtObj", VU_CONFIG_BOOL, FieldOf(r, &R::camWrtObj), 1, 0), false);
  Default(Declare("SendTime", VU_CONFIG_BOOL, FieldOf(r, &R::sendTime), 1, 0), false);
  Default(Declare("UseThreadMilliseconds", VU_CONFIG_BOOL, FieldOf(r, &R::useThreadMilliseconds),
                  1, 0),
          false);
  Default(Declare("MS", VU_CONFIG_DOUBLE, FieldOf(r, &R::ms), 1, 0), 16.68335002);
  Default(DeclareIntRange("PhaseMS", VU_CONFIG_INT, FieldOf(r, &R::phaseMS), 1, -10000, 10000),
          int32_t{8});
  Default(DeclareIntRange("NetworkDelay", VU_CONFIG_INT, FieldOf(r, &R::networkDelay), 1, 0, 10000),
          int32_t{2});
  // No default: a reset keeps the matrices; the record starts from the identity.
  Declare("MatOutputTrans", VU_CONFIG_DOUBLE_VECTOR, r ? r->matOutputTrans : nullptr, 16, 0);
  Declare("MatOutputRot", VU_CONFIG_DOUBLE_VECTOR, r ? r->matOutputRot : nullptr, 16, 0);
  Default(DeclareIntRange("NetworkOutputFormat", VU_CONFIG_INT, FieldOf(r, &R::networkOutputFormat),
                          1, -10000, 10000),
          int32_t{0});
  // -1 is both the lowest accepted value and the default.
  Default(DeclareIntRange("SceneID", VU_CONFIG_INT, FieldOf(r, &R::sceneID), 1, -1, 2147483647),
          int32_t{-1});
  // Key numbers start at 1 and array indexes at 0: Host1 is host[0]. All Host keys are declared
  // before the first Port key.
  for (int i = 0; i < VU_NETWORK_HOST_COUNT; ++i) {
    const std::string name = "Host" + std::to_string(i + 1);
    Default(Declare(name.c_str(), VU_CONFIG_STRING, r ? &r->host[i] : nullptr, 1, 0), "");
  }
  for (int i = 0; i < VU_NETWORK_HOST_COUNT; ++i) {
    const std::string name = "Port" + std::to_string(i + 1);
    Default(Declare(name.c_str(), VU_CONFIG_INT, r ? &r->port[i] : nullptr, 1, 0), int32_t{7001});
  }
  Default(Declare("SendUDP", VU_CONFIG_BOOL, FieldOf(r, &R::sendUDP), 1, 0), false);
  // Ip1 to Ip4 together default to the loopback address, 127.0.0.1.
  static const int32_t kIpDefaults[4] = {127, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    const std::string name = "Ip" + std::to_string(i + 1);
    Default(Declare(name.c_str(), VU_CONFIG_INT, r ? &r->ip[i] : nullptr, 1, 0), kIpDefaults[i]);
  }
  Default(Declare("LocalPort", VU_CONFIG_INT, FieldOf(r, &R::localPort), 1, 0), int32_t{5003});
}
