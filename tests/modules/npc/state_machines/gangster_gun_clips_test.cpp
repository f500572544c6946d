// The city's gangsters' gun clips: every clip the gun handling, gun combat,
// shooting and strafing machines ask a gangster for, with a one-handed and
// a two-handed gun, standing and crouched, is a state of the gunfight's
// bank or of the people's figure it joins; and every clip an unarmed
// supporter of the street's fist fight idles or steps in is a state of the
// fight's bank or of that figure.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "foundation/hash.h"
#include "gunfight_support.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/gun_handling_sm.h"
#include "modules/npc/state_machines/npc_melee_supporter_sm.h"
#include "writers/animation_description.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;

std::set<std::uint32_t> States(const char* file) {
  std::ifstream in(std::string(QUILLMOOR_SAMPLE_DIR) + "/streams/city/" + file);
  std::stringstream text;
  text << in.rdbuf();
  W::AnimationDescription desc;
  std::string error;
  EXPECT_TRUE(W::ParseAnimationDescription(text.str(), &desc, &error)) << file << ": " << error;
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

}  // namespace
