// Rasters and textures over the test device: creation through the driver,
// locks, sub-rasters, reference counts, names and the default callbacks.
#include <cstring>
#include <string>

#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/core/texture_dictionary.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

using RasterTest = EngineStartedTest;
using TextureTest = EngineStartedTest;

// Counts the recorded device calls for one slot. Comparing the count before and after a step shows
// whether that step reached the device.
std::int32_t CallsOf(std::int32_t slot) {
  std::int32_t n = 0;
  for (const StandardCall& c : Device().standardCalls) n += c.slot == slot ? 1 : 0;
  return n;
}

TEST_F(RasterTest, CreationAsksTheDeviceAndSetsTheEngineFields) {
  ZwRaster* raster = ZwRasterCreate(32, 16, 8, TestRasterFlags(4, 0x05));
  ASSERT_NE(nullptr, raster);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(raster) % 16);
  // A raster that is its own parent owns its pixels. A sub-raster points at another raster
  // instead.
  EXPECT_EQ(raster, raster->parent);
  EXPECT_EQ(32, raster->width);
  EXPECT_EQ(16, raster->height);
  EXPECT_EQ(8, raster->depth);
  EXPECT_EQ(0, raster->nOffsetX);
  EXPECT_EQ(0, raster->nOffsetY);
  // The pixel pointer stays null until the raster is locked.
  EXPECT_EQ(nullptr, raster->cpPixels);
  EXPECT_EQ(nullptr, raster->palette);
  EXPECT_EQ(0, raster->privateFlags);
  EXPECT_EQ(4, raster->cType);
  EXPECT_EQ(0x05, raster->cFormat);
  EXPECT_EQ(1u, Device().surfaces.count(raster));
  // This refers to the newest recorded call, so it is used up before ZwRasterDestroy below adds a
  // call of its own.
  const StandardCall& create = Device().standardCalls.back();
  EXPECT_EQ(zwSTANDARDRASTERCREATE, create.slot);
  EXPECT_EQ(nullptr, create.out);
  EXPECT_EQ(raster, create.inOut);
  EXPECT_EQ(1, ZwRasterDestroy(raster));
  EXPECT_EQ(0u, Device().surfaces.count(raster));
  EXPECT_EQ(zwSTANDARDRASTERDESTROY, Device().standardCalls.back().slot);
}

TEST_F(RasterTest, DeviceRefusalFreesTheRaster) {
  // The count of live blocks is compared across the call, because the raster is allocated before
  // the device is asked and has to be given back on refusal.
  const std::size_t before = Memory().live.size();
  Device().failStandard.insert(zwSTANDARDRASTERCREATE);
  EXPECT_EQ(nullptr, ZwRasterCreate(8, 8, 32, 4));
  EXPECT_EQ(before, Memory().live.size());
}

TEST_F(RasterTest, LockPassesModeAndLevelAndPaletteUnlockClearsLockState) {
  ZwRaster* raster = ZwRasterCreate(8, 8, 8, TestRasterFlags(4, 0));
  std::uint8_t* pixels = ZwRasterLock(raster, 2, 3);
  // The level sits above the low eight bits and the mode within them: level 2 and mode 3 give 3 +
  // 512 = 515.
  EXPECT_EQ(3 + 2 * 256, Device().standardCalls.back().number);
  EXPECT_EQ(nullptr, pixels);  // the raster has one level
  pixels = ZwRasterLock(raster, 0, 1);
  ASSERT_NE(nullptr, pixels);
  // A successful lock also stores the pointer in the raster, and the unlock sets it back to null.
  EXPECT_EQ(pixels, raster->cpPixels);
  EXPECT_EQ(raster, ZwRasterUnlock(raster));
  EXPECT_EQ(nullptr, raster->cpPixels);

  std::uint8_t* palette = ZwRasterLockPalette(raster, 1);
  ASSERT_NE(nullptr, palette);
  EXPECT_EQ(0x18, raster->privateFlags & 0x18);
  // Sets a flag that has nothing to do with locking, so the check after the unlock shows that only
  // the lock bits were removed and not the whole field.
  raster->privateFlags |= zwRASTERGAMMACORRECTED;
  EXPECT_EQ(raster, ZwRasterUnlockPalette(raster));
  EXPECT_EQ(zwRASTERGAMMACORRECTED, raster->privateFlags);
  ZwRasterDestroy(raster);
}

