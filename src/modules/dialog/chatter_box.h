#pragma once
// Placed chatter boxes: on a named message a box waits, asks a character to
// say a line of a chatter category and sends a completion message when the
// line is over. SimpleChatterBox says one line, SingleEventChatterBox up to
// eight one after another, MultiEventChatterBox one line per trigger message;
// the hand-rolled in-game conversations play theirs through their own
// cooperative chatter, alternating the two speakers they were started with.
// Main thread only.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/string.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"
#include "modules/dialog/cooperative_chatter.h"
#include "modules/dialog/voiceover_stream_manager.h"

namespace TULM::Modules {

class Sentient;
class ChatterBoxBase;

// One line of a box.
struct CharacterChatterEventTuple {
  // Attributes of a tuple, in the order of its section's commands.
  static constexpr std::uint32_t kCharacter = 0;
  static constexpr std::uint32_t kChatter = 1;
  static constexpr std::uint32_t kSpatialize = 2;
  static constexpr std::uint32_t kDelayStart = 3;
  static constexpr std::uint32_t kDelayCompleted = 4;
  static constexpr std::uint32_t kEventCompleted = 5;
  static constexpr std::uint32_t kNumAttributes = 6;

  CharacterChatterEventTuple() = default;
  ~CharacterChatterEventTuple();
  CharacterChatterEventTuple(const CharacterChatterEventTuple&) = delete;
  CharacterChatterEventTuple& operator=(const CharacterChatterEventTuple&) = delete;

  void HandleAttribute(std::uint32_t n, const PXD::CAttributeCommand& command);

  // Each returns true when the line was accepted.
  bool PlayChatterFromCharacter(const VoiceoverStatusCallbackFunctor& callback, std::uint32_t priority,
                                std::uint32_t chatterFlags);
  bool PlayChatterOnCharacter(CooperativeChatter& coop, const VoiceoverStatusCallbackFunctor& callback,
                              std::uint32_t priority, std::uint32_t chatterFlags);
  bool PlayChatterOnThisCharacter(const SafePtr<Sentient>& speaker, CooperativeChatter& coop,
                                  const VoiceoverStatusCallbackFunctor& callback, std::uint32_t priority,
                                  std::uint32_t chatterFlags);
  bool PlayChatterNonCharacter(CooperativeChatter& coop, const VoiceoverStatusCallbackFunctor& callback,
                               std::uint32_t priority, std::uint32_t chatterFlags);
  void StopChatterFromCharacter(std::uint32_t mode);
  void SendCompletionMessage();

  Common::guid128_t guidCharacter{Common::kClear};
  std::uint32_t hashedChatter = 0;
  std::uint8_t bSpatialize = 1;
  std::uint8_t bHasBeenPlayedOnce = 0;
  float delayStart = 0.0f;
  float delayCompleted = 0.0f;
  PXD::CEventId eventCompleted;
  String strChatter;

 private:
  // False while lines of this kind are suppressed or the tuple has no line.
  bool MaySpeak() const;
  bool SayThrough(CooperativeChatter& coop, Framework::Base* speaker, const VoiceoverStatusCallbackFunctor& callback,
                  std::uint32_t priority, std::uint32_t chatterFlags);
};

struct CharacterChatterEventTupleArray {
  static constexpr std::uint32_t kNumTuples = 8;
  CharacterChatterEventTuple m_ChatterEventTuple[kNumTuples];
};

enum PriorityClass : std::uint32_t {
  NO_PRIORITY = 0,
  LOWER_THAN_SCRIPTED_CHATTER = 1,
  SCRIPTED_CHATTER = 2,
  LOWER_THAN_AI_CHATTER = 3,
  AI_CHATTER = 4,
  HIGHER_THAN_AI_CHATTER = 5,
  LOWER_THAN_F2F = 6,
  HIGHER_THAN_F2F = 7,
  IGC = 8,
  TUTORIAL = 9,
};

// The two speakers of a started conversation.
struct SentientParam {
  SafePtr<Sentient> pSentient1;
  SafePtr<Sentient> pSentient2;
};

class ChatterBoxBase : public Framework::Base {
 public:
  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("ChatterBoxBase");

  // Box flags.
  static constexpr std::uint32_t kFlagCompleteOnFailure = 0x01;
  static constexpr std::uint32_t kFlagForceChatterFlags = 0x04;
  static constexpr std::uint32_t kFlagAddChatter40 = 0x08;
  static constexpr std::uint32_t kFlagNoSpeaker = 0x10;
  static constexpr std::uint32_t kFlagChatter80 = 0x20;
  static constexpr std::uint32_t kFlagChatter100 = 0x40;
  static constexpr std::uint32_t kFlagOnce = 0x80;

