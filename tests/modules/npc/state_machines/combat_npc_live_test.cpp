// A gangster of the street as the game runs him: his decisions, profile and
// combat initializer from writer-built records, a pistol of his own, the
// combat root made by his own InitStateMachine, his knowledge observed each
// update as the scheduler does. The player fires his gun beside him, aims it
// at him or hits him, and the gangster goes into the fight through
// "prepareForCombat", "combatAIInit" and the combatant, draws, and fires
// bursts at the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/random.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/math_helpers.h"
#include "framework/core/simulation_manager.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/designer_controls/combat_behavior.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/knowledge.h"
#include "modules/npc/npc_transition_log.h"
#include "modules/player/player_aim_log.h"
#include "modules/npc/state_machines/burst_fire_sm.h"
#include "modules/npc/state_machines/combat_npc_main_sm.h"
#include "modules/npc/state_machines/gun_combat_sm.h"
#include "modules/npc/state_machines/gun_handling_sm.h"
#include "modules/player/player.h"
#include "modules/weapons/damage_data.h"
#include "platform/debug/debug_channel.h"
#include "gunfight_support.h"

namespace {

using namespace TULM::Modules;
namespace ND = TULM::Modules::NPCDecisionMaking;
namespace W = quillmoor::writers;
namespace SMS = TULM::StateMachineSys;
using guid128_t = TULM::Common::guid128_t;
using Main = CombatNPCStateMachine;

// The machines of the fight by their ids, for the road the test records.
const char* MachineName(std::uint32_t id) {
  struct Row {
    std::uint32_t id;
    const char* name;
  };
  static constexpr Row kRows[] = {
      {NPCCombatantSM::kStateMachineID, "NPCCombatantST"}, {PrepCombatSM::kStateMachineID, "PrepCombatST"},
      {DrawGunSM::kStateMachineID, "DrawGunST"},           {GunCombatSM::kStateMachineID, "GunCombatST"},
      {ShootSM::kStateMachineID, "ShootST"},               {BurstFireSM::kStateMachineID, "BurstFireST"},
      {StrafeAttackSM::kStateMachineID, "StrafeAttackST"}, {ReloadGunSM::kStateMachineID, "ReloadGunST"},
      {CombatIdleSM::kStateMachineID, "CombatIdleST"},     {HolsterGunSM::kStateMachineID, "HolsterGunST"},
  };
  for (const Row& r : kRows)
    if (r.id == id) return r.name;
  return nullptr;
}

class CombatNPCLiveRoad : public gunfighttest::GunfightWorld {
 protected:
  void SetUp() override {
    GunfightWorld::SetUp();
    if (HasFatalFailure()) return;
    // The decisions draw from the shared generators: each test starts them
    // afresh, whatever ran before it in the process.
    ZpRandomSeed(zpRANDOMDEFAULTSEED);
    PXD::RuntimeSrand(1);
    std::srand(1);
    ASSERT_TRUE(Main::BuildCombatMainStateTable());
    dataManager = std::make_unique<ND::NPCDM_DataManager>();
    W::ChunkedPacketWriter st("NPCDM_StimulusInfo");
    // A gunshot keeps its built-in motive changes; a gun seen or aimed at
    // him and pain lower the last motive as a shot does. All are remembered
    // for 5 s.
    st.Section("NPCDM_StimulusInfo").Float(0, 5.0f);
    for (int s : {ND::STIMULUS__SEE_WEAPON, ND::STIMULUS__TARGETED_BY_WEAPON, ND::STIMULUS__PAIN})
      st.Float(8 * static_cast<std::uint32_t>(s), 5.0f).Float(8 * static_cast<std::uint32_t>(s) + 3 + 4, -40.0f);
    const PXD::CAttributePacket& stimuli = Bind(st.Finish());
    stimulusTable = std::make_unique<ND::NPCDM_StimulusInfo>(stimuli);
    stimulusTable->HandleAttributes(stimuli);
    dataManager->RegisterStimulusInfo(stimulusTable.get());
  }
  void TearDown() override {
    if (gangster != nullptr) gangster->m_smTree.Clear();
    // The guns go while their holders live, the characters before the
    // records they name, and those and the decisions' tables before the
    // world that holds their messages.
    guns.clear();
    if (player != nullptr) Destroy(player);
    player = nullptr;
    for (SafePtr<NPC>& n : npcs) delete n.Get();
    npcs.clear();
    npc = gangster = nullptr;
    records.clear();
    if (dataManager) dataManager->RegisterStimulusInfo(nullptr);
    stimulusTable.reset();
    dataManager.reset();
    GunfightWorld::TearDown();
  }

