#pragma once
// How the effects library reaches the game, the framework and the engine:
// frame flags, the render contexts (one per viewport camera, rebuilt each
// frame), the hooks that tie effect drawing into the draw lists' layers,
// submission into the current draw list, entity and camera math.
#include <cstdint>

struct ZwCamera;
struct ZwMatrixTag;
struct ZpLight;

namespace TULM {
struct ZpDisplayList;
namespace Framework {
class Entity;
namespace Animation {
class Animation;
}
}  // namespace Framework
}  // namespace TULM

namespace TULM::Modules::VFX {
class FXObjectHandle;
}  // namespace TULM::Modules::VFX

namespace TULM::Fulgor {

// Frame.
void SFX_NewFrame(bool inCinematic);
void SFX_EndFrame();
bool SFX_InIgc();
bool SFX_IsInFrame();
void SFX_SetMainCamera(const ZwCamera* camera);
const ZwCamera* SFX_GetMainCamera();

struct RenderCtx {
  float v2w[4][4];
  ZwCamera* pCamera;
  TULM::ZpDisplayList* pDisplayList;
  int playerID;  // -1: the camera belongs to no player
  std::uint32_t location;
};

struct RenderCtxSet {
  static constexpr int kMaxContexts = 8;

  // Rebuilds the set from the viewport cameras (or the main render camera).
  void Update();
  // Fills the next context for the camera (hooks installed on its draw list);
  // the old count, or -1 when the set is full.
  int Add(ZwCamera* camera, int playerID);
  void Clear() { nctx = 0; }

  int nctx = 0;
  RenderCtx ctx[kMaxContexts];
};
extern RenderCtxSet render_contexts;

// Location of the entity the player of that id controls (the registered
// player, when it is an entity); 0 for none.
std::uint32_t GetLocationByPlayerID(int playerID);

// Draw-list layer tables.
extern const int fx_dl_layers[8];
extern const int screen_dl_layers[4];

void SetDLCallbacks(TULM::ZpDisplayList* list, RenderCtx* ctx, bool full);
void ClearDLCallbacks(TULM::ZpDisplayList* list);
int VFX_First_CallBack(unsigned layer, void* ctx);
int VFX_PreOpaque_CallBack(unsigned layer, void* ctx);
int VFX_Fog_CallBack(unsigned layer, void* ctx);
int VFX_PreSortedAlpha_CallBack(unsigned layer, void* ctx);
int VFX_Post_CallBack(unsigned layer, void* ctx);
int VFX_PostPosts_CallBack(unsigned layer, void* ctx);
int VFX_ScreenEffects_CallBack(unsigned layer, void* ctx);
int VFX_Last_CallBack(unsigned layer, void* ctx);

// The target while a camera's list executes (or while submitting).
ZwCamera* SFX_GetCurrentCamera();
TULM::ZpDisplayList* SFX_GetCurrentDisplayList();
void SFX_SetCurrentDisplayList(TULM::ZpDisplayList* list);
int SFX_GetCurrentPlayerID();

// Adds an element to the current draw list, its layer and sort key from the
// draw key (0x1000: screen table, 0x8000: layer 12, else the effect table
// with the depth biased by the key's low byte). 1 when queued.
int SFX_DisplayList_SubmitCallback(int (*callback)(void*), void* data, std::uint32_t key, float bias, float depth,
                                   int channel);
// The layer and sort depth a key gives (as above), for the dump and checks.
int SFX_DisplayList_LayerOfKey(std::uint32_t key, float bias, float depth, float* sortDepth);

// Fog: offers the camera to every fog volume (through the fog hook the
// placed foggers install).
using FoggerHook = void (*)(ZwCamera* camera, const float (&position)[4]);
void SFX_SetFoggerHook(FoggerHook hook);
void CollectFoggers(ZwCamera* camera);

// Entities.
// The entity's animation when it is animated, else null.
TULM::Framework::Animation::Animation* SFX_Actor_GetAnimInfo(TULM::Framework::Entity* entity);
void SFX_Actor_GetActorToWorld(TULM::Framework::Entity* entity, float (&out)[4][4]);
void SFX_Actor_GetWorldPosition(TULM::Framework::Entity* entity, float (&out)[4]);
// The entity's own render operation; nothing for null.
void SFX_Actor_Render(TULM::Framework::Entity* entity);

// Engine lights the effects make: a point light (or another engine type)
// with an identity frame, a cone of pi/4, radius 100 and white, filed with
// the scene as a dynamic light; null when the engine makes none. `options`
// is the effect's creation flag, recorded only.
ZpLight* SFX_Light_Create(int type, int options);
void SFX_Light_Destroy(ZpLight* light);
void SFX_Light_SetPosition(ZpLight* light, const float (&position)[4]);
void SFX_Light_SetRadius(ZpLight* light, float radius);
void SFX_Light_SetColor(ZpLight* light, const float (&rgba)[4]);
// The game lighting data's falloff: min(f, the light's radius).
void SFX_Light_SetFalloff(ZpLight* light, float falloff);
// Lights made and not destroyed.
int SFX_Light_Count();

// Game effect objects (debris and the like) particles make: the entity of
// the handle's instance id spawned through the simulation manager at the
// matrix, held by a safe pointer (null when nothing was spawned or the
// pointer could not be had); moved while it exists; deleted (a request to
// the framework) with its pointer.
void* SFX_CreateFXObject(TULM::Modules::VFX::FXObjectHandle* handle, const float (&matrix)[4][4]);
void SFX_UpdateFXObject(void* object, const float (&matrix)[4][4]);
void SFX_DeleteFXObject(void* object);

// The location the current render context's player is in (0: none).
std::uint32_t SFX_GetCurrentLocation();
// The entity's animation view goes away: skeleton shapes bound to it freeze.
void SFX_DestroyAnimViewInfo(TULM::Framework::Entity* entity, TULM::Framework::Animation::Animation* anim);

// Camera math.
void SFX_RenderCtx_GetView2World(const ZwCamera* camera, float (&out)[4][4]);
void SFX_RenderCtx_GetWorld2View(const ZwCamera* camera, float (&out)[4][4]);
void SFX_RenderCtx_GetWorldPosition(const ZwCamera* camera, float (&out)[4]);
void SFX_RenderCtx_GetView2Screen(const ZwCamera* camera, float (&out)[4][4]);
float SFX_RenderCtx_GetHalfFOVCos(const ZwCamera* camera);
// -1 outside the frustum, 0 on its boundary, 1 inside.
int SFX_RenderCtx_TestBoundingSphere(const ZwCamera* camera, const float (&sphere)[4]);
void SFX_ConvertZwMatrixToMat44flt(float (&out)[4][4], const ZwMatrixTag& m);
void SFX_ConvertMat44fltToZwMatrix(ZwMatrixTag& out, const float (&m)[4][4]);
void GetFaceCameraRotation(const ZwCamera* camera, float (&R)[4][4], const float (&p)[4], bool upright);
// 1 - (3u^2 - 2u^3), u = x^4.
float sfx_func_smoff(float x);

// 4 x 4 row-vector helpers.
void Mat44Identity(float (&m)[4][4]);
void Mat44Mul(float (&out)[4][4], const float (&a)[4][4], const float (&b)[4][4]);
void Mat44Copy(float (&out)[4][4], const float (&m)[4][4]);

}  // namespace TULM::Fulgor
