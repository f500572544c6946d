// Two engine lives: plug-in offsets that attach steps keep in globals are
// forgotten when the engine terminates, so that a second life that attaches
// fewer plug-ins does not read their data at the first life's offsets.
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/user_data.h"
#include "engine/core/skin.h"
#include "engine/core/world.h"
#include "engine/driver/dl_light.h"
#include "engine/driver/dl_vertex_format.h"

namespace drivertest {
namespace {

class EngineLivesTest : public DriverTest {
 protected:
  void AttachPlugins() override {
    ASSERT_TRUE(TULM_ZpWorldPluginAttach());
    ASSERT_EQ(1, ZpSkinPluginAttach());
    ASSERT_TRUE(ZpUserDataPluginAttach());
  }
};

TEST_F(EngineLivesTest, ASecondLifeWithoutTheSkinPluginFindsNoSkin) {
  OpenAndStart();
  ZpGeometry* first = ZpGeometryCreate(3, 0, zpGEOMETRYNORMALS);
  ASSERT_NE(nullptr, first);
  EXPECT_GE(_zpSkinGlobals.geometryOffset, 0);
  EXPECT_GE(_zpDlGeomVtxFmtOffset, 0);
  EXPECT_GE(_ZwDlLightExtOffset, 0);
  ZpGeometryDestroy(first);
  ASSERT_EQ(1, ZwEngineStop());
  ASSERT_EQ(1, ZwEngineClose());
  ASSERT_EQ(1, ZwEngineTerm());
  EXPECT_EQ(-1, _zpSkinGlobals.geometryOffset);
  EXPECT_EQ(-1, _zpSkinGlobals.atomicOffset);
  EXPECT_EQ(-1, _zpDlGeomVtxFmtOffset);
  EXPECT_EQ(-1, _zpDlWorldVtxFmtOffset);
  EXPECT_EQ(-1, _ZwDlLightExtOffset);

  // The second life: the world family only.
  ASSERT_EQ(1, ZwEngineInit(&memory_, 0, 0));
  ASSERT_TRUE(TULM_ZpWorldPluginAttach());
  OpenAndStart();
  ZpGeometry* second = ZpGeometryCreate(3, 0, zpGEOMETRYNORMALS);
  ASSERT_NE(nullptr, second);
  auto* record = static_cast<ZpGameCubeVtxFmt*>(ZwEngineInstance->memoryFunctions.zwmalloc(sizeof(ZpGameCubeVtxFmt), 0));
  ZpGameCubeVtxFmtInit(record);
  ASSERT_EQ(second, ZpGameCubeGeometrySetVtxFmt(second, record));
  ZpGameCubeVtxFmtDestroy(record);
  EXPECT_EQ(record, _zpDlGeometryGetVtxFmt(second));
  EXPECT_EQ(nullptr, ZpSkinGeometryGetSkin(second));
  EXPECT_EQ(1, record->refCnt);
  ZpGeometryDestroy(second);
  // Nor does it find the user data of the first life's frames.
  ZwFrame* frame = ZwFrameCreate();
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(nullptr, _zpUserDataList(frame, zpUSERDATAFRAME));
  EXPECT_EQ(0, ZwFrameGetUserDataArrayCount(frame));
  ZwFrameDestroy(frame);
}

TEST_F(EngineLivesTest, SharedRecordIsFreedByItsLastOwner) {
  OpenAndStart();
  ZpGeometry* a = ZpGeometryCreate(3, 0, 0);
  ZpGeometry* b = ZpGeometryCreate(3, 0, 0);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(nullptr, _zpDlGeometryGetVtxFmt(a));
  auto* record = static_cast<ZpGameCubeVtxFmt*>(ZwEngineInstance->memoryFunctions.zwmalloc(sizeof(ZpGameCubeVtxFmt), 0));
  ZpGameCubeVtxFmtInit(record);
  ZpGameCubeGeometrySetVtxFmt(a, record);
  ZpGameCubeGeometrySetVtxFmt(a, record);  // the same record again: no new owner
  ZpGameCubeGeometrySetVtxFmt(b, record);
  EXPECT_EQ(3, record->refCnt);
  ZpGameCubeVtxFmtDestroy(record);
  ZpGeometryDestroy(a);
  ASSERT_EQ(1u, LiveBlocks().count(record));  // b still holds it
  EXPECT_EQ(1, record->refCnt);
  ZpGeometryDestroy(b);
  EXPECT_EQ(0u, LiveBlocks().count(record));
  // The default: every component float, RGBA8 colours.
  const ZpGameCubeVtxFmt* d = _zpGameCubeVtxFmtGetDefault();
  EXPECT_EQ(4, d->pos);
  EXPECT_EQ(4, d->norm);
  EXPECT_EQ(5, d->preLight);
  EXPECT_EQ(1, d->format);
  EXPECT_EQ(1, d->refCnt);
}

}  // namespace
}  // namespace drivertest
