// Fuzz target for the NPC's attribute handlers and post-spawn: a packet that
// binds builds an NPC, a pedestrian, a combat NPC and a law officer, each reading its
// attributes, a proxy's packet (as a pedestrian proxy and as another) and
// post-spawn, then a few ticks. Whatever the values, the priority is a known
// one, the alpha stays in [0, 1], the kind's machine service is its own, and
// destruction leaves no link behind. The decision classes'
// sections of the same packet are read as well, and so are the combat
// designer classes' (constants, initializer, melee pattern) and the combat
// perception's: whatever the values, the tuning stays usable (no zero or
// undefined divisor's result, the band's squares ordered as their roots),
// and the process-wide values are put back afterwards. A gangster reads the
// packet too, and the people's manager finds a model and a priority in it:
// the priority always one of the four, the model clear or named. The
// combat behaviour profile reads its section and post-spawn: its odds stay
// fractions that sum to 1 and its fixed times are never negative. The placed
// objects read it too: an interesting object keeps at most the four users
// its list holds, its filter and a scripted sequence read their sections,
// and the sequence's move type is one bit or none. The face-to-face classes
// (pressure settings, pressure change, sell item) read it and are applied to
// the NPC. A gun reads its section and reloads in a fighting NPC's hands.
#include <cmath>
#include <cstdint>
#include <memory>

#include "framework/core/event_id.h"
#include "modules/item/item.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/designer_controls/combat_behavior.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/decision_making/npcdm_interesting_object_advertisement_filter.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/npc/designer_controls/change_pressure.h"
#include "modules/npc/designer_controls/f2f_pressure_settings.h"
#include "modules/npc/designer_controls/npc_combat_constants.h"
#include "modules/npc/designer_controls/sell_item.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/melee_pattern.h"
#include "modules/npc/state_machines/npc_melee_supporter_sm.h"
#include "modules/npc/npc.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/npc/pedestrian.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/npc_events.h"
#include "modules/npc_manager/npc_manager.h"
#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"
#include "message_pool_fuzz_support.h"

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

namespace M = TULM::Modules;

// The combat designer classes over the same packet.
// A gun's section, as a gangster's gun reads it: read twice it keeps its
// values; picked up by a fighting NPC and reloaded from empty, its clip never
// holds more than its size and never takes more than the holder's store held.
void ExerciseGun(TULM::Modules::CombatNPC& holder, const PXD::CAttributePacket& packet) {
  TULM::Modules::Gun gun(packet);
  gun.HandleAttributes(packet);
  const std::uint32_t clip = gun.m_AmmoClipSize;
  const bool automatic = gun.IsAutomatic();
  gun.HandleAttributes(packet);
  Check(gun.m_AmmoClipSize == clip && gun.IsAutomatic() == automatic);
  gun.Pickup(&holder);
  gun.m_AmmoInClip = 0;
  const std::uint32_t before = gun.GetTotalAmmo();
  gun.Reload();
  Check(gun.m_AmmoInClip <= gun.m_AmmoClipSize);
  Check(gun.m_AmmoInClip <= before);
  (void)gun.GetBurstFiringRate();
  gun.SetOwner(nullptr);
}

