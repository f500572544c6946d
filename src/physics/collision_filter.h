#pragma once
// The game's collision filter words. Every collidable, ray input and
// shape-collection child carries one 32-bit word: either a plain packed value
// (layer, subsystem, group) or a tagged reference to a richer record. The
// top two bits select the form:
//   00 plain: bits 0-4 layer, 5-9 subsystem, 16-27 system group (entity id)
//   01 a DetailedFilterInfo, 10 a KZMaterial, 11 a CollidableInfo.
// The console kept the record's address >> 2 in the low 30 bits; on the host
// those bits hold a handle of the filter record registry, which resolves to
// the record while it lives. A word whose record is gone is reported and
// reads as 0 (no filter information).
#include <cstdint>

#include "physkit/group_filter.h"

class KZMaterial;

namespace TULM::Havok {

class CollidableInfo;

enum CollisionLayer : std::int32_t {
  CollisionLayer_REF = -1,
  LAYER_ALL = 0,
  LAYER_WORLD = 1,
  LAYER_PLAYER = 2,
  LAYER_TRIGGERS = 3,
  LAYER_NPC = 4,
  LAYER_VEHICLE_BODY = 5,
  LAYER_VEHICLE_BODY_PHANTOM = 6,
  LAYER_VEHICLE_WHEELS = 7,
  LAYER_OBJECT = 8,
  LAYER_WINDOW = 9,
  LAYER_OBJECT_PICKUP = 10,
  LAYER_OBSTACLE_DETECT = 11,
  LAYER_CAMERA = 12,
  LAYER_WORLDCAST = 13,
  LAYER_CHAR_BODY = 14,
  LAYER_ENVIRONMENT_COLLISION_CACHE = 15,
  LAYER_RAGDOLL = 16,
  LAYER_SMALL_OBJECT = 17,
  LAYER_LARGE_OBJECT = 18,
  LAYER_NONE = 19,
  CollisionLayer_MAX_VALUE = 20,
};

// Form tags of a filter word.
inline constexpr unsigned int kFilterFormMask = 0xC0000000u;
inline constexpr unsigned int kFilterFormDetailed = 0x40000000u;
inline constexpr unsigned int kFilterFormMaterial = 0x80000000u;
inline constexpr unsigned int kFilterFormCollidable = 0xC0000000u;
// The low bits of a tagged word: the record's handle.
inline constexpr unsigned int kFilterRecordMask = 0x3FFFFFFFu;

// A body's group: the low 12 bits of its entity's id.
inline constexpr unsigned int kEntityGroupMask = 0xFFFu;

// (layer & 0x1F) | ((subsystem << 5) & 0x3E0) | ((group << 16) & 0x0FFF0000)
constexpr unsigned int CalcFilterInfo(unsigned int layer, unsigned int subsystem, unsigned int group) {
  return (layer & 0x1Fu) | ((subsystem << 5) & 0x3E0u) | ((group << 16) & 0x0FFF0000u);
}

// A filter record of its own: a layer mask, the material flags accepted on
// the other side and entity ids never to collide with (the array is the
// caller's and is not copied). A word that refers to the record is valid
// while the record lives.
class DetailedFilterInfo {
 public:
  DetailedFilterInfo() = default;
  DetailedFilterInfo(unsigned int layerMask, unsigned int materialFlagMask, unsigned int* excludes,
                     unsigned int count);
  DetailedFilterInfo(unsigned int layer, unsigned int group, unsigned int layerMask, unsigned int materialFlagMask,
                     unsigned int* excludes, unsigned int count);
  // Copies the five values; a copy gets its own word (its own address).
  DetailedFilterInfo(const DetailedFilterInfo& other);
  DetailedFilterInfo& operator=(const DetailedFilterInfo& other);
  ~DetailedFilterInfo();

  bool IsEntityExcluded(unsigned int id) const;

  unsigned int m_simpleFilterInfo = 0;
  unsigned int m_layerMask = 0;
  unsigned int m_materialFlagMask = 0;
  unsigned int* m_excludeEntities = nullptr;
  unsigned int m_numExcludeEntities = 0;

