#pragma once
// The shadow manager: collects the drop shadows submitted for a frame and
// renders them. Blob shadows are queued here per frame; the shadow camera,
// contexts and vertex pool arrive with the scene renderer, which drains the
// queue (Clear) after drawing it.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/entity.h"

struct ZwTexture;

namespace TULM::Graphics {

// What the manager asks the world for when it drops shadows on it.
class ShadowCollisionProvider {
 public:
  virtual ~ShadowCollisionProvider() = default;
};

// One blob shadow: the default blob of its type until its owner says otherwise.
struct ShadowInfo {
  explicit ShadowInfo(int shadowType = 0) : type(shadowType) {}

  int type;
  ZwTexture* ptexture = nullptr;
  float length = 1.5f;
  float width = 1.5f;
  float height = 4.0f;
  float opacity = 0.5f;
};

class ShadowManager : public Singleton<ShadowManager> {
 public:
  static constexpr int kMaxQueuedShadows = 64;

  struct QueuedShadow {
    TULM::Framework::Entity* entity;
    ShadowInfo info;
    TULM::Framework::BoneInfo bone;
  };

  explicit ShadowManager(ShadowCollisionProvider* provider) : m_pProvider(provider) {}

  // Queues one blob shadow for this frame; beyond the queue's room the
  // shadow is dropped (and counted).
  void SubmitShadow(TULM::Framework::Entity* entity, const ShadowInfo& info,
                    const TULM::Framework::BoneInfo& bone);
  void Clear() {
    m_numQueued = 0;
    m_numDropped = 0;
  }
  int GetNumQueued() const { return m_numQueued; }
  int GetNumDropped() const { return m_numDropped; }
  const QueuedShadow& GetQueued(int i) const { return m_queue[i]; }
  ShadowCollisionProvider* GetCollisionProvider() const { return m_pProvider; }

 private:
  ShadowCollisionProvider* m_pProvider;
  QueuedShadow m_queue[kMaxQueuedShadows];
  int m_numQueued = 0;
  int m_numDropped = 0;
};

}  // namespace TULM::Graphics
