// The framework's plug-ins: all 23 attach functions run in their order, also
// after one fails; the records they give lights, atomics, clumps, geometries
// and sectors; and their offsets gone when the engine terminates.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/light.h"
#include "engine/core/stream.h"
#include "engine/driver/dl_multitexture.h"
#include "framework/core/graphics/framework_plugins.h"
#include "framework/core/graphics/instanced_plugin.h"
#include "framework/core/graphics/light_ref.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/shader_parameter_clump_plugin.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"
#include "framework/core/graphics/tulm_material.h"

#include "../../../engine/core/world_family_fixture.h"

namespace {

using namespace PXD::StartUp;

// Wraps the entries of the framework's attach table in functions that log their index and can be
// made to fail, so one run shows both the call order and what a failure leaves behind. The
// wrappers take no arguments, so they talk to the test through the two globals here: SetUp empties
// the log, and the test sets the failing index before the run and puts it back afterwards. The
// second fixture attaches six plug-ins by name, and its tests look at the records those add to
// live lights, geometries, atomics and clumps.
std::vector<int> g_called;
// Table indices start at 0, so -1 matches no entry and means that no failure is injected.
int g_failing = -1;

// The index has to be a template argument, because a plain function pointer carries no data to
// tell the entries apart. The call is logged before the failure check, so a failed entry still
// shows up in g_called.
template <int I>
bool Recorded() {
  g_called.push_back(I);
  // Returns before the real attach is called, so the plug-in is not registered and its offset does
  // not become positive.
  if (I == g_failing) return false;
  return FrameworkPluginAttachTable()[I]();
}

// Expands the sequence 0, 1, 2 and so on into the addresses of Recorded<0>, Recorded<1>,
// Recorded<2>, which gives a table of the same order as the real one.
template <std::size_t... I>
constexpr std::array<FrameworkPluginAttach, sizeof...(I)> RecordedTable(std::index_sequence<I...>) {
  return {&Recorded<static_cast<int>(I)>...};
}

class FrameworkPlugins : public enginetest::EngineInitTest, public ::testing::WithParamInterface<int> {
 protected:
  // The world driver goes in first, because the copy is taken from whatever driver is registered
  // at that moment. The copy then gets the multitexture hook and is registered in its place.
  void SetUp() override {
    enginetest::EngineInitTest::SetUp();
    enginetest::InstallWorldDriver();
    ZwDeviceDriver driver = *ZwGetDeviceDriver();
    driver.multiTexturePlatformPluginsAttach = &_zpMultiTexturePlatformPluginsAttach;
    ZwRegisterDeviceDriver(&driver);
    // The log is global, so without this a second parameter in the same process would find the
    // first run's indices in front of its own.
    g_called.clear();
  }
};

TEST_P(FrameworkPlugins, AllAttachInOrderEvenAfterAFailure) {
  g_failing = GetParam();
  static constexpr auto table = RecordedTable(std::make_index_sequence<kFrameworkPluginCount>());
  const bool ok = AttachPluginsInOrder(table.data(), kFrameworkPluginCount);
  g_failing = -1;
  EXPECT_EQ(ok, GetParam() < 0);
  std::vector<int> order(kFrameworkPluginCount);
  for (int i = 0; i < kFrameworkPluginCount; ++i) order[i] = i;
  // The expected order is the same for each parameter: a false result must neither stop the run
  // nor drop an entry from the log.
  EXPECT_EQ(g_called, order);
  // The plug-ins after the failed one are there; the failed one is not.
  EXPECT_EQ(TULM::g_iTULMMaterialDataOffset > 0, GetParam() != 9);
  EXPECT_GT(TULM::Framework::g_iZpLightRefPluginOffset, 0);
  EXPECT_EQ(TULM::ShaderParams::Runtime::g_iShaderParameterClumpOffset > 0, GetParam() != 22);
  EXPECT_GT(TULM::Framework::g_TULMAtomicPluginDataOffset, 0);
  // Shut down here and not left to the fixture, because the offsets can be checked only after the
  // engine has gone and while the test still runs.
  enginetest::ShutDownEngine();
  for (std::int32_t offset : {TULM::g_iTULMMaterialDataOffset, TULM::g_iTULMLightingPluginDataOffset,
                              TULM::Framework::g_iZpLightRefPluginOffset, TULM::Framework::g_TULMAtomicPluginDataOffset,
                              TULM::Framework::g_iInstancedGeometryOffset, TULM::Framework::g_iInstancedSectorOffset,
                              TULM::ShaderParams::Runtime::g_iShaderParameterClumpOffset,
                              TULM::Framework::giMeshPluginGeometryDataOffset, _zpGameCubeMTEngineOffset})
    EXPECT_EQ(offset, -1);
}

// -1 is the run without a failure, 0 fails the first entry, 9 the material plug-in and 22 the last
// entry, the clump shader parameters.
INSTANTIATE_TEST_SUITE_P(InjectedFailure, FrameworkPlugins, ::testing::Values(-1, 0, 9, 22));

class GameRecords : public enginetest::WorldFamilyTest {
 protected:
  // ASSERT_TRUE leaves this function at the first attach that fails, so the ones below it are then
  // not registered.
  void RegisterPlugins() override {
    ASSERT_TRUE(TULM::Framework::MeshPlugin_Attach());
    ASSERT_TRUE(TULM::Framework::InstancedPlugin_Attach());
    ASSERT_TRUE(TULM::TULMLightingPlugin_Attach());
    ASSERT_TRUE(TULM::Framework::TULMAtomicPlugin_Attach());
    ASSERT_TRUE(TULM::Framework::ZpLightRefPlugin_Attach());
    ASSERT_TRUE(TULM::ShaderParams::Runtime::ShaderParameterClumpPlugin_Attach());
  }
};

// The references to one light form a doubly linked list whose head sits in the light's plug-in
// record. After the first two constructors and the assignment to third, it reads third, second,
// first; moving second to b closes the gap between the other two.
TEST_F(GameRecords, DestroyingALightNullsEveryReference) {
  using TULM::Framework::ZpLightRef;
  ZpLight* a = ZpLightCreate(zpLIGHTPOINT);
  ZpLight* b = ZpLightCreate(zpLIGHTPOINT);
  ZpLightRef first(a), second(a), third;
  third = second;
  ZpLightRef* head = *TULM::Framework::ZpLightRefPlugin_GetHead(a);
  EXPECT_EQ(head, &third);  // the newest first
  EXPECT_EQ(head->m_Next, &second);
  third = a;  // re-pointed to the light it holds: nothing changes
  EXPECT_EQ(*TULM::Framework::ZpLightRefPlugin_GetHead(a), &third);
  second = b;  // out of the middle of a's list
  EXPECT_EQ(third.m_Next, &first);
  EXPECT_EQ(first.m_Prev, &third);
  TULM::TULMLightingPluginData* data = TULM::TULMLightingPlugin_GetData(a);
  EXPECT_EQ(data->m_weight, 0.0f);
  // Nulls the references still on a's list, first and third. The one that moved to b has to
  // survive this.
  ZpLightDestroy(a);
  EXPECT_EQ(first.Get(), nullptr);
  EXPECT_EQ(third.Get(), nullptr);
  EXPECT_EQ(second.Get(), b);
  {
    ZpLightRef scoped(b);
  }  // its destructor takes it off b's list
  EXPECT_EQ(*TULM::Framework::ZpLightRefPlugin_GetHead(b), &second);
  ZpLightDestroy(b);
  EXPECT_EQ(second.Get(), nullptr);
}

TEST_F(GameRecords, AGeometryCountsAsInstancedOnlyAfterReadingItsMarker) {
  ZpGeometry* fresh = ZpGeometryCreate(3, 1, 0);
  ZpGeometry* read = ZpGeometryCreate(3, 1, 0);
  fresh->flags |= 0x01000000;
  read->flags |= 0x01000000;
  // The stream has no bytes although the read below names a length of 4. The read still returns
  // the stream and marks the geometry, so the marker counts by being there and not by its content.
  ZwMemory memory{nullptr, 0};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  EXPECT_EQ(TULM::Framework::InstancedPlugin_Read(s, 0, read, TULM::Framework::g_iInstancedGeometryOffset, 4), s);
  ZwStreamClose(s, nullptr);
  EXPECT_FALSE(TULM::Framework::InstancedPlugin_InstancedGeom(fresh));
  EXPECT_TRUE(TULM::Framework::InstancedPlugin_InstancedGeom(read));
  // The record alone is not enough either: with the flag bit cleared, the geometry that was read
  // no longer counts as instanced.
  read->flags &= ~0x01000000u;
  EXPECT_FALSE(TULM::Framework::InstancedPlugin_InstancedGeom(read));
  ZpGeometryDestroy(fresh);
  ZpGeometryDestroy(read);
}

TEST_F(GameRecords, AtomicClumpAndGeometryRecordsAreMadeAndCopied) {
  ZpAtomic* atomic = ZpAtomicCreate();
  TULM::Framework::TULMAtomicPluginData* data = TULM::Framework::TULMAtomicPlugin_GetData(atomic);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->pLightingContext, nullptr);
  EXPECT_EQ(data->uiAtomicFlags, 0);
  data->uiAtomicFlags = 1;
  ZpAtomic* copy = ZpAtomicClone(atomic);
  EXPECT_EQ(TULM::Framework::TULMAtomicPlugin_GetData(copy)->uiAtomicFlags, 1);
  ZpAtomicDestroy(copy);
  ZpAtomicDestroy(atomic);