TEST_F(RasterTest, LevelsAreOneWithoutTheMipFormatBitWithoutAskingTheDevice) {
  ZwRaster* plain = ZwRasterCreate(8, 8, 32, TestRasterFlags(4, 0));
  ZwRaster* mipped = ZwRasterCreate(8, 8, 32, TestRasterFlags(4, zwRASTERFORMATMIPMAP));
  // Taken before the first query. An unchanged count afterwards shows that the answer 1 for the
  // plain raster came from the engine alone.
  const std::int32_t asked = CallsOf(zwSTANDARDRASTERGETMIPLEVELS);
  EXPECT_EQ(1, ZwRasterGetNumLevels(plain));
  EXPECT_EQ(asked, CallsOf(zwSTANDARDRASTERGETMIPLEVELS));
  EXPECT_EQ(Device().mipLevels, ZwRasterGetNumLevels(mipped));
  Device().failStandard.insert(zwSTANDARDRASTERGETMIPLEVELS);
  // A device failure is reported as -1, so callers must not use the result as a count without
  // checking it.
  EXPECT_EQ(-1, ZwRasterGetNumLevels(mipped));
  ZwRasterDestroy(plain);
  ZwRasterDestroy(mipped);
}

TEST_F(RasterTest, SubRastersShowTheirParentsPixels) {
  ZwRaster* parent = ZwRasterCreate(64, 64, 32, TestRasterFlags(2, 0));
  // The two sub-rasters are made with zero size and without pixels of their own. ZwRasterSubRaster
  // then gives them their size and position, and it refuses a raster that has its own pixels.
  ZwRaster* middle = ZwRasterCreate(0, 0, 32, TestRasterFlags(2, 0) | zwRASTERDONTALLOCATE);
  ZwRaster* inner = ZwRasterCreate(0, 0, 32, TestRasterFlags(2, 0) | zwRASTERDONTALLOCATE);
  ASSERT_TRUE(parent && middle && inner);
  const ZwRect outer{8, 4, 32, 32};
  ASSERT_EQ(middle, ZwRasterSubRaster(middle, parent, &outer));
  const ZwRect rect{2, 3, 10, 10};
  ASSERT_EQ(inner, ZwRasterSubRaster(inner, middle, &rect));
  EXPECT_EQ(10, inner->width);
  EXPECT_EQ(10, inner->height);
  // Offsets add up along the chain: 8 + 2 = 10 across and 4 + 3 = 7 down.
  EXPECT_EQ(10, inner->nOffsetX);
  EXPECT_EQ(7, inner->nOffsetY);
  // The parent is the raster that owns the pixels, not the middle one, so a lock needs no walk
  // through the levels.
  EXPECT_EQ(parent, inner->parent);
  EXPECT_EQ(parent, middle->parent);

  std::uint8_t* base = ZwRasterLock(parent, 0, 1);
  std::uint8_t* sub = ZwRasterLock(inner, 0, 1);
  // The address is 7 whole rows down plus 10 pixels of 4 bytes each, 40 bytes into the row.
  EXPECT_EQ(base + 7 * parent->stride + 10 * 4, sub);
  // The sub-rasters go first, because they show pixels that belong to the parent.
  ZwRasterDestroy(inner);
  ZwRasterDestroy(middle);
  ZwRasterDestroy(parent);
}

