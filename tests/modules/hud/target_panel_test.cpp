// The target panel, pressure meter, personal vendetta and buy panel, the
// crew name, the item panel and the reticules, over the game's own HUD
// layout with a few extra elements, a player and characters made from their
// packets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "foundation/locale/locale_manager.h"
#include "framework/core/logic.h"
#include "framework/core/render.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_model_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/families/family_manager.h"
#include "modules/hud/button_anim.h"
#include "modules/hud/mob_war_manager.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/player/player_state_machines.h"
#include "writers/qmhud_layout_writer.h"
#include "writers/string_table_writer.h"
#include "hud_test_support.h"

#include "../npc/bribed_streets.h"
#include "../npc/fighting_support.h"
#include "../player/player_test_support.h"
#include "../../framework/modules/malloc_allocator.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
using M::NPC;
using M::Qmhud;
using M::TargetInfo;
using TULM::Modules::HUD::HUDMeterElement;
using TULM::Modules::HUD::HUDTextBoxElement;

std::uint32_t NameHash(const char* name) { return TULM::Common::HashString_SDBM(name); }

std::vector<W::StringTableEntry> Texts() {
  return {{0xC2B88A77u, {"pressure"}, {}},          {0x2EFB63CAu, {"Shields"}, {}},
          {0x76E66A1Eu, {"Refused"}, {}},           {0xE8924E5Cu, {"Weak spot"}, {}},
          {0x39D06630u, {"Talk"}, {}},              {0x63F02624u, {"Empty"}, {}},
          {0x86D5074Au, {"Quantity"}, {}},          {0x290F37D8u, {"full"}, {}},
          {NameHash("pause_weapon_05"), {"Pistol"}, {}}, {NameHash("hud_weaponpickup_short_05"), {"Bullets"}, {}}};
}

W::HudElementDesc* FindDesc(W::HudElementDesc& root, const char* name) {
  if (root.name && *root.name == name) return &root;
  for (W::HudElementDesc& c : root.children)
    if (W::HudElementDesc* found = FindDesc(c, name)) return found;
  return nullptr;
}

// The game layout with what the level's HUD adds: crests, the vendetta text,
// an item's icon, NPC weapon icons and the buy panel's pictures.
W::HudElementDesc Tree() {
  W::HudElementDesc root = W::QmhudLayout(false).root;
  W::HudElementDesc* normal = FindDesc(root, "normal_HUD");
  for (const char* name : {"familyMaldessi", "familyVantorre", "NPCweaponDisplayIcon_3", "NPCweaponDisplayIcon_5",
                           "f2f_BuyInterface_Icon_2"}) {
    normal->children.push_back(hudtest::Rect(name));
    normal->children.back().flags = 0;  // shown by the displays
  }
  normal->children.push_back(hudtest::Box("vendetta_Text"));
  normal->children.back().flags = 0;
  W::HudElementDesc model;
  model.kind = 513;
  model.name = "f2f_BuyInterface_Model_0_10";
  model.flags = 0;
  normal->children.push_back(model);
  // With model elements in the HUD the item panel shows models.
  W::HudElementDesc* icons = FindDesc(root, "weaponDisplayIcon");
  for (const char* name : {"weaponDisplayModel_5", "weaponDisplayModel_44"}) {
    model.name = name;
    icons->children.push_back(model);
  }
  return root;
}

class TargetPanel : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    PXD::MainLoop::Logic::Open();
    // The render pass's message, as the render loop registers it.
    if (PXD::iMsgDoRender.IsNull()) PXD::CEventHandler::RegisterMsg(PXD::iMsgDoRender, "iMsgDoRender");
    TULM::Time::g_simTimeElapsedMSec = 100000;
    TULM::Time::g_simFrameTimeMSec = 16;
    locale = hudtest::MakeLocale(&textAlloc, Texts(), table);
    hudManager = std::make_unique<TULM::Modules::HUD::HUDManager>();
    hudResources = std::make_unique<TULM::Modules::HUD::HUDResourceManager>(nullptr);
    anims = std::make_unique<M::ButtonAnimManager>();
    popup = std::make_unique<M::PopupWindow>();
    messages = std::make_unique<M::TextMessageManager>(nullptr);
    hud = std::make_unique<Qmhud>();
    image = W::WriteHud({{}, Tree()});
    tree = hudResources->BuildTree(image.data(), image.size(), 7);
    ASSERT_NE(tree, nullptr);
    hud->init();
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
  }
  void TearDown() override {
    npcs.clear();
    if (hud != nullptr && hud->IsInitialised()) hud->uninit();
    hud.reset();
    messages.reset();
    popup.reset();
    anims.reset();
    if (tree != nullptr) hudResources->FreeTree(tree);
    hudResources.reset();
    hudManager.reset();
    locale.reset();
    PlayerWorld::TearDown();
  }

  template <typename T = NPC>
  T& MakeNPC(const char* className = "NPC", float health = 100.0f) {
    auto npc = std::make_unique<T>(Bind(W::ChunkedPacketWriter(className).Finish()));
    npc->m_health = health;
    T& ref = *npc;
    npcs.push_back(std::move(npc));
    return ref;
  }
  // What the player tells the HUD of its target each frame.
  void Aim(TULM::Framework::Entity* target, M::TargetingMode mode, std::uint32_t flags = TargetInfo::kVisible) {
    TargetInfo info;
    info.m_targetingMode = mode;
    info.m_pTarget = target;
    info.m_Health = target != nullptr ? target->GetHealth() : 100.0f;
    info.m_MaxHealth = 100.0f;
    info.m_flags = flags;
    hud->SetTargetInfo(info);
  }
  void Render() {
    PXD::CMsg render(PXD::iMsgDoRender);
    hud->HandleEvents(render);
  }
  void Tick(std::uint32_t ms = 16) {
    TULM::Time::g_simFrameTimeMSec = ms;
    TULM::Time::g_simTimeElapsedMSec += ms;
    PXD::CMsg tick(PXD::iMsgRunningTick);
    hud->HandleEvents(tick);
  }
  std::uint32_t Spawns(const char* effect) const { return hud->GetEffectRequests(effect); }
  static std::string Shown(const char* box) {
    const HUDTextBoxElement* b = HUDTextBoxElement::FindElement(box);
    return b != nullptr && b->m_string != nullptr ? b->m_string : "";
  }
  static bool Visible(const char* name) { return Qmhud::isVisible(name); }
  // The player's machine, once the player's first frame has built its tree.
  M::PlayerActionableTargetSM* ActionableSM() {
    for (int i = 0; i < 3; ++i) {
      auto* sm = player->m_smTree.FindStateMachine(M::PlayerActionableTargetSM::kStateMachineID);
      if (sm != nullptr) return static_cast<M::PlayerActionableTargetSM*>(sm);
      Frame(*player);
    }
    return nullptr;
  }
  M::HUDParticleContext& Context(int i) const { return *hud->m_pParticleContexts[i]; }

  qmtest::MallocAllocator textAlloc;
  std::unique_ptr<TULM::Locale::LocaleManager> locale;
  std::vector<std::uint8_t> table;
  std::unique_ptr<TULM::Modules::HUD::HUDManager> hudManager;
  std::unique_ptr<TULM::Modules::HUD::HUDResourceManager> hudResources;
  std::unique_ptr<M::ButtonAnimManager> anims;
  std::unique_ptr<M::PopupWindow> popup;
  std::unique_ptr<M::TextMessageManager> messages;
  std::unique_ptr<Qmhud> hud;
  std::vector<std::uint8_t> image;
  TULM::Modules::HUD::HudResourceData* tree = nullptr;
  M::Player* player = nullptr;
  std::vector<std::unique_ptr<NPC>> npcs;
};

