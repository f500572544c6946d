#pragma once
// A combat NPC with the gunfight's tables built, a gun of its own and the
// player as a target; machines run in the NPC's own tree, stepped with the
// simulation clock.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/random.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/counting_items.h"
#include "modules/item/item.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc_events.h"
#include "modules/npc/state_machines/npc_combatant_sm.h"
#include "../npc_world_support.h"

namespace gunfighttest {

class GunfightWorld : public npctest::NPCWorld {
 protected:
  // The guns' shots draw their spread from the engine generator.
  void RegisterPlugins() override {
    NPCWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    TULM::Modules::RegisterCombatNPCEvents();
    TULM::Modules::CombatKnowledge::StartupModule();
    ASSERT_TRUE(TULM::Modules::BuildNPCCombatantStateTables());
    savedMs = TULM::Time::g_simTimeElapsedMSec;
    TULM::Time::g_simTimeElapsedMSec = 100000;
    TULM::Time::g_simTimeElapsedInSec = 100.0f;
    npc = static_cast<TULM::Modules::CombatNPC*>(MakeNPC(ZwV3d{0, 0, 0}, {}, "CombatNPC"));
    npc->SetHealth(100.0f);
  }
  void TearDown() override {
    if (npc != nullptr) npc->m_smTree.Clear();
    guns.clear();
    NPCWorld::TearDown();
    TULM::Modules::CombatKnowledge::ShutdownModule();
    TULM::Time::g_simTimeElapsedMSec = savedMs;
    TULM::Time::g_simTimeElapsedInSec = static_cast<float>(savedMs) * 0.001f;
  }

  TULM::Modules::CombatKnowledge& K() { return npc->GetCombatKnowledge(); }

  // A gun picked up by the NPC (infinite NPC ammunition), drawn when asked.
  TULM::Modules::Gun* GiveGun(std::uint32_t clipSize, std::uint32_t inClip, std::uint32_t animType, bool drawn,
                              bool automatic = false) {
    namespace W = quillmoor::writers;
    W::ChunkedPacketWriter w("Gun");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    w.Section("Gun");
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    guns.push_back(std::make_unique<itemtest::CountingGun>(packet));
    TULM::Modules::Gun* gun = guns.back().get();
    gun->HandleAttributes(packet);
    npc->PickupItem(gun);
    gun->m_AmmoClipSize = clipSize;
    gun->m_AmmoInClip = inClip;
    gun->m_gunAnimType = animType;
    if (automatic) gun->m_gunFlags |= TULM::Modules::Gun::kFlagAutomatic;
    if (drawn) {
      npc->m_pActiveItem = gun;
      npc->SetBehaviorFlag(TULM::Modules::Sentient::kBehaviorItemDrawn, true);
    }
    return gun;
  }

  // A character as the knowledge's forced target, at `at`.
  TULM::Modules::NPC* Target(ZwV3d at) {
    TULM::Modules::NPC* t = MakeNPC(at);
    t->SetHealth(100.0f);
    K().ForceTarget(t);
    npc->m_EOITarget = t;
    return t;
  }

  // A machine of the table, inserted as the root of the NPC's tree.
  template <typename T>
  T* Start(const char* table) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = npc;
    auto* sm = smManager->CreateStateMachineFromTableID(
        TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(table), &params);
    if (sm == nullptr) return nullptr;
    npc->m_smTree.Insert(Ctx(), 0.0f, sm, nullptr, true);
    return static_cast<T*>(sm);
  }
  TULM::StateMachineSys::Context Ctx() const { return reinterpret_cast<TULM::StateMachineSys::Context>(npc); }
  // One update `dt` seconds later.
  void Step(float dt = kStep) {
    TULM::Time::g_simTimeElapsedMSec += static_cast<std::uint32_t>(dt * 1000.0f + 0.5f);
    TULM::Time::g_simTimeElapsedInSec = static_cast<float>(TULM::Time::g_simTimeElapsedMSec) * 0.001f;
    npc->m_smTree.Update(Ctx(), dt, 0);
  }
  TULM::StateMachineSys::StateMachine* Root() const { return npc->m_smTree.GetRoot(); }

  static constexpr float kStep = 0.05f;
  std::uint32_t savedMs = 0;
  TULM::Modules::CombatNPC* npc = nullptr;
  std::vector<std::unique_ptr<TULM::Modules::Gun>> guns;
};

}  // namespace gunfighttest
