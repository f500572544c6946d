/*
 * Checks the filter words that decide which bodies, rays and child shapes meet, and the
 * CollisionFilter code that reads them. A word is either plain, with layer, subsystem and group
 * packed into its bits, or a tagged handle that leads to a live DetailedFilterInfo, CollidableInfo
 * or KZMaterial. The tests go from packing and unpacking a word, through the 32-row layer table,
 * to the rule for whole bodies and the narrower one for children of a shape collection, and end
 * with a stepped world. A handle is good only while its object lives, so the records and materials
 * stay in scope for as long as their words are used.
 */
#include "physics/collision_filter.h"

#include <gtest/gtest.h>

#include "physics/collidable_info.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"

namespace {

using namespace TULM::Havok;

TEST(FilterWord, PlainWordPacksLayerSubsystemAndGroup) {
  struct Case {
    unsigned int layer, subsystem, group, word;
  };
  // The layer takes bits 0 to 4, the subsystem bits 5 to 9 and the group bits 16 to 27. Subsystem
  // 31 alone gives 31 << 5 = 0x3E0, and layer 13 added to it gives 0x3ED. Group 0x1234 loses its
  // top digit and lands as 0x0234 in the upper half.
  const Case cases[] = {
      {4, 0, 0x1234, 0x02340004},       // group cut to 12 bits
      {0, 31, 0, 0x000003E0},           // the records' packed word
      {13, 31, 0, 0x000003ED},          // world-terrain rays
      {2, 31, 0, 0x000003E2},           // cheap rays
      {0xFF, 0xFF, 0xFFFF, 0x0FFF03FF}, // every field masked to its bits
  };
  for (const Case& c : cases) {
    const unsigned int word = CalcFilterInfo(c.layer, c.subsystem, c.group);
    EXPECT_EQ(c.word, word) << c.layer << "," << c.subsystem << "," << c.group;
    EXPECT_EQ(c.layer & 0x1F, CollisionFilter::GetLayer(word));
    EXPECT_EQ(c.group & 0xFFF, CollisionFilter::GetEntityId(word));
    // A plain word must not be taken for a handle, even with all its fields full as in the last
    // case.
    EXPECT_EQ(nullptr, CollisionFilter::QueryDetailedFilterInfo(word));
  }
}

// The four-argument form takes a layer mask, a material-flag mask and the excluded entities with
// their count; the six-argument form puts a layer and an entity id in front of them.
TEST(FilterWord, DetailedRecordConstructors) {
  unsigned int excludes[] = {3, 7};
  const DetailedFilterInfo zero;
  EXPECT_EQ(0u, zero.m_simpleFilterInfo);
  EXPECT_EQ(0u, zero.m_layerMask);
  EXPECT_EQ(0u, zero.m_materialFlagMask);

  const DetailedFilterInfo four(0x22, 0xFFFFFFFF, excludes, 2);
  // With no layer or entity given, the packed word is layer 0, subsystem 31, group 0. The layers a
  // ray looks for are in m_layerMask, not in this word.
  EXPECT_EQ(0x3E0u, four.m_simpleFilterInfo);
  EXPECT_EQ(0x22u, four.m_layerMask);
  EXPECT_EQ(0xFFFFFFFFu, four.m_materialFlagMask);
  EXPECT_TRUE(four.IsEntityExcluded(7));
  EXPECT_FALSE(four.IsEntityExcluded(4));

  const DetailedFilterInfo six(LAYER_NPC, 0x123, 0x10, 0x80000000u, excludes, 1);
  EXPECT_EQ(CalcFilterInfo(LAYER_NPC, 31, 0x123), six.m_simpleFilterInfo);
  EXPECT_TRUE(six.IsEntityExcluded(3));
  EXPECT_FALSE(six.IsEntityExcluded(7));  // only the first `count` entries count
}

// The inner block ends the first record's life while its word is kept in the outer variable, so
// the last checks can use a word whose record is gone.
TEST(FilterWord, DetailedWordNamesItsRecordWhileItLives) {
  unsigned int word = 0;
  {
    const DetailedFilterInfo record(LAYER_CAMERA, 0x456, 0x2, 0x1, nullptr, 0);
    word = CalcFilterInfo(record);
    EXPECT_EQ(kFilterFormDetailed, word & kFilterFormMask);
    EXPECT_NE(0u, word & kFilterRecordMask);
    EXPECT_EQ(word, CalcFilterInfo(record));  // one word per record
    EXPECT_EQ(word, AsFilterInfo(&record));
    EXPECT_EQ(&record, CollisionFilter::QueryDetailedFilterInfo(word));
    // The layer and entity id are not in the handle's bits as in a plain word; they are read from
    // the record the handle resolves to.
    EXPECT_EQ(static_cast<unsigned int>(LAYER_CAMERA), CollisionFilter::GetLayer(word));
    EXPECT_EQ(0x456u, CollisionFilter::GetEntityId(word));

    // A copy has the same values and a word of its own.
    const DetailedFilterInfo copy(record);
    const unsigned int copyWord = CalcFilterInfo(copy);
    EXPECT_NE(word, copyWord);
    EXPECT_EQ(&copy, CollisionFilter::QueryDetailedFilterInfo(copyWord));
    EXPECT_EQ(0x456u, CollisionFilter::GetEntityId(copyWord));
  }
  // A word that outlives its record resolves to nothing, even when a new
  // record takes the same slot.
  const DetailedFilterInfo later(0x1, 0x1, nullptr, 0);
  // Registering the new record before the old word is looked up gives it the chance to take the
  // freed slot, which is the case the old word must not be fooled by.
  const unsigned int laterWord = CalcFilterInfo(later);
  EXPECT_EQ(nullptr, CollisionFilter::QueryDetailedFilterInfo(word));
  EXPECT_EQ(0u, CollisionFilter::GetLayer(word));
  EXPECT_EQ(&later, CollisionFilter::QueryDetailedFilterInfo(laterWord));
}

// A collidable's handle leads to two things: the record itself and the filter record held inside
// it. Layer and entity id come from the inner one.
TEST(FilterWord, CollidableWordNamesTheRecordAndItsFilter) {
  CollidableInfo info;
  info.m_detailedFilterInfo = DetailedFilterInfo(LAYER_OBJECT, 0x77, 0x100, 0xFFFFFFFF, nullptr, 0);
  const unsigned int word = AsFilterInfo(&info);
  EXPECT_EQ(kFilterFormCollidable, word & kFilterFormMask);
  EXPECT_EQ(&info, CollisionFilter::QueryCollidableInfo(word));
  EXPECT_EQ(&info.m_detailedFilterInfo, CollisionFilter::QueryDetailedFilterInfo(word));
  EXPECT_EQ(static_cast<unsigned int>(LAYER_OBJECT), CollisionFilter::GetLayer(word));
  EXPECT_EQ(0x77u, CollisionFilter::GetEntityId(word));
  // The record's word is not a detailed word, nor the reverse.
  EXPECT_EQ(nullptr, CollisionFilter::QueryCollidableInfo(CalcFilterInfo(info.m_detailedFilterInfo)));
  // A material word has no layer and no entity.
  EXPECT_EQ(0u, CollisionFilter::GetLayer(kFilterFormMaterial | 5));
  // The 5 in the low bits would read as layer 5 in a plain word; under the material tag it is part
  // of a handle and must not leak out as a layer.
  EXPECT_EQ(0u, CollisionFilter::GetEntityId(kFilterFormMaterial | 5));
}

// Follows the body's reference count through a copy. Copying a CollidableInfo hands the body over
// instead of sharing it, so the source ends up empty.
TEST(CollidableRecord, CopyMovesTheBodyAndRepointsItsWord) {
  hkBoxShape* shape = new hkBoxShape(hkVector4(1, 1, 1));
  hkRigidBodyCinfo cinfo;
  cinfo.m_shape = shape;
  cinfo.m_motionType = hkMotion::MOTION_FIXED;
  hkRigidBody* body = new hkRigidBody(cinfo);
  // The body keeps its own reference to the shape, so the creator's can go at once.
  shape->removeReference();
  {
    CollidableInfo first;
    first.SetupFromResource(body, nullptr, nullptr, nullptr, LAYER_WORLD, 0xFFFFFFFF);
    body->removeReference();  // the record holds the only reference now
    // Set up this way, the record gets subsystem 31 and group 0 next to the layer it was given.
    EXPECT_EQ(CalcFilterInfo(LAYER_WORLD, 31, 0), first.m_detailedFilterInfo.m_simpleFilterInfo);
    body->getCollidableRw()->setCollisionFilterInfo(AsFilterInfo(&first));
    ASSERT_EQ(body, first.QueryRigidBody());
    EXPECT_EQ(nullptr, first.QueryShapePhantom());

    CollidableInfo second(first);
    EXPECT_EQ(nullptr, first.GetHavokObject());
    ASSERT_EQ(body, second.GetRigidBody());
    // Still one reference after the copy: it has moved from first to second, so the body is
    // released once although both records are destroyed.
    EXPECT_EQ(1, body->getReferenceCount());
    // The body's word still named first before the copy. Had it not been repointed, it would lead
    // to a record that no longer holds the body, and later to a dead one.
    const unsigned int word = body->getCollidable()->getCollisionFilterInfo();
    EXPECT_EQ(&second, CollisionFilter::QueryCollidableInfo(word));
  }
  // With both records destroyed, the body and its shape must be gone too; a count above 0 means a
  // reference was kept somewhere.
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// The filter as a new world has it, before the level's own changes.
struct WorldFilter {
  // A new filter starts with one reference, which the destructor gives back. FillLayerMatrix then
  // writes the starting table.
  WorldFilter() : filter(new CollisionFilter) { FillLayerMatrix(*filter); }
  ~WorldFilter() { filter->removeReference(); }
  CollisionFilter* filter;
};

// Row i of the table is the set of layers that layer i meets, one bit per layer.
TEST(CollisionFilterTable, NewWorldTableBeforeTheLevelsChanges) {
  WorldFilter w;
  const unsigned int* table = w.filter->m_collisionLookupTable;
  EXPECT_EQ(0xFFFFFFFFu, table[LAYER_ALL]);
  // Taking out bit 21 (0x00200000) leaves 0x0006F3B5.
  EXPECT_EQ(0x0026F3B5u & ~(1u << 21), table[LAYER_WORLD]);  // layer 21 comes with the level
  EXPECT_EQ(0x00060335u, table[LAYER_OBSTACLE_DETECT]);      // windows and small objects still in
  EXPECT_EQ(0x00060323u, table[LAYER_CAMERA]);
  EXPECT_EQ(0x00000001u, table[21]);
  EXPECT_EQ(0x00000001u, table[LAYER_RAGDOLL]);
  // Bit 0 in each row lets in words of layer 0. Four-argument ray records and material words have
  // that layer, so without the bit a row would refuse them whatever their own mask says.
  for (int i = 1; i < 32; ++i) EXPECT_EQ(1u, table[i] & 1u) << i;
  // Enabled both ways: entry i has bit j exactly when entry j has bit i.
  for (int i = 1; i < 32; ++i)
    for (int j = 1; j < 32; ++j)
      EXPECT_EQ((table[i] >> j) & 1u, (table[j] >> i) & 1u) << i << "," << j;
}

// Each case runs through the whole pair rule: zero words, layers both ways, material flags both
// ways, groups and exclusions. A pair meets only if no step refuses it.
TEST(CollisionFilterRules, WorldRuleForEveryWordForm) {
  WorldFilter w;
  const CollisionFilter& f = *w.filter;
  unsigned int excludeSeven[] = {7};
  unsigned int excludeBigId[] = {0x1234};  // an entity id above 12 bits, as callers keep them
  const DetailedFilterInfo none;  // material-flag mask 0
  // Has layer 0 and names no layers, but accepts all material flags, so only the layer step can
  // refuse it.
  const DetailedFilterInfo rayMaskZero(0, 0xFFFFFFFFu, nullptr, 0);
  const DetailedFilterInfo excludes7(LAYER_NPC, 0, 1u << LAYER_NPC | 1u << LAYER_OBJECT, 0xFFFFFFFFu, excludeSeven, 1);
  const DetailedFilterInfo excludesBigId(LAYER_NPC, 0, 1u << LAYER_NPC, 0xFFFFFFFFu, excludeBigId, 1);
  const DetailedFilterInfo npcRay(1u << LAYER_NPC, 0xFFFFFFFFu, nullptr, 0);
  KZMaterial flagBit0Clear(3, 0x2);
  KZMaterial flagBit0Set(3, 0x1);
  CollidableInfo objectRecord;  // accepts the player; its material lacks flag bit 0
  objectRecord.m_detailedFilterInfo =
      DetailedFilterInfo(LAYER_OBJECT, 0x55, 1u << LAYER_PLAYER, 0xFFFFFFFFu, nullptr, 0);
  objectRecord.SetMaterial(&flagBit0Clear);
  // Without a material the record counts as having all flags, so its partner's material mask
  // cannot refuse it unless that mask is 0. Its entity id 7 is there for the exclusion case.
  CollidableInfo noMaterial;
  noMaterial.m_detailedFilterInfo = DetailedFilterInfo(LAYER_OBJECT, 7, 1u << LAYER_NPC, 0x1u, nullptr, 0);
  // Keeps the word of a record that dies at the end of the block below.
  unsigned int stale;
  {
    const DetailedFilterInfo gone(0, 0, nullptr, 0);
    stale = CalcFilterInfo(gone);
  }
  // Both plain words use group 0, which stands for no group: two such words are not refused as
  // belonging together.
  const unsigned int world = CalcFilterInfo(LAYER_WORLD, 0, 0);
  const unsigned int npc = CalcFilterInfo(LAYER_NPC, 0, 0);
  struct Case {
    const char* what;
    unsigned int a, b;
    bool collide;
  };
  // A plain word's material mask is 1 << subsystem. The player in subsystem 0 asks for flag 0x1,
  // and the record's material has 0x2, so they pass each other; subsystem 1 asks for 0x2 and they
  // meet. Subsystem 31 asks for bit 31, which is met even by a material that does not list it. A
  // stale word, or a tag that does not fit its record, falls back to layer 0 and meets the world;
  // read as the record it points at, the last case would be refused for its mask of 0.
  const Case cases[] = {
      {"zero against world", 0, world, true},
      {"zero against the zero-mask record", 0, CalcFilterInfo(none), true},
      {"world against world", world, world, false},
      {"all against npc", CalcFilterInfo(LAYER_ALL, 0, 0x12), npc, true},
      {"player against npc", CalcFilterInfo(LAYER_PLAYER, 0, 0), npc, true},
      {"triggers against world", CalcFilterInfo(LAYER_TRIGGERS, 0, 0), world, false},
      {"player, subsystem 0, against a material without bit 0", CalcFilterInfo(LAYER_PLAYER, 0, 0),
       AsFilterInfo(&objectRecord), false},
      {"player, subsystem 31, against the same", CalcFilterInfo(LAYER_PLAYER, 31, 0), AsFilterInfo(&objectRecord),
       true},
      {"player, subsystem 1, against a material with bit 1", CalcFilterInfo(LAYER_PLAYER, 1, 0),
       AsFilterInfo(&objectRecord), true},
      {"npc against the record that accepts only the player", npc, AsFilterInfo(&objectRecord), false},
      {"zero material-flag mask against world", CalcFilterInfo(none), world, false},
      {"zero material-flag mask against all", CalcFilterInfo(none), CalcFilterInfo(LAYER_ALL, 31, 0), false},
      {"same group", CalcFilterInfo(LAYER_NPC, 0, 5), CalcFilterInfo(LAYER_NPC, 0, 5), false},
      {"groups that agree in 12 bits", CalcFilterInfo(LAYER_NPC, 0, 0x1005), CalcFilterInfo(LAYER_NPC, 0, 0x5), false},
      {"group 0 on both", npc, npc, true},
      {"other groups", CalcFilterInfo(LAYER_NPC, 0, 5), CalcFilterInfo(LAYER_NPC, 0, 6), true},
      {"ray of layer mask 0 against all", CalcFilterInfo(rayMaskZero), CalcFilterInfo(LAYER_ALL, 31, 3), true},
      {"ray of layer mask 0 against npc", CalcFilterInfo(rayMaskZero), npc, false},
      {"ray of layer mask 0 against world", CalcFilterInfo(rayMaskZero), world, false},
      {"npc ray against npc", CalcFilterInfo(npcRay), npc, true},
      {"npc ray against world", CalcFilterInfo(npcRay), world, false},
      {"excluded 7 against group 7", CalcFilterInfo(excludes7), CalcFilterInfo(LAYER_NPC, 0, 7), false},
      {"group 7 against excluded 7", CalcFilterInfo(LAYER_NPC, 0, 7), CalcFilterInfo(excludes7), false},
      {"excluded 7 against group 8", CalcFilterInfo(excludes7), CalcFilterInfo(LAYER_NPC, 0, 8), true},
      {"excluded 0x1234 against its body's group 0x234", CalcFilterInfo(excludesBigId),
       CalcFilterInfo(LAYER_NPC, 0, 0x1234), false},
      {"excluded 0x1234 against group 0x235", CalcFilterInfo(excludesBigId), CalcFilterInfo(LAYER_NPC, 0, 0x235), true},
      {"excluded 7 against a record of entity 7", CalcFilterInfo(excludes7), AsFilterInfo(&noMaterial), false},
      {"a material without bit 0 against subsystem 0", AsFilterInfo(&flagBit0Clear), world, false},
      {"a material with bit 0 against subsystem 0", AsFilterInfo(&flagBit0Set), world, true},
      {"a material against a material", AsFilterInfo(&flagBit0Clear), AsFilterInfo(&flagBit0Set), true},
      {"a material against the zero-mask record", AsFilterInfo(&flagBit0Set), CalcFilterInfo(none), false},
      {"a record without material against npc, subsystem 0", AsFilterInfo(&noMaterial), npc, true},
      {"a record without material has every flag", AsFilterInfo(&noMaterial), CalcFilterInfo(LAYER_NPC, 1, 0), true},
      {"stale against world", stale, world, true},
      {"world against stale", world, stale, true},
      {"material tag over a detailed record", kFilterFormMaterial | (CalcFilterInfo(none) & kFilterRecordMask), world,
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.collide, f.IsWorldCollisionEnabled(c.a, c.b)) << c.what;
    // The engine may hand over a pair in either order, so the answer must not depend on it.
    EXPECT_EQ(c.collide, f.IsWorldCollisionEnabled(c.b, c.a)) << c.what << " (reversed)";
  }
}

// Shows what each accessor returns for each form of word, including the values that stand in where
// a form has no such field.
TEST(CollisionFilterRules, AccessorsByForm) {
  WorldFilter w;
  const CollisionFilter& f = *w.filter;
  unsigned int excludes[] = {2};
  const DetailedFilterInfo detailed(LAYER_CAMERA, 0x321, 0x40, 0x6, excludes, 1);
  KZMaterial material(9, 0x14);
  CollidableInfo withMaterial;
  withMaterial.m_detailedFilterInfo = DetailedFilterInfo(LAYER_OBJECT, 0x77, 0x100, 0x8, nullptr, 0);
  withMaterial.SetMaterial(&material);
  CollidableInfo bare;
  bare.m_detailedFilterInfo = DetailedFilterInfo(LAYER_WINDOW, 0x78, 0x0, 0x9, nullptr, 0);
  struct Case {
    const char* what;
    unsigned int word;
    unsigned int layer, layerMask, flags, mask, entity;
    KZMaterial* material;
    const DetailedFilterInfo* detailed;
  };
  // A record's layer mask comes back with bit 0 added: 0x40 gives 0x41, 0x100 gives 0x101 and 0
  // gives 0x1. Plain words take their row of the table instead, and 1 << subsystem as material
  // mask, so subsystem 3 gives 0x8. Flags come from a material if there is one and are otherwise
  // all set. A tag with no record behind it reads like a plain word of layer 0, subsystem 0.
  const Case cases[] = {
      {"plain", CalcFilterInfo(LAYER_PLAYER, 3, 0xABC), 2, f.m_collisionLookupTable[2], 0xFFFFFFFFu, 0x8u, 0xABC,
       nullptr, nullptr},
      {"detailed", CalcFilterInfo(detailed), 12, 0x41, 0xFFFFFFFFu, 0x6u, 0x321, nullptr, &detailed},
      {"material", AsFilterInfo(&material), 0, 0xFFFFFFFFu, 0x14u, 0x80000000u, 0, &material, nullptr},
      {"record", AsFilterInfo(&withMaterial), 8, 0x101, 0x14u, 0x8u, 0x77, &material,
       &withMaterial.m_detailedFilterInfo},
      {"record without material", AsFilterInfo(&bare), 9, 0x1, 0xFFFFFFFFu, 0x9u, 0x78, nullptr,
       &bare.m_detailedFilterInfo},
      {"material tag without record", kFilterFormMaterial, 0, f.m_collisionLookupTable[0], 0xFFFFFFFFu, 0x1u, 0,
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.layer, CollisionFilter::GetLayer(c.word)) << c.what;
    EXPECT_EQ(c.layerMask, f.GetLayerMask(c.word)) << c.what;
    EXPECT_EQ(c.flags, CollisionFilter::GetMaterialFlags(c.word)) << c.what;
    EXPECT_EQ(c.mask, CollisionFilter::GetMaterialMask(c.word)) << c.what;
    EXPECT_EQ(c.entity, CollisionFilter::GetEntityId(c.word)) << c.what;
    EXPECT_EQ(c.material, CollisionFilter::QueryMaterial(c.word)) << c.what;
    EXPECT_EQ(c.detailed, CollisionFilter::QueryDetailedFilterInfo(c.word)) << c.what;
  }
}

// Below body level only the material matters: the first word's material mask is held against the
// child's flags.
TEST(CollisionFilterRules, ChildAndTriangleRule) {
  KZMaterial grass(1, 0x1), glass(2, 0x4), none(3, 0);
  const DetailedFilterInfo glassOnly(0xFFFFFFFFu, 0x4, nullptr, 0);
  const DetailedFilterInfo maskZero;
  CollidableInfo child;
  child.m_detailedFilterInfo = DetailedFilterInfo(LAYER_WORLD, 9, 0x2, 0x1, nullptr, 0);
  child.SetMaterial(&glass);
  struct Case {
    const char* what;
    unsigned int mask, child;
    bool enabled;
  };
  // A zero word on either side passes before any mask is read, which is why the mask-0 record
  // meets the zero child word yet refuses the glass triangle. The glass ray's mask 0x4 shares no
  // bit with grass's 0x1, so that pair is refused. Bit 31 in a mask accepts even a material with
  // no flags.
  const Case cases[] = {
      {"zero mask word", 0, AsFilterInfo(&grass), true},
      {"zero child word", CalcFilterInfo(maskZero), 0, true},
      {"glass ray, grass triangle", CalcFilterInfo(glassOnly), AsFilterInfo(&grass), false},
      {"glass ray, glass triangle", CalcFilterInfo(glassOnly), AsFilterInfo(&glass), true},
      {"glass ray, flagless triangle", CalcFilterInfo(glassOnly), AsFilterInfo(&none), false},
      {"glass ray, plain child (all flags)", CalcFilterInfo(glassOnly), CalcFilterInfo(LAYER_WORLD, 0, 0), true},
      {"glass ray, child record with glass", CalcFilterInfo(glassOnly), AsFilterInfo(&child), true},
      {"mask-0 record, any triangle", CalcFilterInfo(maskZero), AsFilterInfo(&glass), false},
      // Layers and entities play no part at child level.
      {"plain world, subsystem 0, grass", CalcFilterInfo(LAYER_WORLD, 0, 9), AsFilterInfo(&grass), true},
      {"plain world, subsystem 0, glass", CalcFilterInfo(LAYER_WORLD, 0, 9), AsFilterInfo(&glass), false},
      {"plain, subsystem 31, flagless", CalcFilterInfo(LAYER_WORLD, 31, 0), AsFilterInfo(&none), true},
      {"a material masks with bit 31 only", AsFilterInfo(&grass), AsFilterInfo(&none), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.enabled, CollisionFilter::IsSubShapeCollisionEnabled(c.mask, c.child)) << c.what;
}

// A list of three children on a body: glass, grass and a plain child.
struct ThreeChildList {
  ThreeChildList() {
    hkBoxShape* box = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
    // The same box can stand in for all three children because each child's filter word is kept by
    // the list, not by the box.
    const hkShape* children[] = {box, box, box};
    list = new hkListShape(children, 3);
    box->removeReference();
    list->setCollisionFilterInfo(0, AsFilterInfo(&glass));
    list->setCollisionFilterInfo(1, AsFilterInfo(&grass));
    list->setCollisionFilterInfo(2, CalcFilterInfo(LAYER_WORLD, 0, 0));
    hkRigidBodyCinfo cinfo;
    cinfo.m_shape = list;
    cinfo.m_motionType = hkMotion::MOTION_FIXED;
    body = new hkRigidBody(cinfo);
  }
  // Runs before the two materials are destroyed, so the body and list that carry their words go
  // first.
  ~ThreeChildList() {
    body->removeReference();
    list->removeReference();
  }
  // Members are built before the constructor's body runs, so both materials exist when their words
  // are taken there.
  KZMaterial grass{1, 0x1}, glass{2, 0x4};
  hkListShape* list;
  hkRigidBody* body;
};

// Covers the filter's overloads for collections: a whole collidable against a child, a child
// against a child, and a ray against a child.
TEST(CollisionFilterRules, ChildrenOfCollectionsAgainstBodiesRaysAndOtherChildren) {
  ThreeChildList b;
  ThreeChildList a;
  CollisionFilter filter;
  hkCollisionInput input;
  const DetailedFilterInfo glassOnly(0xFFFFFFFFu, 0x4, nullptr, 0);
  const DetailedFilterInfo grassOnly(0xFFFFFFFFu, 0x1, nullptr, 0);
  hkBoxShape* probeShape = new hkBoxShape(hkVector4(1, 1, 1));
  hkMotionState at;
  at.getTransform().setIdentity();
  // The probe points at a shape and motion state owned by this test, so both must outlive it; the
  // shape is released on the last line.
  hkCollidable probe(probeShape, &at, CalcFilterInfo(glassOnly));
  // A whole collidable against each child of b: the child's word against
  // the probe's.
  const bool againstProbe[] = {true, false, true};
  for (hkShapeKey key = 0; key < 3; ++key) {
    // The child's parent is b's root collidable, and through that link the filter can find the
    // root word.
    const hkCdBody child(b.body->getCollidable(), b.list->getChildShape(key), key);
    EXPECT_EQ(againstProbe[key], filter.isCollisionEnabled(input, probe, child, *b.list, key)) << key;
  }
  // A child of a against a child of b: b's child against a's root word,
  // then a's child against b's root word.
  struct Case {
    const char* what;
    unsigned int rootA, rootB;
    hkShapeKey keyA, keyB;
    bool enabled;
  };
  // The glass-only root asks for 0x4, so b's grass child (0x1) is refused and its glass child
  // passes. With b asking for 0x1, a's glass child is refused in turn. Plain children have all
  // flags and pass either root. A root of 0 asks for nothing.
  const Case cases[] = {
      {"plain roots: every pair", 0, 0, 1, 1, true},
      {"a glass-only root: b's grass child refused", CalcFilterInfo(glassOnly), 0, 0, 1, false},
      {"a glass-only root: b's glass child met", CalcFilterInfo(glassOnly), 0, 1, 0, true},
      {"b grass-only: a's glass child refused", 0, CalcFilterInfo(grassOnly), 0, 1, false},
      {"b grass-only: a's grass child met", 0, CalcFilterInfo(grassOnly), 1, 0, true},
      {"b grass-only: a's plain child met", 0, CalcFilterInfo(grassOnly), 2, 2, true},
  };
  for (const Case& c : cases) {
    // The root words are set afresh for each case, since the children built below reach them
    // through their parent.
    a.body->getCollidableRw()->setCollisionFilterInfo(c.rootA);
    b.body->getCollidableRw()->setCollisionFilterInfo(c.rootB);
    const hkCdBody childA(a.body->getCollidable(), a.list->getChildShape(c.keyA), c.keyA);
    const hkCdBody childB(b.body->getCollidable(), b.list->getChildShape(c.keyB), c.keyB);
    EXPECT_EQ(c.enabled, filter.isCollisionEnabled(input, childA, childB, *b.list, c.keyB)) << c.what;
  }
  // A shape ray: the ray's word against each child.
  hkShapeRayCastInput ray;
  ray.m_filterInfo = CalcFilterInfo(grassOnly);
  const bool grassRay[] = {false, true, true};
  for (hkShapeKey key = 0; key < 3; ++key)
    EXPECT_EQ(grassRay[key], filter.isCollisionEnabled(ray, *b.list, *b.list, key)) << key;
  // Child 0 is the glass one that the grass ray was just refused; a word of 0 lets the ray meet
  // it.
  ray.m_filterInfo = 0;
  EXPECT_TRUE(filter.isCollisionEnabled(ray, *b.list, *b.list, 0));
  // Through the kit's cast: a glass-only ray down through the three
  // stacked children meets the glass one only.
  ray.m_filterInfo = CalcFilterInfo(glassOnly);
  // The direct calls above name the filter themselves, while the list's cast gets it from this
  // pointer.
  ray.m_rayShapeCollectionFilter = &filter;
  ray.m_from.set(0, 5, 0);
  ray.m_to.set(0, -5, 0);
  hkShapeRayCastOutput out;
  ASSERT_TRUE(b.list->castRay(ray, out));
  // The plain child 2 has all flags and would pass this filter as well, at the same distance. Key
  // 0 therefore also depends on the earlier child winning a tie.
  EXPECT_EQ(0u, out.m_shapeKeys[0]);
  const DetailedFilterInfo feltOnly(0xFFFFFFFFu, 0x8, nullptr, 0);
  ray.m_filterInfo = CalcFilterInfo(feltOnly);
  // A mask of no child's flags still meets the plain child (all flags).
  out.reset();
  // The output serves both casts, so it is reset to keep the first hit's key and fraction out of
  // this result.
  ASSERT_TRUE(b.list->castRay(ray, out));
  EXPECT_EQ(2u, out.m_shapeKeys[0]);
  probeShape->removeReference();
}

// A material can come from the collidable's filter word or from the shape's user data; the word is
// asked first.
TEST(CollisionFilterRules, MaterialOfACollidable) {
  KZMaterial wordMaterial(1, 0x1), shapeMaterial(2, 0x2);
  hkBoxShape* shape = new hkBoxShape(hkVector4(1, 1, 1));
  shape->setUserData(reinterpret_cast<hkUlong>(&shapeMaterial));
  hkRigidBodyCinfo cinfo;
  cinfo.m_shape = shape;
  cinfo.m_motionType = hkMotion::MOTION_FIXED;
  hkRigidBody* body = new hkRigidBody(cinfo);
  shape->removeReference();
  hkCollidable* collidable = body->getCollidableRw();
  EXPECT_EQ(&shapeMaterial, CollisionFilter::GetMaterial(collidable, HK_INVALID_SHAPE_KEY));
  // The shape's user data speaks for the whole shape only. Key 0 asks about a child, so with no
  // material in the word there is no answer.
  EXPECT_EQ(nullptr, CollisionFilter::GetMaterial(collidable, 0));
  collidable->setCollisionFilterInfo(AsFilterInfo(&wordMaterial));
  EXPECT_EQ(&wordMaterial, CollisionFilter::GetMaterial(collidable, HK_INVALID_SHAPE_KEY));
  // A material named by the word holds for the whole collidable, so the key no longer matters.
  EXPECT_EQ(&wordMaterial, CollisionFilter::GetMaterial(collidable, 3));
  body->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// Pairs and rays in a stepped world follow the table: a crate rests on the
// ground, a trigger-layer box falls through it, a camera ray passes the
// trigger box and stops on the ground.
TEST(CollisionFilterRules, PairsAndRaysInTheManagersWorld) {
  HavokManager* manager = HavokManager_Open(false);
  ASSERT_NE(nullptr, manager);
  hkWorld* world = manager->mp_World;
  // Box sizes are half extents. The ground is 1 unit thick and centred at y = -0.5, which puts its
  // top at y = 0 and its bottom at y = -1.
  hkBoxShape* groundShape = new hkBoxShape(hkVector4(10, 0.5f, 10));
  hkBoxShape* boxShape = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
  // Makes a body, gives it to the world and drops the creator's reference. The pointer returned is
  // not owned: it is good only while the body stays in the world.
  auto body = [&](hkShape* shape, const hkVector4& at, hkMotion::MotionType type, unsigned int word) {
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = at;
    info.m_motionType = type;
    // Set before the body enters the world, so its first pairs are already judged by this word.
    info.m_collisionFilterInfo = word;
    // Mass and inertia are worked out only for bodies that move; a fixed body needs neither.
    if (type != hkMotion::MOTION_FIXED) hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 1.0f, info);
    hkRigidBody* made = new hkRigidBody(info);
    world->addEntity(made);
    made->removeReference();
    return made;
  };
  body(groundShape, hkVector4(0, -0.5f, 0), hkMotion::MOTION_FIXED, CalcFilterInfo(LAYER_WORLD, 0, 0));
  // The groups 0x10 and 0x11 differ and the ground has group 0, so the group rule plays no part
  // and the layers alone decide.
  hkRigidBody* crate = body(boxShape, hkVector4(0, 1, 0), hkMotion::MOTION_BOX_INERTIA,
                            CalcFilterInfo(LAYER_OBJECT, 0, 0x10));
  hkRigidBody* trigger = body(boxShape, hkVector4(3, 1, 0), hkMotion::MOTION_BOX_INERTIA,
                              CalcFilterInfo(LAYER_TRIGGERS, 0, 0x11));
  // One and a half seconds of simulation, enough for the crate to drop half a unit and settle.
  for (int i = 0; i < 90; ++i) world->stepDeltaTime(1.0f / 60);
  // The crate's half height above a ground top at y = 0.
  EXPECT_NEAR(0.5f, crate->getPosition().m_y, 0.05f);
  // Below -1 the box's centre has passed the underside of the ground, so it went through rather
  // than sinking in a little.
  EXPECT_LT(trigger->getPosition().m_y, -1.0f);

  // Fixing the box stops its fall, so it stays where it is put, back in the ray's path.
  trigger->setMotionType(hkMotion::MOTION_FIXED);
  trigger->setPosition(hkVector4(3, 1, 0));
  // The record must live until the cast is done, since the ray carries only its handle. Its mask
  // does name the trigger layer, so a miss on the box has to come from the box's side.
  const DetailedFilterInfo camera(LAYER_CAMERA, 0, 1u << LAYER_WORLD | 1u << LAYER_TRIGGERS, 0xFFFFFFFFu, nullptr, 0);
  hkWorldRayCastInput ray;
  ray.m_from.set(3, 5, 0);
  ray.m_to.set(3, -5, 0);
  ray.m_filterInfo = CalcFilterInfo(camera);
  hkWorldRayCastOutput out;
  world->castRay(ray, out);
  ASSERT_TRUE(out.hasHit());
  // The trigger's own table refuses the camera, so the ray reaches the ground.
  EXPECT_NEAR(0.5f, out.m_hitFraction, 1e-3f);
  // Only the creator's references go here; the bodies still in the world hold their own until the
  // manager closes.
  groundShape->removeReference();
  boxShape->removeReference();
  // Must come before the count below, because the world still holds the bodies and their shapes
  // until then.
  HavokManager_Close();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

}  // namespace