// Locking on builds the panel and the lock effects once; holding the lock
// makes nothing again; releasing and locking the same target again rebuilds once.
TEST_F(TargetPanel, LockingBuildsOnceAndRelockingRebuildsOnce) {
  NPC& npc = MakeNPC();
  npc.m_hudDisplayName.assign("Sal");
  Aim(&npc, M::TARGET_ACTIVE);
  for (int i = 0; i < 5; ++i) Render();
  EXPECT_EQ(Spawns("hud_passivelock_pulse"), 1u);
  EXPECT_EQ(Spawns("hud_targeting"), 1u);
  EXPECT_EQ(Spawns("hud_targeting_center"), 1u);
  EXPECT_NE(hud->m_flags & Qmhud::kFlagTargetActive, 0u);
  EXPECT_TRUE(Visible("targetHealthContainer"));
  EXPECT_EQ(Shown("targetName"), "Sal");

  Aim(nullptr, M::TARGET_NONE);
  Render();
  EXPECT_EQ(hud->m_flags & Qmhud::kFlagTargetActive, 0u);
  EXPECT_EQ(Spawns("hud_passivelock_pulse"), 1u) << "no target: no effects";
  Aim(&npc, M::TARGET_ACTIVE);
  Render();
  Render();
  EXPECT_EQ(Spawns("hud_passivelock_pulse"), 2u);
  EXPECT_EQ(Spawns("hud_targeting"), 2u);
}

// A target killed while locked: the reticule turns dead, the caret takes the
// dead colour and shrinks to 1.0 by 0.2 a frame; the panel is not rebuilt and
// the centre is made once for the new state, not every frame.
TEST_F(TargetPanel, ATargetKilledWhileLockedShrinksTheCaretWithoutARebuild) {
  NPC& npc = MakeNPC();
  Aim(&npc, M::TARGET_ACTIVE);
  for (int i = 0; i < 10; ++i) Render();
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextLockPipper).GetSizeScale(), 2.25f);
  const std::uint32_t centres = Spawns("hud_targeting_center");

  npc.m_health = 0.0f;
  Aim(&npc, M::TARGET_ACTIVE);
  Render();
  EXPECT_EQ(hud->m_reticuleState, M::RETICULE_DEAD);
  EXPECT_NEAR(Context(Qmhud::kContextLockPipper).GetSizeScale(), 2.05f, 1e-5f);
  float dead[4];
  hud->GetTargetColor(&npc, &dead);
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(Context(Qmhud::kContextLockPipper).parentcolor[c], dead[c]);
  EXPECT_FLOAT_EQ(dead[0], 40.0f / 255.0f) << "NPC_agressiveness_dead";
  for (int i = 0; i < 10; ++i) Render();
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextLockPipper).GetSizeScale(), 1.0f);
  EXPECT_EQ(Spawns("hud_passivelock_pulse"), 1u) << "not rebuilt";
  EXPECT_EQ(Spawns("hud_targeting_center"), centres + 1) << "the dead state's centre, once";
}

