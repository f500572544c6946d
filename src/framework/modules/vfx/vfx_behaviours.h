#pragma once
// Placed effect behaviours: ExecuteVFX starts and stops an effect sequence
// by message, at its placed matrix or on an entity; Fogger is a spherical
// fog zone whose contribution to a camera's screen fog falls off smoothly
// with distance; FXObject is a bare placed entity effects use as a
// reference point.
#include <cstddef>
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "effects/core/vfx_name.h"
#include "engine/core/matrix.h"
#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/entity.h"
#include "framework/core/memory/global_heap_allocator.h"

struct ZwCamera;

namespace TULM::Modules::VFX {

using TULM::Common::guid128_t;

// Fogger and ExecuteVFX come from the global heap aligned to 16 bytes (not
// the entity allocator), as the placed sound behaviours do.
using TULM::Allocator::GlobalHeapAligned16;

class ExecuteVFX : public Framework::Base, public PXD::CSystemCommands, public GlobalHeapAligned16 {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("ExecuteVFX");
  static constexpr std::uint32_t kSpawnOnLoad = 0x00000001;
  static constexpr std::uint32_t kEntityFromMessage = 0x00000002;
  static constexpr std::uint32_t kAttach = 0x00000004;
  static constexpr std::uint32_t kSoftStop = 0x00000010;
  static constexpr std::uint32_t kIgnoreWhileRunning = 0x00000020;
  static constexpr std::uint32_t kHasBindOffset = 0x01000000;

  using GlobalHeapAligned16::operator new;
  using GlobalHeapAligned16::operator delete;

  explicit ExecuteVFX(const PXD::CAttributePacket& packet);
  ~ExecuteVFX() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // Spawns with the entity given (used with kEntityFromMessage) or the target.
  void Spawn(Framework::Entity* fromMessage);

  // How the last spawn was made (for checks: the effect library may start
  // nothing while no sequence is loaded).
  struct SpawnRecord {
    int count = 0;
    bool attached = false;
    Framework::Entity* entity = nullptr;
    ZwV3d position{0, 0, 0};
    unsigned location = 0;
  };
  const SpawnRecord& GetLastSpawn() const { return m_lastSpawn; }
  std::uint32_t GetFlags() const { return m_Flags; }
  const TULM::Fulgor::VFXHandle& GetHandle() const { return m_hFX; }

 private:
  PXD::CEventId m_targetName;
  PXD::CEventId m_deleteName;
  ZwMatrix m_mtxEffectToWorld;
  TULM::Fulgor::VFXGUID m_VFXGUID;
  TULM::Fulgor::VFXHandle m_hFX;
  guid128_t m_guidTarget{TULM::Common::kClear};
  std::uint32_t m_Flags = 0;
  std::uint32_t m_boneNameHash = 0;
  ZwV3d m_vBindOffset{0, 0, 0};
  PXD::CEventId m_postSpawn;
  SpawnRecord m_lastSpawn;
};

class Fogger : public Framework::Base, public PXD::CSystemCommands, public GlobalHeapAligned16 {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("Fogger");
  static constexpr float kMinRadius = 0.000001f;

  using GlobalHeapAligned16::operator new;
  using GlobalHeapAligned16::operator delete;

  explicit Fogger(const PXD::CAttributePacket& packet);
  ~Fogger() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;

  // This zone's weight for a camera at `position`: 1 at the centre, falling
  // smoothly to 0 at twice the radius; 0 when the fog is off.
  float GetWeight(const ZwV3d& position) const;
  // Adds this zone's fog to the camera's screen fog.
  void AddEffect(ZwCamera* camera, const ZwV3d& position) const;
  // Every fogger's contribution, for the effect library's fog pass.
  static void AddAllEffects(ZwCamera* camera, const ZwV3d& position);
  static Fogger* GetFirst() { return s_pFirst; }
  Fogger* GetNext() const { return m_elem.pNext; }

  std::uint32_t m_fog_type = 0;
  float m_fog_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float m_fog_near = 30.0f;
  float m_fog_far = 100.0f;
  float m_fog_amb = 0.0f;
  float m_fog_dens = 1.0f;
  float m_ooradius = 1.0f;
  float m_weight = 1.0f;

 private:
  struct Element {
    Fogger* pPrev = nullptr;
    Fogger* pNext = nullptr;
    Fogger* pOwner = nullptr;
  };
  ZwMatrix m_mtxEffectToWorld;
  Element m_elem;
  static inline Fogger* s_pFirst = nullptr;
};

class FXObject : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("FXObject");
  explicit FXObject(const PXD::CAttributePacket& packet) : Entity(packet, kDefaultLinkPriority) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
};

// Gives the effect library a name for a placed object's instance id; the
// later registration of a name wins, and a handle removes its name when it
// goes (unless a later one took it over).
class FXObjectHandle : public Framework::Base, public PXD::CSystemCommands {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("FXObjectHandle");

  explicit FXObjectHandle(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~FXObjectHandle() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;

  const guid128_t& GetGUID() const { return m_GUID; }
  const TULM::Fulgor::VFXName& GetName() const { return m_name; }

 private:
  guid128_t m_GUID{TULM::Common::kClear};
  TULM::Fulgor::VFXName m_name;
};

}  // namespace TULM::Modules::VFX
