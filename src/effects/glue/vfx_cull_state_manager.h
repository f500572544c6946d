#pragma once
// Cull boxes of the effects library: oriented boxes registered by the game
// (box lights, effect occlusion volumes) inside which particles must not
// show. A console thread works through a queue of commands: it adds and
// removes boxes and, for a particle system, marks every live particle that
// lies wholly inside a box as culled. The main thread queues commands and
// waits for (or cancels) a system's command before touching its particles.
#include <cstdint>

#include "foundation/singleton.h"
#include "foundation/static_array.h"
#include "platform/thread/mutex.h"
#include "platform/thread/semaphore.h"
#include "platform/thread/thread.h"

namespace TULM::Fulgor {

class TEffectParticleSystem;

class VfxCullStateManager : public Singleton<VfxCullStateManager> {
 public:
  static constexpr std::uint32_t kMaxCommands = 128;
  static constexpr std::uint32_t kMaxCullBoxes = 128;
  static constexpr std::uint32_t kNoCommandHandle = 0xFFFFFFFFu;

  struct VFXCullBox {
    float transform[4][4];   // world points into the box's own space
    float facePlanes[6][4];  // normal and distance in box space; inside when n.p - d <= 0
    std::uint32_t handle;
  };

  enum CmdType : std::int32_t { ADD_BOX = 0, REMOVE_BOX = 1, PROCESS_CULLING = 2, TERMINATE = 3, FLUSH = 4 };

  struct VFXCullStateCmd {
    CmdType m_type;
    VFXCullBox cullBox;  // culling: the system's transform and the command's handle
    TEffectParticleSystem* pInstance;
  };

  // Starts the worker.
  VfxCullStateManager();
  // Terminates and joins the worker.
  ~VfxCullStateManager() override;

  // Queues the box's registration under the next handle and returns the
  // handle (kNoCommandHandle when the full queue dropped it).
  std::uint32_t PushCommand_AddCullBox(const VFXCullBox& box);
  // Queues the removal of the box of that handle; an unknown handle does nothing.
  void PushCommand_RemoveCullBox(std::uint32_t handle);
  // Queues culling of the system's live particles against every box; the
  // handle to wait for, or kNoCommandHandle when the full queue dropped it.
  std::uint32_t PushCommand_CullParticleSystem(TEffectParticleSystem* system);
  // Queues TERMINATE and joins the worker.
  void Terminate();
  // Returns once the queue and the completed list are empty and nothing is
  // executing.
  void Flush();
  // Returns once the worker has completed that command (and forgets its
  // completion). A handle that is neither queued, executing nor completed
  // (never queued, dropped, or already collected) returns at once.
  void WaitOnCompletion(std::uint32_t handle);
  // Removes the command if it is still queued; else waits for it.
  void CancelCommand(std::uint32_t handle);

  // The worker's state, read on the worker or after Flush (tests, dumps).
  std::uint32_t GetNumCullBoxes() const { return m_sVfxCullBoxArray.m_size; }
  const VFXCullBox* FindCullBox(std::uint32_t handle) const;
  int GetRequestedProcessor() const { return m_CmdThread.GetProcessor(); }
  const char* GetThreadName() const { return m_CmdThread.GetName(); }

  // Culls the live particles of the system against one box (the worker's
  // step, exposed for tests and benches).
  // `transform` takes the particles' space to the world; `sizeScale` is the
  // system's context size scale.
  static void PerParticleCull(TEffectParticleSystem* instance, const float (&transform)[4][4], const VFXCullBox& box,
                              float sizeScale);
  // Tests: called on the worker with each command it has taken off the
  // queue, before it runs it (so a test can hold the worker at a known
  // command). Set while nothing is queued; null for none.
  using CommandHook = void (*)(CmdType type, void* data);
  void SetCommandHook(CommandHook hook, void* data) {
    m_hook = hook;
    m_hookData = data;
  }

 private:
  static int Process(void* context);
  void ProcessCmdBuffer();
  void ProcessCulling(TEffectParticleSystem* instance, const float (&transform)[4][4], float sizeScale);
  std::uint32_t PushCommand(const VFXCullStateCmd& cmd);
  bool IsCompleted(std::uint32_t handle, bool remove);

  KZ::Thread::Thread m_CmdThread;
  KZ::Thread::Semaphore m_MasterThreadSignal;
  KZ::Thread::Semaphore m_ProcessThreadSignal;
  KZ::Thread::Mutex m_VfxCmdArrayMutex;
  StaticArray<VFXCullStateCmd, kMaxCommands> m_sVfxCullStateCmdBuffer;
  StaticArray<VFXCullBox, kMaxCullBoxes> m_sVfxCullBoxArray;
  KZ::Thread::Mutex m_CmdCompletedArrayMutex;
  StaticArray<std::uint32_t, kMaxCommands> m_sCmdCompletedArray;
  std::uint32_t nextHandle = 0;
  // The command the worker has taken off the queue and not yet finished
  // (kNoCommandHandle when none), under the queue mutex.
  std::uint32_t m_executingHandle = kNoCommandHandle;
  bool m_executing = false;
  bool m_terminated = false;
  CommandHook m_hook = nullptr;
  void* m_hookData = nullptr;
};

}  // namespace TULM::Fulgor
