/*
 * Builds texture dictionary images in memory, loads them into a started engine and checks how
 * their textures are found, shared, locked and released. Image turns Tex descriptions into bytes,
 * and the fixture's Load passes them to ITXDResourceManager and keeps each record that came back.
 * Unload takes a record off that list before releasing it, and TearDown releases the rest and
 * expects a texture count of zero. The last test instead damages one good image in many ways and
 * expects each load to fail without leaving a texture behind.
 */
#include "framework/core/tex_dictionary_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../engine/core/engine_fixture.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "foundation/hash.h"
#include "framework/core/itxd_resource_format.h"
#include "framework/core/itxd_resource_manager.h"
#include "writers/itxd_writer.h"

namespace {

using namespace TULM::Framework;
using quillmoor::writers::ItxdDesc;
using quillmoor::writers::ItxdRgbaTexture;
using quillmoor::writers::ItxdTextureDesc;
using quillmoor::writers::WriteItxd;
using TULM::ITXDResourceManager;
using TULM::Common::HashString_SDBM;

// A 4x4 texture with all 16 texels set. Hashes left at 0 still let the texture be found by the
// hash of its name and of "dict/name"; a nonzero value makes it answer to that hash instead.
ItxdTextureDesc Tex(const std::string& name, std::uint32_t leaf = 0, std::uint32_t fq = 0) {
  ItxdTextureDesc t = ItxdRgbaTexture(name, 4, 4, std::vector<std::uint32_t>(16, 0xFFFFFFFFu));
  t.leafHash = leaf;
  t.fqHash = fq;
  return t;
}

// The plug-in counts 1 and 2 fix where the dictionary starts: BadImagesAreRejectedWhole skips 3
// plug-in records to reach it, so both places must change together.
std::vector<std::uint8_t> Image(const std::string& dict, std::vector<ItxdTextureDesc> textures) {
  ItxdDesc d;
  d.name = dict;
  d.nDictPlugins = 1;
  d.nTexPlugins = 2;
  d.textures = std::move(textures);
  return WriteItxd(d);
}

// records_ holds just the dictionaries still loaded; a test that releases one early must go
// through Unload, or TearDown would release it a second time.
class TexDictionaryTest : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ASSERT_TRUE(TULMTexturePlugin_Attach());
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }
  void TearDown() override {
    // Calls UnLoadITXD directly because Unload would erase from the vector this loop is walking.
    // It must run while the engine is still up, before the base TearDown.
    for (TextureDictionaryRecord* r : records_) ITXDResourceManager::UnLoadITXD(r);
    EXPECT_EQ(0u, TexDictionaryManager_CountTextures());
    EngineInitTest::TearDown();
  }
  TextureDictionaryRecord* Load(std::uint32_t id, const std::vector<std::uint8_t>& image, bool inPlace = false) {
    TextureDictionaryRecord* r = ITXDResourceManager::LoadITXD(id, image.data(), image.size(), inPlace);
    // A rejected image gives null and is not recorded, so TearDown has nothing to release for it.
    if (r != nullptr) records_.push_back(r);
    return r;
  }
  void Unload(TextureDictionaryRecord* r) {
    std::erase(records_, r);
    ITXDResourceManager::UnLoadITXD(r);
  }
  std::vector<TextureDictionaryRecord*> records_;
  int displayId_ = 0;
};

// Both rounds use stream id 0x100, so the second relies on the first having unloaded its
// dictionary completely.
TEST_F(TexDictionaryTest, LoadedTexturesAreFoundByLeafAndQualifiedNameAndGoWithTheirDictionary) {
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "copied");
    TextureDictionaryRecord* r = Load(0x100, Image("hud", {Tex("bar"), Tex("frame")}), inPlace);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(2u, TexDictionaryManager_CountTextures());
    // The name is asked for in upper case although the texture is "bar": the lookup ignores case.
    ZwTexture* bar = LookupTextureHierarchical(TULM::Common::guid32_t(0x100), "BAR");
    ASSERT_NE(nullptr, bar);
    EXPECT_STREQ("bar", bar->name);
    EXPECT_EQ(bar, LookupTextureFromFQNameHash(HashString_SDBM("hud/bar")));
    EXPECT_EQ(inPlace ? 1 : 0, TULMTexturePlugin_Get(bar)->flags & TULMTexturePlugin::kFlagInPlace);
    EXPECT_EQ(4, bar->raster->width);
    EXPECT_EQ(nullptr, LookupTextureHierarchical(TULM::Common::guid32_t(0x100), "missing"));
    Unload(r);
    EXPECT_EQ(0u, TexDictionaryManager_CountTextures());
    EXPECT_EQ(nullptr, LookupTextureFromFQNameHash(HashString_SDBM("hud/bar")));
  }
}