  ZpGeometry* g = ZpGeometryCreate(3, 1, 0);
  // The geometry's record is looked up through an atomic, so the geometry needs one to hold it.
  ZpAtomic* holder = ZpAtomicCreate();
  ZpAtomicSetGeometry(holder, g, 0);
  const TULM::Framework::MeshPluginGeometryData* geom = TULM::Framework::MeshPlugin_GetGeometryData(holder);
  ASSERT_NE(geom, nullptr);
  EXPECT_EQ(geom->uiFlags, TULM::Framework::MESHGEOM_ENVIRONMENT_SHADOW);
  ZpAtomicDestroy(holder);
  ZpGeometryDestroy(g);

  ZpClump* clump = ZpClumpCreate();
  ZpClumpSetFrame(clump, ZwFrameCreate());
  *TULM::ShaderParams::Runtime::ShaderParameterClumpPlugin_GetBruise(clump) = 0.5f;
  TULM::Framework::MeshPlugin_GetClumpData(clump)->uiFlags = TULM::Framework::MESHCLUMP_IN_IMAGE;
  ZpClump* clumpCopy = ZpClumpClone(clump);
  ASSERT_NE(clumpCopy, nullptr);
  EXPECT_EQ(*TULM::ShaderParams::Runtime::ShaderParameterClumpPlugin_GetBruise(clumpCopy), 0.5f);
  // Unlike the bruise value, the clump flags do not follow the clone, which starts with 0.
  EXPECT_EQ(TULM::Framework::MeshPlugin_GetClumpData(clumpCopy)->uiFlags, 0);
  ZpClumpDestroy(clumpCopy);
  ZpClumpDestroy(clump);
}

}  // namespace