// Vehicles and objects get no lock ring; a vehicle gets no caret either,
// while an object without a reticule weapon gets one.
TEST_F(TargetPanel, AVehicleTargetGetsNoCaretAndNoLockRing) {
  NPC& npc = MakeNPC();
  hud->m_reticuleType = M::RETICULE_TYPE_NOWEAPON;
  Aim(&npc, M::TARGET_ACTIVE, TargetInfo::kVisible | TargetInfo::kVehicle);
  Render();
  EXPECT_EQ(Spawns("hud_passivelock_pulse"), 0u);
  EXPECT_EQ(Spawns("hud_targetlock02"), 0u);
  Aim(&npc, M::TARGET_ACTIVE, TargetInfo::kVisible);
  hud->m_flags |= Qmhud::kFlagTargetRebuild;
  Render();
  EXPECT_EQ(Spawns("hud_passivelock_pulse"), 1u);
  EXPECT_EQ(Spawns("hud_targetlock02"), 1u);
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextLockPipper).GetSizeScale(), 1.0f);
  // Hidden circles: no ring, and ShowTargetingCircles(false) kills what runs.
  hud->ShowTargetingCircles(false);
  EXPECT_EQ(hud->m_bShowTargetingCircles, 0);
  hud->m_flags |= Qmhud::kFlagTargetRebuild;
  Render();
  EXPECT_EQ(Spawns("hud_passivelock_pulse"), 1u);
}

// Pressure below low uses the Low meter, equal to low the Med meter, equal
// to high the High meter with the high mark shown.
TEST_F(TargetPanel, ThePressureMeterByThreshold) {
  struct Case {
    float pressure;
    int meter;  // 0 low, 1 med, 2 high
  } cases[] = {{10.0f, 0}, {30.0f, 1}, {50.0f, 1}, {70.0f, 2}, {90.0f, 2}};
  const char* meters[] = {"targetPressureMeterLow", "targetPressureMeterMed", "targetPressureMeterHigh"};
  for (const Case& c : cases) {
    NPC& npc = MakeNPC();
    npc.m_properties[0] = 0x8000;  // a category that shows the meter
    npc.SetHealth(100.0f);
    npc.m_submissionThresholdMin = 30.0f;
    npc.m_submissionThresholdMax = 70.0f;
    npc.m_pressure = c.pressure;
    Aim(&npc, M::TARGET_ACTIVE);
    Render();
    for (int m = 0; m < 3; ++m) EXPECT_EQ(Visible(meters[m]), m == c.meter) << c.pressure << " " << meters[m];
    EXPECT_EQ(HUDMeterElement::FindElement(meters[c.meter])->GetCur(), static_cast<std::int32_t>(c.pressure));
    EXPECT_TRUE(Visible("targetPressureMeterThresholdLow"));
    if (c.meter == 2) {
      EXPECT_TRUE(Visible("targetPressureMeterThresholdHigh"));
    }
  }
  // The marks: low at 30 % of the meter, high from 70 % to its right end.
  const HUDMeterElement* meter = HUDMeterElement::FindElement("targetPressureMeterHigh");
  const auto* low = hud->m_pTargetPressureThresholdLow;
  const auto* high = hud->m_pTargetPressureThresholdHigh;
  EXPECT_NEAR(low->m_position.x, meter->m_position.x + 0.3f * meter->m_w, 1e-6f);
  EXPECT_NEAR(high->m_position.x, meter->m_position.x + 0.7f * meter->m_w, 1e-6f);
  EXPECT_NEAR(high->m_w, 0.3f * meter->m_w, 1e-6f);
}

// 0.4 three times: 0.4, 0.8, then 1.2, shown as "+1" once.
TEST_F(TargetPanel, SmallPressureGainsAccumulateUntilOne) {
  NPC& npc = MakeNPC();
  Aim(&npc, M::TARGET_ACTIVE);
  Render();
  hud->HudShowPressure(0.4f, &npc);
  hud->HudShowPressure(0.4f, &npc);
  EXPECT_FALSE(Visible("pressureDelta_Text"));
  EXPECT_NEAR(hud->m_PressureAccumulatedPoints, 0.8f, 1e-6f);
  hud->HudShowPressure(0.4f, &npc);
  EXPECT_TRUE(Visible("pressureDelta_Text"));
  EXPECT_EQ(Shown("pressureDelta_Text"), "+1 pressure");
  EXPECT_EQ(hud->m_PressureAccumulatedPoints, 0.0f);
  hud->HudShowPressure(-3.0f, &npc);
  EXPECT_EQ(hud->m_PressureAccumulatedPoints, 0.0f);
}

// Over the vendetta text no pressure text shows, but the panel is still
// asked to rebuild (kept while the NPC is the passive target).
TEST_F(TargetPanel, APressureTextOverTheVendettaTextOnlyAsksForARebuild) {
  ASSERT_NE(ActionableSM(), nullptr);
  NPC& npc = MakeNPC();
  npc.m_pressure = 5.0f;  // pressured: the passive target stays
  hud->SetTemporaryPassivePressureMeter(&npc);
  EXPECT_FLOAT_EQ(ActionableSM()->GetPassivePressureMeterTime(), 4.0f);
  Render();
  ASSERT_EQ(hud->GetPassivePressureMeterTarget(), &npc);
  EXPECT_NE(hud->m_flags & Qmhud::kFlagTargetPassive, 0u);
  hud->Show("vendetta_Text", 0, true);
  hud->HudShowPressureShields(2, &npc, false);
  EXPECT_FALSE(Visible("pressureDelta_Text"));
  EXPECT_NE(hud->m_flags & Qmhud::kFlagTargetRebuild, 0u);
  hud->Hide("vendetta_Text", true);
  hud->HudShowPressureShields(2, &npc, false);
  EXPECT_EQ(Shown("pressureDelta_Text"), "Shields[DecShield][DecShield]");
  // Refused: the refused text, the weak-spot text hidden.
  npc.m_flags2 |= NPC::kFlags2WeakSpotFound;
  M::F2FPressureSettings settings;
  settings.m_weakSpot = M::WEAK_SPOT_TALK;
  npc.m_pF2FPressureSettings = &settings;
  hud->HudShowPressureShields(0, &npc, true);
  EXPECT_EQ(Shown("pressureDelta_Text"), "Refused");
  EXPECT_FALSE(Visible("weakSpotFound_Text"));
  hud->HudShowPressureShields(1, &npc, false);
  EXPECT_EQ(Shown("weakSpotFound_Text"), "Weak spot:\nTalk");
}

