#pragma once
// The front of the effects library: its life cycle (initialise once, open
// per level, close over four post-ticks), the registry of loaded sequences
// by id and by name (the newest load of a name wins; unloading it brings
// back the one it shadowed), the framework messages that drive simulation
// and submission, and the game's effect objects by name.
#include <cstddef>
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "effects/core/vfx_name.h"
#include "effects/glue/game_glue.h"
#include "effects/gx/render_glue.h"
#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

struct ZwCamera;

namespace TULM::Allocator {
class VFXAllocator;
}  // namespace TULM::Allocator

namespace TULM::Modules::VFX {
class FXObjectHandle;
class Fogger;
}  // namespace TULM::Modules::VFX

namespace TULM::Fulgor {

struct TSFXSequencerInit;

// The bone names an emitter tree is filtered with.
struct VFXBoneNames {
  static constexpr int kCount = 20;
  const char* const* m_names;  // kCount names
};

// One line strip of a skeleton shape: its name and its bones in order.
struct TSkeletonStrip {
  const char* m_name;
  int m_numBones;
  const char* const* m_bones;
};

// Camera-shake values that effects and the player carry.
struct CameraShakeOverride {
  float CameraShakeVelocity = 0.0f;
  float CameraShakeAmplitude = 0.0f;
  float CameraShakeNoise = 0.0f;
  float CameraShakeDuration = 0.0f;
};

// What explosion effects report to the game (installed by its services).
class VFXDamageProcessor {
 public:
  virtual ~VFXDamageProcessor() = default;
  virtual void ProcessDamage(TULM::Framework::Entity* victim, const float (&origin)[4], float damage, int damageType,
                             TULM::Framework::Entity* attacker, TULM::Framework::Entity* inflictor,
                             std::uint32_t inflictorFlags) = 0;
  virtual bool ProcessCameraShake(TULM::Framework::Entity* entity, const float (&direction)[4], std::uint32_t name,
                                  float intensity, bool regardless, CameraShakeOverride* override) = 0;
  virtual bool ProcessControllerShake(TULM::Framework::Entity* entity, const float (&direction)[4],
                                      std::uint32_t name, float intensity) = 0;
};

class VFXExplosionKnowledgeProcessor {
 public:
  virtual ~VFXExplosionKnowledgeProcessor() = default;
  virtual void ProcessExplosion(const float (&centre)[4], float damage, float radius, int damageType) = 0;
};

// Library states.
namespace states {
enum : int { kInitialising = 1, kInitialised = 3, kOpening = 4, kClosing = 5, kOpen = 6 };
int GetState();
int GetClosing();
}  // namespace states

// Life cycle.
void VFXManager_Init(TULM::Allocator::VFXAllocator* allocator);
TULM::Allocator::VFXAllocator* VFXManager_GetAllocator();
void VFXManager_Open();
void VFXManager_Close();
bool VFXManager_IsClosing();
bool VFXManager_IsOpen();
// Tears the whole library down (the end of the run; tests).
void VFXManager_Shutdown();
// Sequencer and effect memory from the library's allocator (the general
// heap before one is given).
void* VFXManager_MemAlloc(std::size_t size, unsigned alignment);
void VFXManager_MemFree(void* p, std::size_t size);

bool SFX_IsCinematicFrame();

class VFXManager : public PXD::CEventHandler, public Singleton<VFXManager> {
 public:
  VFXManager();
  ~VFXManager() override;
  void Init();
  void HandleEvents(PXD::CMsg& msg) override;

  // Sequences. LoadInit patches and registers the image (null, with a
  // report, when it is refused); UnloadInit deregisters, stops and kills its
  // instances and frees the side table.
  static TSFXSequencerInit* LoadInit(void* data, std::uint32_t size, const TULM::Common::guid128_t* id);
  static void UnloadInit(TSFXSequencerInit* init);
  static void RegisterInit(TSFXSequencerInit* init);
  static int DeregisterInit(TSFXSequencerInit* init);
  static TSFXSequencerInit* FindInitByGuid(const VFXGUID& id);
  static TSFXSequencerInit* FindInitByName(const VFXName_& name);
  static void* FindSplinePathByName(const VFXName_&) { return nullptr; }
  static int GetNumRegistered();

  static void HideAll(TULM::Framework::Entity* entity);
  static void ShowAll(TULM::Framework::Entity* entity);
  static void DisableAll(TULM::Framework::Entity* entity);
  static void EnableAll(TULM::Framework::Entity* entity);
  // Submits the running effects of that UI layer for the current render camera.
  static void RenderUILayer(int layer);

  using ScreenFXCallback = void (*)(ZwCamera* camera);
  static ScreenFXCallback RegisterScreenFXRender(ScreenFXCallback fn);
  static ScreenFXCallback RegisterScreenFadeFXRender(ScreenFXCallback fn);
  static ScreenFXCallback GetScreenFXRender();
  static ScreenFXCallback GetScreenFadeFXRender();

  static void SetExplosionCollisionFilter(std::uint32_t filterInfo);
  static std::uint32_t GetExplosionCollisionFilter();
  static void SetBoneNames(const VFXBoneNames* names);
  static const VFXBoneNames* GetBoneNames();
  static void RegisterSkeletonShape(const TSkeletonStrip* strips, int count, const char* name);
  static const TSkeletonStrip* GetSkeletonShape(const char* name, int* count);
  static const TSkeletonStrip* GetRegisteredSkeletonShape(int* count, const char** name);

  std::uint32_t m_explosionCollisionFilter = 0;
  VFXDamageProcessor* m_damage = nullptr;
  VFXExplosionKnowledgeProcessor* m_explosionKnowledge = nullptr;
};

// Game effect objects by name; the later registration of a name wins.
void RegisterFXObject(const VFXName& name, TULM::Modules::VFX::FXObjectHandle* handle);
void DeregisterFXObject(const VFXName& name);
TULM::Modules::VFX::FXObjectHandle* GetFXObject(const VFXName& name);
int GetNumFXObjects();

}  // namespace TULM::Fulgor