TEST_F(RasterTest, SubRasterOfARasterWithOwnPixelsIsRefusedUnchanged) {
  ZwRaster* parent = ZwRasterCreate(64, 64, 32, 4);
  ZwRaster* owner = ZwRasterCreate(16, 16, 32, 4);
  const ZwRect rect{1, 1, 4, 4};
  // An equal number of calls afterwards shows that the refusal happens before the device is asked.
  const std::size_t calls = Device().standardCalls.size();
  EXPECT_EQ(nullptr, ZwRasterSubRaster(owner, parent, &rect));
  EXPECT_EQ(16, owner->width);
  EXPECT_EQ(0, owner->nOffsetX);
  EXPECT_EQ(owner, owner->parent);
  EXPECT_EQ(calls, Device().standardCalls.size());
  ZwRasterDestroy(owner);
  ZwRasterDestroy(parent);
}

TEST_F(RasterTest, SetFromImageCopiesPixelsAndCarriesGammaCorrection) {
  ZwRaster* raster = ZwRasterCreate(3, 2, 32, 4);
  ZwImage* image = ZwImageCreate(3, 2, 32);
  ZwImageAllocatePixels(image);
  // Every byte gets its own nonzero value, so a shifted or missing part of the copy would be
  // noticed.
  for (int i = 0; i < image->stride * 2; ++i) image->cpPixels[i] = static_cast<std::uint8_t>(i + 1);
  ASSERT_EQ(raster, ZwRasterSetFromImage(raster, image));
  EXPECT_EQ(0, raster->privateFlags & zwRASTERGAMMACORRECTED);
  // The first fill ran without this flag and left the raster's flag clear. The second fill differs
  // only in the flag, so the change must come from the image.
  image->flags |= zwIMAGEGAMMACORRECTED;
  ASSERT_EQ(raster, ZwRasterSetFromImage(raster, image));
  EXPECT_EQ(zwRASTERGAMMACORRECTED, raster->privateFlags & zwRASTERGAMMACORRECTED);
  const std::uint8_t* pixels = ZwRasterLock(raster, 0, 1);
  // The 24 bytes are 2 rows of 3 pixels at 4 bytes each.
  EXPECT_EQ(0, std::memcmp(pixels, image->cpPixels, 24));
  ZwRasterUnlock(raster);

  // A refused fill leaves the flag alone.
  ZwRaster* other = ZwRasterCreate(3, 2, 32, 4);
  Device().failStandard.insert(zwSTANDARDRASTERSETIMAGE);
  // The image still carries the gamma flag here, so a raster that took it over before the device
  // answered would fail the next check.
  EXPECT_EQ(nullptr, ZwRasterSetFromImage(other, image));
  EXPECT_EQ(0, other->privateFlags);
  ZwImageDestroy(image);
  ZwRasterDestroy(other);
  ZwRasterDestroy(raster);
}

TEST_F(RasterTest, ShowRasterPresentsThroughTheDevice) {
  ZwRaster* raster = ZwRasterCreate(8, 8, 32, 2);
  // Only the address matters. It stands for a window and has to reach the device unchanged.
  int device = 0;
  EXPECT_EQ(raster, ZwRasterShowRaster(raster, &device, 1));
  EXPECT_EQ(zwSTANDARDRASTERSHOWRASTER, Device().standardCalls.back().slot);
  EXPECT_EQ(&device, Device().standardCalls.back().inOut);
  Device().failStandard.insert(zwSTANDARDRASTERSHOWRASTER);
  EXPECT_EQ(nullptr, ZwRasterShowRaster(raster, &device, 1));
  ZwRasterDestroy(raster);
}

TEST_F(RasterTest, PlaceholderRasterHasNoPixels) {
  ZwRasterGlobals* g = _zwRasterGetGlobals();
  ASSERT_NE(nullptr, g);
  // The placeholder points at a raster stored inside the globals themselves, so it is not a
  // separate block that needs freeing.
  EXPECT_EQ(&g->placeholderRaster, g->placeholder);
  EXPECT_EQ(zwRASTERDONTALLOCATE, g->placeholderRaster.cFlags);
  EXPECT_EQ(0, g->placeholderRaster.width);
}