  // Commands shared by the single-event sections.
  static constexpr std::uint32_t kFlags = 0;
  static constexpr std::uint32_t kPriorityClass = 1;

  // Stop modes.
  static constexpr std::uint32_t kStopNow = 1;
  static constexpr std::uint32_t kStopAfterLine = 2;
  static constexpr std::uint32_t kStopFade = 3;
  static constexpr float kFadeSeconds = 3.0f;

  // Line statuses a box acts on.
  static constexpr std::uint32_t kLineDropped = 0;
  static constexpr std::uint32_t kLineEnded = 3;
  static constexpr std::uint32_t kLineStopped = 4;

  // Flag byte, most significant bit first.
  static constexpr std::uint8_t kActivated = 0x80;
  static constexpr std::uint8_t kActivatedConversation = 0x40;
  static constexpr std::uint8_t kUpdateTimerNextItem = 0x20;
  static constexpr std::uint8_t kStopAfterVoiceoverCompletes = 0x10;
  static constexpr std::uint8_t kAIChatterDisabled = 0x08;

  explicit ChatterBoxBase(const PXD::CAttributePacket& packet);
  ~ChatterBoxBase() override;
  ChatterBoxBase(const ChatterBoxBase&) = delete;
  ChatterBoxBase& operator=(const ChatterBoxBase&) = delete;

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  virtual bool IsActive() const { return (m_bits & (kActivated | kActivatedConversation)) != 0; }
  virtual bool Start(SentientParam& pair);
  virtual void Stop(std::uint32_t mode) = 0;
  virtual void PlayChatterEvent(std::uint32_t item) = 0;
  virtual void VoiceoverStatusCallback(std::uint32_t handle, std::uint32_t status) = 0;

  static std::uint32_t GetVoiceoverPriorityValue(std::uint32_t priorityClass);
  static std::uint32_t MapFlags(std::uint32_t priorityClass, std::uint32_t boxFlags);

  void HandleFlagsAttribute(std::uint32_t flags);
  void Update(float dt);
  void Reset();
  // The tuple of item (null past the box's tuples).
  virtual CharacterChatterEventTuple* Tuple(std::uint32_t item) = 0;

  bool Is(std::uint8_t bit) const { return (m_bits & bit) != 0; }
  void Set(std::uint8_t bit, bool on) { m_bits = on ? (m_bits | bit) : (m_bits & ~bit); }

  std::uint32_t m_flags = 0;
  std::uint32_t m_priorityclass = SCRIPTED_CHATTER;
  PXD::CEventId m_stopEvent;
  PXD::CEventId m_resetEvent;
  PXD::CEventId m_disableAIChatterEvent;
  PXD::CEventId m_enableAIChatterEvent;
  float m_fTimeUntilNextItem = 0.0f;
  SentientParam m_sentients;
  std::uint8_t m_bits = 0;
  std::uint8_t m_nCurrentItem = 0;

  // Forwards a line's status to the box named by the user data.
  static void StaticStatusCallback(std::uint32_t handle, std::int32_t status, void* box);

 protected:
  VoiceoverStatusCallbackFunctor StatusCallback() { return VoiceoverStatusCallbackFunctor(&StaticStatusCallback, this); }
  // Becomes active on the listen event of `item`.
  void Activate(std::uint32_t item);
  // Begins the countdown to `item`.
  void Arm(std::uint32_t item);
  // The running tick, the reset and stop events while active, and the AI
  // chatter switches always; true when the message was one of them.
  bool HandleControlEvents(PXD::CMsg& msg);
  // The control commands (events and flags) with their ids in this section.
  void HandleControlAttribute(std::uint32_t which, const PXD::CAttributeCommand& command);
  // After a line that did not start: completion on request, then idle.
  void LineFailed(CharacterChatterEventTuple& tuple);
  // The plain boxes' line: through the tuple's own character.
  void PlayFromCharacter(std::uint32_t item);
  // Status of a box that says one line per activation.
  void OneLineStatus(std::uint32_t status);
  // Status of a box that goes on to the next tuple.
  void SequenceStatus(std::uint32_t status);
  void StopPlain(std::uint32_t mode, bool reset);
};

// Control commands in the order they follow the flags and priority class.
inline constexpr std::uint32_t kControlStop = 0;
inline constexpr std::uint32_t kControlReset = 1;
inline constexpr std::uint32_t kControlDisableAI = 2;
inline constexpr std::uint32_t kControlEnableAI = 3;

class SimpleChatterBox : public ChatterBoxBase {
 public:
  // The simple box reads the single-event box's section.
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("SingleEventChatterBox");
  static constexpr std::uint32_t kListenEvent = 2;
  static constexpr std::uint32_t kFirstControl = 3;
  static constexpr std::uint32_t kFirstTuple = 7;

