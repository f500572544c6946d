#pragma once
// Placed objects that let level designers use scores without code:
// ExecuteScoreEvent issues a score event when its message arrives;
// ScoreWatcherEntity, while active, sends a message when its score moves in
// the chosen direction.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

enum ScoreWatcherMode : std::uint32_t {
  SCORE_WATCHER_MODE_INCREASE = 0,
  SCORE_WATCHER_MODE_DECREASE = 1,
  SCORE_WATCHER_MODE_ANY_CHANGE = 2,
};

class ExecuteScoreEvent : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ExecuteScoreEvent");

  explicit ExecuteScoreEvent(const PXD::CAttributePacket& packet);
  ~ExecuteScoreEvent() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_targetName;
  std::uint32_t m_hashedScoreEventName = 0;
};

class ScoreWatcherEntity : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ScoreWatcherEntity");

  explicit ScoreWatcherEntity(const PXD::CAttributePacket& packet);
  ~ScoreWatcherEntity() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // Takes the score's value (kept when the score is absent) and registers
  // with the score keeper.
  void Activate();
  void Deactivate();
  // Every set of the watched score.
  void SetScoreValue(std::uint32_t hash, float value);

  std::uint32_t m_uScoreVariableHashID = 0;
  ScoreWatcherMode m_watcherMode = SCORE_WATCHER_MODE_INCREASE;
  PXD::CEventId m_msgActivate;
  PXD::CEventId m_msgDeactivate;
  PXD::CEventId m_msgValueChanged;
  float m_fCurrentValue = 0.0f;
};

}  // namespace TULM::Modules
