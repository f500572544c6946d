#pragma once
// The effects library's frame and life-cycle entry points. No effect type is
// built yet: the frame calls record what they were told, opening marks the
// library open for spawning.
struct ZwCamera;

namespace TULM::Fulgor {

// Starts an effects frame; records whether an in-game cinematic is running.
void SFX_NewFrame(bool cinematic);
// Ends the frame started last.
void SFX_EndFrame();
// The main camera used for culling and screen effects.
void SFX_SetMainCamera(const ZwCamera* camera);
// Opens the library for a level (every effect type's open hook, the built-in
// shape resources).
void VFXManager_Open();

// What the calls above recorded.
bool SFX_IsInFrame();
bool SFX_IsCinematicFrame();
const ZwCamera* SFX_GetMainCamera();
bool VFXManager_IsOpen();

class VFXManager {
 public:
  // Submits the running effects of that UI layer to the current draw list;
  // no effect runs yet.
  static void RenderUILayer(int layer);
};

}  // namespace TULM::Fulgor