  // A record of the class from `bytes`, found by its id as the NPC resolves it.
  template <typename T>
  void Record(std::vector<std::uint8_t> bytes) {
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    records.emplace_back(static_cast<TULM::Framework::Base*>(T::MakeNew(packet)));
    records.back()->HandleAttributes(packet);
  }

  // The gangster: a combat action for each of `fightOn` (by default a heard
  // gunshot, a seen gun and pain), the profile, the initializer that opens
  // his combat, a pistol of 12.
  void MakeGangster(ZwV3d at, std::vector<int> fightOn = {ND::STIMULUS__HEAR_GUNSHOT, ND::STIMULUS__SEE_WEAPON,
                                                          ND::STIMULUS__PAIN}) {
    const guid128_t decisions(0xC0DE, 0, 0, 1), profile(0xC0DE, 0, 0, 2), initializer(0xC0DE, 0, 0, 3);
    W::ChunkedPacketWriter dw("NPCDM_DecisionInfo");
    dw.InstanceId(decisions);
    dw.Section("NPCDM_DecisionInfo");
    for (int s : fightOn) {
      const std::uint32_t row = 19 + 21 * static_cast<std::uint32_t>(s);
      dw.Word(row, ND::ACTION__COMBAT + 1).Float(row + 2 + 4, 50.0f);
    }
    Record<ND::NPCDM_DecisionInfo>(dw.Finish());
    W::ChunkedPacketWriter pw("CombatBehavior");
    pw.InstanceId(profile);
    pw.Section("CombatBehavior").Float(0, 1.0f);
    Record<CombatBehavior>(pw.Finish());
    W::ChunkedPacketWriter iw("NPCCombatInitializer");
    iw.InstanceId(initializer);
    iw.Section("NPCCombatInitializer");
    Record<NPCCombatInitializer>(iw.Finish());

    // The world's own NPC is not part of the street.
    delete npcs[0].Get();
    npc = nullptr;
    gangster = static_cast<CombatNPC*>(MakeNPC(
        at,
        [&](W::ChunkedPacketWriter& w) {
          w.Guid(54, decisions).Guid(19, profile);
          w.Section("CombatNPC").Guid(2, initializer);
        },
        "CombatNPC"));
    gangster->SetHealth(100.0f);
    gangster->SetFamily(FAMILY_TYPE_MALDESSI);
    // He stands on the street (fights are refused off the ground).
    gangster->m_characterProxy.m_supportingKZMaterialFlags = 1;
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, gangster, nullptr);
    npc = gangster;
    pistol = GiveGun(12, 12, 0, false);
    gangster->m_smTree.Clear();
    gangster->InitStateMachine();
  }

  void MakeArmedPlayer(ZwV3d at) {
    player = MakePlayer({at.x, at.y, at.z}, [](W::ChunkedPacketWriter&) {});
    ASSERT_NE(player, nullptr);
    player->m_familyType = FAMILY_TYPE_VANTORRE;
    player->SetHealth(100.0f);
    guns.push_back(std::make_unique<Gun>(Bind(W::ChunkedPacketWriter("Gun").Finish())));
    playersGun = guns.back().get();
    playersGun->SetOwner(player);
  }