TEST_F(TextureTest, CreationDefaultsAndDestroyTakesTheRaster) {
  ZwRaster* raster = ZwRasterCreate(8, 8, 32, 4);
  ZwTexture* texture = ZwTextureCreate(raster);
  ASSERT_NE(nullptr, texture);
  EXPECT_EQ(raster, texture->raster);
  EXPECT_EQ(nullptr, texture->dict);
  EXPECT_STREQ("", texture->name);
  EXPECT_STREQ("", texture->mask);
  EXPECT_EQ(0x1101u, texture->filterAddressing);
  EXPECT_EQ(1, texture->refCount);
  EXPECT_EQ(1, ZwTextureDestroy(texture));
  // Destroying the last reference also destroys the raster, which is why the test never destroys
  // it itself.
  EXPECT_EQ(0u, Device().surfaces.count(raster));
}

TEST_F(TextureTest, AnExtraReferenceKeepsTextureAndRasterUntilTheLastDestroy) {
  ZwRaster* raster = ZwRasterCreate(8, 8, 32, 4);
  ZwTexture* texture = ZwTextureCreate(raster);
  // Takes a second reference by raising the count directly. The first destroy then only lowers it
  // from 2 to 1, and the second one frees the texture, after which the pointer must not be read.
  ++texture->refCount;
  EXPECT_EQ(1, ZwTextureDestroy(texture));
  EXPECT_EQ(1, texture->refCount);
  EXPECT_EQ(1u, Device().surfaces.count(raster));
  EXPECT_EQ(1, ZwTextureDestroy(texture));
  EXPECT_EQ(0u, Device().surfaces.count(raster));
}

TEST_F(TextureTest, NamesLongerThan31CharactersAreCutAndRecorded) {
  ZwTexture* texture = ZwTextureCreate(nullptr);
  const std::string name31(31, 'a');
  ZwTextureSetName(texture, name31.c_str());
  EXPECT_EQ(name31, texture->name);
  // Exactly 31 characters fit without an error. This has to be checked before the longer name is
  // set, since that one does record the error.
  EXPECT_NE(E_ZW_NAMETOOLONG, CurrentError().code);

  const std::string name40 = "0123456789012345678901234567890123456789";
  ZwTextureSetMaskName(texture, name40.c_str());
  EXPECT_EQ(name40.substr(0, 31), texture->mask);
  EXPECT_EQ(E_ZW_NAMETOOLONG, CurrentError().code);
  ZwTextureDestroy(texture);
}

TEST_F(TextureTest, SetRasterBindsThroughTheDeviceAndNullClears) {
  ZwTexture* texture = ZwTextureCreate(nullptr);
  ZwRaster* raster = ZwRasterCreate(4, 4, 32, 4);
  EXPECT_EQ(texture, ZwTextureSetRaster(texture, raster));
  EXPECT_EQ(raster, texture->raster);
  EXPECT_EQ(zwSTANDARDTEXTURESETRASTER, Device().standardCalls.back().slot);
  EXPECT_EQ(texture, ZwTextureSetRaster(texture, nullptr));
  EXPECT_EQ(nullptr, texture->raster);
  // The bind is refused after the raster was cleared. The texture must end up without the raster,
  // because both are destroyed separately below and a texture takes its raster with it.
  Device().failStandard.insert(zwSTANDARDTEXTURESETRASTER);
  EXPECT_EQ(nullptr, ZwTextureSetRaster(texture, raster));
  ZwTextureDestroy(texture);
  ZwRasterDestroy(raster);
}

