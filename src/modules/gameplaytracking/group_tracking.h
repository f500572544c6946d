#pragma once
// Groups of fleeing pedestrians around the player, one per kind of flight:
// each frame the fleeing pedestrians register with their position, and a
// group of three or more that lasts a second frame starts a crowd murmur at
// its centre, moved with the group and stopped when it thins out.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

namespace TULM::Modules {

class WallaPlaybackInstance;

struct _GroupTrackingGroup {
  std::uint32_t numMales = 0;
  std::uint32_t numFemales = 0;
  WallaPlaybackInstance* pWallaChatter = nullptr;
  ZwV3d currentPosition{0.0f, 0.0f, 0.0f};
  ZwV3d positionLastFrame{0.0f, 0.0f, 0.0f};
  bool groupLastFrame = false;
};

class GroupTracking : public PXD::CEventHandler, public Singleton<GroupTracking> {
 public:
  enum GroupTrackingType : std::int32_t {
    GROUPTYPE_FLEE_FIGHT = 0,
    GROUPTYPE_FLEE_SHOT = 1,
    GROUPTYPE_FLEE_BOMB = 2,
    GROUPTYPE_FLEE_CAR = 3,
    GROUPTYPE_MAX_GROUPS = 4,
  };
  enum GenderType : std::int32_t {
    GENDER_TYPE_ALL_FEMALE = 0,
    GENDER_TYPE_FEMALE_MALE_MIX = 1,
    GENDER_TYPE_ALL_MALE = 2,
  };
  static constexpr float kStraySquared = 225.0f;

  GroupTracking();
  ~GroupTracking() override;
  GroupTracking(const GroupTracking&) = delete;
  GroupTracking& operator=(const GroupTracking&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;
  void RegisterGroupMember(GroupTrackingType type, bool isMale, const ZwV3d& position);
  void Update(float dt);
  static GenderType GenderOf(std::uint32_t males, std::uint32_t females);
  // The murmur's gender by name (its numbering puts all-male before the
  // mix); any other value is the mix.
  static std::uint32_t ToWallaGender(GenderType gender);

  _GroupTrackingGroup groups[GROUPTYPE_MAX_GROUPS];
};

}  // namespace TULM::Modules
