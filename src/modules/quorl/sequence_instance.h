#pragma once
// The game's placed cinematic. It names its messages, its soundtrack, its
// next instance and the sequence masters it plays; it loads each master's
// stream through the game's interface so that only the playing stream and
// the next are in memory, walks from sequence to sequence and from stream to
// stream, chains to its next instance (loading that instance's world stream
// behind a fade when it is not there), and at the end hands the world back:
// the actors, the scheduler context its load pushed and the simulation
// groups.
#include <cstdint>

#include "cinematics/quorl_instance.h"
#include "foundation/hash.h"
#include "framework/core/event_id.h"
#include "framework/core/memory/global_heap_allocator.h"

namespace TULM::Modules {

// Broadcast by self-starting instances as they are made and once they play.
extern PXD::CEventId iMsgSequenceInstanceCreate;
extern PXD::CEventId iMsgSequenceInstanceReady;

class SequenceInstance : public Quorl::QuorlInstance, public TULM::Allocator::GlobalHeapAligned16 {
 public:
  using TULM::Allocator::GlobalHeapAligned16::operator new;
  using TULM::Allocator::GlobalHeapAligned16::operator delete;
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("SequenceInstance");
  // Commands of the class's section.
  enum Command : std::uint32_t {
    kCommandStartMessage = 0,
    kCommandEndMessage = 1,
    kCommandPlayMessage = 2,
    kCommandPrimeMessage = 3,
    kCommandUnprimeMessage = 4,
    kCommandInterruptMessage = 5,
    kCommandGotInterruptedMessage = 6,
    kCommandAudioStream = 7,
    kCommandNextInstance = 8,
    kCommandSequenceName = 9,
    kCommandNonSequenceActorsActive = 10,
    kCommandSequenceRelative = 11,
    kCommandDontStopAudio = 12,
    kCommandInitSeq = 13,
    kCommandNoFadeUp = 14,
  };
  // The placement matrix of the system commands.
  static constexpr std::uint32_t kSystemCommandPlacement = 1;
  // Stream notices the instance links for the streams it loads.
  static constexpr std::uint32_t kStreamNoticeMask = 0x10C;
  static constexpr std::uint32_t kAllDispatchedMask = 0x100;
  // Stream states as the instance reads them: the stream manager's
  // statuses 0 to 2 are loading, 4 is loaded; anything else is missing.
  static constexpr int kStreamMissing = -1;
  static constexpr int kStreamLoaded = 4;

  explicit SequenceInstance(const PXD::CAttributePacket& packet);
  ~SequenceInstance() override;
  SequenceInstance(const SequenceInstance&) = delete;
  SequenceInstance& operator=(const SequenceInstance&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t id, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;

  bool Activate(Quorl::QuorlInstance* previous, float time) override;
  // The current master's stream is loaded and the soundtrack is ready.
  bool IsReady() override;
  // Whether the current master's stream still has to load (starting it).
  bool BeginReadying() override;
  void End(bool interrupted, float time) override;
  // Starts loading the next instance's world stream; false when there is
  // nothing to load or it is loaded already.
  bool LoadNextInstance() override;

  // Loads the current master's stream, or (next) the one after it: past the
  // last master, the next instance's first.
  void Preload(bool next, float time);
  // A stream notice for one of the instance's handles.
  void HandleStreamEvents(PXD::CMsg& msg, std::uint32_t& handle);

  // Bits of m_uiflags.
  static constexpr std::uint32_t kFlagStopRequested = 0x1;
  static constexpr std::uint32_t kFlagNoFadeUp = 0x2;

  // Asks for the world to be handed back on the next running tick.
  void SetStopFlag() { m_uiflags |= kFlagStopRequested; }
  bool IsStopRequested() const { return (m_uiflags & kFlagStopRequested) != 0; }
  // The current entry is the last and its last sequence plays.
  bool IsPlayingAbsoluteLastSequenceBin() const;
  // The end time of the current sequence, 0 without one.
  float GetEndTime() const;
  // The state of a master's stream (kStreamLoaded, 0 to 2 while loading,
  // kStreamMissing). A master whose stream no table of contents lists came
  // with the instance's own stream and counts as loaded.
  int StreamState(const Quorl::SeqMasterData& master) const;

  std::uint32_t m_hNextTI = 0;
  std::uint32_t m_uiflags = 0;

  // The fade back up once the next instance has taken over.
  static constexpr float kHandOverFadeSeconds = 0.5f;

 protected:
  // An end that hands the world back sends its message with the hand-back,
  // after the scheduler's context has closed, so that what the message's
  // listeners queue outlives the cinematic.
  void SendEndMessage(bool interrupted) override;

 private:
  // The next instance of the chain as a sequence instance, or null.
  SequenceInstance* FindNextSequenceInstance() const;
  // Starts loading a master's stream unless it is loaded or loading; false
  // when no load could be started.
  bool LoadMaster(Quorl::SeqMasterData& master);
  bool HasOwnStream(const Quorl::SeqMasterData& master) const;
  void OnRunningTick();
  void HandBack();

  // The end message the next hand-back sends (null: none).
  const PXD::CEventId* m_pEndMessage = nullptr;
};

}  // namespace TULM::Modules