TEST_F(TexDictionaryTest, SharedLeafNamesPreferTheRequestingStreamsDictionary) {
  TextureDictionaryRecord* a = Load(0x100, Image("a", {Tex("icon")}));
  TextureDictionaryRecord* b = Load(0x200, Image("b", {Tex("icon")}));
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  // The leaf name is the same in both, but the dictionary name is part of the qualified one, so
  // "a/icon" and "b/icon" hash differently and two textures coexist.
  ZwTexture* ta = LookupTextureFromFQNameHash(HashString_SDBM("a/icon"));
  ZwTexture* tb = LookupTextureFromFQNameHash(HashString_SDBM("b/icon"));
  ASSERT_NE(ta, tb);
  EXPECT_EQ(ta, LookupTextureHierarchical(TULM::Common::guid32_t(0x100), "icon"));
  EXPECT_EQ(tb, LookupTextureHierarchical(TULM::Common::guid32_t(0x200), "icon"));
  // No stream: the newest texture of the name.
  EXPECT_EQ(tb, LookupTextureHierarchical(TULM::Common::guid32_t(kNoStreamId), "icon"));
  // Ambiguous for the engine's own search.
  EXPECT_EQ(nullptr, LookupUnambiguousTextureHierarchical("icon"));
  // With b gone one "icon" remains, so the search that refused to choose between two now answers.
  Unload(b);
  EXPECT_EQ(ta, LookupUnambiguousTextureHierarchical("icon"));
}

TEST_F(TexDictionaryTest, ATextureSharedByQualifiedNameLivesUntilItsLastDictionaryAndRunsItsFunctors) {
  const std::uint32_t fq = HashString_SDBM("shared/logo");
  // Both dictionaries carry the same explicit qualified hash, so the second load joins the texture
  // already there: the count stays 1, not 2.
  TextureDictionaryRecord* a = Load(0x100, Image("a", {Tex("logo", 0, fq)}));
  TextureDictionaryRecord* b = Load(0x200, Image("b", {Tex("logo", 0, fq)}));
  ASSERT_EQ(1u, TexDictionaryManager_CountTextures());
  ZwTexture* t = LookupTextureFromFQNameHash(fq);
  ASSERT_NE(nullptr, t);
  std::vector<int> calls;
  auto cb = [](ZwTexture*, void* user) { static_cast<std::vector<int>*>(user)->push_back(0); };
  // The functors and the vector they write to are locals registered by address, so the texture has
  // to be released by Unload(b) before this test returns.
  TextureUnloadFunctor f1{cb, &calls, nullptr};
  TextureUnloadFunctor f2{[](ZwTexture*, void* user) { static_cast<std::vector<int>*>(user)->push_back(1); }, &calls,
                          nullptr};
  AddTextureUnloadFunctor(t, &f1);
  AddTextureUnloadFunctor(t, &f2);
  // One of two holders goes: the texture stays and no functor may run yet.
  Unload(a);
  EXPECT_EQ(t, LookupTextureFromFQNameHash(fq));
  EXPECT_TRUE(calls.empty());
  Unload(b);
  EXPECT_EQ(nullptr, LookupTextureFromFQNameHash(fq));
  EXPECT_EQ((std::vector<int>{1, 0}), calls);  // list order: newest first
}

TEST_F(TexDictionaryTest, ALockedTextureOutlivesItsDictionaryUntilUnlocked) {
  TextureDictionaryRecord* a = Load(0x100, Image("a", {Tex("keep")}));
  ZwTexture* t = LookupTextureFromFQNameHash(HashString_SDBM("a/keep"));
  ASSERT_NE(nullptr, t);
  // Locks are counted: two locks need two unlocks. After Unload only they keep the texture, and
  // the second UnlockTexture destroys it, so t must not be dereferenced from then on.
  LockTexture(t);
  LockTexture(t);
  Unload(a);
  EXPECT_EQ(t, LookupTextureFromFQNameHash(HashString_SDBM("a/keep")));
  UnlockTexture(t);
  EXPECT_EQ(t, LookupTextureFromFQNameHash(HashString_SDBM("a/keep")));
  UnlockTexture(t);
  EXPECT_EQ(nullptr, LookupTextureFromFQNameHash(HashString_SDBM("a/keep")));
}

