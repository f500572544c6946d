/*
 * Decides which collidables, sub-shapes and rays may meet, and finds the material of a shape, all
 * from filter words. A word either packs layer, material bit and entity group itself, or carries a
 * tag and a handle that FilterRecordRegistry resolves to a DetailedFilterInfo, a KZMaterial or a
 * CollidableInfo. Tagged issues such handles on first use, and the records' destructors withdraw
 * them. Decode brings the forms down to one Decoded, on which the accessors and pair rules work;
 * the rules let a word that cannot be resolved collide.
 */
#include "physics/collision_filter.h"

#include "physics/collidable_info.h"
#include "physics/filter_record_registry.h"
#include "physics/kz_material.h"

namespace TULM::Havok {
namespace {

// The handle is stored in the record itself, so later calls return the same word; 0 means not yet
// registered. The registry keeps the bare address, so a registered record must not be moved in
// memory.
unsigned int Tagged(unsigned int tag, const void* record, unsigned int& handle) {
  if (record == nullptr) return tag;
  if (handle == 0) handle = FilterRecordRegistry::Get().Add(tag, record);
  return tag | (handle & kFilterRecordMask);
}

// Zeroing the handle lets a later Tagged call register the record afresh instead of reusing a
// withdrawn handle.
void Release(unsigned int& handle) {
  if (handle != 0) FilterRecordRegistry::Get().Remove(handle);
  handle = 0;
}

KZMaterial* MaterialOfUserData(const hkShape& shape) {
  return reinterpret_cast<KZMaterial*>(static_cast<hkUlong>(shape.getUserData()));
}

// A word taken apart once for the rules.
struct Decoded {
  unsigned int layer;
  unsigned int layerMask;  // without bit 0 forced
  unsigned int materialFlags;
  unsigned int materialMask;
  unsigned int entityId;
  const DetailedFilterInfo* detailed;
};

// Fills layer and entity group only; the caller must set the rest. For example 0x00050023 gives
// layer 3 and group 5, and Decode reads its bits 5 to 9 as 1, which makes the material mask 1 << 1
// = 2.
void DecodePacked(unsigned int packed, Decoded& out) {
  out.layer = packed & 0x1Fu;
  out.entityId = (packed >> 16) & kEntityGroupMask;
}

// The material bits of the record's packed part are ignored in favour of its full mask, which can
// accept several flags at once.
void DecodeRecord(const DetailedFilterInfo& record, unsigned int materialFlags, Decoded& out) {
  DecodePacked(record.m_simpleFilterInfo, out);
  out.layerMask = record.m_layerMask | 1u;
  out.materialFlags = materialFlags;
  out.materialMask = record.m_materialFlagMask;
  out.detailed = &record;
}

// False for a word that reads as 0: 0 itself or a stale tagged word.
// `table` is the layer table, or null when the layer mask is not needed.
inline bool Decode(unsigned int word, const unsigned int* table, Decoded& out) {
  if ((word & kFilterFormMask) == 0) {
    // On false, out is left unfilled and must not be read.
    if (word == 0) return false;
    DecodePacked(word, out);
    out.layerMask = table != nullptr ? table[out.layer] : 0;
    // A plain word has no material, so it claims all flags and passes any mask other than 0.
    out.materialFlags = 0xFFFFFFFFu;
    out.materialMask = 1u << ((word >> 5) & 0x1Fu);
    out.detailed = nullptr;
    return true;
  }
  const void* record = FilterRecordRegistry::Get().Find(word);
  if (record == nullptr) return false;
  switch (word & kFilterFormMask) {
    case kFilterFormDetailed:
      DecodeRecord(*static_cast<const DetailedFilterInfo*>(record), 0xFFFFFFFFu, out);
      return true;
    case kFilterFormMaterial:
      // A bare material has no layer or entity. Layer 0 with a full layer mask passes the layer
      // test both ways, and mask bit 31 meets the bit the rules force into the other side's flags,
      // so its own flags are what the other side's mask judges.
      out.layer = 0;
      out.layerMask = 0xFFFFFFFFu;
      out.materialFlags = static_cast<unsigned int>(static_cast<const KZMaterial*>(record)->m_materialFlags);
      out.materialMask = 0x80000000u;
      out.entityId = 0;
      out.detailed = nullptr;
      return true;
    // The packed form was handled above, which leaves the collidable form. Without a material it
    // claims all flags, as a plain word does.
    default: {
      const CollidableInfo* info = static_cast<const CollidableInfo*>(record);
      const unsigned int flags =
          info->m_material != nullptr ? static_cast<unsigned int>(info->m_material->m_materialFlags) : 0xFFFFFFFFu;
      DecodeRecord(info->m_detailedFilterInfo, flags, out);
      return true;
    }
  }
}

// The word as the accessors read it: a word that reads as 0 is the plain 0.
Decoded DecodeOrZero(unsigned int word, const unsigned int* table) {
  Decoded d;
  if (!Decode(word, table, d)) {
    // These are the values the packed decoding would give for 0: layer 0, that layer's table
    // entry, and material mask 1 << 0 = 1.
    d = Decoded{0, table != nullptr ? table[0] : 0, 0xFFFFFFFFu, 1u, 0, nullptr};
  }
  return d;
}

}  // namespace

// Layer 0 and group 0 suit a query that belongs to no entity: layer 0 passes every layer mask in
// the pair rules, and group 0 is exempt from the same-entity rule. The exclusion array is not
// copied, so it must outlive the record.
DetailedFilterInfo::DetailedFilterInfo(unsigned int layerMask, unsigned int materialFlagMask, unsigned int* excludes,
                                       unsigned int count)
    : m_simpleFilterInfo(CalcFilterInfo(0, 31, 0)),
      m_layerMask(layerMask),
      m_materialFlagMask(materialFlagMask),
      m_excludeEntities(excludes),
      m_numExcludeEntities(count) {}

DetailedFilterInfo::DetailedFilterInfo(unsigned int layer, unsigned int group, unsigned int layerMask,
                                       unsigned int materialFlagMask, unsigned int* excludes, unsigned int count)
    : m_simpleFilterInfo(CalcFilterInfo(layer, 31, group)),
      m_layerMask(layerMask),
      m_materialFlagMask(materialFlagMask),
      m_excludeEntities(excludes),
      m_numExcludeEntities(count) {}

// The handle is left out on purpose of ownership: if two records shared one, destroying either
// would withdraw the other's word. The exclusion array is shared by pointer.
DetailedFilterInfo::DetailedFilterInfo(const DetailedFilterInfo& other)
    : m_simpleFilterInfo(other.m_simpleFilterInfo),
      m_layerMask(other.m_layerMask),
      m_materialFlagMask(other.m_materialFlagMask),
      m_excludeEntities(other.m_excludeEntities),
      m_numExcludeEntities(other.m_numExcludeEntities) {}

// Keeps this record's own handle, so words already issued for it stay valid and read the new
// values.
DetailedFilterInfo& DetailedFilterInfo::operator=(const DetailedFilterInfo& other) {
  m_simpleFilterInfo = other.m_simpleFilterInfo;
  m_layerMask = other.m_layerMask;
  m_materialFlagMask = other.m_materialFlagMask;
  m_excludeEntities = other.m_excludeEntities;
  m_numExcludeEntities = other.m_numExcludeEntities;
  return *this;
}

DetailedFilterInfo::~DetailedFilterInfo() { Release(m_handle); }

// `id` is a body's group, the low 12 bits of its entity's id; the callers
// list whole entity ids, so an entry is compared by its low 12 bits.
bool DetailedFilterInfo::IsEntityExcluded(unsigned int id) const {
  // With 12 bits compared, a listed id of 0x12345 matches group 0x345.
  if (m_excludeEntities == nullptr) return false;
  for (unsigned int i = 0; i < m_numExcludeEntities; ++i)
    if ((m_excludeEntities[i] & kEntityGroupMask) == id) return true;
  return false;
}

// The word is good only while info lives; one taken from a temporary is stale once the temporary
// is destroyed.
unsigned int CalcFilterInfo(const DetailedFilterInfo& info) {
  return Tagged(kFilterFormDetailed, &info, info.m_handle);
}

unsigned int AsFilterInfo(const DetailedFilterInfo* info) {
  return info != nullptr ? CalcFilterInfo(*info) : kFilterFormDetailed;
}

// This handle is separate from that of the nested m_detailedFilterInfo, whose word would not lead
// to the material.
unsigned int AsFilterInfo(const CollidableInfo* info) {
  return info != nullptr ? Tagged(kFilterFormCollidable, info, info->m_handle) : kFilterFormCollidable;
}

unsigned int AsFilterInfo(const KZMaterial* material) {
  return material != nullptr ? Tagged(kFilterFormMaterial, material, material->m_handle) : kFilterFormMaterial;
}

// Answers for detailed and collidable words; packed, material and stale words give null. No layer
// table is needed, as the layer mask is not read.
const DetailedFilterInfo* CollisionFilter::QueryDetailedFilterInfo(unsigned int filterInfo) {
  Decoded d;
  return Decode(filterInfo, nullptr, d) ? d.detailed : nullptr;
}

const CollidableInfo* CollisionFilter::QueryCollidableInfo(unsigned int filterInfo) {
  // The form must be checked before the cast, because the registry returns an untyped pointer.
  if ((filterInfo & kFilterFormMask) != kFilterFormCollidable) return nullptr;
  return static_cast<const CollidableInfo*>(FilterRecordRegistry::Get().Find(filterInfo));
}

KZMaterial* CollisionFilter::QueryMaterial(unsigned int filterInfo) {
  switch (filterInfo & kFilterFormMask) {
    case kFilterFormMaterial:
      return const_cast<KZMaterial*>(static_cast<const KZMaterial*>(FilterRecordRegistry::Get().Find(filterInfo)));
    case kFilterFormCollidable: {
      const CollidableInfo* info = QueryCollidableInfo(filterInfo);
      return info != nullptr ? info->m_material : nullptr;
    }
    default:
      return nullptr;
  }
}

unsigned int CollisionFilter::GetLayer(unsigned int filterInfo) { return DecodeOrZero(filterInfo, nullptr).layer; }

// Needs the filter's table for packed words, hence not static. Record words return their own mask
// with bit 0 set, packed words the table entry unchanged.
unsigned int CollisionFilter::GetLayerMask(unsigned int filterInfo) const {
  return DecodeOrZero(filterInfo, m_collisionLookupTable).layerMask;
}

unsigned int CollisionFilter::GetMaterialFlags(unsigned int filterInfo) {
  return DecodeOrZero(filterInfo, nullptr).materialFlags;
}

unsigned int CollisionFilter::GetMaterialMask(unsigned int filterInfo) {
  return DecodeOrZero(filterInfo, nullptr).materialMask;
}

unsigned int CollisionFilter::GetEntityId(unsigned int filterInfo) {
  return DecodeOrZero(filterInfo, nullptr).entityId;
}

bool CollisionFilter::IsTaggedCollisionEnabled(unsigned int a, unsigned int b) const {
  Decoded da, db;
  if (!Decode(a, m_collisionLookupTable, da) || !Decode(b, m_collisionLookupTable, db)) return true;
  // Both sides must accept each other's layer. A mask of 0x20 becomes 0x21 and so accepts layers 0
  // and 5; against layer 3, 0x21 >> 3 is 4, whose bit 0 is clear, and the pair is rejected.
  if ((((da.layerMask | 1u) >> db.layer) & 1u) == 0 || (((db.layerMask | 1u) >> da.layer) & 1u) == 0) return false;
  // Flags 0x3 against mask 0x4 share no bit and reject the pair, while a mask containing bit 31
  // accepts any material.
  if (((db.materialFlags | 0x80000000u) & da.materialMask) == 0 ||
      ((da.materialFlags | 0x80000000u) & db.materialMask) == 0)
    return false;
  // Parts of one entity do not collide with each other; group 0 means no entity and is exempt.
  if (da.entityId != 0 && da.entityId == db.entityId) return false;
  if (da.detailed != nullptr && da.detailed->IsEntityExcluded(db.entityId)) return false;
  if (db.detailed != nullptr && db.detailed->IsEntityExcluded(da.entityId)) return false;
  return true;
}

// One-way test: the mask side's material mask against the child's flags, with layers and entities
// left out. Callers wanting both directions call it twice with the roles swapped.
bool CollisionFilter::IsSubShapeCollisionEnabled(unsigned int maskWord, unsigned int childWord) {
  Decoded mask, child;
  if (!Decode(maskWord, nullptr, mask) || !Decode(childWord, nullptr, child)) return true;
  return ((child.materialFlags | 0x80000000u) & mask.materialMask) != 0;
}

// Goes from the general to the particular: a material on the collidable's own word wins over
// anything the key selects. An invalid key means the whole shape, whose user data then holds the
// material pointer.
KZMaterial* CollisionFilter::GetMaterial(const hkCollidable* collidable, unsigned int key) {
  if (KZMaterial* material = QueryMaterial(collidable->getCollisionFilterInfo())) return material;
  const hkShape* shape = collidable->getShape();
  if (shape == nullptr) return nullptr;
  if (key == HK_INVALID_SHAPE_KEY) return MaterialOfUserData(*shape);
  switch (shape->getType()) {
    case HK_SHAPE_MOPP: {
      // The storage mesh's word of a triangle names its material.
      const hkShapeContainer* mesh = shape->getContainer();
      return mesh != nullptr ? QueryMaterial(mesh->getCollisionFilterInfo(key)) : nullptr;
    }
    case HK_SHAPE_LIST:
    case HK_SHAPE_USER0: {
      const hkShapeContainer* container = shape->getContainer();
      if (container == nullptr) return nullptr;
      if (KZMaterial* material = QueryMaterial(container->getCollisionFilterInfo(key))) return material;
      const hkShape* child = container->getChildShape(key);
      // A transform shape merely wraps the real child, and the material is read from the wrapped
      // shape's user data.
      if (child != nullptr && child->getType() == HK_SHAPE_TRANSFORM)
        child = static_cast<const hkTransformShape*>(child)->getChildShape();
      return child != nullptr ? MaterialOfUserData(*child) : nullptr;
    }
    default:
      return nullptr;
  }
}

bool CollisionFilter::isCollisionEnabled(const hkCollisionInput&, const hkCdBody& a, const hkCdBody& b,
                                         const hkShapeContainer& bContainer, hkShapeKey bKey) const {
  const bool r = IsSubShapeCollisionEnabled(a.getRootCollidable()->getCollisionFilterInfo(),
                                            bContainer.getCollisionFilterInfo(bKey));
  // With a valid key, a is itself a child, so its own word must also pass b's material mask.
  if (!r || a.getShapeKey() == HK_INVALID_SHAPE_KEY) return r;
  // The key belongs to the nearest enclosing container, so parents without one are passed over. If
  // none is found, the first result stands.
  for (const hkCdBody* level = a.getParent(); level != nullptr; level = level->getParent()) {
    const hkShape* shape = level->getShape();
    const hkShapeContainer* container = shape != nullptr ? shape->getContainer() : nullptr;
    if (container != nullptr)
      return IsSubShapeCollisionEnabled(b.getRootCollidable()->getCollisionFilterInfo(),
                                        container->getCollisionFilterInfo(a.getShapeKey()));
  }
  return r;
}

bool CollisionFilter::isCollisionEnabled(const hkShapeRayCastInput& input, const hkShape&,
                                         const hkShapeContainer& container, hkShapeKey key) const {
  // The ray's word supplies the material mask, so a ray can pass through children whose flags it
  // does not accept.
  return IsSubShapeCollisionEnabled(input.m_filterInfo, container.getCollisionFilterInfo(key));
}

bool CollisionFilter::isCollisionEnabled(const hkCollidable& a, const hkCollidable& b) const {
  return IsWorldCollisionEnabled(a.getCollisionFilterInfo(), b.getCollisionFilterInfo());
}

bool CollisionFilter::isCollisionEnabled(const hkWorldRayCastInput& input, const hkCollidable& collidable) const {
  return IsWorldCollisionEnabled(input.m_filterInfo, collidable.getCollisionFilterInfo());
}

}  // namespace TULM::Havok

// Material words stored elsewhere, such as those of mesh triangles, go stale here and then read as
// 0. A material that never had a word issued has no handle to remove.
KZMaterial::~KZMaterial() {
  if (m_handle != 0) TULM::Havok::FilterRecordRegistry::Get().Remove(m_handle);
}
