// The city's gangsters' gun clips: every clip the gun handling, gun combat,
// shooting and strafing machines ask a gangster for, with a one-handed and
// a two-handed gun, standing and crouched, is a state of the gunfight's
// bank or of the people's figure it joins; and every clip an unarmed
// supporter of the street's fist fight idles or steps in is a state of the
// fight's bank or of that figure; the watch's bank has the walks of its
// beat; and the figure's falls and get-ups leave a character in the
// posture the pain and recover machines go on from.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "animation/anim_tree.h"
#include "foundation/hash.h"
#include "gunfight_support.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/gun_handling_sm.h"
#include "modules/npc/state_machines/npc_melee_supporter_sm.h"
#include "writers/animation_description.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;

W::AnimationDescription Description(const char* file) {
  std::ifstream in(std::string(QUILLMOOR_SAMPLE_DIR) + "/streams/city/" + file);
  std::stringstream text;
  text << in.rdbuf();
  W::AnimationDescription desc;
  std::string error;
  EXPECT_TRUE(W::ParseAnimationDescription(text.str(), &desc, &error)) << file << ": " << error;
  return desc;
}

std::set<std::uint32_t> States(const char* file) {
  const W::AnimationDescription desc = Description(file);
  std::set<std::uint32_t> ids;
  for (const W::StateContents& s : desc.bank.states) ids.insert(TULM::Common::HashString_SDBM(s.name.c_str()));
  return ids;
}

class GangsterGunClips : public gunfighttest::GunfightWorld {};

TEST_F(GangsterGunClips, EveryClipTheMachinesAskForIsThere) {
  std::set<std::uint32_t> states = States("gunfight/gangster_guns.anim");
  ASSERT_FALSE(states.empty());
  // The bank adds states: none of them is one the figure has already.
  for (std::uint32_t id : States("street/characters.anim")) EXPECT_TRUE(states.insert(id).second) << std::hex << id;
  Gun* gun = GiveGun(8, 8, 1, true);
  DrawGunSM* draw = Start<DrawGunSM>(DrawGunSM::kTableName);
  ASSERT_NE(draw, nullptr);
  draw->SetTargetGun(gun);
  K().m_alertState = ALERTSTATE_COMBAT;
  for (std::uint32_t type : {1u, 2u}) {
    for (bool crouched : {false, true}) {
      SCOPED_TRACE(testing::Message() << "gun animation type " << type << (crouched ? ", crouched" : ", standing"));
      gun->m_gunAnimType = type;
      npc->SetBehaviorFlag(1, crouched);
      const std::uint32_t asked[] = {draw->GetDrawGunAnim(), npc->GetHolsterGunAnim(), npc->GetIdleAnim(),
                                     npc->GetShootAnim(), npc->GetFireIdleAnim()};
      for (std::uint32_t id : asked) EXPECT_EQ(states.count(id), 1u) << std::hex << id;
      if (!crouched) {
        EXPECT_EQ(states.count(npc->GetReloadAnim()), 1u) << std::hex << npc->GetReloadAnim();
        for (std::uint32_t dir = STRAFEMOVEDIR_FORWARD; dir < STRAFEMOVEDIR_LAST; ++dir) {
          const std::uint32_t id = GetStrafeAnim(npc, type, static_cast<StrafeMoveDirType>(dir));
          EXPECT_EQ(states.count(id), 1u) << "strafe " << dir << ": " << std::hex << id;
        }
      }
    }
  }
  // Outside the fight the one-handed gun's standing idle is the figure's own.
  K().m_alertState = ALERTSTATE_NONE;
  gun->m_gunAnimType = 1;
  npc->SetBehaviorFlag(1, false);
  EXPECT_EQ(states.count(npc->GetIdleAnim()), 1u) << std::hex << npc->GetIdleAnim();
}

