/*
 * Registers classes by hashed id, looks them up and builds handlers from attribute packets. A
 * packet names the class to create; the factory finds the entry for that id, calls its maker and
 * passes the same packet to the new handler's HandleAttributes. Reader counts both steps in static
 * counters, so a test can tell a maker that was not called from one that returned null. The
 * registry is shared between tests, so entries are removed again after use.
 */
#include "framework/core/class_factory.h"

#include <vector>

#include <gtest/gtest.h>

#include "foundation/hash.h"
#include "framework/core/attribute_handler.h"
#include "framework/core/attribute_packet.h"
#include "writers/attribute_packet_writer.h"

namespace {

using PXD::CAttributeCommandIterator;
using PXD::CAttributeHandler;
using PXD::CAttributePacket;
using PXD::CClassFactory;
using TULM::Common::HashString_SDBM;

// A handler that keeps the value of its section's command 0.
class Reader : public CAttributeHandler {
 public:
  static inline int handled = 0;
  static inline int made = 0;
  std::uint32_t value = 0;
  void HandleAttributes(const CAttributePacket& packet) override {
    ++handled;
    // Restricts the walk to the section with this handler's id. If the section has no command 0,
    // value stays 0.
    CAttributeCommandIterator it(packet, HashString_SDBM("FactoryReader"));
    it.SeekTo(0);
    if (!it.IsFinished()) value = it->GetAs_u32();
  }
  static CAttributeHandler* MakeNew(const CAttributePacket&) {
    ++made;
    return new Reader();
  }
  // A maker with a different result, used to show that a second registration does not replace the
  // first.
  static CAttributeHandler* MakeOther(const CAttributePacket&) { return nullptr; }
};

// Counts the call and then fails, so a null result can be traced to the maker and not to a missed
// lookup.
CAttributeHandler* MakeNothing(const CAttributePacket&) {
  ++Reader::made;
  return nullptr;
}

class ClassFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reader::handled = 0;
    Reader::made = 0;
  }
  void TearDown() override {
    // Done for both ids whichever of them the test registered; removing an unknown id just returns
    // false.
    CClassFactory::UnRegisterClass(kReader);
    CClassFactory::UnRegisterClass(kNothing);
  }
  const std::uint32_t kReader = HashString_SDBM("FactoryReader");
  const std::uint32_t kNothing = HashString_SDBM("FactoryNothing");
};

TEST_F(ClassFactoryTest, MakesRegisteredClassesAndHandsThemThePacket) {
  CClassFactory::RegisterClass(kReader, "FactoryReader", &Reader::MakeNew, sizeof(Reader));
  CClassFactory::RegisterClass(kReader, "Second", &Reader::MakeOther, 1);  // ignored
  const auto* info = CClassFactory::GetClassInfo(kReader);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->pClassName, "FactoryReader");
  EXPECT_EQ(info->size, sizeof(Reader));

  const auto bytes = quillmoor::writers::ChunkedPacketWriter("FactoryReader").Section("FactoryReader").Word(0, 77).Finish();
  CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  CAttributeHandler* h = CClassFactory::MakeNew(packet.GetIdOfClassToCreate(), packet);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(static_cast<Reader*>(h)->value, 77u);
  // The test does not call HandleAttributes itself: MakeNew has done so, once.
  EXPECT_EQ(Reader::handled, 1);
  // The caller owns the handler that MakeNew returns.
  delete h;
}

TEST_F(ClassFactoryTest, UnknownIdsAndEmptyFactoriesMakeNothing) {
  const auto bytes = quillmoor::writers::ChunkedPacketWriter("X").Finish();
  CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  EXPECT_EQ(CClassFactory::MakeNew(kReader, packet), nullptr);
  EXPECT_EQ(Reader::made, 0);

  CClassFactory::RegisterClass(kNothing, "FactoryNothing", &MakeNothing, 4);
  EXPECT_EQ(CClassFactory::MakeNew(kNothing, packet), nullptr);
  EXPECT_EQ(Reader::made, 1);
  // A null from the maker ends the creation, and there is no handler to pass the packet to.
  EXPECT_EQ(Reader::handled, 0);

  CClassFactory::RegisterClass(kReader, "FactoryReader", nullptr, 4);  // no factory: not registered
  EXPECT_EQ(CClassFactory::GetClassInfo(kReader), nullptr);
}

TEST_F(ClassFactoryTest, LookupFindsEveryIdAmongMany) {
  // Ids registered out of order are found by the binary search.
  std::vector<std::uint32_t> ids;
  // The product wraps at 32 bits, which scatters the ids: the second, 0x3C6EF372, is smaller than
  // the first. The multiplier is odd, so no two are equal.
  for (std::uint32_t i = 0; i < 200; ++i) ids.push_back(0x9E3779B9u * (i + 1));
  // The low byte of the id serves as the size, so a lookup that lands on a neighbouring entry is
  // likely to show.
  for (std::uint32_t id : ids) CClassFactory::RegisterClass(id, "Many", &Reader::MakeNew, id & 0xFF);
  for (std::uint32_t id : ids) {
    const auto* info = CClassFactory::GetClassInfo(id);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->size, id & 0xFF);
  }
  EXPECT_EQ(CClassFactory::GetClassInfo(0x9E3779B9u * 201), nullptr);
  for (std::uint32_t id : ids) EXPECT_TRUE(CClassFactory::UnRegisterClass(id));
  EXPECT_FALSE(CClassFactory::UnRegisterClass(ids[0]));
}

}  // namespace
