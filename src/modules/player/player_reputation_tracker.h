#pragma once
// What the people of the city know the player did lately: for each of the
// 77 reputation events, when it last happened (simulation seconds), how long
// it counts as recent, and the pick of a recent deed for a character to
// remark on. A member of the player; saved under 0xDED51537.
#include <cstdint>

#include "framework/core/event_handler.h"
#include "framework/core/persistable_registry.h"
#include "modules/player/reputation_record.h"

namespace TULM::Modules {

class NPC;
class Sentient;
class VoiceoverStatusCallbackFunctor;

class PlayerReputationTracker : public Framework::IPersistable, public PXD::CEventHandler {
 public:
  // The events: negative 0 to 13, neutral 14 to 28, positive 29 to 76;
  // MAX_EVENTS also means none.
  enum ReputationType : int {
    KILL_WOMAN = 0,
    KILL_COP = 1,
    LEVEL_FOUR_HEAT_THRESHOLD = 2,
    LEVEL_THREE_VENDETTA_VS_TWO_FAMILIES_THRESHOLD = 3,
    KILLED_F2F_MERCHANT = 4,
    BLOW_UP_STUFF = 5,
    CRAZY_DRIVING = 6,
    STEAL_VEHICLE = 7,
    TRUCK_HIJACKED = 8,
    BANK_HEIST_FAILED = 9,
    EXCESSIVE_PLAYER_BRUISING = 10,
    MOB_WAR_STARTED = 11,
    CREW_KEEPS_DYING = 12,
    HEALTH_BELOW_10_PERCENT = 13,
    ENTER_NEW_NEIGHBORHOOD = 14,
    TALK_TO_PEDS = 15,
    BRIBE_A_COP = 16,
    KILL_A_THUG = 17,
    TAKE_OVER_A_RACKET = 18,
    COMPLETE_HIT = 19,
    COMPLETE_FAVOR = 20,
    USE_BLACK_MARKET = 21,
    STOP_MOB_WAR = 22,
    WAREHOUSE_TAKEN_OVER = 23,
    COMPOUND_TAKEN_OVER = 24,
    BANK_HEIST_SUCCESSFUL = 25,
    PAYDAY = 26,
    PAYDAY_LARGE = 27,
    FIGHT_CLUB_WON = 28,
    NEW_FIREARM_PURCHASED = 29,
    CHANGE_IN_PELVAN = 30,
    CHANGE_IN_CLOTHING_POSITIVE = 31,
    CHANGE_IN_CLOTHING_NEGATIVE = 32,
    DRUG_FRONTS_BOMBED = 33,
    PROMOTION_ENFORCER = 34,
    PROMOTION_ASSOCIATE = 35,
    PROMOTION_SOLDIER = 36,
    PROMOTION_CAPO = 37,
    PROMOTION_UNDERBOSS = 38,
    PROMOTION_DON = 39,
    PROMOTION_DON_NY = 40,
    MISSION_END_OF_T3 = 41,
    MISSION_END_OF_S2 = 42,
    MISSION_END_OF_S3 = 43,
    MISSION_END_OF_S4 = 44,
    MISSION_END_OF_R4 = 45,
    MISSION_END_OF_S7 = 46,
    MISSION_END_OF_S9 = 47,
    MISSION_END_OF_V17 = 48,
    MISSION_END_OF_S12 = 49,
    MISSION_END_OF_W1 = 50,
    HIT_END_OF_HIT01 = 51,
    HIT_END_OF_HIT07 = 52,
    HIT_END_OF_HIT08 = 53,
    HIT_END_OF_HIT10 = 54,
    HIT_END_OF_HIT11 = 55,
    HIT_END_OF_HIT16 = 56,
    HIT_END_OF_HIT20 = 57,
    HIT_END_OF_HIT21 = 58,
    GARBUTO_HIT_UNLOCKED = 59,
    MORVANE_HIT_UNLOCKED = 60,
    HALVICK_HIT_UNLOCKED = 61,
    AMBROGI_HIT_UNLOCKED = 62,
    DOSTENE_HIT_UNLOCKED = 63,
    QUENZO_HIT_UNLOCKED = 64,
    FAVOR_UNLOCKED = 65,
    ASSOCIATE_GATE_READY = 66,
    SOLDIER_GATE_READY = 67,
    CAPO_GATE_READY = 68,
    UNDERBOSS_GATE_READY = 69,
    RUBECCA_HIT_COMPLETE = 70,
    PELIZZO_HIT_COMPLETE = 71,
    OSTARRO_HIT_COMPLETE = 72,
    MALDESSI_HIT_COMPLETE = 73,
    DUNMARO_HIT_COMPLETE = 74,
    AVT_COMPLETE = 75,
    BANK_CAR_UNLOCKED = 76,
    MAX_EVENTS = 77,
    FIRST_NEUTRAL = ENTER_NEW_NEIGHBORHOOD,
    FIRST_POSITIVE = NEW_FIREARM_PURCHASED,
  };
  static constexpr int kNumEvents = MAX_EVENTS;
  static constexpr int kNever = ReputationRecord::kNever;
  static constexpr std::uint32_t kPersistKey = ReputationRecord::kPersistKey;
  static constexpr int kNumMessages = 44;
  // Every sixth conversation with a pedestrian counts as talking to people.
  static constexpr std::uint32_t kTalksPerTalkToPeds = 6;

  // Registers the persistable in `category` and the 44 messages.
  explicit PlayerReputationTracker(std::uint32_t category);
  ~PlayerReputationTracker() override;
  PlayerReputationTracker(const PlayerReputationTracker&) = delete;
  PlayerReputationTracker& operator=(const PlayerReputationTracker&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  void SetLastReputationEventTime(ReputationType type);
  void ClearLastReputationEventTime(ReputationType type);
  // Active: it happened, and its time-out is 0 or has not run out by `now`.
  bool EventOccuredDuringTimeout(int type, std::int64_t now) const;
  bool EventOccuredDuringTimeout(int type) const { return EventOccuredDuringTimeout(type, Now()); }
  bool CheckProbabilityOfReputationChatter() const;
  // A recent deed the speaker (when given) has a line for; MAX_EVENTS for none.
  ReputationType GetRandomReputationChatterEvent(Sentient* speaker) const;
  bool DoesPlayerHaveReputationAtAll() const;
  bool PlayReputationChatter(NPC* pNPC, const VoiceoverStatusCallbackFunctor& callback, bool playInF2F) const;
  bool PlayReputationChatterEvent(ReputationType type, NPC* pNPC) const;
  static bool GetChatterEventFromReputationEvent(ReputationType type, std::uint32_t& chatter);
  bool TestAndChangeTalkToPedsNumber();

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  // A record of another size, version or count changes nothing.
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size,
                          PXD::CEventId& doneEvent) override;

  // The simulation time in whole seconds.
  static std::int64_t Now();

  int m_lastEventTime[kNumEvents];
  int m_eventTimeout[kNumEvents];
  float m_probabilityOfAnyReputationChatter = 0.0f;
  float m_neutralChatterProbability = 0.5f;
  std::uint32_t m_numberOfTimesTalkedToPeds = 0;

 private:
  int FindRandomEventFromRange(int first, int end, std::int64_t now, int& out, Sentient* speaker) const;

  PXD::CEventId m_messages[kNumMessages];
};

}  // namespace TULM::Modules