void ExerciseCombat(const PXD::CAttributePacket& packet) {
  const auto sounds = M::CombatPerception::m_ssoundAlertValues;
  const float reaction = M::CombatPerception::COMBAT_REACTION_DELAY;
  const float alertDrop = M::CombatKnowledge::c_fAlertDropPerSec, fearDrop = M::CombatKnowledge::m_timeFearDrop;
  const float rise = M::CombatKnowledge::INITATIVE_RISE, lost = M::CombatKnowledge::FRUSTRATION_LOST_JUMP;
  {
    std::unique_ptr<PXD::CAttributeHandler> constants(M::NPCCombatConstants::MakeNew(packet));
    constants->HandleAttributes(packet);
    // Zero, negative or undefined times take the floor: no rate is infinite
    // or undefined.
    Check(M::CombatPerception::COMBAT_REACTION_DELAY >= 0.01f);
    Check(std::isfinite(M::CombatKnowledge::m_timeFearDrop) && std::isfinite(M::CombatKnowledge::INITATIVE_RISE));
    Check(std::isfinite(M::CombatKnowledge::c_fAlertDropPerSec));
    std::unique_ptr<PXD::CAttributeHandler> initializer(M::NPCCombatInitializer::MakeNew(packet));
    initializer->HandleAttributes(packet);
    auto* init = static_cast<M::NPCCombatInitializer*>(initializer.get());
    Check(init->m_burstSizes[0] == 0 && init->m_coverBurstSizes[0] == 0);
    Check(init->m_peekTimeMSecs % 1000u == 0);
    Check(init->m_gunCombatRange == 9.0f || init->m_gunCombatRange == 324.0f || init->m_gunCombatRange == 400.0f);
    Check(!(init->m_shotDelayVariance > 1.0f));
    Check(std::isfinite(init->m_initiativeRiseScalar));
    std::unique_ptr<PXD::CAttributeHandler> pattern(M::MeleePattern::MakeNew(packet));
    pattern->HandleAttributes(packet);
    M::CombatControl control;
    control.SetInitializer(init);
    for (unsigned int i = 0; i < 8; ++i) (void)control.GetBurstSize(i), (void)control.GetCoverBurstSize(i);
    Check(init->m_peekTimeMSecs == 0 || control.GetPeekLength() < init->m_peekTimeMSecs);
  }
  M::CombatPerception::m_ssoundAlertValues = sounds;
  M::CombatPerception::COMBAT_REACTION_DELAY = reaction;
  M::CombatKnowledge::c_fAlertDropPerSec = alertDrop;
  M::CombatKnowledge::m_timeFearDrop = fearDrop;
  M::CombatKnowledge::INITATIVE_RISE = rise;
  M::CombatKnowledge::FRUSTRATION_LOST_JUMP = lost;
  M::NPCMeleeSupporterSM::SetSupporterDistRange(3.0f, 5.0f);
}

// The combat behaviour profile over the same packet.
void ExerciseBehavior(const PXD::CAttributePacket& packet) {
  std::unique_ptr<PXD::CAttributeHandler> handler(M::CombatBehavior::MakeNew(packet));
  auto* profile = static_cast<M::CombatBehavior*>(handler.get());
  profile->HandleAttributes(packet);
  PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), profile, nullptr);
  float sum = 0.0f;
  for (float odds : profile->m_attackProbabilities) {
    Check(odds >= 0.0f && odds <= 1.0f);
    sum += odds;
  }
  Check(std::fabs(sum - 1.0f) < 1e-3f);
  Check(profile->m_attackProbabilities[M::CombatBehavior::GRAB] == 0.0f);
  // Only what draws nothing: the engine's generator is not attached here.
  for (int r = 0; r < M::CombatBehavior::NUM_MELEE_TIME_RANGES; ++r) {
    if (!(profile->m_meleeTimeRangeLow[r] >= profile->m_meleeTimeRangeHigh[r])) continue;
    const float t = profile->GetMeleeTimeRandom(static_cast<M::CombatBehavior::MeleeTimeRanges>(r));
    Check(t >= 0.0f);
  }
  (void)profile->ShouldMeleeDropOnDisarm(true), (void)profile->ShouldFirearmDropOnDisarm(true);
  if (!(profile->m_firearmMaximumAmmoPercentageOnDeath > profile->m_firearmMinimumAmmoPercentageOnDeath))
    (void)profile->PercentageOfClipInDeathWeapon();
  for (int i = -2; i <= 2; ++i) (void)profile->GetMeleePattern(i);
}

