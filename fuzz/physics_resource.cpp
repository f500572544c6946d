// Fuzz target for physics resource files (the "Hkx" prefix and the packfile)
// as the resource handler reads them: a header that loads is used as game
// code uses it (bodies looked up and cloned by name hash, materials by
// index) and its system is added to the physics manager's world, stepped
// once and taken out again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/hash.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TULM::Havok::HavokManager* manager = TULM::Havok::HavokManager_Open(false);
  if (manager == nullptr || manager->mp_ResourceHandler == nullptr) std::abort();
  const int live = physkit::LiveObjectCount();
  std::vector<std::uint8_t> image(data, data + size);
  TULM::Havok::HavokResourceHeader* header =
      TULM::Havok::HavokResource::CheckAndReadHavokData(image.data(), static_cast<std::uint32_t>(image.size()));
  if (header == nullptr) {
    if (physkit::LiveObjectCount() != live) std::abort();  // a refused file leaves nothing behind
    return 0;
  }
  image.assign(image.size(), 0xCD);
  const KZPhysicsSystem* system = header->GetPhysicsSystem();
  for (int i = 0; i < system->GetNumRigidBodies(); ++i) {
    const unsigned int hash = TULM::Common::HashString_SDBM(system->getRigidBodyName(i));
    if (header->GetOriginalObject(hash) == nullptr) std::abort();
    (void)header->GetHashOfObject(system->GetRigidBody(i));
    hkRigidBody* copy = header->GetCloneOfObject(hash);
    if (copy == nullptr) std::abort();
    copy->removeReference();
  }
  (void)system->GetMaterial(0);
  TULM::Havok::HavokResource& handler = *manager->mp_ResourceHandler;
  handler.AddPhysicsSystemToWorld(header, true, TULM::Havok::LAYER_WORLD, TULM::Common::guid32_t(1));
  manager->mp_World->stepDeltaTime(1.0f / 60.0f);
  handler.RemovePhysicsSystemFromWorld(header);
  if (!handler.m_collidableInfoArr.empty() || manager->mp_World->getNumEntities() != 0) std::abort();
  delete header;
  if (physkit::LiveObjectCount() != live) std::abort();
  return 0;
}