  // One game update: the NPC's own tick (his decisions' clock), the
  // knowledge observed as its scheduler slot does, then his machines; the states and machines met are recorded.
  void Frame() {
    TULM::Time::g_simTimeElapsedMSec += 50;
    TULM::Time::g_simTimeElapsedInSec = static_cast<float>(TULM::Time::g_simTimeElapsedMSec) * 0.001f;
    TULM::Time::g_elapsedTimeInSec = TULM::Time::g_simTimeElapsedInSec;
    gangster->NPCPreTick();
    gangster->NPCTick(kStep);
    if (Knowledge* k = gangster->m_pKnowledge) {
      k->Observe(TULM::Time::g_simTimeElapsedInSec);
      k->ProcessSituation();
    }
    gangster->m_smTree.Update(Ctx(), kStep, 0);
    auto* root = dynamic_cast<Main*>(gangster->m_smTree.GetRoot());
    if (root == nullptr) return;
    const std::uint32_t s = root->GetCurrentStateIndex();
    Note(s < static_cast<std::uint32_t>(NPCStateMachine::kNumCommonStates)
             ? NPCStateMachine::kCommonStateNames[s]
             : Main::kOwnStateNames[s - NPCStateMachine::kNumCommonStates]);
    for (SMS::StateMachine* m = root->GetFirstChild(); m != nullptr; m = m->GetFirstChild())
      if (const char* name = MachineName(m->GetStateMachineID())) Note(name);
  }
  void Note(const std::string& name) {
    if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
  }
  bool Saw(const char* name) const { return std::find(seen.begin(), seen.end(), name) != seen.end(); }
  // Frames until `done` holds (at most n).
  template <typename Done>
  bool RunUntil(Done done, int n) {
    for (int i = 0; i < n; ++i) {
      Frame();
      if (done()) return true;
    }
    return false;
  }
  void ExpectGunfight(int frames);
  std::string Seen() const {
    std::string out;
    for (const std::string& s : seen) out += s + " ";
    return out;
  }

  std::unique_ptr<ND::NPCDM_DataManager> dataManager;
  std::unique_ptr<ND::NPCDM_StimulusInfo> stimulusTable;
  std::vector<std::unique_ptr<TULM::Framework::Base>> records;
  CombatNPC* gangster = nullptr;
  Gun* pistol = nullptr;
  Player* player = nullptr;
  Gun* playersGun = nullptr;
  std::vector<std::string> seen;
};

// The road past the decision: "prepareForCombat" and "PrepCombatST" are
// passed within the update that starts the fight (their work shows as the
// pistol drawn), then the gun fight fires from the pistol's clip.
void CombatNPCLiveRoad::ExpectGunfight(int frames) {
  const std::uint32_t clip = pistol->m_AmmoInClip;
  EXPECT_TRUE(RunUntil([&] { return pistol->m_AmmoInClip < clip; }, frames)) << Seen();
  EXPECT_EQ(gangster->m_decisionMaking.m_action, ND::ACTION__COMBAT);
  for (const char* name : {"combatAIInit", "NPCCombatantST", "GunCombatST"})
    EXPECT_TRUE(Saw(name)) << name << " not in " << Seen();
  EXPECT_TRUE(Saw("ShootST") || Saw("BurstFireST")) << Seen();
  EXPECT_TRUE(gangster->GetBehaviorFlag(Sentient::kBehaviorItemDrawn));
  EXPECT_EQ(gangster->m_pActiveItem.Get(), pistol);
  EXPECT_EQ(gangster->GetCombatKnowledge().GetTargetEntity(), player);
}

TEST_F(CombatNPCLiveRoad, ACalmGangsterKeepsHisGunHolsteredUntilAShotIsFiredBesideHim) {
  MakeGangster(ZwV3d{0, 0, 0});
  MakeArmedPlayer(ZwV3d{0, 0, 8});
  RunUntil([] { return false; }, 20);
  EXPECT_FALSE(Saw("combatAIInit")) << Seen();
  EXPECT_FALSE(gangster->GetBehaviorFlag(Sentient::kBehaviorItemDrawn));
  EXPECT_EQ(pistol->m_AmmoInClip, 12u);
  // The shot goes off beside him (along the player's own facing).
  playersGun->Fire();
  ExpectGunfight(200);
}

