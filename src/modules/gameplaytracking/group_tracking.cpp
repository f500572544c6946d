/*
 * Detects crowds by group type and keeps chatter playing at the centre of each. Members registered
 * between post-ticks build up head counts and a mean position; Update then starts, moves or stops
 * the chatter and clears the counts. A crowd needs three members, and two updates in a row with
 * that many before its chatter starts.
 */
#include "modules/gameplaytracking/group_tracking.h"

#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/walla_manager.h"

namespace TULM::Modules {

namespace {

// Types 0 to 3 are cast straight across, so the two enums must agree on those values.
WallaType WallaTypeOf(int type) {
  return type >= 0 && type <= 3 ? static_cast<WallaType>(type) : WALLATYPE_FLEE_FIGHT;
}

}  // namespace

std::uint32_t GroupTracking::ToWallaGender(GenderType gender) {
  switch (gender) {
    case GENDER_TYPE_ALL_FEMALE: return WALLAGENDER_ALL_FEMALE;
    case GENDER_TYPE_ALL_MALE: return WALLAGENDER_ALL_MALE;
    default: return WALLAGENDER_MIX;
  }
}

GroupTracking::GroupTracking() { LinkMsg(PXD::iMsgRunningPostTick); }

GroupTracking::~GroupTracking() {
  while (IsLinked(PXD::iMsgRunningPostTick)) UnLinkMsg(PXD::iMsgRunningPostTick);
  // The walla manager may already be gone, in which case the handles are just dropped.
  WallaManager* walla = WallaManager::GetSingletonPtr();
  for (_GroupTrackingGroup& g : groups) {
    if (g.pWallaChatter != nullptr && walla != nullptr) walla->StopWalla(g.pWallaChatter);
    g.pWallaChatter = nullptr;
  }
}

GroupTracking::GenderType GroupTracking::GenderOf(std::uint32_t males, std::uint32_t females) {
  // An empty group would also come out as all female; Update asks only with three or more members.
  if (males == 0) return GENDER_TYPE_ALL_FEMALE;
  return females != 0 ? GENDER_TYPE_FEMALE_MALE_MIX : GENDER_TYPE_ALL_MALE;
}

void GroupTracking::RegisterGroupMember(GroupTrackingType type, bool isMale, const ZwV3d& p) {
  if (type < 0 || type >= GROUPTYPE_MAX_GROUPS) return;
  _GroupTrackingGroup& g = groups[type];
  if (g.groupLastFrame) {
    // Someone too far from last frame's centre is not counted. A group that did not exist last
    // frame has no such limit.
    const float dx = p.x - g.positionLastFrame.x, dy = p.y - g.positionLastFrame.y, dz = p.z - g.positionLastFrame.z;
    if (dx * dx + dy * dy + dz * dz >= kStraySquared) return;
  }
  if (isMale) {
    ++g.numMales;
  } else {
    ++g.numFemales;
  }
  const std::uint32_t n = g.numMales + g.numFemales;
  if (n == 1) {
    g.currentPosition = p;
  } else {
    // Running mean: x values 0, 3 and 6 give 0, then 1.5, then 1.5 * 2/3 + 6 * 1/3 = 3.
    const float w = 1.0f / static_cast<float>(n);
    g.currentPosition.x = g.currentPosition.x * (1.0f - w) + p.x * w;
    g.currentPosition.y = g.currentPosition.y * (1.0f - w) + p.y * w;
    g.currentPosition.z = g.currentPosition.z * (1.0f - w) + p.z * w;
  }
}

void GroupTracking::Update(float) {
  WallaManager* walla = WallaManager::GetSingletonPtr();
  for (int type = 0; type < GROUPTYPE_MAX_GROUPS; ++type) {
    _GroupTrackingGroup& g = groups[type];
    const std::uint32_t n = g.numMales + g.numFemales;
    if (g.groupLastFrame) {
      if (n >= 3) {
        if (g.pWallaChatter != nullptr) {
          if (walla != nullptr) walla->UpdateWalla(g.pWallaChatter, g.currentPosition);
        } else if (walla != nullptr) {
          // The gender is chosen once, at the start; later changes in the mix only move the
          // chatter. A null result is tried again next update.
          g.pWallaChatter =
              walla->PlayWalla(WallaTypeOf(type), static_cast<WallaGender>(ToWallaGender(GenderOf(g.numMales, g.numFemales))),
                           g.currentPosition);
        }
      } else {
        if (g.pWallaChatter != nullptr && walla != nullptr) walla->StopWalla(g.pWallaChatter);
        g.pWallaChatter = nullptr;
        g.groupLastFrame = false;
      }
    } else if (n >= 3) {
      g.groupLastFrame = true;
    }
    g.positionLastFrame = g.currentPosition;
    g.numMales = 0;
    g.numFemales = 0;
  }
}

void GroupTracking::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningPostTick)) Update(Time::g_frameTimeSec);
}

}  // namespace TULM::Modules