TEST_F(TextureTest, DefaultMipmapNameAppendsTheLevelDigit) {
  struct Case {
    int level;
    const char* name;
    const char* mask;
  };
  // Levels 1 to 15 add an m and one hexadecimal digit, so 10 becomes a and 15 becomes f. Level 0
  // is the base image and keeps its name, and 16 no longer fits in one digit.
  const Case cases[] = {{10, "rockma", "maskma"}, {1, "rockm1", "maskm1"}, {15, "rockmf", "maskmf"},
                        {0, "rock", "mask"},      {16, "rock", "mask"}};
  for (const Case& c : cases) {
    // The names are changed in place, so each case starts with fresh buffers.
    char name[32] = "rock";
    char mask[32] = "mask";
    // The result is 1 even for the levels that leave both names alone.
    EXPECT_EQ(1, TextureDefaultMipmapName(name, mask, static_cast<std::uint8_t>(c.level), 0));
    EXPECT_STREQ(c.name, name) << c.level;
    EXPECT_STREQ(c.mask, mask) << c.level;
  }
  // An empty mask name stays empty.
  char name[32] = "rock";
  char mask[32] = "";
  TextureDefaultMipmapName(name, mask, 2, 0);
  EXPECT_STREQ("rockm2", name);
  EXPECT_STREQ("", mask);
  // A name whose field has no room for the suffix keeps its characters.
  char full[32];
  // With 31 characters and the terminator the field is full, so two more characters have no room.
  // The null mask shows that a mask name is optional.
  std::memset(full, 'x', 31);
  full[31] = '\0';
  TextureDefaultMipmapName(full, nullptr, 3, 0);
  EXPECT_EQ(std::string(31, 'x'), full);
  EXPECT_EQ(&TextureDefaultMipmapName, ZwTextureGetMipmapNameCallBack());
}

// The callback has no user data, so it leaves its trace in the test device's level count.
// Returning the raster reports success.
ZwRaster* CountingMipmaps(ZwRaster* raster, ZwImage*) {
  ++Device().mipLevels;
  return raster;
}

TEST_F(TextureTest, CallbacksAreStoredAndTheDefaultsReportFailure) {
  EXPECT_EQ(&TextureDefaultFind, ZwTextureGetFindCallBack());
  EXPECT_EQ(&TextureDefaultRead, ZwTextureGetReadCallBack());
  EXPECT_EQ(nullptr, ZwTextureGetReadCallBack()("wall", ""));
  ZwRaster* raster = ZwRasterCreate(4, 4, 32, 4);
  // Nothing has been installed yet, so generation reports 0. The same call gives 1 once the
  // callback is set.
  EXPECT_EQ(0, ZwTextureRasterGenerateMipmaps(raster, nullptr));
  EXPECT_EQ(1, ZwTextureSetMipmapGenerationCallBack(&CountingMipmaps));
  const std::int32_t levels = Device().mipLevels;
  EXPECT_EQ(1, ZwTextureRasterGenerateMipmaps(raster, nullptr));
  EXPECT_EQ(levels + 1, Device().mipLevels);
  ZwRasterDestroy(raster);
}

// Before the engine has started there is nowhere to keep the callbacks.
TEST_F(EngineInitTest, TextureCallbacksBeforeTheEngineStartsAreRefused) {
  EXPECT_EQ(nullptr, ZwTextureGetFindCallBack());
  EXPECT_EQ(nullptr, ZwTextureGetReadCallBack());
  EXPECT_EQ(nullptr, ZwTextureGetMipmapNameCallBack());
  // The setters get valid functions, so the 0 can only come from the state of the engine and not
  // from the argument.
  EXPECT_EQ(0, ZwTextureSetFindCallBack(&TextureDefaultFind));
  EXPECT_EQ(0, ZwTextureSetReadCallBack(&TextureDefaultRead));
  EXPECT_EQ(0, ZwTextureSetMipmapGenerationCallBack(&CountingMipmaps));
}

}  // namespace
}  // namespace enginetest