 private:
  friend unsigned int CalcFilterInfo(const DetailedFilterInfo& info);
  // The record's handle in the filter record registry, taken on first use.
  mutable unsigned int m_handle = 0;
};

// The tagged words. A record whose handle cannot be taken (the registry is
// full) gives the bare tag, which names no record.
unsigned int CalcFilterInfo(const DetailedFilterInfo& info);
unsigned int AsFilterInfo(const DetailedFilterInfo* info);
unsigned int AsFilterInfo(const CollidableInfo* info);
// A material's word (form 10), as triangles and bodies carry it.
unsigned int AsFilterInfo(const KZMaterial* material);

// The game's filter. Plain words use the layer table of the group filter
// (entry i: the layers layer i collides with); tagged words carry a layer
// mask, material flags, a material mask and exclusions of their own.
class CollisionFilter : public hkGroupFilter {
 public:
  // Accessors by form (a stale tagged word reads as 0, a plain word):
  // bits 0-4 of the plain or packed word; 0 for a material.
  static unsigned int GetLayer(unsigned int filterInfo);
  // The table entry of a plain word's layer; a record's layer mask with
  // bit 0; every layer for a material.
  unsigned int GetLayerMask(unsigned int filterInfo) const;
  // A material's flags (a collidable record's material, all bits without
  // one); all bits for plain and detailed words.
  static unsigned int GetMaterialFlags(unsigned int filterInfo);
  // 1 << subsystem for a plain word; a record's material-flag mask;
  // 0x80000000 for a material.
  static unsigned int GetMaterialMask(unsigned int filterInfo);
  // Bits 16-27 of the plain or packed word; 0 for a material.
  static unsigned int GetEntityId(unsigned int filterInfo);
  // The material of a material word or of a collidable record, or null.
  static KZMaterial* QueryMaterial(unsigned int filterInfo);
  // The detailed record a word names (the embedded one of a collidable
  // record), or null.
  static const DetailedFilterInfo* QueryDetailedFilterInfo(unsigned int filterInfo);
  // The collidable record of a word of form 11, or null.
  static const CollidableInfo* QueryCollidableInfo(unsigned int filterInfo);

  // Whether two collidables, or a ray and a collidable, collide: 0 on
  // either side collides; otherwise the layer test both ways (bit 0 always
  // accepted), the material test both ways, the same entity and the
  // detailed records' exclusions.
  // Two plain words are decided here: their material test always passes
  // (all flags against a one-bit mask) and they carry no exclusions.
  bool IsWorldCollisionEnabled(unsigned int a, unsigned int b) const {
    if (((a | b) & kFilterFormMask) != 0) return IsTaggedCollisionEnabled(a, b);
    if (a == 0 || b == 0) return true;
    const unsigned int layerA = a & 0x1Fu, layerB = b & 0x1Fu;
    if ((((m_collisionLookupTable[layerA] | 1u) >> layerB) & 1u) == 0 ||
        (((m_collisionLookupTable[layerB] | 1u) >> layerA) & 1u) == 0)
      return false;
    const unsigned int entityA = (a >> 16) & kEntityGroupMask;
    return entityA == 0 || entityA != ((b >> 16) & kEntityGroupMask);
  }
  // Whether a child or triangle takes part against the word that masks it:
  // the material test of the child's flags against the mask word only.
  static bool IsSubShapeCollisionEnabled(unsigned int maskWord, unsigned int childWord);

  // The surface material of a collidable: its word's material; else for
  // the whole shape (key HK_INVALID_SHAPE_KEY) the root shape's user data
  // read as a material pointer; for a triangle of a MOPP tree the mesh's
  // material of that triangle; for a child of a list or of a binding's
  // lazy collection the child's word's material, else the user data of the
  // child shape (inside its transform shape); null otherwise.
  static KZMaterial* GetMaterial(const hkCollidable* collidable, unsigned int key);

  bool isCollisionEnabled(const hkCollidable& a, const hkCollidable& b) const override;
  bool isCollisionEnabled(const hkWorldRayCastInput& input, const hkCollidable& collidable) const override;
  // A child of b's collection against a: the child's word against a's root
  // word; when a is itself a child, a's word (from the nearest collection
  // or tree above it) against b's root word too.
  bool isCollisionEnabled(const hkCollisionInput& input, const hkCdBody& a, const hkCdBody& b,
                          const hkShapeContainer& bContainer, hkShapeKey bKey) const override;
  // A child or triangle against the ray's word.
  bool isCollisionEnabled(const hkShapeRayCastInput& input, const hkShape& shape, const hkShapeContainer& container,
                          hkShapeKey key) const override;

 private:
  // The rule for a pair of which at least one word is tagged.
  bool IsTaggedCollisionEnabled(unsigned int a, unsigned int b) const;
};

}  // namespace TULM::Havok
