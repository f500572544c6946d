#pragma once
// A placed pool of conversation boxes for two speakers of given genders in a
// context: pedestrians who meet ask the pool manager for one at random by
// weight and start it with themselves as the speakers.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class ChatterBoxBase;

enum ConversationTargetGender : std::uint32_t {
  CONVGENDER_FEMALE = 0,
  CONVTARGET_MALE = 1,
  CONVTARGET_ANY = 2,
};

enum ConversationContext : std::uint32_t {
  CONVCONTEXT_LOITERING = 0,
  CONVCONTEXT_CROWDGATHERING = 1,
  CONVCONTEXT_SHOPING = 2,
  CONVCONTEXT_ANY = 3,
};

// The speakers' genders a caller asks for.
enum ConversationGenderCriteria : std::uint32_t {
  CONVGC_2ANY = 0,
  CONVGC_2MALE = 1,
  CONVGC_2FEMALE = 2,
  CONVGC_FEMALE_EITHER_MALE_EITHER = 3,
  CONVGC_FEMALE_FIRST_MALE_SECOND = 4,
  CONVGC_MALE_FIRST_FEMALE_SECOND = 5,
};

class ConversationPool : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ConversationPool");
  static constexpr std::uint32_t kNumBoxes = 8;

  // Pool flags.
  static constexpr std::uint32_t kRegisterWhenCreated = 0x1;
  static constexpr std::uint32_t kRegisterOnEvent = 0x2;
  static constexpr std::uint32_t kUnregisterOnEvent = 0x4;

  enum Command : std::uint32_t {
    kFlags = 0,
    kRegisterEvent = 1,
    kUnregisterEvent = 2,
    kGender1 = 3,
    kGender2 = 4,
    kContext = 5,
    kFirstBox = 6,  // 6 + 2i box i, 7 + 2i its weight
    kEndBoxes = 22,
  };

  explicit ConversationPool(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~ConversationPool() override;
  ConversationPool(const ConversationPool&) = delete;
  ConversationPool& operator=(const ConversationPool&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  bool MeetsCriteria(std::uint32_t criteria) const;
  // A box drawn by weight among the valid entries that are boxes, or null.
  ChatterBoxBase* GetConversation() const;

  std::uint8_t m_bInitialRegister = 1;
  std::uint32_t m_flags = kRegisterWhenCreated | kRegisterOnEvent | kUnregisterOnEvent;
  PXD::CEventId m_registerEvent;
  PXD::CEventId m_unregisterEvent;
  ConversationTargetGender m_gender1 = CONVTARGET_ANY;
  ConversationTargetGender m_gender2 = CONVTARGET_ANY;
  ConversationContext m_context = CONVCONTEXT_ANY;
  Common::guid128_t m_chatterbox[kNumBoxes];  // invalid by default
  float m_fWeight[kNumBoxes] = {};
  float m_fTotalWeight = 0.0f;
};

}  // namespace TULM::Modules