// A passive target that is neither pressured nor met lately is dropped; one
// deleted while shown clears itself.
TEST_F(TargetPanel, ThePassiveTargetGoesWhenUnpressuredOrDeleted) {
  ASSERT_NE(ActionableSM(), nullptr);
  NPC& calm = MakeNPC();
  hud->SetTemporaryPassivePressureMeter(&calm);
  Render();
  EXPECT_EQ(hud->GetPassivePressureMeterTarget(), nullptr);
  NPC& pressed = MakeNPC();
  pressed.m_pressure = 2.0f;
  hud->SetTemporaryPassivePressureMeter(&pressed);
  Render();
  EXPECT_EQ(hud->GetPassivePressureMeterTarget(), &pressed);
  // Kept for 4 s of simulation time after the face-to-face.
  TULM::Time::g_simTimeElapsedMSec += 3900;
  Render();
  EXPECT_EQ(hud->GetPassivePressureMeterTarget(), &pressed);
  TULM::Time::g_simTimeElapsedMSec += 100;
  Render();
  EXPECT_EQ(hud->GetPassivePressureMeterTarget(), nullptr);
  hud->SetTemporaryPassivePressureMeter(&pressed);
  Render();
  npcs.pop_back();
  EXPECT_EQ(hud->GetPassivePressureMeterTarget(), nullptr);
  Render();
  Tick();
  EXPECT_FALSE(Visible("targetHealthContainer"));
}

// Getting into a car ends the pressure meter kept after a face-to-face: the
// actionable-target machine lets its NPC go, so the panel drops it too.
TEST_F(TargetPanel, EnteringAVehicleDropsThePassiveTarget) {
  ASSERT_NE(ActionableSM(), nullptr);
  NPC& npc = MakeNPC();
  npc.m_pressure = 5.0f;
  hud->SetTemporaryPassivePressureMeter(&npc);
  Render();
  ASSERT_EQ(hud->GetPassivePressureMeterTarget(), &npc);
  hud->Show("weaponDisplay", 0, true);
  hud->Show("weaponDisplayIcon", 0, true);
  hud->OnPlayerEnteredVehicle();
  EXPECT_EQ(ActionableSM()->GetPassivePressureMeterNPC(), nullptr);
  EXPECT_FLOAT_EQ(ActionableSM()->GetPassivePressureMeterTime(), 0.0f);
  EXPECT_FALSE(Visible("weaponDisplay"));
  EXPECT_FALSE(Visible("weaponDisplayIcon"));
  Render();
  EXPECT_EQ(hud->GetPassivePressureMeterTarget(), nullptr);
  EXPECT_EQ(hud->m_flags & Qmhud::kFlagTargetPassive, 0u);
}

// The name box shows the controller's copy: the character may go first.
TEST_F(TargetPanel, TheTargetNameOutlivesItsCharacter) {
  NPC& npc = MakeNPC();
  npc.m_hudDisplayName.assign("Vinnie");
  Aim(&npc, M::TARGET_ACTIVE);
  Render();
  npcs.clear();
  EXPECT_EQ(Shown("targetName"), "Vinnie");
  Render();  // the target went: rebuilt without it
  EXPECT_FALSE(Visible("targetName"));
}

// A rival gangster with no pressure meter shows his family's personal
// vendetta through the mob-war display, which fills its meter.
TEST_F(TargetPanel, ARivalGangsterShowsHisFamilysVendettaMeter) {
  M::FamilyManager families(12u);
  M::MobWarManager wars;
  // Level 2, half way to level 3.
  families.m_Families[M::FAMILY_TYPE_OSTARRO].m_VendettaLevel = 500.0f;
  M::CombatNPC& gangster = MakeNPC<M::CombatNPC>("CombatNPC");
  gangster.m_properties[2] = M::FAMILY_TYPE_OSTARRO;
  Aim(&gangster, M::TARGET_ACTIVE);
  Render();
  EXPECT_TRUE(Visible("mobWar_Personal_Vendetta_Container"));
  const std::int32_t expected[] = {200, 200, 100, 0, 0};
  for (int n = 0; n < 5; ++n) {
    const std::string meter = "mobWar_Vendetta_Meter_P_" + std::to_string(n + 1);
    EXPECT_EQ(HUDMeterElement::FindElement(meter.c_str())->GetCur(), expected[n]) << meter;
  }
  NPC& pedestrian = MakeNPC();
  Aim(&pedestrian, M::TARGET_ACTIVE);
  Render();
  EXPECT_FALSE(Visible("mobWar_Personal_Vendetta_Container"));
}

// A hired NPC's HUD display name names the crew group, from the
// controller's copy; a crew member that is no NPC shows no name.
TEST_F(TargetPanel, TheCrewNameIsTheNPCsDisplayName) {
  NPC& crew = MakeNPC();
  crew.m_hudDisplayName.assign("Tony");
  hud->UpdateCrewHud(&crew);
  EXPECT_TRUE(Visible("crewName"));
  EXPECT_EQ(Shown("crewName"), "Tony");
  npcs.clear();
  EXPECT_EQ(Shown("crewName"), "Tony");
  hud->UpdateCrewHud(player);
  EXPECT_FALSE(Visible("crewName"));
}