TEST_F(TexDictionaryTest, InPlaceTexturesAreNeverLocked) {
  TextureDictionaryRecord* a = Load(0x100, Image("a", {Tex("img")}), true);
  ZwTexture* t = LookupTextureFromFQNameHash(HashString_SDBM("a/img"));
  ASSERT_NE(nullptr, t);
  // The lock is ignored and the count stays 0, so unloading the dictionary still removes the
  // texture at once.
  LockTexture(t);
  EXPECT_EQ(0, TULMTexturePlugin_Get(t)->lockCount);
  Unload(a);
  EXPECT_EQ(0u, TexDictionaryManager_CountTextures());
}

TEST_F(TexDictionaryTest, PreHashedNamesAndTheNotFoundTexture) {
  // "nf" gets the not-found hash as its leaf hash, so the special lookup finds it by that value
  // whatever its name is.
  ASSERT_NE(nullptr, Load(0x100, Image("a", {Tex("real"), Tex("nf", kNotFoundTextureHash)})));
  ZwTexture* notFound = LookupSpecialTexture(SPECIAL_TEXTURE_NOT_FOUND);
  ASSERT_NE(nullptr, notFound);
  EXPECT_STREQ("nf", notFound->name);
  EXPECT_EQ(nullptr, LookupSpecialTexture(7));

  // A name can carry its hash ready made: 1, 0, two filler bytes, then the hash with its high byte
  // first, so 0x11223344 is stored as 11 22 33 44. Read as a C string it would end after one
  // character, so the marker has to be recognised before any string hashing.
  char prehashed[8] = {1, 0, 'x', 'x', 0, 0, 0, 0};
  const std::uint32_t h = HashString_SDBM("real");
  for (int i = 0; i < 4; ++i) prehashed[4 + i] = static_cast<char>(h >> (24 - 8 * i));
  EXPECT_EQ(h, GetTextureNameHash(prehashed));
  EXPECT_STREQ("real", LookupTextureHierarchical(TULM::Common::guid32_t(0x100), prehashed)->name);
  // A name hashing to 0 (the empty name) gives the not-found texture.
  EXPECT_EQ(notFound, LookupTextureHierarchical(TULM::Common::guid32_t(0x100), ""));

  // The engine's find callback starts with resolution off and then answers not-found even for
  // "real", which is loaded. SetZwTextureResolutionEnabled returns the previous setting, hence 0
  // and then 1, and the last call switches it off again for later tests.
  TexDictionaryManager_Open();
  EXPECT_EQ(notFound, ZwTextureGetFindCallBack()("real"));
  EXPECT_EQ(0, SetZwTextureResolutionEnabled(1));
  EXPECT_STREQ("real", ZwTextureGetFindCallBack()("real")->name);
  EXPECT_EQ(notFound, ZwTextureGetFindCallBack()("unknown"));
  EXPECT_EQ(1, SetZwTextureResolutionEnabled(0));
}