// The street's gangster fights when he sees the player's gun drawn: his
// knowledge's sweep reports the player to his sighting rules, which tell his
// decisions that he saw a weapon.
TEST_F(CombatNPCLiveRoad, AGangsterWhoSeesThePlayersGunDrawnFights) {
  MakeGangster(ZwV3d{0, 0, 0});
  MakeArmedPlayer(ZwV3d{0, 0, 6});
  RunUntil([] { return false; }, 20);
  EXPECT_FALSE(Saw("combatAIInit")) << "holstered: " << Seen();
  player->m_pActiveItem = playersGun;
  player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  ExpectGunfight(200);
  player->m_pActiveItem = nullptr;
}

// One who fights only when a gun is aimed at him: shown is not enough, the
// player's lock is.
TEST_F(CombatNPCLiveRoad, AGangsterTheArmedPlayerAimsAtFights) {
  MakeGangster(ZwV3d{0, 0, 0}, {ND::STIMULUS__HEAR_GUNSHOT, ND::STIMULUS__TARGETED_BY_WEAPON, ND::STIMULUS__PAIN});
  MakeArmedPlayer(ZwV3d{0, 0, 6});
  // Shown but aimed elsewhere: nothing yet.
  player->m_pActiveItem = playersGun;
  player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  RunUntil([] { return false; }, 20);
  EXPECT_FALSE(Saw("combatAIInit")) << Seen();
  // The player's lock on him, each frame as the targeting does.
  const std::uint32_t clip = pistol->m_AmmoInClip;
  EXPECT_TRUE(RunUntil(
      [&] {
        gangster->TargetedByPlayer(player);
        return pistol->m_AmmoInClip < clip;
      },
      200))
      << Seen();
  ExpectGunfight(200);
  player->m_pActiveItem = nullptr;
}

TEST_F(CombatNPCLiveRoad, AGangsterHitByThePlayersShotFightsBack) {
  MakeGangster(ZwV3d{0, 0, 0});
  MakeArmedPlayer(ZwV3d{0, 0, 10});
  RunUntil([] { return false; }, 20);
  EXPECT_FALSE(Saw("combatAIInit")) << Seen();
  // A bullet of the player's reaches him as the gun's attack delivers it.
  TULM::WeaponUtils::DamageData hit;
  hit.m_inflictor = player;
  hit.m_inflictorLocation = player->GetPosition();
  hit.m_origin = ZwV3d{0.0f, 1.2f, 0.3f};
  hit.m_amount = 10.0f;
  hit.m_type = TULM::WeaponUtils::DAMAGE_TYPE_GUN;
  hit.m_time = TULM::Time::g_simTimeElapsedMSec;
  PXD::CEventHandler::SendMsgToEventHandler(TULM::WeaponUtils::iMsgDamage, gangster,
                                            static_cast<void*>(static_cast<PXD::IMsgData*>(&hit)));
  EXPECT_LT(gangster->GetHealth(), 100.0f);
  ExpectGunfight(300);
}

// Keeps what the NPCs' transition log prints while it lives.
class TransitionCapture {
 public:
  TransitionCapture() { TULM::Modules::NPCTransitionLog::ReportChannel().AddDevice(&m_device); }
  ~TransitionCapture() { TULM::Modules::NPCTransitionLog::ReportChannel().RemoveDevice(&m_device); }
  std::string Text() const { return m_text; }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = m_text.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(m_text.substr(at, nl - at));
    return lines;
  }

 private:
  struct Formatter : KZ::Core::Debug::Formatter {
    bool Format(KZ::Core::Debug::Channel*, char* buffer, int length, const char* format, va_list args) override {
      return std::vsnprintf(buffer, static_cast<std::size_t>(length), format, args) >= 0;
    }
  };
  struct Device : KZ::Core::Debug::Device {
    explicit Device(TransitionCapture* owner) : KZ::Core::Debug::Device(&owner->m_formatter, m_buffer, sizeof m_buffer), m_owner(owner) {}
    void Output(const char* text, int length) override { m_owner->m_text.append(text, static_cast<std::size_t>(length)); }
    TransitionCapture* m_owner;
    char m_buffer[256];
  };
  Formatter m_formatter;
  Device m_device{this};
  std::string m_text;
};