// The face-to-face designer classes over the same packet, applied to the
// NPC: whatever the values, pressure stays on its scale, the weak spot is
// a known one, an upgrade level is in the tables or none, and a seller of
// bad data charges nothing it cannot hand over.
void ExerciseF2F(NPC& npc, const PXD::CAttributePacket& packet) {
  std::unique_ptr<PXD::CAttributeHandler> settingsHandler(M::F2FPressureSettings::MakeNew(packet));
  settingsHandler->HandleAttributes(packet);
  auto* settings = static_cast<M::F2FPressureSettings*>(settingsHandler.get());
  Check(settings->m_weakSpot >= M::WEAK_SPOT_NONE && settings->m_weakSpot <= M::WEAK_SPOT_CREW);
  std::unique_ptr<PXD::CAttributeHandler> sellHandler(M::SellItem::MakeNew(packet));
  sellHandler->HandleAttributes(packet);
  auto* sell = static_cast<M::SellItem*>(sellHandler.get());
  Check(sell->HasValidUpgradeLevel() || sell->m_upgradeLevel == M::SellItem::kInvalidUpgradeLevel);
  (void)sell->GetItemText();
  (void)sell->GetItemDescriptionText();
  std::unique_ptr<PXD::CAttributeHandler> change(M::ChangePressure::MakeNew(packet));
  change->HandleAttributes(packet);

  npc.m_pF2FPressureSettings = settings;
  npc.m_pSellableItem = sell;
  for (float amount : {1.0f, 30.0f, 80.0f}) {
    npc.IncreasePressure(amount, true, false);
    npc.IncreasePressure(amount, false, false);
    Check(npc.m_pressure >= 0.0f && npc.m_pressure <= 100.0f);
  }
  npc.SqueezeLowerSubmissionThreshold();
  npc.SqueezeUpperSubmissionThreshold();
  npc.PutInSubmissionZone();
  Check(npc.m_pressure >= 0.0f && npc.m_pressure <= 100.0f);
  npc.TestWeakSpot(settings->m_weakSpot);
  (void)npc.GetF2FSuccessMultiplier(true);
  (void)npc.GetBribeAmount(false);
  if (M::NPCDialogManager* shop = npc.m_pDialogManager) {
    Check(!shop->CanPlayerBuyItem(nullptr, 1) && !shop->BuyItem(nullptr, 1));
    (void)shop->SellerOnlySellsOnce();
    (void)shop->GetCurrentlyHeld(nullptr);
  }
  npc.m_pF2FPressureSettings = nullptr;
  npc.m_pSellableItem = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sentientfuzz::Open()) return 0;
  TULM::Modules::RegisterNPCEvents();
  TULM::Modules::RegisterCombatNPCEvents();
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    const std::uint32_t linksBefore = qmfuzz::LiveEntries(PXD::GetLinkPoolStats());
    {
      std::unique_ptr<PXD::CAttributeHandler> plain(NPC::MakeNew(packet));
      std::unique_ptr<PXD::CAttributeHandler> combat(TULM::Modules::CombatNPC::MakeNew(packet));
      std::unique_ptr<PXD::CAttributeHandler> officer(TULM::Modules::LawOfficer::MakeNew(packet));
      std::unique_ptr<PXD::CAttributeHandler> gangster(TULM::Modules::Gangster::MakeNew(packet));
      std::unique_ptr<PXD::CAttributeHandler> pedestrian(TULM::Modules::Pedestrian::MakeNew(packet));
      {
        // Whatever its attributes say, a pedestrian belongs to a family and
        // keeps score events to issue (a proxy's packet read later may
        // still name none).
        auto* p = static_cast<TULM::Modules::Pedestrian*>(pedestrian.get());
        p->HandleAttributes(packet);
        Check(p->m_familyType != TULM::Modules::FAMILY_TYPE_NONE);
        Check(p->m_deathScoreEvent != 0 && p->m_stunScoreEvent != 0);
        Check(p->m_pKnowledge == &p->m_pedestrianKnowledge);
        Check(p->GetStateMachineService() == TULM::Modules::QuillmoorBaseServices::kPedestrianStateMachines);
      }
      for (PXD::CAttributeHandler* h : {plain.get(), pedestrian.get(), combat.get(), officer.get(), gangster.get()})
        Exercise(*static_cast<NPC*>(h), packet);
      Check(static_cast<NPC*>(officer.get())->GetStateMachineService() == 8u);
      Check(static_cast<NPC*>(gangster.get())->GetStateMachineService() == 7u);
      const M::CreationPriority pri = M::NPCManager::FindModelPriority(packet);
      Check(pri >= M::kPriorityLow && pri <= M::kPriorityCritical);
      const TULM::Common::guid128_t model = M::NPCManager::FindModelGuid(packet);
      Check(model.IsValid());
      // The decision classes read the same packet's sections.
      DM::NPCDM_DataManager manager;
      std::unique_ptr<PXD::CAttributeHandler> decisions(DM::NPCDM_DecisionInfo::MakeNew(packet));
      decisions->HandleAttributes(packet);
      std::unique_ptr<PXD::CAttributeHandler> stimuli(DM::NPCDM_StimulusInfo::MakeNew(packet));
      stimuli->HandleAttributes(packet);
      ExerciseF2F(*static_cast<NPC*>(plain.get()), packet);
      auto* npc = static_cast<NPC*>(plain.get());
      npc->m_decisionMaking.m_pDecisionInfo = static_cast<DM::NPCDM_DecisionInfo*>(decisions.get());
      DM::EntityOrInterestingObject target;
      float limit = 0.0f;
      DM::Stimulus stimulus = DM::STIMULUS__UNDEFINED;
      // A forced decision over the table; the action may be any stored id.
      npc->m_decisionMaking.SetAction(npc, npc->m_decisionMaking.Decide(npc, target, limit, stimulus, true), stimulus);
      npc->m_decisionMaking.Update(npc, 0.5f, false);
      // The combat perception's section on a fighting NPC's senses.
      M::CombatPerception perception(static_cast<M::CombatNPC*>(combat.get()));
      perception.HandlePerceptionAttributes(packet);
      ZwV3d eye, dir;
      perception.GetEyePosition(eye, dir);
      (void)perception.IsInFOV(ZwV3d{eye.x, eye.y, eye.z + 5.0f}, false);
      ExerciseCombat(packet);
      ExerciseGun(*static_cast<M::CombatNPC*>(combat.get()), packet);
      ExerciseBehavior(packet);
      // The placed objects.
      std::unique_ptr<PXD::CAttributeHandler> object(DM::NPCDM_InterestingObject::MakeNew(packet));
      object->HandleAttributes(packet);
      auto* io = static_cast<DM::NPCDM_InterestingObject*>(object.get());
      Check(io->m_maxUsers <= DM::NPCDM_InterestingObject::kMaxUsers);
      // Already glancing elsewhere: the glance's draw needs the engine's generator.
      npc->m_temporaryInterestPointTime = 1.0f;
      (void)io->UseObject(npc, 0.5f);
      Check(io->m_numUsers <= DM::NPCDM_InterestingObject::kMaxUsers);
      (void)io->DetectionCheck(npc);
      io->DoneUsingObject(npc);
      std::unique_ptr<PXD::CAttributeHandler> filter(DM::NPCDM_InterestingObjectAdvertisementFilter::MakeNew(packet));
      filter->HandleAttributes(packet);
      std::unique_ptr<PXD::CAttributeHandler> sequence(M::ScriptedSequence::MakeNew(packet));
      sequence->HandleAttributes(packet);
      const std::uint32_t move = static_cast<M::ScriptedSequence*>(sequence.get())->m_nMoveToType;
      Check((move & (move - 1)) == 0);
      Check(static_cast<M::ScriptedSequence*>(sequence.get())->GetWaitAnimState() != 0);
    }
    Check(qmfuzz::LiveEntries(PXD::GetLinkPoolStats()) == linksBefore);
  });
  return 0;
}