// The combat NPC's walk by stance, drawn gun and whether he has an active
// enemy; unarmed and calm he swaggers (the tough walk) unless he is leaving
// a car, when he walks as any pedestrian does.
TEST_F(GangsterGunClips, TheWalkFollowsTheGunTheStanceAndTheEnemy) {
  Gun* gun = GiveGun(8, 8, 1, true);
  struct Case {
    bool crouched;
    int type;  // the drawn gun's animation type, 0 none
    bool enemy;
    std::uint32_t walk;
  };
  const Case cases[] = {
      {true, 0, false, 0x52E7D170}, {true, 1, true, 0x52E7D170},  {true, 2, false, 0x84343FC4},
      {true, 3, true, 0x84343FC4},  {true, 5, false, 0xD1FD4012}, {false, 1, true, 0x5E358A5F},
      {false, 2, true, 0xE6F506F3}, {false, 3, false, 0xE6F506F3}, {false, 0, true, 0xD0DB03A9},
      {false, 5, true, 0xD1FD4012}, {false, 1, false, 0xD0DB03A9}, {false, 5, false, 0xD1FD4012},
      {false, 0, false, 0x2389CB85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.crouched ? "crouched" : "standing") << ", gun type " << c.type
                                    << (c.enemy ? ", an active enemy" : ", no enemy"));
    npc->SetBehaviorFlag(1, c.crouched);
    gun->m_gunAnimType = static_cast<std::uint32_t>(c.type);
    npc->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, c.type != 0);
    if (c.enemy)
      K().SetSituationFlag(SIT_HASACTIVEENEMY);
    else
      K().ClearSituationFlag(SIT_HASACTIVEENEMY);
    ASSERT_EQ(npc->GetActiveGunAnimType(), c.type);
    EXPECT_EQ(npc->GetWalkAnim(), c.walk) << std::hex << npc->GetWalkAnim();
  }
  // Leaving a car, unarmed and calm: the pedestrian's walks, never the
  // tough walk.
  npc->m_flags |= NPC::kFlagLeavingVehicle;
  const std::set<std::uint32_t> walks = {0xE120D6BC, 0xD0DB03A9, 0xE120D6BD, 0xDA399CF7, 0x992BA90A};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(walks.count(npc->GetWalkAnim()), 1u) << std::hex << npc->GetWalkAnim();
}

// The watch walks its beat without the passers-by's bank: every walk a
// patrolling gangster asks for while no enemy is about, unarmed or with his
// pistol out, is a state of the watch's bank or of the figure it joins.
TEST_F(GangsterGunClips, TheWatchsBankHasEveryWalkOfItsBeat) {
  std::set<std::uint32_t> states = States("watch/walk.anim");
  for (std::uint32_t id : States("street/characters.anim")) states.insert(id);
  GiveGun(8, 8, 1, true);
  K().ClearSituationFlag(SIT_HASACTIVEENEMY);
  for (bool drawn : {false, true}) {
    SCOPED_TRACE(drawn ? "pistol drawn" : "unarmed");
    npc->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, drawn);
    ASSERT_EQ(npc->GetActiveGunAnimType(), drawn ? 1 : 0);
    EXPECT_EQ(states.count(npc->GetWalkAnim()), 1u) << std::hex << npc->GetWalkAnim();
  }
}

// Without his steps back and round the fight a supporter that starts to
// back off never moves again, and he stays in "retreat" for good.
TEST_F(GangsterGunClips, TheFistFightsSupportersHaveTheirIdlesAndSteps) {
  std::set<std::uint32_t> states = States("fight/melee.anim");
  ASSERT_FALSE(states.empty());
  for (std::uint32_t id : States("street/characters.anim")) states.insert(id);
  for (std::uint32_t id : NPCMeleeSupporterSM::s_idleAnimIDs) EXPECT_EQ(states.count(id), 1u) << std::hex << id;
  for (StrafeMoveDirType dir : {STRAFEMOVEDIR_BACK, STRAFEMOVEDIR_LEFT, STRAFEMOVEDIR_RIGHT}) {
    const std::uint32_t id = GetStrafeAnim(npc, 0, dir);
    EXPECT_EQ(states.count(id), 1u) << "strafe " << dir << ": " << std::hex << id;
  }
}

// The first motion a tree plays, -1 for none.
int FirstMotion(const W::AnimNodeContents& node) {
  if (node.motion >= 0) return node.motion;
  for (const W::AnimNodeContents& child : node.children)
    if (int m = FirstMotion(child); m >= 0) return m;
  return -1;
}

// The frames a tree plays: a sequence plays its children one after another,
// the other nodes of these trees play their first child.
float TreeFrames(const W::AnimNodeContents& node, const W::AnimationDescription& d) {
  if (node.motion >= 0) return static_cast<float>(d.bank.motions[static_cast<std::size_t>(node.motion)].numFrames);
  if (node.children.empty()) return 0.0f;
  if (node.kind != CHRCNTL_NODE_SEQUENCE) return TreeFrames(node.children[0], d);
  float frames = 0.0f;
  for (const W::AnimNodeContents& child : node.children) frames += TreeFrames(child, d);
  return frames;
}