// A killed active target is dropped when the temporary passive target is
// set; the health meter blinks low below a fifth.
TEST_F(TargetPanel, TargetHealthBlinksBelowAFifth) {
  NPC& npc = MakeNPC("NPC", 15.0f);
  Aim(&npc, M::TARGET_ACTIVE);
  Render();
  EXPECT_NE(hud->m_flags & Qmhud::kFlagTargetHealthBlinking, 0u);
  Tick(300);
  EXPECT_NE(hud->m_flags & Qmhud::kFlagTargetHealthBlinkRunning, 0u);
  EXPECT_EQ(hud->m_pTargetHealthMeter->m_color[0], 200) << "healthMeterColorLow";
  npc.m_health = 90.0f;
  Render();
  Tick(16);
  EXPECT_EQ(hud->m_flags & Qmhud::kFlagTargetHealthBlinkRunning, 0u) << "ended at once";
  npc.m_health = 0.0f;
  hud->SetTemporaryPassivePressureMeter(nullptr);
  EXPECT_EQ(hud->GetTargetInfo().m_targetingMode, M::TARGET_NONE);
  EXPECT_EQ(hud->GetTargetInfo().m_pTarget.Get(), nullptr);
}

// The targeting colour by kind of character: the dead, a bribed officer,
// pedestrians and the player's family friendly, a fighting gangster hostile,
// anything else neutral.
TEST_F(TargetPanel, TheTargetColourByKindOfCharacter) {
  const float red = 220.0f / 255.0f, yellow = 230.0f / 255.0f, blue = 60.0f / 255.0f, dead = 40.0f / 255.0f;
  auto colour = [&](TULM::Framework::Entity* e) {
    float c[4];
    hud->GetTargetColor(e, &c);
    return c[0];
  };
  NPC& pedestrian = MakeNPC();
  M::LawOfficer& officer = MakeNPC<M::LawOfficer>("LawOfficer");
  M::CombatNPC& gangster = MakeNPC<M::CombatNPC>("CombatNPC");
  gangster.m_properties[2] = M::FAMILY_TYPE_OSTARRO;
  M::CombatNPC& family = MakeNPC<M::CombatNPC>("CombatNPC");
  family.m_properties[2] = M::FAMILY_TYPE_VANTORRE;
  EXPECT_FLOAT_EQ(colour(&pedestrian), blue);
  EXPECT_FLOAT_EQ(colour(&gangster), yellow);
  npctest::SetFighting(gangster, true);
  EXPECT_FLOAT_EQ(colour(&gangster), red);
  EXPECT_FLOAT_EQ(colour(&family), blue);
  officer.m_properties[2] = M::FAMILY_TYPE_LAW;
  EXPECT_FLOAT_EQ(colour(&officer), yellow);
  officer.m_familyType = M::FAMILY_TYPE_LAW;
  npctest::BribedStreets streets;
  streets.Set(true);
  EXPECT_FLOAT_EQ(colour(&officer), blue);
  officer.m_health = 0.0f;
  EXPECT_FLOAT_EQ(colour(&officer), dead);
  EXPECT_FLOAT_EQ(colour(nullptr), yellow);
}

// A HUD whose name box is not a text box, and whose weapon icons are groups:
// the displays skip those elements.
TEST_F(TargetPanel, ElementsOfAnotherKindAreSkipped) {
  hud->uninit();
  hudResources->FreeTree(tree);
  W::HudElementDesc root = Tree();
  W::HudElementDesc* name = FindDesc(root, "targetName");
  ASSERT_NE(name, nullptr);
  name->kind = 3;  // a rectangle
  FindDesc(root, "NPCweaponDisplayIcon_5")->kind = 1;
  image = W::WriteHud({{}, root});
  tree = hudResources->BuildTree(image.data(), image.size(), 7);
  ASSERT_NE(tree, nullptr);
  hud->init();
  NPC& npc = MakeNPC();
  npc.m_hudDisplayName.assign("Sal");
  M::Item pistol(Bind(W::ChunkedPacketWriter("Item").Finish()));
  pistol.m_itemType = 5;
  ASSERT_TRUE(npc.m_inventory.AddItem(&pistol));
  Aim(&npc, M::TARGET_ACTIVE);
  Render();
  EXPECT_EQ(HUDTextBoxElement::FindElement("targetName"), nullptr);
  EXPECT_EQ(hud->m_pCurrentDisplayedNPCWeapon, nullptr);
  EXPECT_NE(hud->m_flags & Qmhud::kFlagTargetActive, 0u);
  npc.m_inventory.RemoveItem(&pistol);
}

// A house without its own icon shows the model element with no model put in;
// no quantity and no description hide their containers.
TEST_F(TargetPanel, TheBuyPanelForAHouseWithoutIcon) {
  hud->ShowF2FBuyInterface("Brownstone", M::SELL_HOUSE, 2, 0, 0, 1500.0f, TULM::Common::guid128_t{}, 0);
  EXPECT_TRUE(Visible("f2f_BuyInterface_Container"));
  EXPECT_EQ(Shown("f2f_BuyInterface_ItemName"), "Brownstone");
  auto* model = TULM::Modules::HUD::HUDModelElement::FindElement("f2f_BuyInterface_Model_0_10");
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->IsVisible());
  EXPECT_EQ(model->Get3DModelClump(0), nullptr);
  EXPECT_EQ(hud->m_F2FBuyInterfaceInfo.visibleIcon, model);
  EXPECT_EQ(Shown("f2f_BuyInterface_NumOwned"), "");
  EXPECT_FALSE(Visible("f2f_BuyInterface_Description_Container"));
  hud->SetF2FBuyInterfaceQuantity(0);
  EXPECT_FALSE(Visible("f2f_BuyInterface_Quantity_Container"));
  hud->SetF2FBuyInterfaceQuantity(3);
  EXPECT_EQ(Shown("f2f_BuyInterface_Quantity"), "Quantity 3");
  // A pistol with an icon: the icon replaces the model; owned of carryable.
  hud->ShowF2FBuyInterface("Pistol", M::SELL_PISTOL, 0, 2, 5, 80.0f, TULM::Common::guid128_t{}, 0x39D06630u);
  EXPECT_FALSE(model->IsVisible());
  EXPECT_TRUE(Visible("f2f_BuyInterface_Icon_2"));
  EXPECT_EQ(Shown("f2f_BuyInterface_NumOwned"), "2 / 5");
  EXPECT_EQ(Shown("f2f_BuyInterface_Description"), "Talk");
  hud->HideF2FBuyInterface();
  EXPECT_FALSE(Visible("f2f_BuyInterface_Container"));
}

