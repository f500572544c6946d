#pragma once
// Loads characters' dialog trees, each from a world stream of its own, while
// characters that need them are near: characters asking for one tree share
// its stream, each is told when the tree is in, and when the streams exceed
// the budget the one whose characters are farthest from the player goes.
// One character at a time holds the lock, which keeps its tree loaded and
// raises its stream's priority; others asking for it wait in turn. A level
// service on the main thread.
#include <cstdint>
#include <vector>

#include "foundation/list.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

class NPC;
struct DialogTree;
class DialogTreeManager;

// One tree stream in use.
class StreamMapping : public PXD::CEventHandler {
 public:
  StreamMapping() = default;
  ~StreamMapping() override = default;
  StreamMapping(const StreamMapping&) = delete;
  StreamMapping& operator=(const StreamMapping&) = delete;

  void addNPC(NPC* npc);
  void removeNPC(NPC* npc);
  void Reset();
  void NotifyNPCsOfUnload();
  float getDistanceToPlayer() const;
  void CompleteStreamLoad();
  // Any message to a mapping in use completes its load.
  void HandleEvents(PXD::CMsg& msg) override;

  std::uint32_t m_streamHandle = 0;
  String m_dialogTreeStreamName;
  std::vector<SafePtr<NPC>> m_interestedNPCs;
  DialogTree* m_pDialogTree = nullptr;
  std::uint32_t m_numBytes = 0;
  std::uint8_t m_available = 1;
};

class DialogTreeManager : public PXD::CEventHandler, public Singleton<DialogTreeManager> {
 public:
  static constexpr std::uint32_t kBudgetBytes = 1228800;
  static constexpr float kLockedPriority = 200.0f;
  static constexpr float kUnlockedPriority = 0.0f;
  static constexpr float kNoCharacterDistance = 100000.0f;
  static constexpr int kNumMappings = 20;

  struct StringNPCPair {
    String m_streamName;
    SafePtr<NPC> m_requestor;
  };

  DialogTreeManager();
  ~DialogTreeManager() override;

  // "Dialog:" lines: trees asked for, in, dropped and unloaded; the HUD
  // indicator's changes.
  static KZ::Core::Debug::Channel& ReportChannel();
  DialogTreeManager(const DialogTreeManager&) = delete;
  DialogTreeManager& operator=(const DialogTreeManager&) = delete;

  void RequestDialogTreeLoad(const String& name, NPC* npc, bool lock);
  void RequestDialogTreeUnload(const String& name, NPC* npc);
  void LockAndLoad(const String& name, NPC* npc);
  void CancelLockRequest(NPC* npc);
  void Unlock(NPC* npc) { CancelLockRequest(npc); }
  bool DoesNPCHaveLock(const NPC* npc) const;
  StreamMapping* IsLoadPending(const String& name) const;
  StreamMapping* IsLoaded(const String& name) const;
  StreamMapping* GetFreeStreamMapping();

  // Stream cancels and unloads.
  void HandleEvents(PXD::CMsg& msg) override;

  // A mapping's load completed: from the pending to the loaded streams.
  void CompleteStreamLoad(StreamMapping& mapping);

  std::vector<StreamMapping*> m_loadPendingStreams;
  std::vector<StreamMapping*> m_loadedStreams;
  std::uint32_t m_currentUsedBytes = 0;
  std::uint32_t m_lockedStream = 0;
  SafePtr<NPC> m_lockedStreamRequestor;
  StreamMapping m_StreamMappingPool[kNumMappings];
  List<StringNPCPair> m_queuedLockRequests;

 private:
  bool FindFarthestStream(const std::vector<StreamMapping*>& streams, StreamMapping*& best, float& bestDistance) const;
  bool UnloadFarthestStream();
  void UnloadWhileOverBudget();
  void HandleDeadStream(StreamMapping& mapping);
  void ClearLockAndIssueNextQueued();
  void TakeLock(std::uint32_t stream, NPC* npc);
};

}  // namespace TULM::Modules