// The pain machine's falls and the recover machine's moves between the
// postures, each with the posture its clip leaves (-1: it leaves the posture
// alone). The machines change no posture themselves on these paths: a clip
// without its "change posture" event leaves a knocked-down character
// standing on the ground, and a get-up that ends in its old posture starts
// the recovery over. The event has to come before the clip's last frame,
// which ends the state. A standing hit reaction ends standing on its
// hit-react markers unless a kneel is pending; then it plays to its end,
// which leaves the character kneeling, so both markers come before its
// change of posture. The event counts the frames of the whole tree: a
// standing hit's tree plays the shared kneeling tail after the hit.
TEST(FigurePostureClips, TheFallsAndGetUpsLeaveThePostureTheMachinesGoOnFrom) {
  const W::AnimationDescription figure = Description("street/characters.anim");
  struct Case {
    std::uint32_t state;
    int posture;
    const char* role;
    bool standingHit = false;
  };
  const Case cases[] = {
      {0x81CFD529, 3, "knocked down"},
      {0xBF5E4F87, 3, "from the knees to the ground"},
      {0xCDB88EF5, 1, "falling to the knees after a knee shot"},
      {0xBF6796A9, 2, "from the ground to crawling"},
      {0xC41301CC, -1, "crawling in place"},
      {0xBAC0CB9D, 1, "from crawling to the knees"},
      {0x7FA41DAA, -1, "kneeling in place"},
      {0x4EEDEA28, 0, "standing up from the knees"},
      {0xE3048536, 0, "standing up blocking from the knees"},
      {0x2BC4B458, 0, "springing up blocking from crawling"},
      {0xFDA3AD8F, -1, "staggered back"},
      {0x491955CF, -1, "hit kneeling"},
      {0x8DE4CA5D, 1, "hit standing: head, from in front", true},
      {0x76AB6C71, 1, "hit standing: head, from behind", true},
      {0x5D8C4A78, 1, "hit standing: chest, from behind", true},
      {0x19B1D3F6, 1, "hit standing: hips, from in front", true},
      {0x1162E8C9, 1, "hit standing: first arm, from in front", true},
      {0x27CFF3B5, 1, "hit standing: first arm, from behind", true},
      {0x8237D37A, 1, "hit standing: second arm, from in front", true},
      {0x11F9838E, 1, "hit standing: second arm, from behind", true},
      {0x0D752846, 1, "hit standing: first leg, from in front", true},
      {0x2D309F32, 1, "hit standing: first leg, from behind", true},
      {0xCA32733D, 1, "hit standing: second leg, from in front", true},
      {0x1040B751, 1, "hit standing: second leg, from behind", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.role << " " << std::hex << c.state);
    const W::StateContents* state = nullptr;
    for (const W::StateContents& s : figure.bank.states)
      if (TULM::Common::HashString_SDBM(s.name.c_str()) == c.state) state = &s;
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(state->tree.has_value());
    const int m = FirstMotion(*state->tree);
    ASSERT_GE(m, 0);
    const W::MotionContents& motion = figure.bank.motions[static_cast<std::size_t>(m)];
    std::vector<const W::EventContents*> changes;
    for (const W::EventContents& e : motion.events)
      if (e.name == "change posture") changes.push_back(&e);
    if (c.posture < 0) {
      EXPECT_TRUE(changes.empty());
      continue;
    }
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_EQ(changes[0]->params.size(), 1u);
    EXPECT_EQ(changes[0]->params[0].value, static_cast<std::uint32_t>(c.posture));
    EXPECT_LT(changes[0]->frameNum, TreeFrames(*state->tree, figure) - 1.0f);
    if (!c.standingHit) continue;
    for (const char* marker : {"hit react light", "hit react heavy"}) {
      std::vector<float> at;
      for (const W::EventContents& e : motion.events)
        if (e.name == marker) at.push_back(e.frameNum);
      ASSERT_EQ(at.size(), 1u) << marker;
      EXPECT_LT(at[0], changes[0]->frameNum) << marker;
      EXPECT_LE(at[0], static_cast<float>(motion.numFrames - 1)) << marker << ": within the hit itself";
    }
  }
}

}  // namespace
