#pragma once
// Drop shadows: textured quads under a bone of an entity, pressed onto the
// ground a downward ray finds and faded out with distance. Each camera
// selection starts one of five rotating contexts (freeing the one it
// replaces) and queues the context's drawing on layer 4 of the camera's draw
// list; shadows come from a fixed pool of 64. Only spot shadows (type 0) are
// drawn on this platform; foot and projected shadows are empty operations.
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/singleton.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"

struct ZwCamera;
struct ZwFrame;
struct ZwTexture;
class hkWorldRayCastOutput;

namespace TULM {
struct ZpDisplayList;
}  // namespace TULM

namespace TULM::Graphics {

// May reject ground hits of the shadow probe; without one every hit counts.
class ShadowCollisionProvider {
 public:
  virtual ~ShadowCollisionProvider() = default;
  virtual bool Accept(const hkWorldRayCastOutput& hit) = 0;
};

// One blob shadow: the default blob of its type until its owner says otherwise.
// Types 0 and 1: probed spot shadows; 2: a spot shadow without a probe.
struct ShadowInfo {
  explicit ShadowInfo(int shadowType = 0) : type(shadowType) {}

  int type;
  ZwTexture* ptexture = nullptr;
  float length = 1.5f;
  float width = 1.5f;
  float height = 4.0f;
  float opacity = 0.5f;
};

class ShadowManager : public PXD::CEventHandler, public Singleton<ShadowManager> {
 public:
  static constexpr int kNumShadows = 64;
  static constexpr int kNumContexts = 5;
  static constexpr int kNumTypes = 3;
  static constexpr unsigned int kRenderLayer = 4;
  static constexpr float kMaxScreenMeasure = 30.0f;
  static constexpr float kMinAlpha = 0.0313726f;  // 8/255

  struct Shadow {
    Shadow* next;
    float weight;  // the distance fade
    TULM::Framework::Entity* pentity;
    ZwTexture* ptexture;
    float alpha;
    float dx, dy, dz;  // half width, half length, depth
    ZwMatrix mtx;      // z along the projection, translation at the centre
  };

  struct ShadowContext {
    int n = 0;
    Shadow* phead[kNumTypes] = {};

    // Type 0 goes just before the first shadow of the same texture, or at the head.
    void Insert(Shadow* shadow, int type);
    // Hands every shadow to the free list.
    void Cleanup(ShadowManager& manager);
  };

  explicit ShadowManager(ShadowCollisionProvider* provider);
  ~ShadowManager() override;

  void HandleEvents(PXD::CMsg& msg) override;
  // A new context for the camera, the one it replaces freed.
  void SubmitBegin(ZwCamera* camera);
  void SubmitShadow(TULM::Framework::Entity* entity, const ShadowInfo& info, const TULM::Framework::BoneInfo& bone);
  // A free shadow, else the lightest first shadow below `weight` of the lists
  // before `list` in the contexts; null when none qualifies.
  Shadow* NewShadow(float weight, int list);
  void Render(int context);
  // The draw-list element: the context index is the user data; returns 1.
  static int RenderCB(void* userData);

  // The shadow's axes: z along `direction`, x and y from `reference`; the
  // translation is left alone.
  static void BuildMatrix(ZwMatrix& mtx, ZwV3d direction, const ZwV3d& reference);

  int GetCurrentContext() const { return icontext; }
  const ShadowContext& GetContext(int i) const { return contexts[i]; }
  int GetNumFree() const;
  ShadowCollisionProvider* GetCollisionProvider() const { return pscp; }

 private:
  friend struct ShadowContext;
  void Free(Shadow* shadow) {
    shadow->next = pfree;
    pfree = shadow;
  }

  ShadowCollisionProvider* pscp;
  ZwMatrix v2w;
  ZwCamera* pCamera = nullptr;
  ZwCamera* pshadow_camera = nullptr;
  ZwFrame* pshadow_frame = nullptr;
  TULM::ZpDisplayList* pshadow_list = nullptr;
  int icontext = 0;
  std::uint32_t context_pop = 0;
  Shadow* pfree = nullptr;
  int ivertpool = 0;
  ShadowContext contexts[kNumContexts];
  Shadow pool[kNumShadows];
};

}  // namespace TULM::Graphics
