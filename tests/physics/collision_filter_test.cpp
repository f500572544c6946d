#include "physics/collision_filter.h"

#include <gtest/gtest.h>

#include "physics/collidable_info.h"

namespace {

using namespace TULM::Havok;

TEST(FilterWord, PlainWordPacksLayerSubsystemAndGroup) {
  struct Case {
    unsigned int layer, subsystem, group, word;
  };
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
    EXPECT_EQ(nullptr, CollisionFilter::QueryDetailedFilterInfo(word));
  }
}

TEST(FilterWord, DetailedRecordConstructors) {
  unsigned int excludes[] = {3, 7};
  const DetailedFilterInfo zero;
  EXPECT_EQ(0u, zero.m_simpleFilterInfo);
  EXPECT_EQ(0u, zero.m_layerMask);
  EXPECT_EQ(0u, zero.m_materialFlagMask);

  const DetailedFilterInfo four(0x22, 0xFFFFFFFF, excludes, 2);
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
  const unsigned int laterWord = CalcFilterInfo(later);
  EXPECT_EQ(nullptr, CollisionFilter::QueryDetailedFilterInfo(word));
  EXPECT_EQ(0u, CollisionFilter::GetLayer(word));
  EXPECT_EQ(&later, CollisionFilter::QueryDetailedFilterInfo(laterWord));
}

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
  EXPECT_EQ(0u, CollisionFilter::GetEntityId(kFilterFormMaterial | 5));
}

TEST(CollidableRecord, CopyMovesTheBodyAndRepointsItsWord) {
  hkBoxShape* shape = new hkBoxShape(hkVector4(1, 1, 1));
  hkRigidBodyCinfo cinfo;
  cinfo.m_shape = shape;
  cinfo.m_motionType = hkMotion::MOTION_FIXED;
  hkRigidBody* body = new hkRigidBody(cinfo);
  shape->removeReference();
  {
    CollidableInfo first;
    first.SetupFromResource(body, nullptr, nullptr, nullptr, LAYER_WORLD, 0xFFFFFFFF);
    body->removeReference();  // the record holds the only reference now
    EXPECT_EQ(CalcFilterInfo(LAYER_WORLD, 31, 0), first.m_detailedFilterInfo.m_simpleFilterInfo);
    body->getCollidableRw()->setCollisionFilterInfo(AsFilterInfo(&first));
    ASSERT_EQ(body, first.QueryRigidBody());
    EXPECT_EQ(nullptr, first.QueryShapePhantom());

    CollidableInfo second(first);
    EXPECT_EQ(nullptr, first.GetHavokObject());
    ASSERT_EQ(body, second.GetRigidBody());
    EXPECT_EQ(1, body->getReferenceCount());
    const unsigned int word = body->getCollidable()->getCollisionFilterInfo();
    EXPECT_EQ(&second, CollisionFilter::QueryCollidableInfo(word));
  }
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

}  // namespace
