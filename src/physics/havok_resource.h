#pragma once
// Physics resources: "HKO" ordinary objects, "HKT" terrain and "HKA" physics
// that enters the world by itself while loaded. A resource file is an
// optional "Hkx" prefix (its fourth byte the prefix's length) and the kit's
// packfile, whose root is the game's physics system. The handler reads each
// into a header; bodies are looked up in it, or cloned, by name hash.
#include <cstdint>
#include <vector>

#include "foundation/guid.h"
#include "framework/core/resource_handler.h"
#include "physics/physics_system.h"

namespace PXD {
class CAttributePacket;
}

namespace TULM::Havok {

class CollidableInfo;

enum HavokDataFormat { HAVOK_DATA_FORMAT_BINARY = 0, HAVOK_DATA_FORMAT_XML = 1 };

class HavokResourceHeader {
 public:
  HavokResourceHeader() = default;
  // Holds one reference of the loaded data, which owns the system.
  HavokResourceHeader(hkReferencedObject* data, KZPhysicsSystem* system);
  HavokResourceHeader(const HavokResourceHeader&) = delete;
  HavokResourceHeader& operator=(const HavokResourceHeader&) = delete;
  virtual ~HavokResourceHeader();

  const KZPhysicsSystem* GetPhysicsSystem() const { return mp_PhysicsSystem; }
  KZPhysicsSystem* GetPhysicsSystem() { return mp_PhysicsSystem; }

  // The body whose name hash is `hash`, or null; it belongs to the resource.
  hkRigidBody* GetOriginalObject(unsigned int hash) const;
  // A new copy of that body (same shape), owned by the caller; or null.
  hkRigidBody* GetCloneOfObject(unsigned int hash) const;
  // The name hash stored for a body of the system (0 for any other).
  unsigned int GetHashOfObject(const void* body) const;

  hkReferencedObject* mp_AllocatedData = nullptr;
  KZPhysicsSystem* mp_PhysicsSystem = nullptr;
};

class HavokResource : public PXD::CResourceHandler {
 public:
  // Type ids: name hashes of "HKO", "HKT" and "HKA".
  static constexpr std::uint32_t kTypeIdOrdinary = 0x33A1672C;
  static constexpr std::uint32_t kTypeIdTerrain = 0x33A16731;
  static constexpr std::uint32_t kTypeIdAddToWorld = 0x33A1671E;
  static constexpr std::uint8_t kUnloadDelay = 2;
  static constexpr std::uint8_t kPrefix[3] = {0x48, 0x6B, 0x78};  // "Hkx"

  // Registers the three types, without names and with an unload delay of 2.
  explicit HavokResource(KZ::Allocator::IAllocator* allocator);
  // Deletes the records of bodies still in the world.
  ~HavokResource() override;

  // The new header, or null when the data is not a sound physics resource.
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  // The header of the first "HKO" (or "HKT") resource the packet names, or null.
  static HavokResourceHeader* GetFirstHavokOrdinaryResource(const PXD::CAttributePacket& packet);
  static HavokResourceHeader* GetFirstHavokTerrainResource(const PXD::CAttributePacket& packet);

  // Adds the system's bodies (each with a record naming the stream, its
  // packed word CalcFilterInfo(layer, 31, 0) when `overrideLayer` is set)
  // and phantoms to the physics manager's world; nothing without a world.
  void AddPhysicsSystemToWorld(const HavokResourceHeader* header, hkBool overrideLayer, unsigned int layer,
                               Common::guid32_t streamId);
  // Takes them out again and deletes their records.
  void RemovePhysicsSystemFromWorld(const HavokResourceHeader* header);

  // Reads a resource file (prefix and packfile) into a new header; null,
  // with a report, when the bytes are not a sound resource.
  static HavokResourceHeader* CheckAndReadHavokData(const void* data, std::uint32_t size,
                                                    HavokDataFormat format = HAVOK_DATA_FORMAT_BINARY);

  KZ::Allocator::IAllocator* m_pAllocator;
  std::vector<CollidableInfo*> m_collidableInfoArr;
};

}  // namespace TULM::Havok
