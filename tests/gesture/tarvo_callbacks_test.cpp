// The gesture events: set-up, the name-hash map, the callbacks' windows,
// suppressions and hooks, and the per-frame slams.
#include "gesture/tarvo_callbacks.h"

#include <set>
#include <string>

#include "foundation/hash.h"
#include "tarvo_test_support.h"

namespace {

using namespace tarvo_test;

// Runs gesture callbacks at chosen sample numbers and checks what they leave in the global slots:
// a start sample (tick), a length (ttl) and an optional hook (cb). A slot answers from tick to
// tick + ttl - 1, so tick 105 with ttl 2 answers at 105 and 106. Recognise fires a callback at a
// sample, At moves the clock, Slot reads the raw entry, and Asked puts the query that can run the
// hook and close the window. Player, grab, target and tutorial state decide whether a callback
// arms its slot, and GestureUpdate turns pairs of armed slots into slams.
constexpr std::uint32_t kUnknownHash = 0x12345678;

// Answers a missing file with handle 0, as the game's platform does.
class ZeroHandlePlatform : public gesture_test::MemoryPlatform {
 public:
  // A negative handle from the memory platform becomes 0, so the loader meets a missing file as
  // handle 0 and must still fail on it.
  int fopen(const char* path, KZ::Tarvo::OpenMode mode) override {
    const int handle = MemoryPlatform::fopen(path, mode);
    return handle < 0 ? 0 : handle;
  }
};

// Loads a path that has no file, then plays 40 samples and frame updates. The load must return 0,
// and the later calls must run through without arming a slot.
TEST_F(TarvoTest, AMissingDefinitionFileFailsTheLoadAndTheGameRunsOnWithoutGestures) {
  static ZeroHandlePlatform zero;  // the library keeps it until the next test starts
  ASSERT_EQ(1, Initialize(&zero));
  EXPECT_EQ(0, LoadFromFiles("/gsmachine.gsm"));
  // All action bits are on, so the action mask cannot be the reason that the slots stay empty.
  WithPlayer().m_ActionableInfo.m_EnabledActions = ~0u;
  for (int i = 0; i < 40; ++i) {
    // The second sample value flips between 800 and -800, which gives the library strong movement
    // to recognise if a machine were loaded after all.
    KZ::Tarvo::Input input = gesture_test::Sample(0, i % 2 == 0 ? 800 : -800, 100);
    KZ::Tarvo::Update(0, input);
    GestureUpdate();
  }
  for (int g = 0; g < GESTURE_IDX_LAST; ++g) EXPECT_EQ(0, Slot(static_cast<GestureIDX>(g)).ttl) << g;
  // Puts the fixture's own platform back, since the library would otherwise go on using the one
  // that answers 0 for missing files.
  ASSERT_EQ(1, Initialize(&platform));
}

TEST_F(TarvoTest, LocalInitClearsEverySlotAndTheTableRegistersOnce) {
  // Every slot gets a tick, a length and a hook first, so a field that LocalInit left alone would
  // show up below.
  for (GestureState_t& s : TarvoGestureEvent) s = GestureState_t{5, 100, CB_Charge_Perpetuating};
  CallbackManager* callbacks = CallbackManager::GetInstance();
  const std::uint32_t registered = callbacks->Count();
  EXPECT_EQ(0, LocalInit());
  for (int g = 0; g < GESTURE_IDX_LAST; ++g) {
    EXPECT_EQ(0, Slot(static_cast<GestureIDX>(g)).ttl) << g;
    EXPECT_EQ(nullptr, Slot(static_cast<GestureIDX>(g)).cb) << g;
  }
  EXPECT_EQ(registered, callbacks->Count()) << "a second registration keeps the first";

  std::set<std::string> names;
  // The set drops repeated names, so its size equals the table's only if no name is registered
  // twice.
  for (int i = 0; i < RegisterTheseCB_size; ++i) names.insert(RegisterTheseCB[i].name);
  EXPECT_EQ(static_cast<std::size_t>(RegisterTheseCB_size), names.size());

  // Names that share a callback or differ from it reach the right slot.
  const struct {
    const char* name;
    GestureIDX armed;
  } cases[] = {
      {"Execution_GrabUnarmedKill_CRO", GESTURE_IDX_UNARMEDKILL_CRO},
      {"Execution_LeadPipeKill_STD", GESTURE_IDX_LEADPIPEKILL_STD},
      {"Execution_2HMeleeWeaponKill_GRD", GESTURE_IDX_2HMELEEWEAPONKILL_GRD},
      {"Execution_TommyGunKill_KNL", GESTURE_IDX_TOMMYGUNKILL_KNL},
      {"Vehicle_Get_Out_Of_Car", GESTURE_IDX_VEHICLE_GET_OUT_OF_CAR},
      {"Vehicle_Get_Into_Car", GESTURE_IDX_VEHICLE_GET_INTO_CAR},
      {"Any_Gesture", GESTURE_IDX_ANY},
      {"AtRest_Gesture", GESTURE_IDX_ATREST},
      {"Open_Doors", GESTURE_IDX_OPEN_DOORS},
      {"Uppercut_Right", GESTURE_IDX_UPPERCUT_RIGHT},
      {"Throw_Npc_Forward", GESTURE_IDX_THROW_NPC_FORWARD},
  };
  // With the clock at 40 the callbacks stamp 39, the sample before it. That is the tick expected
  // of every case below.
  At(40);
  for (const auto& c : cases) {
    ClearSlots();
    // The call goes by name through the manager, not by function pointer, so this checks the name
    // in the table together with the slot that its callback arms.
    EXPECT_EQ(1, callbacks->CallCallback(0, c.name)) << c.name;
    EXPECT_EQ(39, Slot(c.armed).tick) << c.name;
    EXPECT_EQ(2, Slot(c.armed).ttl) << c.name;
  }
}

TEST_F(TarvoTest, NameHashesMapToSlotsAndBack) {
  // The size is pinned, so an entry added to or taken from the map has to be matched here.
  ASSERT_EQ(121, GestureIDMap_size);
  for (int i = 0; i < GestureIDMap_size; ++i) {
    // Checked in both directions: two entries with one hash but different slots, or one slot under
    // two hashes, would fail for one of them.
    EXPECT_EQ(GestureIDMap[i].idx, getTarvoGestureIndex(static_cast<int>(GestureIDMap[i].hash))) << i;
    EXPECT_EQ(static_cast<int>(GestureIDMap[i].hash), getTarvoGestureHash(GestureIDMap[i].idx)) << i;
  }
  // Most hashes are the callback names' name hashes.
  for (const char* name : {"Jab_Left", "Reload_Normal", "Reload_Shotgun", "Any_Gesture", "Sloppy_Left", "Neck_Snap"}) {
    EXPECT_GE(getTarvoGestureIndex(static_cast<int>(TULM::Common::HashString_SDBM(name))), 0) << name;
  }
  // The two lookups fail differently: an unknown hash gives index -1, while a slot that has no
  // hash gives hash 0.
  EXPECT_EQ(-1, getTarvoGestureIndex(static_cast<int>(kUnknownHash)));
  for (GestureIDX none : {GESTURE_IDX_NONE, GESTURE_IDX_ATREST, GESTURE_IDX_TUTORIAL_STRANGLE_START,
                          GESTURE_IDX_TUTORIAL_STRANGLE_MAINTAIN})
    EXPECT_EQ(0, getTarvoGestureHash(none)) << none;

  // An unknown hash answers false whatever the slots hold.
  for (GestureState_t& s : TarvoGestureEvent) s = GestureState_t{0, 1000, nullptr};
  // Tick 0 with ttl 1000 covers samples 0 to 999, so at 10 every slot is open. The kick below
  // proves it, and the two false answers can then come only from the hash.
  At(10);
  EXPECT_FALSE(IsGestureTriggered(static_cast<int>(kUnknownHash)));
  EXPECT_FALSE(IsGestureTriggered(0));
  EXPECT_TRUE(Asked(GESTURE_IDX_KICK));
}

// A jab waits 5 samples before it opens. Recognised at 100 it gets tick 105 and ttl 2, and in the
// gap a stronger gesture can still take it back.
TEST_F(TarvoTest, AJabAnswersOnlyFiveSamplesLaterAndCanBeCancelledMeanwhile) {
  Recognise(CB_Jab_Left, 100);
  for (int now = 101; now <= 108; ++now) {
    At(now);
    EXPECT_EQ(now == 105 || now == 106, Asked(GESTURE_IDX_JAB_LEFT)) << now;
  }

  // An overhand smash at 102 cancels it before it is ever reported.
  ClearSlots();
  Recognise(CB_Jab_Left, 100);
  // The smash has no such delay: it answers at once, while the jab it cancels would have opened
  // only at 105.
  Recognise(CB_Overhand_Smash, 102);
  EXPECT_TRUE(Asked(GESTURE_IDX_OVERHAND_SMASH));
  for (int now = 103; now <= 108; ++now) {
    At(now);
    EXPECT_FALSE(Asked(GESTURE_IDX_JAB_LEFT)) << now;
  }

  // A left cross at 102 is dropped: the jab's window opens within 5 samples.
  ClearSlots();
  Recognise(CB_Jab_Left, 100);
  Recognise(CB_Cross_Left, 102);
  // Had it been armed, the cross would have opened at 102 + 5 = 107. Its ttl of 0 shows that the
  // callback gave up before it wrote the slot.
  EXPECT_EQ(0, Slot(GESTURE_IDX_CROSS_LEFT).ttl);
  At(105);
  EXPECT_TRUE(Asked(GESTURE_IDX_JAB_LEFT));

  // The right hand is not the left one's business.
  ClearSlots();
  Recognise(CB_Jab_Left, 100);
  Recognise(CB_Cross_Right, 102);
  // 102 + 5 = 107: the right cross is armed as usual although a left jab is pending.
  EXPECT_EQ(107, Slot(GESTURE_IDX_CROSS_RIGHT).tick);
}

// Each row fires two callbacks and states whether the second armed its slot and whether the first
// kept its window. The second is either dropped because of the first, cancels it, or leaves it
// alone.
TEST_F(TarvoTest, PunchesOfOneHandDropOrCancelEachOther) {
  const struct {
    CallbackFn first;
    int firstTick;
    CallbackFn second;
    int secondTick;
    GestureIDX firstSlot;
    GestureIDX secondSlot;
    // Samples between recognition and opening, added to secondTick for the expected tick: 5 for
    // jabs and crosses in this table, 0 for the gestures that open at once.
    int secondDelay;
    bool secondArmed;
    bool firstKept;
  } cases[] = {
      // A second left cross within 5 samples is dropped.
      {CB_Cross_Left, 100, CB_Cross_Left, 103, GESTURE_IDX_CROSS_LEFT, GESTURE_IDX_CROSS_LEFT, 5, false, true},
      // Beyond the range both count.
      {CB_Cross_Left, 100, CB_Cross_Left, 112, GESTURE_IDX_CROSS_LEFT, GESTURE_IDX_CROSS_LEFT, 5, true, true},
      // A jab cancels a pending cross of its hand.
      {CB_Cross_Right, 100, CB_Jab_Right, 112, GESTURE_IDX_CROSS_RIGHT, GESTURE_IDX_JAB_RIGHT, 5, true, false},
      // An uppercut is dropped next to a pending jab of its hand.
      {CB_Jab_Left, 100, CB_Uppercut_Left, 101, GESTURE_IDX_JAB_LEFT, GESTURE_IDX_UPPERCUT_LEFT, 0, false, true},
      // A charge start cancels punches of the last 10 samples, not ones ahead.
      {CB_Jab_Left, 100, CB_Charge_Attack_Right_Start, 106, GESTURE_IDX_JAB_LEFT,
       GESTURE_IDX_CHARGE_ATTACK_RIGHT_START, 0, true, false},
      {CB_Jab_Left, 100, CB_Charge_Attack_Right_Start, 101, GESTURE_IDX_JAB_LEFT,
       GESTURE_IDX_CHARGE_ATTACK_RIGHT_START, 0, true, true},
      // A two-handed smash of the last 10 samples drops a kick, a horn and a throw.
      {CB_Overhand_Smash, 100, CB_Kick, 104, GESTURE_IDX_OVERHAND_SMASH, GESTURE_IDX_KICK, 0, false, true},
      {CB_Overhand_Smash, 100, CB_Vehicle_Horn, 104, GESTURE_IDX_OVERHAND_SMASH, GESTURE_IDX_VEHICLE_HORN, 0, false,
       true},
      {CB_Overhand_Smash, 100, CB_Throw_Item, 109, GESTURE_IDX_OVERHAND_SMASH, GESTURE_IDX_THROW_ITEM_FINISH, 0,
       false, true},
      {CB_Overhand_Smash, 100, CB_Throw_Item, 111, GESTURE_IDX_OVERHAND_SMASH, GESTURE_IDX_THROW_ITEM_FINISH, 0, true,
       true},
      // A sharp turn cancels a pending jab; the crews exclude each other.
      {CB_Jab_Right, 100, CB_Vehicle_Sharpturn, 101, GESTURE_IDX_JAB_RIGHT, GESTURE_IDX_VEHICLE_SHARPTURN, 0, true,
       false},
      {CB_Vehicle_Crew_Left, 100, CB_Vehicle_Crew_Right, 105, GESTURE_IDX_VEHICLE_CREW_LEFT,
       GESTURE_IDX_VEHICLE_CREW_RIGHT, 0, false, true},
  };
  for (const auto& c : cases) {
    ClearSlots();
    Recognise(c.first, c.firstTick);
    // A copy, not a reference: the second callback may change this slot, and the check below needs
    // its length from before.
    const GestureState_t before = Slot(c.firstSlot);
    Recognise(c.second, c.secondTick);
    const GestureState_t& second = Slot(c.secondSlot);
    // Tick and ttl are both needed when the two gestures share a slot. In the first row the slot
    // still has ttl 2 from the first cross, but its tick is 105 and not 103 + 5 = 108, so the
    // second counts as dropped.
    EXPECT_EQ(c.secondArmed, second.ttl != 0 && second.tick == c.secondTick + c.secondDelay)
        << c.firstTick << " then " << c.secondTick << " slot " << c.secondSlot;
    // Only the ttl is compared. In the second row the later cross overwrites the slot with tick
    // 117, yet the ttl is 2 as before, so the first counts as kept.
    EXPECT_EQ(c.firstKept, Slot(c.firstSlot).ttl == before.ttl && before.ttl != 0)
        << c.firstTick << " then " << c.secondTick << " slot " << c.firstSlot;
  }
}

// A reload needs a player, a gun and a sign that the gun is ready. The conditions are added one by
// one, with the same callback failing until the last is met.
TEST_F(TarvoTest, TheAnyReloadHashAnswersEitherReloadAndReloadsNeedAGun) {
  Recognise(CB_Reload_Normal, 100);
  EXPECT_EQ(0, Slot(GESTURE_IDX_RELOAD_NORMAL).ttl) << "no player, nothing armed";

  TestPlayer& p = WithPlayer();
  Recognise(CB_Reload_Normal, 100);
  EXPECT_EQ(0, Slot(GESTURE_IDX_RELOAD_NORMAL).ttl) << "no gun";
  p.hasGun = true;
  Recognise(CB_Reload_Normal, 100);
  EXPECT_EQ(0, Slot(GESTURE_IDX_RELOAD_NORMAL).ttl) << "a gun that is not ready";

  // Either of these two behaviour bits alone makes the gun ready. Both are tried with the shotgun
  // reload, while the shared hash is the one asked.
  for (std::uint32_t flags : {0x00000200u, 0x08000000u}) {
    ClearSlots();
    p.m_behaviorFlags[0] = flags;
    Recognise(CB_Reload_Shotgun, 100);
    for (int now = 101; now <= 108; ++now) {
      At(now);
      // The reload waits 5 samples as a jab does: recognised at 100, it answers at 105 and 106.
      EXPECT_EQ(now == 105 || now == 106, IsGestureTriggered(static_cast<int>(kAnyReloadHash))) << now;
    }
  }
  p.m_behaviorFlags[0] = 0;
  p.m_PlayerFlags[0] = 0x00100000u;
  ClearSlots();
  Recognise(CB_Reload_Normal, 100);
  At(105);
  EXPECT_TRUE(IsGestureTriggered(static_cast<int>(kAnyReloadHash)));
  // The shotgun slot is not open, so the shared hash was answered by the normal reload. The
  // behaviour bits are zero here, so the player flag alone was enough.
  EXPECT_FALSE(Asked(GESTURE_IDX_RELOAD_SHOTGUN));

  // In the tutorial no gun is needed.
  p.hasGun = false;
  p.m_PlayerFlags[0] = 0;
  // Gun and flags are both gone by now, so the tutorial is the one thing that can let the reload
  // through.
  TutorialUp(true);
  ClearSlots();
  Recognise(CB_Reload_Shotgun, 100);
  EXPECT_EQ(105, Slot(GESTURE_IDX_RELOAD_SHOTGUN).tick);
}

TEST_F(TarvoTest, WithGrabHeldAJabSoonAfterAHeadButtIsDropped) {
  WithPlayer();
  Recognise(CB_Head_Butt, 100, false);
  EXPECT_EQ(0, Slot(GESTURE_IDX_HEAD_BUTT).ttl) << "a head butt needs the grab";
  // The same jab comes 8 samples after the head butt in both passes. Only the held grab differs,
  // so it alone decides whether the jab is dropped.
  for (bool grabHeld : {true, false}) {
    ClearSlots();
    Recognise(CB_Head_Butt, 100, true);
    ASSERT_EQ(2, Slot(GESTURE_IDX_HEAD_BUTT).ttl);
    Recognise(CB_Jab_Left, 108, grabHeld);
    EXPECT_EQ(!grabHeld, Slot(GESTURE_IDX_JAB_LEFT).ttl != 0) << grabHeld;
  }
  // Without a player the grab is never held.
  players->UnRegisterPlayer(&playerObject);
  ClearSlots();
  // The grab is passed as held, yet nothing is armed, because the grab is looked up on a
  // registered player.
  Recognise(CB_Neck_Snap, 100, true);
  EXPECT_EQ(0, Slot(GESTURE_IDX_NECK_SNAP).ttl);
}

TEST_F(TarvoTest, TheHeadButtSuppressesItselfOnlyWhenTheGrappleAsks) {
  WithPlayer();
  Recognise(CB_Head_Butt, 100, true);
  // 20 samples after the first and still armed: without the request a head butt does not look at
  // its own earlier window.
  Recognise(CB_Head_Butt, 120, true);
  EXPECT_EQ(120, Slot(GESTURE_IDX_HEAD_BUTT).tick);
  checkHeadButtSelfSuppression = true;
  Recognise(CB_Head_Butt, 140, true);
  EXPECT_EQ(120, Slot(GESTURE_IDX_HEAD_BUTT).tick) << "a head butt within 32 samples drops itself";
  EXPECT_TRUE(checkHeadButtSelfSuppression) << "a dropped one leaves the request";
  // 160 is 40 samples after the last armed head butt at 120 and so outside the 32. It is armed,
  // and that uses up the request.
  Recognise(CB_Head_Butt, 160, true);
  EXPECT_EQ(160, Slot(GESTURE_IDX_HEAD_BUTT).tick);
  EXPECT_FALSE(checkHeadButtSelfSuppression);
}

// A running strangle has a hook that checks, on each query, the victim's health, the player's
// event and the grabbed character. Once one of them fails, the query answers false and closes both
// strangle slots.
TEST_F(TarvoTest, AStrangleGoesOnWhileTheVictimLivesAndClosesAtTheNextQuery) {
  TestPlayer& p = WithPlayer();
  p.m_pGrabInfo.m_pGrabbedSentient = victim;
  // Each case breaks one of the three conditions after the start.
  enum Break { kHealth, kEvent, kGrab };
  // Each pass restores all three conditions before it breaks one, so a failure can be traced to
  // that one.
  for (Break b : {kHealth, kEvent, kGrab}) {
    ClearSlots();
    victim->m_health = 50.0f;
    p.events = {74};
    p.m_pGrabInfo.m_pGrabbedSentient = victim;
    Recognise(CB_Strangle_Start, 100, false);
    EXPECT_EQ(0, Slot(GESTURE_IDX_STRANGLE_A).ttl) << "a strangle needs the grab";
    Recognise(CB_Strangle_Start, 100, true);
    // A ttl of 120 from tick 100 covers samples 100 to 219, so the window cannot run out by itself
    // during this test.
    EXPECT_EQ(120, Slot(GESTURE_IDX_STRANGLE_A).ttl);
    EXPECT_EQ(CB_Strangle_Perpetuating, Slot(GESTURE_IDX_STRANGLE_B).cb);
    EXPECT_EQ(2, Slot(GESTURE_IDX_TUTORIAL_STRANGLE_START).ttl);
    At(150);
    EXPECT_TRUE(Asked(GESTURE_IDX_STRANGLE_A));
    Recognise(CB_Strangle_Start, 150, true);
    EXPECT_EQ(100, Slot(GESTURE_IDX_STRANGLE_A).tick) << "no second start while one runs";
    Recognise(CB_Strangle_Maintain, 160, true);
    // The maintain moves the window instead of adding a new one: it now starts at 160 and lasts 60
    // samples, up to 219.
    EXPECT_EQ(160, Slot(GESTURE_IDX_STRANGLE_A).tick);
    EXPECT_EQ(60, Slot(GESTURE_IDX_STRANGLE_B).ttl);
    switch (b) {
      case kHealth:
        victim->m_health = 0.0f;
        break;
      case kEvent:
        p.events.clear();
        break;
      case kGrab:
        p.m_pGrabInfo.m_pGrabbedSentient = nullptr;
        break;
    }
    // 170 lies well inside 160 to 219, so a false answer can come only from the hook.
    At(170);
    EXPECT_FALSE(Asked(GESTURE_IDX_STRANGLE_B)) << b;
    // Slot B was the one asked, yet A is closed too: the hook ends the pair, not just the slot
    // that was queried.
    EXPECT_EQ(0, Slot(GESTURE_IDX_STRANGLE_A).ttl) << b;
    EXPECT_EQ(160, Slot(GESTURE_IDX_STRANGLE_A).tick) << "the hook keeps the tick";
  }
  // A maintain without a running strangle does nothing, unless in tutorial.
  ClearSlots();
  Recognise(CB_Strangle_Maintain, 100, true);
  EXPECT_EQ(0, Slot(GESTURE_IDX_STRANGLE_A).ttl);
  TutorialUp(true);
  Recognise(CB_Strangle_Maintain, 100, true);
  EXPECT_EQ(60, Slot(GESTURE_IDX_STRANGLE_A).ttl);
}

// Victim, event and grabbed character are in place from the start. The first try lacks the
// strangler, the second lacks the grab, and only the third has both.
TEST_F(TarvoTest, TheGarroteNeedsAStranglerAndTheGrab) {
  TestPlayer& p = WithPlayer();
  p.m_pGrabInfo.m_pGrabbedSentient = victim;
  victim->m_health = 10.0f;
  p.events = {74};
  Recognise(CB_Garrote_Maintain, 100, true);
  EXPECT_EQ(0, Slot(GESTURE_IDX_GARROTE_MAINTAIN).ttl);
  p.strangler = true;
  Recognise(CB_Garrote_Maintain, 100, false);
  EXPECT_EQ(0, Slot(GESTURE_IDX_GARROTE_MAINTAIN).ttl);
  Recognise(CB_Garrote_Maintain, 100, true);
  At(120);
  EXPECT_TRUE(Asked(GESTURE_IDX_GARROTE_MAINTAIN));
  // The clock does not move between the two queries, so the answer changes only because the hook
  // reads the victim's health anew.
  victim->m_health = -1.0f;
  EXPECT_FALSE(Asked(GESTURE_IDX_GARROTE_MAINTAIN));
}

TEST_F(TarvoTest, AWindowHookWithoutAPlayerReportsAndClosesUnlessInTutorial) {
  // Tick 100 with ttl 120 is open at 110, so the false answer below comes from the hook and not
  // from the time.
  setTarvoGestureEvent(&TarvoGestureEvent[GESTURE_IDX_STRANGLE_A], 100, 120, CB_Strangle_Perpetuating);
  At(110);
  EXPECT_FALSE(Asked(GESTURE_IDX_STRANGLE_A));
  EXPECT_TRUE(platform.Reported("We need a player"));

  TutorialUp(true);
  // Samples 105 to 114 include 110, and in the tutorial the hook lets the window stand even
  // without a player.
  setTarvoGestureEvent(&TarvoGestureEvent[GESTURE_IDX_CHARGE_ATTACK_RIGHT_START], 105, 10, CB_Charge_Perpetuating);
  EXPECT_TRUE(Asked(GESTURE_IDX_CHARGE_ATTACK_RIGHT_START));

  // Without a player manager the hooks do nothing at all.
  TutorialUp(false);
  players.reset();
  // The report from the first part has to go, or the check for an empty list at the end would find
  // it.
  platform.reports.clear();
  setTarvoGestureEvent(&TarvoGestureEvent[GESTURE_IDX_GARROTE_MAINTAIN], 100, 60, CB_Garrote_Perpetuating);
  // This is a different case from a manager without a player: with no manager at all the hook
  // returns early, the window stays open and nothing is reported.
  EXPECT_TRUE(Asked(GESTURE_IDX_GARROTE_MAINTAIN));
  EXPECT_TRUE(platform.reports.empty());
}

// Start and maintain each arm a plain slot and a grab slot. The finish wipes all four and opens
// its own two, and a drop of the player's charge flag closes them at the next query.
TEST_F(TarvoTest, AChargeFinishClearsStartAndMaintainAndHoldsThirtySamples) {
  TestPlayer& p = WithPlayer();
  p.m_PlayerFlags[0] = 0x00000010u;  // the charge goes on
  Recognise(CB_Charge_Attack_Right_Maintain, 99);
  EXPECT_EQ(0, Slot(GESTURE_IDX_CHARGE_ATTACK_RIGHT_MAINTAIN).ttl) << "no start yet";
  Recognise(CB_Charge_Attack_Right_Start, 100);
  EXPECT_TRUE(Asked(GESTURE_IDX_CHARGE_ATTACK_RIGHT_START));
  EXPECT_TRUE(Asked(GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_START));
  Recognise(CB_Charge_Attack_Right_Start, 101);
  EXPECT_EQ(100, Slot(GESTURE_IDX_CHARGE_ATTACK_RIGHT_START).tick) << "no second start while one runs";
  // A maintain keeps the charge only while start or maintain is active.
  Recognise(CB_Charge_Attack_Right_Maintain, 101);
  EXPECT_EQ(3, Slot(GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_MAINTAIN).ttl);
  Recognise(CB_Charge_Attack_Right_Finish, 102);
  for (GestureIDX g : {GESTURE_IDX_CHARGE_ATTACK_RIGHT_START, GESTURE_IDX_CHARGE_ATTACK_RIGHT_MAINTAIN,
                       GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_START, GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_MAINTAIN}) {
    // The finish clears tick, ttl and hook alike, unlike the closing by the hook further down,
    // which leaves a tick behind.
    EXPECT_EQ(0, Slot(g).tick) << g;
    EXPECT_EQ(0, Slot(g).ttl) << g;
    EXPECT_EQ(nullptr, Slot(g).cb) << g;
  }
  for (int now : {103, 131, 132}) {
    At(now);
    // Recognised at 102 with 30 samples to run, the finish answers up to 131 and is closed at 132.
    EXPECT_EQ(now < 132, Asked(GESTURE_IDX_CHARGE_ATTACK_RIGHT_FINISH)) << now;
    EXPECT_EQ(now < 132, Asked(GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_FINISH)) << now;
  }

  // Once the player's charge flag drops, asking closes start and maintain.
  ClearSlots();
  Recognise(CB_Charge_Attack_Right_Start, 200);
  Recognise(CB_Charge_Attack_Right_Maintain, 201);
  p.m_PlayerFlags[0] = 0;
  EXPECT_FALSE(Asked(GESTURE_IDX_CHARGE_ATTACK_RIGHT_MAINTAIN));
  EXPECT_EQ(0, Slot(GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_START).ttl);
  // This start was armed at 200, but the query went to the maintain armed at 201. The hook writes
  // that tick into the whole group.
  EXPECT_EQ(201, Slot(GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_START).tick) << "closed with the asked slot's tick";
}

TEST_F(TarvoTest, RangeLooksBothWaysAndNoFurtherBackThanSampleZero) {
  // tick and ttl set up the slot, now is the clock, and back and ahead are how many samples the
  // search reaches either way. In the fourth row 5 - 3 = 2, while the window covers only 0 and 1,
  // so nothing is found.
  const struct {
    int tick, ttl, now;
    unsigned back, ahead;
    bool expected;
  } cases[] = {
      {0, 2, 5, 5, 0, true},      // active at now - back = 0
      {0, 2, 5, 6, 0, true},      // back past sample 0 looks back to sample 0
      {0, 2, 5, 50, 0, true},     //
      {0, 2, 5, 3, 0, false},     // 2 is past the window
      {10, 2, 5, 0, 5, true},     // active at now + ahead
      {10, 2, 5, 0, 4, false},    //
      {7, 1, 5, 0, 3, true},      // opens strictly between the ends
      {5, 1, 8, 3, 0, true},      // active at the far back end
      {6, 1, 8, 3, 2, true},      // opens between
      {7, 0, 7, 10, 10, false},   // ttl 0 is never found
      {-40, 1, 5, 2, 2, false},   // long gone
  };
  for (const auto& c : cases) {
    ClearSlots();
    setTarvoGestureEvent(&TarvoGestureEvent[GESTURE_IDX_KICK], c.tick, c.ttl, nullptr);
    At(c.now);
    EXPECT_EQ(c.expected, isGestureActive_Range(GESTURE_IDX_KICK, c.back, c.ahead))
        << "slot {" << c.tick << ", " << c.ttl << "} now " << c.now << " back " << c.back << " ahead " << c.ahead;
  }
  // GESTURE_IDX_LAST is one past the last slot and -1 lies before the first. Both must answer
  // false and not index the table.
  EXPECT_FALSE(isGestureActive_Range(static_cast<GestureIDX>(GESTURE_IDX_LAST), 10, 10));
  EXPECT_FALSE(isGestureActive(static_cast<GestureIDX>(-1), 0));
}

TEST_F(TarvoTest, SuppressionTypes) {
  static constexpr GestureIDX kList[] = {GESTURE_IDX_JAB_LEFT, GESTURE_IDX_KICK, GESTURE_IDX_STOMP};
  // At sample 50 the jab lies 5 behind and the stomp 5 ahead, while the kick in the list is never
  // armed. A reach of 10 finds both, and a reach of 1 finds neither.
  auto arm = [] {
    ClearSlots();
    setTarvoGestureEvent(&TarvoGestureEvent[GESTURE_IDX_JAB_LEFT], 45, 2, nullptr);
    setTarvoGestureEvent(&TarvoGestureEvent[GESTURE_IDX_STOMP], 55, 2, nullptr);
  };
  At(50);
  arm();
  EXPECT_FALSE(GestureSuppression(kList, 3, 10, 10, SUPPRESS_TYPE_MAX));
  // One report for each gesture found in range, so two: the unarmed kick gives none. Neither
  // window is changed.
  EXPECT_EQ(2u, platform.reports.size());
  for (const std::string& r : platform.reports) EXPECT_EQ("Bad Suppress Type", r);
  EXPECT_EQ(2, Slot(GESTURE_IDX_JAB_LEFT).ttl);
  EXPECT_EQ(2, Slot(GESTURE_IDX_STOMP).ttl);

  EXPECT_TRUE(GestureSuppression(kList, 3, 10, 10, SUPPRESS_TYPE_ME));
  EXPECT_EQ(2, Slot(GESTURE_IDX_STOMP).ttl) << "ME cancels nothing";

  // OTHER goes through the whole list and does not stop at the first hit: the jab behind and the
  // stomp ahead are both closed, and the result is still true.
  EXPECT_TRUE(GestureSuppression(kList, 3, 10, 10, SUPPRESS_TYPE_OTHER));
  EXPECT_EQ(0, Slot(GESTURE_IDX_JAB_LEFT).ttl);
  EXPECT_EQ(0, Slot(GESTURE_IDX_STOMP).ttl);
  EXPECT_FALSE(GestureSuppression(kList, 3, 10, 10, SUPPRESS_TYPE_OTHER)) << "nothing left to find";

  arm();
  EXPECT_FALSE(GestureSuppression(kList, 3, 1, 1, SUPPRESS_TYPE_ME)) << "out of range";
  EXPECT_FALSE(GestureSuppression(nullptr, 3, 10, 10, SUPPRESS_TYPE_ME));
}

TEST_F(TarvoTest, MeleeSwingsNeedTheWeaponOut) {
  TestPlayer& p = WithPlayer();
  Recognise(CB_Swing_Left, 100);
  EXPECT_EQ(0, Slot(GESTURE_IDX_SWING_LEFT).ttl) << "no weapon";
  p.m_pActiveItem = item;
  p.m_behaviorFlags[0] = 0x00000200u;
  // Item and behaviour bit are already set, so the combat value decides: none of these counts as a
  // weapon that is out, while 3 below does.
  for (int combat : {0, 1, 2, 5}) {
    p.combat = static_cast<std::uint8_t>(combat);
    EXPECT_FALSE(HasMeleeWeaponOut()) << combat;
  }
  p.combat = 3;
  EXPECT_TRUE(HasMeleeWeaponOut());
  Recognise(CB_Swing_Left, 100);
  EXPECT_EQ(105, Slot(GESTURE_IDX_SWING_LEFT).tick);
  Recognise(CB_Swing_Right, 103);
  EXPECT_EQ(0, Slot(GESTURE_IDX_SWING_RIGHT).ttl) << "a pending left swing drops the right one";
  Recognise(CB_Swing_Overhead_2hand, 104);
  EXPECT_EQ(0, Slot(GESTURE_IDX_SWING_LEFT).ttl) << "the two-handed swing cancels it";
  EXPECT_EQ(109, Slot(GESTURE_IDX_SWING_OVERHEAD_2HAND).tick);
  // The two-handed swing pending at 109 drops the one-handed one, just as the left swing dropped
  // the right one.
  Recognise(CB_Swing_Overhead_1hand, 106);
  EXPECT_EQ(0, Slot(GESTURE_IDX_SWING_OVERHEAD_1HAND).ttl);

  // In the tutorial the weapon counts as out.
  p.m_pActiveItem = nullptr;
  TutorialUp(true);
  EXPECT_TRUE(HasMeleeWeaponOut());
}

TEST_F(TarvoTest, GunHitsNeedATargetInRangeAndCancelReloads) {
  TestPlayer& p = WithPlayer();
  p.hasGun = true;
  p.m_behaviorFlags[0] = 0x00000200u;
  Recognise(CB_Pistol_Whip, 100);
  EXPECT_EQ(0, Slot(GESTURE_IDX_PISTOL_WHIP).ttl) << "target out of range";
  p.inRange = true;
  // The reload's window of the last 10 samples closes.
  Recognise(CB_Reload_Normal, 90);
  // The reload from 90 is open at 95 and 96, inside the 10 samples before the butt attack at 100.
  // Without this check the zero below could just mean it was never armed.
  ASSERT_EQ(2, Slot(GESTURE_IDX_RELOAD_NORMAL).ttl);
  Recognise(CB_Weapon_Butt_Attack, 100);
  EXPECT_EQ(2, Slot(GESTURE_IDX_WEAPON_BUTT_ATTACK).ttl);
  EXPECT_EQ(0, Slot(GESTURE_IDX_RELOAD_NORMAL).ttl);
  // inRange stays true, so this shows that a missing target is refused on its own account.
  p.m_EOITarget = nullptr;
  ClearSlots();
  Recognise(CB_Pistol_Whip, 100);
  EXPECT_EQ(0, Slot(GESTURE_IDX_PISTOL_WHIP).ttl) << "no target";
}

TEST_F(TarvoTest, PullToStandingNeedsAKneelingTarget) {
  WithPlayer();
  // Grab and target stay the same in all passes; only posture 1 lets the pull through.
  for (int posture : {0, 1, 2}) {
    ClearSlots();
    target->m_posture = static_cast<std::int8_t>(posture);
    Recognise(CB_Pull_To_Standing, 100, true);
    EXPECT_EQ(posture == 1, Slot(GESTURE_IDX_PULL_TO_STANDING).ttl != 0) << posture;
  }
}

// A sloppy gesture runs its side's grab moves, the swing and the table slam, only if something
// confirms it: a pending cross of the other hand or an anti-sloppy of its own side. Otherwise it
// just arms its own slot.
TEST_F(TarvoTest, SloppyGesturesCallTheGrabMovesOfTheirSide) {
  WithPlayer();
  Recognise(CB_Cross_Right, 100, true);
  Recognise(CB_SloppyLeft, 101, true);
  EXPECT_EQ(0, Slot(GESTURE_IDX_CROSS_RIGHT).ttl) << "the pending cross is cancelled";
  EXPECT_EQ(2, Slot(GESTURE_IDX_SLOPPY_LEFT).ttl);
  EXPECT_EQ(2, Slot(GESTURE_IDX_SWING_NPC_LEFT).ttl);
  EXPECT_EQ(2, Slot(GESTURE_IDX_TABLE_SLAM_LEFT).ttl);
  EXPECT_EQ(0, Slot(GESTURE_IDX_SWING_NPC_RIGHT).ttl);

  // Nothing pending and no anti-sloppy: only its own slot.
  ClearSlots();
  Recognise(CB_SloppyRight, 200, true);
  EXPECT_EQ(2, Slot(GESTURE_IDX_SLOPPY_RIGHT).ttl);
  EXPECT_EQ(0, Slot(GESTURE_IDX_SWING_NPC_RIGHT).ttl);
  // The anti-sloppy of the same side then runs the follow-up.
  Recognise(CB_Anti_SloppyRight, 203, true);
  EXPECT_EQ(2, Slot(GESTURE_IDX_ANTI_SLOPPY_RIGHT).ttl);
  // Tick 203 and not 200: the moves are armed when the anti-sloppy confirms the gesture, not at
  // the sloppy's own sample.
  EXPECT_EQ(203, Slot(GESTURE_IDX_SWING_NPC_RIGHT).tick);
  // The other side's anti-sloppy drops a sloppy.
  Recognise(CB_SloppyLeft, 205, true);
  EXPECT_EQ(0, Slot(GESTURE_IDX_SLOPPY_LEFT).ttl);
}

TEST_F(TarvoTest, TheFrameUpdatePromotesPairsIntoSlams) {
  TestPlayer& p = WithPlayer();
  GestureUpdate();  // no action allowed: nothing happens
  Recognise(CB_Jab_Left, 100);
  Recognise(CB_Jab_Right, 101);
  // The jabs open at 105 and 106, so both are still ahead at 102. The update pairs them while they
  // are pending, before either could be reported as a punch.
  At(102);
  GestureUpdate();
  EXPECT_EQ(2, Slot(GESTURE_IDX_JAB_LEFT).ttl) << "slams not allowed";

  p.m_ActionableInfo.m_EnabledActions = 1u << TULM::Modules::ACTION_SLAM_FORWARD;
  p.events = {43};
  GestureUpdate();
  EXPECT_EQ(2, Slot(GESTURE_IDX_JAB_LEFT).ttl) << "not while strangling";
  p.events.clear();
  GestureUpdate();
  EXPECT_EQ(0, Slot(GESTURE_IDX_JAB_LEFT).ttl);
  EXPECT_EQ(0, Slot(GESTURE_IDX_JAB_RIGHT).ttl);
  // The slam starts at the frame's own sample 102 and does not take over the tick of either jab.
  EXPECT_EQ(102, Slot(GESTURE_IDX_WALL_SLAM).tick);
  EXPECT_EQ(2, Slot(GESTURE_IDX_WALL_SLAM).ttl);

  // A table slam fires from a cross and the sloppy of the other side, and
  // keeps the tick of its own slot when that one is active.
  ClearSlots();
  p.m_ActionableInfo.m_EnabledActions = 1u << TULM::Modules::ACTION_SLAM_LEFT;
  Recognise(CB_SloppyLeft, 100);  // no grab: the follow-up's moves do nothing
  Recognise(CB_Cross_Right, 101);
  // At 103 the sloppy from 100 lies behind and the cross, due at 101 + 5 = 106, lies ahead, so the
  // pair is found only by looking both ways.
  At(103);
  GestureUpdate();
  EXPECT_EQ(103, Slot(GESTURE_IDX_TABLE_SLAM_LEFT).tick);
  EXPECT_EQ(0, Slot(GESTURE_IDX_SLOPPY_LEFT).ttl);
  GestureUpdate();
  EXPECT_EQ(103, Slot(GESTURE_IDX_TABLE_SLAM_LEFT).tick);
  EXPECT_EQ(2, Slot(GESTURE_IDX_TABLE_SLAM_LEFT).ttl);
}

}  // namespace
