// Fuzz target for the level scripting objects' sections: the input is taken
// as an attribute packet; one the packet reader accepts makes, one after
// another, every placed class of the level's volumes, tests, relays,
// spawners, spawn points, list choosers, proxies and roadblocks, which reads
// its sections and is then sent each message it names (without a payload, as
// a designer may wire any message to any input) and a running tick. With no
// player, no characters and no stored packets nothing may be found or made;
// an object that deletes itself goes through the deferred deletion, and
// every link and registration must be undone when the objects are gone.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "foundation/safe_ptr.h"
#include "framework/core/event_id.h"
#include "framework/core/logic.h"
#include "modules/generic/level_tests.h"
#include "modules/generic/npc_relays.h"
#include "modules/proxies/entity_proxy.h"
#include "modules/proxies/list_chooser.h"
#include "modules/roadblock/roadblock_manager.h"
#include "modules/spawners/buddy_spawner_manager.h"
#include "modules/spawners/func_spawn.h"
#include "modules/spawners/player_spawn.h"
#include "modules/triggers/trigger_distance.h"
#include "modules/triggers/trigger_f2f_pressure.h"
#include "modules/triggers/trigger_hurt.h"
#include "message_pool_fuzz_support.h"
#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"

namespace {

namespace M = TULM::Modules;
using TULM::Framework::Base;

void Deliver(Base& object, const PXD::CEventId& id) {
  if (id.IsNull()) return;
  PXD::CMsg msg(id, nullptr);
  object.HandleEvents(msg);
}

// Makes the object of class T from the packet, reads it and sends it the
// messages `ids` picks from it and a running tick.
template <typename T, typename Ids>
void Run(const PXD::CAttributePacket& packet, Ids ids) {
  auto* object = static_cast<T*>(T::MakeNew(packet));
  SafePtr<Base> alive(object);
  object->HandleAttributes(packet);
  for (const PXD::CEventId* id : ids(*object)) {
    if (alive.Get() == nullptr) break;
    Deliver(*object, *id);
  }
  if (alive.Get() != nullptr) {
    PXD::CMsg tick(PXD::iMsgRunningTick, nullptr);
    object->HandleEvents(tick);
  }
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  delete alive.Get();
}

using Ids = std::vector<const PXD::CEventId*>;

// Every class once, from the packet, with the managers they report to.
void RunAll(const PXD::CAttributePacket& packet) {
  M::RoadblockManager roadblocks(100);
  M::BuddySpawnerManager buddies;
  Run<M::TriggerHurt>(packet, [](M::TriggerHurt&) { return Ids{}; });
  Run<M::TriggerDistance>(packet, [](M::TriggerDistance& t) {
    return Ids{&t.m_activate, &t.m_deactivate, &M::TriggerDistance::iMsgDistanceTrigger};
  });
  Run<M::TriggerF2FPressure>(packet, [](M::TriggerF2FPressure& t) { return Ids{&t.m_iMsgPressureChange}; });
  Run<M::TestCrimeWatch>(packet, [](M::TestCrimeWatch&) { return Ids{}; });
  Run<M::TestEntityExists>(packet, [](M::TestEntityExists& t) { return Ids{&t.m_targetName}; });
  Run<M::TestLastDamage>(packet, [](M::TestLastDamage& t) { return Ids{&t.m_targetName}; });
  Run<M::TestPlayerInput>(packet, [](M::TestPlayerInput& t) { return Ids{&t.m_inputTargetName}; });
  Run<M::TestVehicleOccupancy>(packet, [](M::TestVehicleOccupancy& t) { return Ids{&t.m_inputEvent}; });
  Run<M::NPCActionMessageRelay>(packet, [](M::NPCActionMessageRelay&) { return Ids{}; });
  Run<M::NPCChangeGuardObject>(packet, [](M::NPCChangeGuardObject& t) { return Ids{&t.m_targetName}; });
  Run<M::SetInvulnerability>(packet, [](M::SetInvulnerability& t) { return Ids{&t.m_invulnerable, &t.m_vulnerable}; });
  Run<M::PlayerSpawn>(packet, [](M::PlayerSpawn&) { return Ids{&sentientfuzz::PostSpawn()}; });
  Run<M::TriggerPlayerSpawn>(packet, [](M::TriggerPlayerSpawn& t) { return Ids{&t.m_targetName}; });
  Run<M::FuncSpawn>(packet, [](M::FuncSpawn& t) { return Ids{&t.m_targetName}; });
  Run<M::BuddySpawn>(packet, [](M::BuddySpawn& t) { return Ids{&t.m_targetName}; });
  Run<M::RoadblockConfig>(packet, [](M::RoadblockConfig&) { return Ids{}; });
  Run<M::Roadblock>(packet, [&roadblocks](M::Roadblock& r) {
    roadblocks.AttemptToActivateRoadblock(r.m_position, ZwV3d{0.0f, 0.0f, 1.0f});
    roadblocks.DeactivateRoadblock(true);
    return Ids{};
  });
  Run<M::BuildingGangsterProxy>(packet, [](M::BuildingGangsterProxy& p) {
    (void)p.Activate(nullptr, nullptr);
    return Ids{&sentientfuzz::PostSpawn()};
  });
  Run<M::BuildingOwnerPedProxy>(packet, [](M::BuildingOwnerPedProxy& p) {
    (void)p.Activate(nullptr, nullptr);
    return Ids{&sentientfuzz::PostSpawn()};
  });
  const auto choose = [](const M::GenericListChooser& list) {
    for (std::int32_t family = -1; family <= M::FAMILY_TYPE_ALL; ++family) {
      M::ListChoiceInfo info;
      info.m_Family = static_cast<M::FamilyType>(family);
      (void)list.ChooseEntry(&info);
    }
    return Ids{};
  };
  Run<M::FamilyListChooser>(packet, choose);
  Run<M::FamilystrengthListChooser>(packet, choose);
  Run<M::VendettaListChooser>(packet, choose);
  Run<M::VenueListChooser>(packet, choose);
  Run<M::PlayerRankListChooser>(packet, choose);
  qmfuzz::Check(roadblocks.m_numRegisteredRoadblocks == 0);
  qmfuzz::Check(M::PlayerSpawn::s_arrPlayerSpawn.m_size == 0);
}

// A first pass over an empty packet leaves the ids kept for the program's
// life (the framework's, the cars') registered before any input.
bool Open() {
  static const bool open = [] {
    if (!sentientfuzz::Open()) return false;
    qmfuzz::OpenLogicOnce();
    static std::vector<std::uint8_t> bytes = quillmoor::writers::ChunkedPacketWriter("Base").Finish();
    PXD::CAttributePacket packet;
    if (!packet.Bind(bytes.data(), bytes.size())) return false;
    RunAll(packet);
    return true;
  }();
  return open;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!Open()) return 0;
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
    RunAll(packet);
    qmfuzz::Check(qmfuzz::LiveEntries(PXD::GetRecordPoolStats()) == qmfuzz::LiveEntries(before));
  });
  return 0;
}
