// An entity whose model is a bare clump: its render draws the clump's
// render-flagged atomics (not in viewports whose render bit is off), and its
// atomic walk reaches every atomic of the clump in order.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/entity.h"
#include "message_test_support.h"
#include "writers/attribute_packet_writer.h"

#include "../../engine/core/world_family_fixture.h"

namespace {

using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using TULM::Framework::Entity;

// A render callback gets the atomic and no user data, so the drawn atomics go into this shared
// list. It must be cleared before each measurement.
std::vector<ZpAtomic*>& Drawn() {
  static std::vector<ZpAtomic*> drawn;
  return drawn;
}
ZpAtomic* Record(ZpAtomic* atomic) {
  Drawn().push_back(atomic);
  return atomic;
}

// Holds an entity and, apart from it, a clump of three atomics on one frame. The tests attach the
// clump themselves and detach it before they end, as the fixture destroys it.
class EntityModelTest : public enginetest::WorldFamilyTest {
 protected:
  void SetUp() override {
    WorldFamilyTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    Drawn().clear();
    packet_ = CompactPacketWriter(Entity::kClassId).Block(Entity::kClassId, {CompactAttribute::Word(0)}).Finish();
    ASSERT_TRUE(bound_.Bind(packet_.data(), packet_.size()));
    entity_ = std::make_unique<Entity>(bound_, Entity::kDefaultLinkPriority);
    clump_ = ZpClumpCreate();
    ZpClumpSetFrame(clump_, ZwFrameCreate());
    // The middle atomic has no render flag: drawing must skip it, while the atomic walk must still
    // visit it.
    for (std::uint8_t flags : {zpATOMICRENDER, std::uint8_t{0}, zpATOMICRENDER}) {
      ZpAtomic* a = ZpAtomicCreate();
      ZpAtomicSetFrame(a, ZpClumpGetFrame(clump_));
      ZpAtomicSetFlags(a, flags);
      ZpAtomicSetRenderCallBack(a, &Record);
      _zpClumpAddAtomic(clump_, a);
      atomics_.push_back(a);
    }
  }
  void TearDown() override {
    entity_.reset();
    // Null if SetUp stopped early.
    if (clump_ != nullptr) ZpClumpDestroy(clump_);
    WorldFamilyTest::TearDown();
  }

  std::vector<std::uint8_t> packet_;
  PXD::CAttributePacket bound_;
  std::unique_ptr<Entity> entity_;
  ZpClump* clump_ = nullptr;
  std::vector<ZpAtomic*> atomics_;
};

TEST_F(EntityModelTest, RenderDrawsTheClumpsFlaggedAtomicsOutsideDisabledViewports) {
  entity_->OnRender();  // no model: nothing
  EXPECT_TRUE(Drawn().empty());

  entity_->SetClump(clump_);
  entity_->OnRender();
  EXPECT_EQ((std::vector<ZpAtomic*>{atomics_[0], atomics_[2]}), Drawn());

  // Without viewports the render camera is viewport 0.
  struct Case {
    std::uint16_t disabled;
    bool drawn;
  };
  // Bit n switches off viewport n. 0x0001 hides viewport 0, 0x0002 and 0x8000 concern other
  // viewports and still draw, and 0xFFFF hides them all.
  for (const Case c : {Case{0x0001, false}, Case{0x0002, true}, Case{0x8000, true}, Case{0xFFFF, false}}) {
    Drawn().clear();
    entity_->m_disableRenderFlags = c.disabled;
    entity_->OnRender();
    EXPECT_EQ(c.drawn, !Drawn().empty()) << std::hex << c.disabled;
  }
  entity_->SetClump(nullptr);
}

TEST_F(EntityModelTest, AtomicWalkReachesEveryAtomicInOrder) {
  std::vector<ZpAtomic*> seen;
  // Without captures the lambda converts to a plain function pointer, so the result vector travels
  // through the data argument.
  const ZpAtomicCallBack collect = [](ZpAtomic* a, void* data) {
    static_cast<std::vector<ZpAtomic*>*>(data)->push_back(a);
    return a;
  };
  entity_->OnPerformForAllAtomics(collect, &seen);
  EXPECT_TRUE(seen.empty());
  entity_->SetClump(clump_);
  entity_->OnPerformForAllAtomics(collect, &seen);
  EXPECT_EQ(atomics_, seen);
  // A null callback with a clump attached must simply return.
  entity_->OnPerformForAllAtomics(nullptr, nullptr);
  entity_->SetClump(nullptr);
}

}  // namespace