// The transition log, on: each machine the gangster starts and each of their
// state changes is one line under his id, in the order they happen (the
// combatant before its preparation, the gun fight after it), and nothing is
// logged for a tree whose owner is no NPC or for an NPC that is gone.
TEST_F(CombatNPCLiveRoad, TheTransitionLogHasALineForEachMachineAndStateChangeOfTheNPC) {
  TransitionCapture capture;
  TULM::Modules::NPCTransitionLog::Enable();
  MakeGangster(ZwV3d{0, 0, 0});
  MakeArmedPlayer(ZwV3d{0, 0, 8});
  RunUntil([] { return false; }, 5);
  playersGun->Fire();
  ExpectGunfight(200);
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "NPC %08x: ", gangster->GetUID());
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  const auto index = [&](const std::string& rest) {
    const auto it = std::find(lines.begin(), lines.end(), prefix + rest);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
  };
  const int root = index("CombatNPCStateMachine starts");
  const int combatant = index("NPCCombatantSM starts");
  const int prep = index("PrepCombatSM starts");
  const int gunCombat = index("GunCombatSM starts");
  EXPECT_GE(root, 0) << capture.Text();
  EXPECT_GT(combatant, root) << capture.Text();
  EXPECT_GT(prep, combatant) << capture.Text();
  EXPECT_GT(gunCombat, prep) << capture.Text();
  // The root's own change into the combatant's state is between its start
  // and the combatant's.
  bool rootChanged = false;
  for (int i = root + 1; i < combatant; ++i)
    rootChanged = rootChanged || lines[static_cast<std::size_t>(i)].find("CombatNPCStateMachine ") != std::string::npos;
  EXPECT_TRUE(rootChanged) << capture.Text();

  // A tree of an owner that is no NPC (here the player's address): not logged.
  const std::size_t before = capture.Text().size();
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = player;
  SMS::StateMachineTree other;
  SMS::StateMachine* sm = smManager->CreateStateMachineFromTableID(
      SMS::StateMachineManager::GetStateTableIDFromName(PrepCombatSM::kTableName), &params);
  ASSERT_NE(sm, nullptr);
  other.Insert(reinterpret_cast<SMS::Context>(static_cast<Sentient*>(player)), 0.0f, sm, nullptr, true);
  other.Clear();
  EXPECT_EQ(capture.Text().size(), before) << capture.Text().substr(before);
  // The gangster gone, a machine under his old context is not his.
  const SMS::Context old = Ctx();
  gangster->m_smTree.Clear();
  guns.clear();
  pistol = nullptr;
  delete gangster;
  gangster = nullptr;
  npc = nullptr;
  sm = smManager->CreateStateMachineFromTableID(
      SMS::StateMachineManager::GetStateTableIDFromName(PrepCombatSM::kTableName), &params);
  ASSERT_NE(sm, nullptr);
  other.Insert(old, 0.0f, sm, nullptr, true);
  other.Clear();
  EXPECT_EQ(capture.Text().size(), before) << capture.Text().substr(before);
  TULM::Modules::NPCTransitionLog::Disable();
  EXPECT_FALSE(TULM::Modules::NPCTransitionLog::IsEnabled());
}

// The player's aim log chains its hook in front of the transition log's:
// the transition log is still on (its own lines, such as a grab's clip,
// ask it) until it is switched off.
TEST_F(CombatNPCLiveRoad, TheTransitionLogStaysOnBehindTheAimLogsHook) {
  TransitionCapture capture;
  TULM::Modules::NPCTransitionLog::Enable();
  TULM::Modules::PlayerAimLog::Enable();
  EXPECT_TRUE(TULM::Modules::NPCTransitionLog::IsEnabled());
  MakeGangster(ZwV3d{0, 0, 0});
  RunUntil([] { return false; }, 5);
  EXPECT_NE(capture.Text().find("CombatNPCStateMachine starts"), std::string::npos) << capture.Text();
  TULM::Modules::NPCTransitionLog::Disable();
  EXPECT_FALSE(TULM::Modules::NPCTransitionLog::IsEnabled());
  TULM::StateMachineSys::SetStateChangeHook(nullptr);
}

}  // namespace