// Byte surgery on a good image: each case must reject the whole image.
TEST_F(TexDictionaryTest, BadImagesAreRejectedWhole) {
  namespace F = TULM::ITXDFormat;
  ItxdTextureDesc pal = Tex("pal");
  pal.format = 0x41;  // 1555 with a 4-bit palette
  pal.depth = 4;
  // 32 bytes hold 64 four-bit texels, enough for 4x4. The palette needs 2^4 entries of 2 bytes,
  // also 32; the 8-bit one below needs 2^8 * 2 = 512.
  pal.texels.assign(32, 0x11);
  pal.paletteDepth = 4;
  pal.palette.assign(32, 0x11);
  // Only the palette disagrees with the format byte here. pal8Depth4 then corrects the format,
  // leaving the raster depth as the sole mismatch, so each variant exercises a different check.
  ItxdTextureDesc pal8Under4 = pal;
  pal8Under4.paletteDepth = 8;
  pal8Under4.palette.assign(512, 0x22);
  ItxdTextureDesc pal8Depth4 = pal8Under4;
  pal8Depth4.format = 0x21;  // 1555 with an 8-bit palette, over texels of depth 4
  const std::vector<std::uint8_t> good = Image("a", {Tex("one"), pal});
  const std::size_t dict = F::kHeaderSize + 3 * F::kPluginRecordSize;
  // Words in the image are big-endian, so they are read and written byte by byte, independent of
  // the host's byte order.
  auto be32 = [](std::vector<std::uint8_t>& b, std::size_t at) -> std::uint32_t {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
  };
  auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  std::vector<std::uint8_t> probe = good;
  // Links are offsets from the image start and point at the link field inside a texture, not at
  // its beginning; subtracting kTexLink gives the texture, and its raster follows directly. The
  // first word of a link is the offset of the next one, which leads to the second texture, the
  // paletted one the ras1 edits rely on.
  const std::uint32_t firstLink = be32(probe, dict + F::kDictListHead);
  const std::size_t tex0 = firstLink - F::kTexLink;
  const std::size_t ras0 = tex0 + F::kTextureSize;
  const std::uint32_t secondLink = be32(probe, firstLink);
  const std::size_t ras1 = secondLink - F::kTexLink + F::kTextureSize;

  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> edit;
  };
  // In the format byte 0x40 marks a 4-bit palette and 0x20 an 8-bit one, so 0x61 sets both and
  // 0x01 neither. A texel size of 0xFFFFFFFF tests for wrap-around: added to an offset of 0x80 in
  // 32 bits it gives 0x7F, which looks in range. The self-linked list would keep an unbounded walk
  // going forever.
  const std::vector<Case> cases = {
      {"shorter than the header", [](auto& b) { b.resize(6); }},
      {"plug-in counts push the dictionary out", [&](auto& b) { b[4] = 0xFF, b[5] = 0xFF; }},
      {"list head points outside", [&](auto& b) { put32(b, dict + F::kDictListHead, 0x7FFFFFF0); }},
      {"link below its texture", [&](auto& b) { put32(b, dict + F::kDictListHead, 4); }},
      {"list never returns to the head", [&](auto& b) { put32(b, firstLink, firstLink); }},
      {"raster not behind the texture", [&](auto& b) { put32(b, tex0 + F::kTexRaster, 0); }},
      {"texels outside", [&](auto& b) { put32(b, ras0 + F::kRasTexel0, static_cast<std::uint32_t>(b.size())); }},
      {"texel size too large", [&](auto& b) { put32(b, ras0 + F::kRasTexelSize, 0xFFFFFFFF); }},
      {"palette depth 6", [&](auto& b) { put32(b, ras1 + F::kRasFormatWord, 6); }},
      {"palette depth 40", [&](auto& b) { put32(b, ras1 + F::kRasFormatWord, 40); }},
      {"palette outside", [&](auto& b) { put32(b, ras1 + F::kRasPaletteWord, static_cast<std::uint32_t>(b.size() - 4)); }},
      // The raster's palette is as large as the format byte says: a depth word
      // of 8 under a 4-bit palette flag would write 512 bytes into 32.
      {"palette depth 8 under a 4-bit format", [&](auto& b) { b = Image("a", {Tex("one"), pal8Under4}); }},
      {"palette under a format without one", [&](auto& b) { b[ras1 + F::kRasFormat] = 0x01; }},
      {"4-bit format without a palette", [&](auto& b) { put32(b, ras1 + F::kRasPaletteWord, 0); }},
      {"both palette flags", [&](auto& b) { b[ras1 + F::kRasFormat] = 0x61; }},
      // The raster made from the image sizes its palette by its own depth: an
      // 8-bit palette under a raster of depth 4 would write 512 bytes into 32.
      {"8-bit palette under a raster of depth 4", [&](auto& b) { b = Image("a", {Tex("one"), pal8Depth4}); }},
      {"zero width", [&](auto& b) { put32(b, ras0 + F::kRasWidth, 0); }},
      {"misaligned texture", [&](auto& b) { put32(b, dict + F::kDictListHead, firstLink + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy, so damage never adds up and a rejection belongs to the
    // one edit named in the trace.
    std::vector<std::uint8_t> bad = good;
    c.edit(bad);
    EXPECT_EQ(nullptr, Load(0x100, bad));
    // Many edits leave the first texture intact, so a loader that registered textures before
    // checking the whole image would show up here.
    EXPECT_EQ(0u, TexDictionaryManager_CountTextures());
  }
  // The unedited image must load under the same id: this shows that the rejections came from the
  // edits and that the failed loads did not leave the id occupied.
  ASSERT_NE(nullptr, Load(0x100, good));
  EXPECT_EQ(2u, TexDictionaryManager_CountTextures());
}

}  // namespace