// The NPC's highest item type picks its weapon icon.
TEST_F(TargetPanel, TheWeaponIconOfTheHighestItemType) {
  NPC& npc = MakeNPC();
  M::Item low(Bind(W::ChunkedPacketWriter("Item").Finish()));
  M::Item high(Bind(W::ChunkedPacketWriter("Item").Finish()));
  low.m_itemType = 3;
  high.m_itemType = 5;
  ASSERT_TRUE(npc.m_inventory.AddItem(&low));
  ASSERT_TRUE(npc.m_inventory.AddItem(&high));
  Aim(&npc, M::TARGET_ACTIVE);
  Render();
  EXPECT_TRUE(Visible("NPCweaponDisplayIcon_5"));
  EXPECT_FALSE(Visible("NPCweaponDisplayIcon_3"));
  npc.m_inventory.RemoveItem(&high);
  npc.m_inventory.RemoveItem(&low);
  hud->m_flags |= Qmhud::kFlagTargetRebuild;
  Render();
  EXPECT_FALSE(Visible("NPCweaponDisplayIcon_5"));
}

// The ammunition text by case: limited counts stored back, infinite
// ammunition's tag, the thrown items' clip alone, no ammunition.
TEST_F(TargetPanel, TheAmmunitionText) {
  struct Case {
    std::uint8_t type, infinite;
    std::uint32_t clip, outside;
    const char* text;
  } cases[] = {{5, 0, 150, 1500, "99-999"}, {5, 1, 12, 0, "12-[Infinity]"}, {5, 0, 0, 0, "Empty"},
               {44, 0, 3, 7, "3"},          {44, 0, 0, 7, "Empty"},           {5, 0, 7, 21, "7-21"}};
  for (const Case& c : cases) {
    M::ItemInfo info;
    info.m_Enabled = 1;
    info.m_ItemType = c.type;
    info.m_HasAmmoData = 1;
    info.m_HasInfiniteAmmo = c.infinite;
    info.m_AmmoInClip = c.clip;
    info.m_AmmoOutsideClip = c.outside;
    hud->SetItemInfo(info);
    Tick();
    EXPECT_STREQ(hud->GetAmmoCount(), c.text) << c.clip << " " << c.outside;
    const char* shown = c.type == 5 ? "weaponDisplayModel_5" : "weaponDisplayModel_44";
    EXPECT_TRUE(Visible(shown));
    EXPECT_EQ(hud->m_hudVisibleItemIcon, Qmhud::GetElement(shown));
  }
  EXPECT_EQ(hud->m_ItemInfo.m_AmmoInClip, 7u);
  // 150 and 1500 are stored back as 99 and 999.
  M::ItemInfo big = hud->m_ItemInfo;
  big.m_AmmoInClip = 150;
  big.m_AmmoOutsideClip = 1500;
  hud->SetItemInfo(big);
  Tick();
  EXPECT_EQ(hud->m_ItemInfo.m_AmmoInClip, 99u);
  EXPECT_EQ(hud->m_ItemInfo.m_AmmoOutsideClip, 999u);
  // Another item of the same type with the same counts changes nothing.
  M::ItemInfo same = hud->m_ItemInfo;
  same.m_AmmoType = M::AMMO_TYPE_MAGNUM;
  hud->SetItemInfo(same);
  EXPECT_EQ(hud->m_flags & Qmhud::kFlagItemInfoChanged, 0u);
  // Without ammunition data the panel goes.
  M::ItemInfo melee;
  melee.m_Enabled = 1;
  melee.m_ItemType = 5;
  melee.m_AmmoInClip = 1;
  hud->SetItemInfo(melee);
  Tick();
  EXPECT_FALSE(Visible("weaponDisplay"));
  EXPECT_STREQ(hud->GetAmmoCount(), "");
}

// Without model elements the item panel shows the type's icon, and an item
// put away hides the panel.
TEST_F(TargetPanel, TheItemPanelShowsIconsWithoutModels) {
  hud->uninit();
  hudResources->FreeTree(tree);
  W::HudElementDesc root = W::QmhudLayout(false).root;
  W::HudElementDesc* icons = FindDesc(root, "weaponDisplayIcon");
  for (const char* name : {"weaponDisplayIcon_5", "weaponDisplayIcon_7"}) {
    icons->children.push_back(W::HudGroup(name));
    icons->children.back().flags = 0;
  }
  image = W::WriteHud({{}, root});
  tree = hudResources->BuildTree(image.data(), image.size(), 7);
  ASSERT_NE(tree, nullptr);
  hud->init();
  ASSERT_EQ(hud->m_num3DModelsInHud, 0u);
  M::ItemInfo info;
  info.m_Enabled = 1;
  info.m_ItemType = 5;
  hud->SetItemInfo(info);
  Tick();
  EXPECT_TRUE(Visible("weaponDisplayIcon_5"));
  info.m_ItemType = 7;
  hud->SetItemInfo(info);
  Tick();
  EXPECT_FALSE(Visible("weaponDisplayIcon_5"));
  EXPECT_TRUE(Visible("weaponDisplayIcon_7"));
  hud->Show("weaponDisplay", 0, true);
  info.m_Enabled = 0;
  info.m_ItemType = 255;
  hud->SetItemInfo(info);
  Tick();
  EXPECT_FALSE(Visible("weaponDisplay"));
  EXPECT_FALSE(Visible("weaponDisplayIcon"));
}

