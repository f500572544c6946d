#pragma once
// The effects library's frame and life-cycle entry points. No effect type is
// built yet: the frame calls record what they were told, opening marks the
// library open for spawning.
#include <cstdint>

struct ZwCamera;

namespace TULM::Allocator {
class VFXAllocator;
}  // namespace TULM::Allocator

namespace TULM::Fulgor {

// The bone names the library resolves bone-name hashes with.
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

// Initialises the library with the game's effect allocator, on which it
// keeps a reference of its own.
void VFXManager_Init(TULM::Allocator::VFXAllocator* allocator);
TULM::Allocator::VFXAllocator* VFXManager_GetAllocator();

// Starts an effects frame; records whether an in-game cinematic is running.
void SFX_NewFrame(bool cinematic);
// Ends the frame started last.
void SFX_EndFrame();
// The main camera used for culling and screen effects.
void SFX_SetMainCamera(const ZwCamera* camera);
// Opens the library for a level (every effect type's open hook, the built-in
// shape resources).
void VFXManager_Open();
// Restarts the screen-effect module after the HOME menu or a reset (its
// colour-LUT textures are rebuilt once the module exists).
void Glue_RestartModule();

// What the calls above recorded.
bool SFX_IsInFrame();
bool SFX_IsCinematicFrame();
const ZwCamera* SFX_GetMainCamera();
bool VFXManager_IsOpen();
std::uint32_t Glue_GetRestartCount();

class VFXManager {
 public:
  // Submits the running effects of that UI layer to the current draw list;
  // no effect runs yet.
  static void RenderUILayer(int layer);

  // The physics filter word of explosions' collision queries.
  static void SetExplosionCollisionFilter(std::uint32_t filterInfo);
  static std::uint32_t GetExplosionCollisionFilter();
  static void SetBoneNames(const VFXBoneNames* names);
  static const VFXBoneNames* GetBoneNames();
  // Registers the skeleton shape bound effects draw along (strips, count,
  // shape name); the strips stay the caller's.
  static void RegisterSkeletonShape(const TSkeletonStrip* strips, int count, const char* name);
  static const TSkeletonStrip* GetSkeletonShape(const char* name, int* count);
};

}  // namespace TULM::Fulgor
