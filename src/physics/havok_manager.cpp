#include "physics/havok_manager.h"

#include <new>

namespace TULM::Havok {

HavokManager::HavokManager(bool blendFrameTime) {
  if (blendFrameTime) m_HavokManagerFlags |= kFlagBlendFrameTime;
  hkWorldCinfo info;
  info.m_gravity.set(0.0f, -9.8f, 0.0f);
  mp_World = new hkWorld(info);
  mp_CollisionFilter = new CollisionFilter();
  mp_World->setCollisionFilter(mp_CollisionFilter);
}

HavokManager::~HavokManager() {
  if (mp_World != nullptr) {
    mp_World->setCollisionFilter(nullptr);
    mp_World->removeReference();
    mp_World = nullptr;
  }
  if (mp_CollisionFilter != nullptr) {
    mp_CollisionFilter->removeReference();
    mp_CollisionFilter = nullptr;
  }
}

void HavokManager::InitTick() {}

HavokManager* HavokManager_Open(bool blendFrameTime) {
  if (HavokManager* open = HavokManager::GetSingletonPtr()) return open;
  return new (std::nothrow) HavokManager(blendFrameTime);
}

void HavokManager_Close() { delete HavokManager::GetSingletonPtr(); }

}  // namespace TULM::Havok