  explicit SimpleChatterBox(const PXD::CAttributePacket& packet) : ChatterBoxBase(packet) {}
  ~SimpleChatterBox() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void Stop(std::uint32_t mode) override { StopPlain(mode, false); }
  void PlayChatterEvent(std::uint32_t item) override { PlayFromCharacter(item); }
  void VoiceoverStatusCallback(std::uint32_t, std::uint32_t status) override { OneLineStatus(status); }
  CharacterChatterEventTuple* Tuple(std::uint32_t item) override { return item == 0 ? &m_ChatterEventTuple : nullptr; }

  PXD::CEventId m_listenEvent;
  CharacterChatterEventTuple m_ChatterEventTuple;
};

class SingleEventChatterBox : public ChatterBoxBase, public CharacterChatterEventTupleArray {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("SingleEventChatterBox");
  static constexpr std::uint32_t kListenEvent = 2;
  static constexpr std::uint32_t kFirstControl = 3;
  static constexpr std::uint32_t kFirstTuple = 7;
  static constexpr std::uint32_t kLastTuple = 54;

  explicit SingleEventChatterBox(const PXD::CAttributePacket& packet) : ChatterBoxBase(packet) {}
  ~SingleEventChatterBox() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void Stop(std::uint32_t mode) override { StopPlain(mode, true); }
  void PlayChatterEvent(std::uint32_t item) override { PlayFromCharacter(item); }
  void VoiceoverStatusCallback(std::uint32_t, std::uint32_t status) override { SequenceStatus(status); }
  CharacterChatterEventTuple* Tuple(std::uint32_t item) override {
    return item < kNumTuples ? &m_ChatterEventTuple[item] : nullptr;
  }

  PXD::CEventId m_listenEvent;
};

class MultiEventChatterBox : public ChatterBoxBase, public CharacterChatterEventTupleArray {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("MultiEventChatterBox");
  static constexpr std::uint32_t kFirstControl = 2;
  static constexpr std::uint32_t kFirstTuple = 6;
  static constexpr std::uint32_t kLastTuple = 61;

  explicit MultiEventChatterBox(const PXD::CAttributePacket& packet) : ChatterBoxBase(packet) {}
  ~MultiEventChatterBox() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void Stop(std::uint32_t mode) override { StopPlain(mode, true); }
  void PlayChatterEvent(std::uint32_t item) override { PlayFromCharacter(item); }
  void VoiceoverStatusCallback(std::uint32_t, std::uint32_t status) override { OneLineStatus(status); }
  CharacterChatterEventTuple* Tuple(std::uint32_t item) override {
    return item < kNumTuples ? &m_ChatterEventTuple[item] : nullptr;
  }

  PXD::CEventId m_listenEvent[kNumTuples];
};

// What the two scripted conversations share on top of their box.
namespace ChatterIgc {
// The conversation's line: no speaker, the started pair alternating, or the
// tuple's own object; through the box's cooperative chatter.
void PlayChatterEvent(ChatterBoxBase& box, CooperativeChatter& coop, std::uint32_t item);
bool Start(ChatterBoxBase& box, SentientParam& pair);
void Stop(ChatterBoxBase& box, CooperativeChatter& coop, std::uint32_t mode);
}  // namespace ChatterIgc

class SingleEventHandRolledIgc : public SingleEventChatterBox, public CooperativeChatter {
 public:
  static constexpr std::uint32_t kIgcSectionId = Common::HashString_SDBM("SingleEventHandRolledIgc");
  static constexpr std::uint32_t kChatGuid = 0;

  explicit SingleEventHandRolledIgc(const PXD::CAttributePacket& packet) : SingleEventChatterBox(packet) {}
  ~SingleEventHandRolledIgc() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool Start(SentientParam& pair) override { return ChatterIgc::Start(*this, pair); }
  void Stop(std::uint32_t mode) override { ChatterIgc::Stop(*this, *this, mode); }
  void PlayChatterEvent(std::uint32_t item) override { ChatterIgc::PlayChatterEvent(*this, *this, item); }
};

class MultiEventHandRolledIgc : public MultiEventChatterBox, public CooperativeChatter {
 public:
  static constexpr std::uint32_t kIgcSectionId = Common::HashString_SDBM("MultiEventHandRolledIgc");
  static constexpr std::uint32_t kChatGuid = 0;

  explicit MultiEventHandRolledIgc(const PXD::CAttributePacket& packet) : MultiEventChatterBox(packet) {}
  ~MultiEventHandRolledIgc() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool Start(SentientParam& pair) override { return ChatterIgc::Start(*this, pair); }
  void Stop(std::uint32_t mode) override { ChatterIgc::Stop(*this, *this, mode); }
  void PlayChatterEvent(std::uint32_t item) override { ChatterIgc::PlayChatterEvent(*this, *this, item); }
};

}  // namespace TULM::Modules
