#pragma once
// The family picture of in-game cinematics: a clone of the player's model in
// its rest pose, rendered every frame by a camera of its own into a 512 x 512
// texture, and that texture drawn, tinted, on a quad at four world
// positions. The cinematic player owns one, calls init on each
// "textureSnapAndShow" event and then sets m_render.
#include <cstdint>

#include "engine/core/vector.h"
#include "framework/core/event_handler.h"

struct ZwCamera;
struct ZwFrame;
struct ZwTexture;
struct ZpClump;

namespace TULM {
struct ZpDisplayList;
namespace Framework {
class Animated;
}
}  // namespace TULM

namespace TULM::Modules {

class RenderToTexture : public PXD::CEventHandler {
 public:
  static constexpr std::int32_t kTextureSize = 512;
  static constexpr float kFieldOfView = 0.6981317f;  // 40 degrees
  static constexpr float kNearClip = 0.01f;
  static constexpr float kFarClip = 1000.0f;
  static constexpr unsigned int kPlayerPassLayer = 16;
  static constexpr unsigned int kPicturePassLayer = 10;
  static constexpr std::uint8_t kClearColor[4] = {255, 255, 255, 255};
  static constexpr float kPictureTint[4] = {0.42f, 0.34f, 0.2745f, 1.0f};
  static const ZwV3d vEyePos;
  static const ZwV3d vTargetPos;

  // Links the render message.
  RenderToTexture();
  // Unlinks it and releases everything the object owns.
  ~RenderToTexture() override;
  RenderToTexture(const RenderToTexture&) = delete;
  RenderToTexture& operator=(const RenderToTexture&) = delete;

  // Keeps the corners and builds clone, camera, draw list and texture from
  // the first player (the actor is not consulted). What an earlier call
  // built is released first.
  void init(Framework::Animated* actor, const ZwV3d& c0, const ZwV3d& c1, const ZwV3d& c2, const ZwV3d& c3);
  void initTextureSurface(const ZwV3d& c0, const ZwV3d& c1, const ZwV3d& c2, const ZwV3d& c3);

  // On the render message: queues both passes into the camera's draw list.
  void HandleEvents(PXD::CMsg& msg) override;
  void RenderPlayer(ZwCamera* camera);
  void RenderPicture(ZwCamera* camera);
  static int RenderPlayerCallback(void* data);
  static int RenderPictureCallback(void* data);

  void createTextureCamera(ZwFrame* frame);
  void setCameraPositionAndOrientation(ZwFrame* frame);
  static void computeLookAtMatrix(float (&m)[4][4], float (&up)[4], float (&back)[4]);

  // Whether both passes have what they draw with.
  bool CanRender() const {
    return m_render != 0 && m_pCamera != nullptr && m_clonedPlayerClump != nullptr && m_pDisplayList != nullptr;
  }
  // Times each pass has drawn (checks and benchmarks).
  std::uint32_t GetPlayerPasses() const { return m_playerPasses; }
  std::uint32_t GetPicturePasses() const { return m_picturePasses; }

  ZwCamera* m_pCamera = nullptr;
  ZwCamera* m_pMainCamera = nullptr;
  ZpClump* m_clonedPlayerClump = nullptr;
  ZpDisplayList* m_pDisplayList = nullptr;
  std::uint8_t m_render = 0;
  ZwTexture* m_pTexture = nullptr;
  ZwV3d m_vCorners[4] = {};

 private:
  void PutCloneInRestPose(Framework::Animated* animated);
  void Release();
  // Whether the object behind a queued pass still lives: the passes of an
  // object destroyed between the render message and the draw-list run are
  // skipped.
  static bool IsLive(const RenderToTexture* object);

  RenderToTexture* m_nextLive = nullptr;
  static RenderToTexture* s_firstLive;

  std::uint32_t m_playerPasses = 0;
  std::uint32_t m_picturePasses = 0;
};

}  // namespace TULM::Modules
