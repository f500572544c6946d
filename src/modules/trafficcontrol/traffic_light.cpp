/*
 * Ties a placed light to the light manager. The constructor links a post-spawn message, whose
 * arrival registers the light; the manager then reads its key and heading and pushes phases back
 * through SetVisualState. The destructor takes it out again, and both directions tolerate a
 * manager that doesn't exist.
 */
#include "modules/trafficcontrol/traffic_light.h"

#include <cmath>
#include <new>

#include "engine/core/matrix.h"
#include "framework/modules/logic/logic_messages.h"

namespace TULM::Modules {

TrafficLight::TrafficLight(const PXD::CAttributePacket& packet) : Destructible(packet) {
  Framework::Modules::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
}

TrafficLight::~TrafficLight() {
  Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
  if (TrafficLightManager* manager = TrafficLightManager::GetSingletonPtr()) manager->UnregisterTrafficLight(*this);
}

PXD::CAttributeHandler* TrafficLight::MakeNew(const PXD::CAttributePacket& packet) { return new TrafficLight(packet); }

bool TrafficLight::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Destructible::QueryInterface(interfaceId, out);
}

void TrafficLight::HandleEvents(PXD::CMsg& msg) {
  if (!m_postSpawn.IsNull() && msg.IsMsg(m_postSpawn)) {
    // The link is dropped on first use, so registration happens once.
    Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
    if (TrafficLightManager* manager = TrafficLightManager::GetSingletonPtr()) manager->RegisterTrafficLight(*this);
    return;
  }
  Destructible::HandleEvents(msg);
}

guid32_t TrafficLight::GetKey() const {
  const Common::guid128_t& id = GetInstanceId();
  return Common::ToGuid32(id);
}

ZwV3d TrafficLight::GetHeading() const {
  const ZwMatrix* m = GetMatrix();
  // Without a matrix the heading defaults to +z. An at axis pointing straight up flattens to zero
  // length and stays a zero vector, which avoids dividing by zero.
  ZwV3d h = m != nullptr ? ZwV3d{m->at.x, 0.0f, m->at.z} : ZwV3d{0.0f, 0.0f, 1.0f};
  const float len = std::sqrt(h.x * h.x + h.z * h.z);
  if (len > 0.0f) {
    h.x /= len;
    h.z /= len;
  }
  return h;
}

void TrafficLight::SetVisualState(SignalStatus s) {
  m_shownState = s;
  ++m_visualUpdates;
  if (Framework::MetaModelInstance* mm = GetMetaModelInstance()) mm->SetVariable(kSignalStateVariable, s);
}

Framework::NS_MetaModel::State* SignalState::Factory(const Framework::MM_State& state,
                                                     Framework::MetaModelInstance& instance) {
  // Gives null when memory runs out, rather than throwing.
  return new (std::nothrow) SignalState(state, instance);
}

}  // namespace TULM::Modules