// A pickup of 0 shows the item's name; of 30 the short text and " + 30".
TEST_F(TargetPanel, PickupTexts) {
  M::Item pistol(Bind(W::ChunkedPacketWriter("Item").Finish()));
  pistol.m_itemType = 5;
  hud->ShowItemPickup(&pistol, 0);
  EXPECT_EQ(Shown("item_pickup"), "Pistol");
  hud->ShowItemPickup(&pistol, 30);
  EXPECT_EQ(Shown("item_pickup"), "Bullets + 30");
  hud->ShowFullAmmoText(&pistol);
  EXPECT_EQ(Shown("item_pickup"), "Pistol full");
  EXPECT_TRUE(Visible("item_pickup"));
  hud->ShowItemPickup(nullptr, 4);
  EXPECT_EQ(Shown("item_pickup"), "Pistol full");
}

// While a suppressor is raised free aim makes nothing and clears its flags.
TEST_F(TargetPanel, FreeAimWhileSuppressedMakesNoReticule) {
  player->mCanRotateCameraInFreeAim = 1;
  hud->ShowFreeAimReticule(true);
  EXPECT_EQ(Spawns("hud_free_aim_off_screen"), 1u);
  EXPECT_NE(hud->m_flags & Qmhud::kFlagFullFreeAimReticule, 0u);
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextFreeAimInner).GetSizeScale(), 0.18f);
  hud->ShowFreeAimReticule(true, false);
  EXPECT_EQ(Spawns("hud_red_dot"), 1u);
  EXPECT_EQ(hud->m_flags & Qmhud::kFlagFullFreeAimReticule, 0u);
  EXPECT_NE(hud->m_flags & Qmhud::kFlagFreeAimRedDot, 0u);
  hud->Suppress(M::SUPPRESSROOT_PAUSE, M::HUDSUPPRESSOR_QUORL);
  hud->ShowFreeAimReticule(true);
  EXPECT_EQ(Spawns("hud_free_aim_off_screen"), 1u);
  EXPECT_EQ(hud->m_flags & (Qmhud::kFlagFullFreeAimReticule | Qmhud::kFlagFreeAimRedDot), 0u);
  hud->UnSuppress(M::SUPPRESSROOT_PAUSE, M::HUDSUPPRESSOR_QUORL, true);
  hud->ShowOnScreenReticule(true);
  EXPECT_EQ(Spawns("hud_targeting"), 1u);
  EXPECT_EQ(Spawns("hud_targeting_center"), 1u);
  hud->ShowOnScreenReticule(true);
  EXPECT_EQ(Spawns("hud_targeting"), 1u) << "only on a change";
}

// Until the player may turn the camera in free aim (the pointer has not
// settled on the screen yet) the full reticule is the targeting ring with its
// centre, sized down to the on-screen limit; once he may, the off-screen
// marker with the larger limit.
TEST_F(TargetPanel, TheFreeAimReticuleFollowsWhetherTheCameraMayTurn) {
  struct Case {
    std::uint8_t canRotate;
    const char* outer;
    std::uint32_t centres;
    float smallest;
  } cases[] = {{0, "hud_targeting", 1, 0.0039f}, {1, "hud_free_aim_off_screen", 0, 0.0078f}};
  hud->m_fReticuleSize = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.canRotate));
    player->mCanRotateCameraInFreeAim = c.canRotate;
    const std::uint32_t outers = Spawns(c.outer), centres = Spawns("hud_targeting_center");
    hud->ShowFreeAimReticule(true);
    EXPECT_EQ(Spawns(c.outer), outers + 1);
    EXPECT_EQ(Spawns("hud_targeting_center"), centres + c.centres);
    hud->SetVFXScalingLimit();
    EXPECT_FLOAT_EQ(Context(Qmhud::kContextFreeAimOuter).GetSizeScale(), c.smallest);
    EXPECT_FLOAT_EQ(Context(Qmhud::kContextFreeAimInner).GetSizeScale(), c.smallest);
  }
}

// A pulse request on an obscured target runs 6 pulses of 75 ms, the even
// ones in the pulse colour; on a visible one 4; a dead target stops them.
TEST_F(TargetPanel, ReticulePulses) {
  const float* pulse = hud->m_vReticuleStateColors[M::RETICULE_PULSE];
  TULM::Time::g_simFrameTimeMSec = 25;
  hud->m_reticuleState = M::RETICULE_OBSCURED;
  hud->SetPressurePointState(true);
  hud->UpdateReticule();
  EXPECT_EQ(hud->m_iPulsesLeft, 6);
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextReticuleOuter).parentcolor[0], pulse[0]);
  int frames = 1;
  while (hud->m_iPulsesLeft > 0 && frames < 100) {
    hud->UpdateReticule();
    ++frames;
  }
  EXPECT_EQ(frames, 24) << "6 pulses of 75 ms at 25 ms a frame";
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextReticuleOuter).parentcolor[0], hud->m_vReticuleStateColors[1][0]);
  hud->UpdateReticule();
  EXPECT_EQ(hud->m_iPulsesLeft, 0) << "the held request does not start again";

  hud->SetPressurePointState(false);
  hud->UpdateReticule();
  hud->m_reticuleState = M::RETICULE_VISIBLE;
  hud->SetPressurePointState(true);
  hud->UpdateReticule();
  EXPECT_EQ(hud->m_iPulsesLeft, 4);
  EXPECT_EQ(hud->m_flags & Qmhud::kFlagPlainReticule, 0u) << "even pulse phase";
  hud->m_reticuleState = M::RETICULE_DEAD;
  hud->UpdateReticule();
  EXPECT_EQ(hud->m_iPulsesLeft, 0);
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextReticuleOuter).parentcolor[0], 0.0f);
}

