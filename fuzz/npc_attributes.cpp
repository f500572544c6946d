// Fuzz target for the NPC's attribute handlers and post-spawn: a packet that
// binds builds an NPC, a combat NPC and a law officer, each reading its
// attributes, a proxy's packet (as a pedestrian proxy and as another) and
// post-spawn, then a few ticks. Whatever the values, the priority is a known
// one, the alpha stays in [0, 1], the kind's machine service is its own, and
// destruction leaves no link behind. The decision classes'
// sections of the same packet are read as well.
#include <cstdint>
#include <memory>

#include "framework/core/event_id.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_events.h"
#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"

namespace {

using qmfuzz::Check;
using TULM::Modules::NPC;
namespace DM = TULM::Modules::NPCDecisionMaking;

void Exercise(NPC& npc, const PXD::CAttributePacket& packet) {
  npc.HandleAttributes(packet);
  npc.HandleOverrideableAttributes(packet, true);
  npc.HandleAttributesFromProxy(packet);
  PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), &npc, nullptr);
  for (int f = 0; f < 3; ++f) {
    npc.NPCPreTick();
    npc.NPCTick(1.0f / 60.0f);
    npc.NPCPostTick();
  }
  Check(npc.m_createPriority >= TULM::Modules::kPriorityLow && npc.m_createPriority <= TULM::Modules::kPriorityCritical);
  Check(npc.GetAlpha() >= 0.0f && npc.GetAlpha() <= 1.0f);
  Check(npc.m_decisionMaking.m_pDecisionInfo.Get() == nullptr);  // no record is placed
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sentientfuzz::Open()) return 0;
  TULM::Modules::RegisterNPCEvents();
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    const std::uint32_t linksBefore = PXD::GetLinkPoolStats().used;
    {
      std::unique_ptr<PXD::CAttributeHandler> plain(NPC::MakeNew(packet));
      std::unique_ptr<PXD::CAttributeHandler> combat(TULM::Modules::CombatNPC::MakeNew(packet));
      std::unique_ptr<PXD::CAttributeHandler> officer(TULM::Modules::LawOfficer::MakeNew(packet));
      for (PXD::CAttributeHandler* h : {plain.get(), combat.get(), officer.get()}) Exercise(*static_cast<NPC*>(h), packet);
      Check(static_cast<NPC*>(officer.get())->GetStateMachineService() == 8u);
      // The decision classes read the same packet's sections.
      DM::NPCDM_DataManager manager;
      std::unique_ptr<PXD::CAttributeHandler> decisions(DM::NPCDM_DecisionInfo::MakeNew(packet));
      decisions->HandleAttributes(packet);
      std::unique_ptr<PXD::CAttributeHandler> stimuli(DM::NPCDM_StimulusInfo::MakeNew(packet));
      stimuli->HandleAttributes(packet);
      auto* npc = static_cast<NPC*>(plain.get());
      npc->m_decisionMaking.m_pDecisionInfo = static_cast<DM::NPCDM_DecisionInfo*>(decisions.get());
      DM::EntityOrInterestingObject target;
      float limit = 0.0f;
      DM::Stimulus stimulus = DM::STIMULUS__UNDEFINED;
      // A forced decision over the table; the action may be any stored id.
      npc->m_decisionMaking.SetAction(npc, npc->m_decisionMaking.Decide(npc, target, limit, stimulus, true), stimulus);
      npc->m_decisionMaking.Update(npc, 0.5f, false);
    }
    Check(PXD::GetLinkPoolStats().used == linksBefore);
  });
  return 0;
}
