#pragma once
// AI sounds: notices of a gunshot, a reload, an alarm or a footstep that the
// characters hear, broadcast as "iMsgAISound"; movement sounds go as
// "iMsgAISoundMovement" to the one object that made them.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/core/event_id.h"
#include "framework/core/msg.h"

namespace TULM::Framework {
class Base;
}

namespace TULM::AISound {

enum AISoundTypes : std::uint32_t {
  AISOUNDTYPE_NONE = 0,
  AISOUNDTYPE_GUNSHOT = 1,
  AISOUNDTYPE_EXPLOSION = 2,
  AISOUNDTYPE_DOOR = 3,
  AISOUNDTYPE_MACHINE = 4,
  AISOUNDTYPE_BREAKING_ITEM = 5,
  AISOUNDTYPE_MOVEMENT = 6,
  AISOUNDTYPE_IMPACT = 7,
  AISOUNDTYPE_VOICE = 8,
  AISOUNDTYPE_PAIN = 9,
  AISOUNDTYPE_DEATH = 10,
  AISOUNDTYPE_FIGHTING = 11,
  AISOUNDTYPE_ALERT = 12,
  AISOUNDTYPE_RELOAD = 13,
  AISOUNDTYPE_LAST = 14,
};

struct AISoundData : Framework::IMsgData {
  SafePtr<Framework::Base> m_source;
  ZwV3d m_origin{0.0f, 0.0f, 0.0f};
  std::uint32_t m_type = 0;
  std::uint32_t m_volume = 0;
  std::uint32_t m_priority = 0;
};

inline PXD::CEventId iMsgAISound;
inline PXD::CEventId iMsgAISoundMovement;

// Registers "iMsgAISound" and the AI-sound effect type, for the run.
void AISound_Open();
// Registers "iMsgAISoundMovement", for the run.
void AISoundMovement_Open();
// Adds the AI-sound effect type to the effects library (once).
void RegisterEffectAISound();

// Broadcasts "iMsgAISound" at once, with the sound's record on this stack.
void SendAISound(Framework::Base* source, const ZwV3d* origin, std::uint32_t type, std::uint32_t volume,
                 std::uint32_t priority);

}  // namespace TULM::AISound