// A context an effect still holds outlives the controller: the controller
// gives up its own reference only, and the last holder frees it.
TEST_F(TargetPanel, AContextStillHeldOutlivesTheController) {
  TULM::Fulgor::VFXContextPtr held = hud->m_pParticleContexts[Qmhud::kContextReticuleOuter];
  EXPECT_EQ(held->GetRefs(), 2);
  hud->uninit();
  hud.reset();
  EXPECT_EQ(held->GetRefs(), 1);
  float colour[4];
  held->GetColorScale(colour);
  EXPECT_FLOAT_EQ(colour[3], 1.0f);
  held = nullptr;  // freed here, once (the sanitizer run checks it)
}

// Unloading the HUD resource while the panels show elements: the controller
// forgets them, so a fresh resource starts clean (nothing of the old tree is
// touched; the sanitizer run checks it).
TEST_F(TargetPanel, UnloadingTheHudForgetsTheShownPictures) {
  NPC& npc = MakeNPC();
  M::Item pistol(Bind(W::ChunkedPacketWriter("Item").Finish()));
  pistol.m_itemType = 5;
  ASSERT_TRUE(npc.m_inventory.AddItem(&pistol));
  Aim(&npc, M::TARGET_ACTIVE);
  Render();
  hud->ShowF2FBuyInterface("Pistol", M::SELL_PISTOL, 0, 1, 2, 80.0f, TULM::Common::guid128_t{}, 0);
  M::ItemInfo info;
  info.m_Enabled = 1;
  info.m_ItemType = 5;
  hud->SetItemInfo(info);
  Tick();
  ASSERT_NE(hud->m_pCurrentDisplayedNPCWeapon, nullptr);
  ASSERT_NE(hud->m_hudVisibleItemIcon, nullptr);
  hud->uninit();
  EXPECT_EQ(hud->m_pCurrentDisplayedNPCWeapon, nullptr);
  EXPECT_EQ(hud->m_hudVisibleItemIcon, nullptr);
  EXPECT_EQ(hud->m_F2FBuyInterfaceInfo.visibleIcon, nullptr);
  hudResources->FreeTree(tree);
  image = W::WriteHud({{}, Tree()});
  tree = hudResources->BuildTree(image.data(), image.size(), 7);
  ASSERT_NE(tree, nullptr);
  hud->init();
  hud->ShowF2FBuyInterface("Brownstone", M::SELL_HOUSE, 0, 0, 0, 900.0f, TULM::Common::guid128_t{}, 0);
  hud->m_flags |= Qmhud::kFlagTargetRebuild;
  npc.m_inventory.RemoveItem(&pistol);
  Render();
  info.m_ItemType = 44;
  hud->SetItemInfo(info);
  Tick();
  EXPECT_TRUE(Visible("weaponDisplayModel_44"));
  EXPECT_FALSE(Visible("weaponDisplayModel_5"));
  EXPECT_TRUE(Visible("f2f_BuyInterface_Model_0_10"));
}

// At render time the spin accumulates by the targeting manager's speed and
// stops at 0; the plain ring takes the size while the pulse ring is zeroed,
// and the other way round in a pulse phase; the red dot keeps its own size.
TEST_F(TargetPanel, RenderTimeSizesAndSpin) {
  hud->m_fReticuleSize = 0.25f;
  hud->mTargetingReticuleSpin = 1;
  hud->m_flags |= Qmhud::kFlagPlainReticule;
  hud->SetVFXScalingLimit();
  hud->SetVFXScalingLimit();
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextReticuleOuter).GetAngle(), 0.4f);
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextFreeAimOuter).GetAngle(), 0.4f);
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextReticuleOuter).GetSizeScale(), 0.25f);
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextReticuleOuterPulse).GetSizeScale(), 0.0f);
  hud->mTargetingReticuleSpin = 0;
  hud->m_flags &= ~Qmhud::kFlagPlainReticule;
  hud->SetVFXScalingLimit();
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextReticuleOuterPulse).GetAngle(), 0.0f);
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextReticuleOuterPulse).GetSizeScale(), 0.25f);
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextReticuleOuter).GetSizeScale(), 0.0f);
  // The free-aim sizes stay within their limits; the red dot is fixed.
  player->mCanRotateCameraInFreeAim = 1;
  hud->ShowFreeAimReticule(true, true);
  hud->SetVFXScalingLimit();
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextFreeAimOuter).GetSizeScale(), 2.75f);
  hud->m_fReticuleSize = 0.0f;
  hud->SetVFXScalingLimit();
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextFreeAimOuter).GetSizeScale(), 0.0078f);
  hud->ShowFreeAimReticule(true, false);
  hud->SetVFXScalingLimit();
  EXPECT_FLOAT_EQ(Context(Qmhud::kContextFreeAimInner).GetSizeScale(), 0.0027f);
  hud->ShowFreeAimReticule(false);
  EXPECT_EQ(hud->m_flags & (Qmhud::kFlagFullFreeAimReticule | Qmhud::kFlagFreeAimRedDot), 0u);
}

}  // namespace
