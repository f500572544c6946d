/*
 * Hides particles that lie wholly inside registered boxes, with the tests done on a worker thread.
 * Callers copy commands into a queue under one mutex, and the worker takes them off one at a time.
 * Only the worker changes the box array, so that array has no lock. A finished culling command
 * puts its handle in a completed list under a second mutex, where the waiting side collects it. A
 * queued system is held by raw pointer, so wait for or cancel its command before changing or
 * freeing it.
 */
#include "effects/glue/vfx_cull_state_manager.h"

#include "console/os.h"
#include "effects/core/sequencer.h"
#include "effects/glue/game_glue.h"
#include "effects/types/particle_system.h"

namespace TULM::Fulgor {
namespace {

// A culling command carries the system's size scale in its unused planes,
// taken on the main thread so that the worker never reads the context.
constexpr int kSizeScaleRow = 0;

// Row vector times matrix with the translation in row 3, so a point needs p[3] = 1. out must not
// be p, since every column reads the whole of p.
void Transform(const float (&m)[4][4], const float (&p)[4], float (&out)[4]) {
  for (int c = 0; c < 4; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + p[3] * m[3][c];
}

}  // namespace

// The member initialisers have all run before Begin, so the worker can use the queue and the
// mutexes at once.
VfxCullStateManager::VfxCullStateManager() {
  KZ::Thread::ThreadParameters params;
  params.mpName = "VFXCullThreadPPU";
  // Without a worker nothing is queued and nobody waits.
  m_terminated = m_CmdThread.Begin(&VfxCullStateManager::Process, this, &params) == KZ::Thread::kThreadIdInvalid;
  m_CmdThread.SetProcessor(2);
  m_CmdThread.SetName("VfxCullStateManagerThread");
}

VfxCullStateManager::~VfxCullStateManager() { Terminate(); }

int VfxCullStateManager::Process(void* context) {
  static_cast<VfxCullStateManager*>(context)->ProcessCmdBuffer();
  return 0;
}

// The command's own handle is the sign of success, so a command must never be queued with
// kNoCommandHandle as its handle.
std::uint32_t VfxCullStateManager::PushCommand(const VFXCullStateCmd& cmd) {
  if (m_terminated) return kNoCommandHandle;
  m_VfxCmdArrayMutex.Lock();
  const bool queued = m_sVfxCullStateCmdBuffer.Add(cmd);
  m_VfxCmdArrayMutex.Unlock();
  if (!queued) return kNoCommandHandle;
  // One pending post is enough: the worker looks at the queue again before each wait, and the
  // command is already in it here.
  if (m_ProcessThreadSignal.GetCount() == 0) m_ProcessThreadSignal.Post();
  return cmd.cullBox.handle;
}

std::uint32_t VfxCullStateManager::PushCommand_AddCullBox(const VFXCullBox& box) {
  VFXCullStateCmd cmd{};
  cmd.m_type = ADD_BOX;
  cmd.cullBox = box;
  cmd.cullBox.handle = nextHandle++;
  // Boxes and culling commands share this counter. It skips the value that means no command: after
  // 0xFFFFFFFE comes 0.
  if (nextHandle == kNoCommandHandle) nextHandle = 0;
  cmd.pInstance = nullptr;
  return PushCommand(cmd);
}

void VfxCullStateManager::PushCommand_RemoveCullBox(std::uint32_t handle) {
  if (handle == kNoCommandHandle) return;
  VFXCullStateCmd cmd{};
  cmd.m_type = REMOVE_BOX;
  cmd.cullBox.handle = handle;
  cmd.pInstance = nullptr;
  PushCommand(cmd);
}

// The matrix and the size scale are copied now, but the particles are read through the pointer
// when the worker reaches the command.
std::uint32_t VfxCullStateManager::PushCommand_CullParticleSystem(TEffectParticleSystem* system) {
  if (system == nullptr) return kNoCommandHandle;
  VFXCullStateCmd cmd{};
  cmd.m_type = PROCESS_CULLING;
  cmd.pInstance = system;
  cmd.cullBox.handle = nextHandle++;
  if (nextHandle == kNoCommandHandle) nextHandle = 0;
  // The particles' space: the combined matrix (camera-facing emitters turn
  // it towards viewport camera 0) when they follow the effect, else the world.
  system->GetParticleToWorld(cmd.cullBox.transform);
  cmd.cullBox.facePlanes[kSizeScaleRow][0] = system->ContextSizeScale();
  return PushCommand(cmd);
}

void VfxCullStateManager::Terminate() {
  if (m_terminated) return;
  VFXCullStateCmd cmd{};
  cmd.m_type = TERMINATE;
  // Handle 0 names nothing here; it only has to differ from kNoCommandHandle so that the result of
  // PushCommand shows whether the command was queued.
  cmd.cullBox.handle = 0;
  cmd.pInstance = nullptr;
  // A full queue drains: retry until the command is taken.
  while (PushCommand(cmd) == kNoCommandHandle) OSYieldThread();
  m_CmdThread.WaitForEnd();
  // Set only after the join: PushCommand refuses every command once this is true, TERMINATE
  // included.
  m_terminated = true;
}

void VfxCullStateManager::Flush() {
  if (m_terminated) return;
  VFXCullStateCmd cmd{};
  cmd.m_type = FLUSH;
  cmd.cullBox.handle = 0;
  cmd.pInstance = nullptr;
  bool pushed = PushCommand(cmd) != kNoCommandHandle;
  for (;;) {
    m_CmdCompletedArrayMutex.Lock();
    // Both mutexes are held so that the queue, the executing flag and the completed list are seen
    // at one moment. The worker takes them one after the other, never nested; other code that
    // needs both must keep this order.
    m_VfxCmdArrayMutex.Lock();
    const bool queueEmpty = m_sVfxCullStateCmdBuffer.m_size == 0;
    const bool done = queueEmpty && m_sCmdCompletedArray.m_size == 0 && !m_executing;
    m_VfxCmdArrayMutex.Unlock();
    m_CmdCompletedArrayMutex.Unlock();
    if (done) return;
    // A flush the full queue dropped is queued again once there is room, so
    // that the completed list is emptied.
    if (!pushed) pushed = PushCommand(cmd) != kNoCommandHandle;
    OSYieldThread();
  }
}

bool VfxCullStateManager::IsCompleted(std::uint32_t handle, bool remove) {
  m_CmdCompletedArrayMutex.Lock();
  bool found = false;
  for (std::uint32_t i = 0; i < m_sCmdCompletedArray.m_size; ++i) {
    if (m_sCmdCompletedArray.m_arr[i] != handle) continue;
    // Collecting a completion frees its place in the list for later commands.
    if (remove) m_sCmdCompletedArray.Delete(i);
    found = true;
    break;
  }
  m_CmdCompletedArrayMutex.Unlock();
  return found;
}

void VfxCullStateManager::WaitOnCompletion(std::uint32_t handle) {
  if (handle == kNoCommandHandle) return;
  for (;;) {
    // Queued or executing first, completed second: the worker lists a
    // completion before it stops executing, so a command seen as neither
    // here is found completed below unless it never was (or was collected).
    m_VfxCmdArrayMutex.Lock();
    bool pending = m_executing && m_executingHandle == handle;
    for (std::uint32_t i = 0; !pending && i < m_sVfxCullStateCmdBuffer.m_size; ++i) {
      const VFXCullStateCmd& c = m_sVfxCullStateCmdBuffer.m_arr[i];
      pending = c.m_type == PROCESS_CULLING && c.cullBox.handle == handle;
    }
    m_VfxCmdArrayMutex.Unlock();
    if (IsCompleted(handle, true)) return;
    if (!pending || m_terminated) return;
    // All culling commands share this signal, so waking says nothing about this handle, and the
    // loop checks everything again.
    m_MasterThreadSignal.Wait();
  }
}

// A command taken out under the queue mutex can no longer be started. One that is not found may be
// running or done, and the wait then also collects its completion.
void VfxCullStateManager::CancelCommand(std::uint32_t handle) {
  if (handle == kNoCommandHandle) return;
  m_VfxCmdArrayMutex.Lock();
  bool removed = false;
  for (std::uint32_t i = 0; i < m_sVfxCullStateCmdBuffer.m_size; ++i) {
    const VFXCullStateCmd& c = m_sVfxCullStateCmdBuffer.m_arr[i];
    if (c.m_type == PROCESS_CULLING && c.cullBox.handle == handle) {
      m_sVfxCullStateCmdBuffer.Delete(i);
      removed = true;
      break;
    }
  }
  m_VfxCmdArrayMutex.Unlock();
  if (!removed) WaitOnCompletion(handle);
}

void VfxCullStateManager::ProcessCmdBuffer() {
  for (;;) {
    m_VfxCmdArrayMutex.Lock();
    if (m_sVfxCullStateCmdBuffer.m_size == 0) {
      m_VfxCmdArrayMutex.Unlock();
      m_ProcessThreadSignal.Wait();
      continue;
    }
    // A copy, because the queue's slot can be reused as soon as the mutex is released.
    const VFXCullStateCmd cmd = m_sVfxCullStateCmdBuffer.m_arr[0];
    m_sVfxCullStateCmdBuffer.Delete(0);
    // Set under the same lock as the removal, so a waiter never finds a command that is neither
    // queued nor executing before it has run.
    m_executing = true;
    m_executingHandle = cmd.m_type == PROCESS_CULLING ? cmd.cullBox.handle : kNoCommandHandle;
    m_VfxCmdArrayMutex.Unlock();
    if (m_hook != nullptr) m_hook(cmd.m_type, m_hookData);

    bool terminate = false;
    switch (cmd.m_type) {
      case ADD_BOX:
        m_sVfxCullBoxArray.Add(cmd.cullBox);  // a full array drops the box
        break;
      case REMOVE_BOX:
        for (std::uint32_t i = 0; i < m_sVfxCullBoxArray.m_size; ++i) {
          if (m_sVfxCullBoxArray.m_arr[i].handle == cmd.cullBox.handle) {
            m_sVfxCullBoxArray.Delete(i);
            break;
          }
        }
        break;
      case PROCESS_CULLING:
        ProcessCulling(cmd.pInstance, cmd.cullBox.transform, cmd.cullBox.facePlanes[kSizeScaleRow][0]);
        m_CmdCompletedArrayMutex.Lock();
        m_sCmdCompletedArray.Add(cmd.cullBox.handle);  // 128 uncollected completions at most
        m_CmdCompletedArrayMutex.Unlock();
        break;
      case TERMINATE:
        terminate = true;
        break;
      case FLUSH:
        m_CmdCompletedArrayMutex.Lock();
        // Forgets completions nobody collected; a later wait on such a handle returns at once.
        m_sCmdCompletedArray.m_size = 0;
        m_CmdCompletedArrayMutex.Unlock();
        break;
    }
    m_VfxCmdArrayMutex.Lock();
    m_executing = false;
    m_executingHandle = kNoCommandHandle;
    m_VfxCmdArrayMutex.Unlock();
    // Posted after m_executing is cleared. A waiter woken earlier could still see its command as
    // executing and go back to waiting with no further post to wake it.
    if (cmd.m_type == PROCESS_CULLING && m_MasterThreadSignal.GetCount() == 0) m_MasterThreadSignal.Post();
    if (terminate) return;
  }
}

namespace {

// A live particle's centre in the world and its radius.
struct CullSphere {
  float centre[4];
  float r;
};

// False for a particle already marked dead. The low three bits of the index pick the slot in the
// packet: index 13 is slot 5.
bool ParticleSphere(TEffectParticleSystem* instance, const float (&transform)[4][4], int index, float sizeScale,
                    CullSphere& out) {
  TFastParticlePacket* packet = instance->Packet(index);
  const int slot = index & 7;
  if ((packet->state[slot].particleFlags & TEffectParticleSystem::kParticleDead) != 0) return false;
  float p[4];
  instance->ParticlePosition(packet, slot, p);
  Transform(transform, p, out.centre);
  // Inside transforms this point again, and the box's translation counts only with w at 1.
  out.centre[3] = 1.0f;
  const TFastParticleInitPartA* a = instance->PartA();
  const float size = instance->ParticleSize(packet, slot) * sizeScale;
  const float ru = size * a->scaleU;
  const float rv = size * a->scaleV;
  // The larger extent is the radius: size 3 with scaleU 1 and scaleV 0.5 gives 3 and 1.5, so r is
  // 3.
  out.r = ru > rv ? ru : rv;
  return true;
}

// Wholly inside: the centre lies at least the radius inside every plane.
bool Inside(const VfxCullStateManager::VFXCullBox& box, const CullSphere& s) {
  float q[4];
  Transform(box.transform, s.centre, q);
  for (const float(&plane)[4] : box.facePlanes) {
    // With normal (1, 0, 0), distance 2 and a centre at x = 1, radius 0.5 gives -0.5 and passes,
    // while radius 1.5 gives 0.5 and fails. Exactly 0 still counts as inside. The radius is a
    // world length used unchanged, so the box transform must keep lengths.
    if (plane[0] * q[0] + plane[1] * q[1] + plane[2] * q[2] - plane[3] + s.r > 0.0f) return false;
  }
  return true;
}

// Sets the flag ParticleSphere tests, so later culling passes skip the particle.
void Mark(TEffectParticleSystem* instance, int index) {
  TFastParticleState& s = instance->Packet(index)->state[index & 7];
  s.particleFlags = static_cast<std::uint16_t>(s.particleFlags | TEffectParticleSystem::kParticleDead);
}

}  // namespace

// Every box in order culls the particles the earlier ones left; each
// particle's sphere is worked out once for all of them.
void VfxCullStateManager::ProcessCulling(TEffectParticleSystem* instance, const float (&transform)[4][4],
                                         float sizeScale) {
  // Without boxes there is nothing to test; the worker still lists the command as completed.
  if (instance == nullptr || m_sVfxCullBoxArray.m_size == 0) return;
  const int capacity = instance->Capacity();
  const int count = instance->LiveCount();
  int index = instance->FirstUsed();
  // The used slots form a ring: with capacity 16, first slot 14 and count 4, the walk visits 14,
  // 15, 0 and 1.
  for (int k = 0; k < count; ++k, index = index + 1 >= capacity ? 0 : index + 1) {
    CullSphere sphere;
    if (!ParticleSphere(instance, transform, index, sizeScale, sphere)) continue;
    for (std::uint32_t b = 0; b < m_sVfxCullBoxArray.m_size; ++b) {
      if (Inside(m_sVfxCullBoxArray.m_arr[b], sphere)) {
        Mark(instance, index);
        break;
      }
    }
  }
}

// The same walk for one box passed in. It uses no state of the manager and takes no lock, so
// nothing else may be changing the system meanwhile.
void VfxCullStateManager::PerParticleCull(TEffectParticleSystem* instance, const float (&transform)[4][4],
                                          const VFXCullBox& box, float sizeScale) {
  if (instance == nullptr) return;
  const int capacity = instance->Capacity();
  const int count = instance->LiveCount();
  int index = instance->FirstUsed();
  for (int k = 0; k < count; ++k, index = index + 1 >= capacity ? 0 : index + 1) {
    CullSphere sphere;
    if (ParticleSphere(instance, transform, index, sizeScale, sphere) && Inside(box, sphere)) Mark(instance, index);
  }
}

// The result points into the live array, so use it before the worker adds or removes another box.
const VfxCullStateManager::VFXCullBox* VfxCullStateManager::FindCullBox(std::uint32_t handle) const {
  for (std::uint32_t i = 0; i < m_sVfxCullBoxArray.m_size; ++i) {
    if (m_sVfxCullBoxArray.m_arr[i].handle == handle) return &m_sVfxCullBoxArray.m_arr[i];
  }
  return nullptr;
}

}  // namespace TULM::Fulgor
