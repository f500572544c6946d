// Texture dictionaries: membership, search, the current dictionary and the
// default find, and reading the stream form written by the dictionary writer.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/free_list.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/core/texture_dictionary.h"
#include "engine_fixture.h"
#include "writers/engine_chunk_writer.h"

namespace enginetest {
namespace {

using TexDictionaryTest = EngineStartedTest;

// The error record keeps the first error: clear it between cases.
void ClearError() {
  // The record lies inside the engine instance, at the offset registered for plug-in 0x40F, so the
  // engine must be set up before this is called.
  auto* record = reinterpret_cast<ZwErrorRecord*>(reinterpret_cast<char*>(ZwEngineInstance) +
                                                  ZwEngineGetPluginOffset(0x40F));
  *record = {0, E_ZW_NOERROR};
}

// The tests pass the result straight to a dictionary, whose destruction then releases the texture
// and its raster unless another reference holds them.
ZwTexture* Named(const char* name) {
  ZwTexture* t = ZwTextureCreate(ZwRasterCreate(4, 4, 32, 4));
  ZwTextureSetName(t, name);
  return t;
}

TEST_F(TexDictionaryTest, OpenMakesThePlaceholderCurrent) {
  ASSERT_NE(nullptr, dummyTexDict);
  EXPECT_EQ(dummyTexDict, ZwTexDictionaryGetCurrent());
  EXPECT_EQ(zwTEXDICTIONARYOBJECTTYPE, dummyTexDict->object.type);
}

TEST_F(TexDictionaryTest, SearchIgnoresCaseButNotLengthNewestFirst) {
  ZwTexDictionary* dict = ZwTexDictionaryCreate();
  ZwTexture* older = ZwTexDictionaryAddTexture(dict, Named("wall"));
  // The second name differs just in case, yet the older texture stays in the dictionary; the
  // search returns the newer because it meets it first.
  ZwTexture* newer = ZwTexDictionaryAddTexture(dict, Named("Wall"));
  EXPECT_EQ(dict, older->dict);
  EXPECT_EQ(newer, ZwTexDictionaryFindNamedTexture(dict, "WALL"));
  // One name shorter and one longer than "wall" catch a comparison that stops at the end of either
  // string.
  EXPECT_EQ(nullptr, ZwTexDictionaryFindNamedTexture(dict, "WAL"));
  EXPECT_EQ(nullptr, ZwTexDictionaryFindNamedTexture(dict, "walls"));
  // '@' is the code just before 'A', so this catches case folding that reaches past the letters.
  EXPECT_EQ(nullptr, ZwTexDictionaryFindNamedTexture(dict, "w@ll"));
  ZwTexDictionaryDestroy(dict);
}

TEST_F(TexDictionaryTest, AddingMovesATextureBetweenDictionaries) {
  ZwTexDictionary* a = ZwTexDictionaryCreate();
  ZwTexDictionary* b = ZwTexDictionaryCreate();
  ZwTexture* t = ZwTexDictionaryAddTexture(a, Named("brick"));
  // No removal from a comes first: adding has to unlink the texture there itself. If it stayed
  // linked, destroying a would free a texture that b still lists.
  ZwTexDictionaryAddTexture(b, t);
  EXPECT_EQ(b, t->dict);
  EXPECT_EQ(nullptr, ZwTexDictionaryFindNamedTexture(a, "brick"));
  EXPECT_EQ(t, ZwTexDictionaryFindNamedTexture(b, "brick"));
  ZwTexDictionaryDestroy(a);
  ZwTexDictionaryDestroy(b);
}

ZwTexture* CollectUntilStop(ZwTexture* texture, void* data) {
  auto* names = static_cast<std::vector<std::string>*>(data);
  // The name is copied before the texture is destroyed, because its storage goes with it.
  names->push_back(texture->name);
  // Destroying the visited texture is safe: the walk read the next link first.
  ZwTextureDestroy(texture);
  // Null on the second visit ends the walk. With "c", "b" and "a" in that order, "a" is left alive
  // for the test to find.
  return names->size() == 2 ? nullptr : texture;
}

TEST_F(TexDictionaryTest, ForAllTexturesWalksNewestFirstAndStopsAtNull) {
  ZwTexDictionary* dict = ZwTexDictionaryCreate();
  for (const char* n : {"a", "b", "c"}) ZwTexDictionaryAddTexture(dict, Named(n));
  std::vector<std::string> names;
  // Stopping early is not a failure: the dictionary is returned all the same.
  EXPECT_EQ(dict, ZwTexDictionaryForAllTextures(dict, &CollectUntilStop, &names));
  EXPECT_EQ((std::vector<std::string>{"c", "b"}), names);
  EXPECT_NE(nullptr, ZwTexDictionaryFindNamedTexture(dict, "a"));
  ZwTexDictionaryDestroy(dict);
}

TEST_F(TexDictionaryTest, DefaultFindKeepsToTheCurrentDictionaryElseSearchesAllNewestFirst) {
  ZwTexDictionary* first = ZwTexDictionaryCreate();
  ZwTexDictionary* second = ZwTexDictionaryCreate();
  ZwTexture* inFirst = ZwTexDictionaryAddTexture(first, Named("stone"));
  ZwTexture* inSecond = ZwTexDictionaryAddTexture(second, Named("stone"));
  ZwTexDictionaryAddTexture(first, Named("grass"));

  ZwTexDictionarySetCurrent(first);
  // Both dictionaries hold a "stone". Getting the one from first, although second is newer, shows
  // that the current dictionary decides.
  EXPECT_EQ(inFirst, ZwTextureGetFindCallBack()("STONE"));
  ZwTexDictionarySetCurrent(second);
  // "grass" exists in first alone, so null here proves that a miss in the current dictionary does
  // not widen the search.
  EXPECT_EQ(nullptr, ZwTextureGetFindCallBack()("grass"));

  // Destroying the current dictionary leaves none; the search covers all.
  ZwTexDictionaryDestroy(second);
  EXPECT_EQ(nullptr, ZwTexDictionaryGetCurrent());
  EXPECT_EQ(inFirst, ZwTextureGetFindCallBack()("stone"));
  EXPECT_NE(nullptr, ZwTextureGetFindCallBack()("grass"));
  (void)inSecond;
  ZwTexDictionaryDestroy(first);
}

TEST_F(TexDictionaryTest, DestroyingADictionaryOrphansTexturesStillHeldElsewhere) {
  ZwTexDictionary* dict = ZwTexDictionaryCreate();
  ZwTexture* kept = ZwTexDictionaryAddTexture(dict, Named("kept"));
  // Stands for a holder outside the dictionary. Destroying the dictionary gives up one reference,
  // taking the count from 2 back to 1, so this texture outlives it.
  ++kept->refCount;
  ZwTexture* dropped = ZwTexDictionaryAddTexture(dict, Named("dropped"));
  // Saved beforehand because dropped is freed along with the dictionary. Afterwards the pointer
  // serves just as a lookup key and is not followed.
  ZwRaster* droppedRaster = dropped->raster;
  ZwTexDictionaryDestroy(dict);
  EXPECT_EQ(0u, Device().surfaces.count(droppedRaster));
  EXPECT_EQ(1, kept->refCount);
  EXPECT_EQ(nullptr, kept->dict);
  ZwTextureDestroy(kept);  // must not touch the freed dictionary
}

// Reads chunk 0x16 from bytes through a memory stream.
struct Read {
  // Stays null both when no dictionary chunk is found and when the reader refuses the one it
  // found.
  ZwTexDictionary* dict = nullptr;
  // Offset at which the reader stopped, which lets a test check how much of the stream was
  // consumed.
  std::uint32_t position = 0;
};

Read ReadDictionary(const std::vector<std::uint8_t>& bytes) {
  // The memory record wants a pointer to mutable bytes; the stream is opened for reading, so the
  // caller's vector is not written to.
  ZwMemory memory{const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  Read r;
  std::uint32_t length = 0;
  if (ZwStreamFindChunk(s, zwID_TEXDICTIONARY, &length, nullptr)) r.dict = ZwTexDictionaryStreamRead(s);
  // Taken before the close, since the stream must not be touched after it.
  r.position = s->Type.memory.position;
  ZwStreamClose(s, nullptr);
  return r;
}

writers::NativeTextureDesc Texture(const char* name, const char* mask, std::int32_t w, std::int32_t h) {
  writers::NativeTextureDesc t;
  t.name = name;
  t.mask = mask;
  t.width = w;
  t.height = h;
  t.depth = 32;
  t.filterAddressing = 0x3302;
  // Type 4, format 0x06 and GX format 6 pack as 0x4 | 0x600 | 0x60000, giving 0x60604.
  t.rasterFlags = static_cast<std::uint32_t>(TestRasterFlags(4, 0x06, 6));
  t.pixels.resize(static_cast<std::size_t>(w * h * 4));
  // Adding the width gives the three test textures different bytes: "wall" starts 4, 11, 18,
  // "floor" 2, 9, 16 and "sky" 8, 15, 22. Pixels delivered to the wrong texture therefore fail the
  // comparison.
  for (std::size_t i = 0; i < t.pixels.size(); ++i) t.pixels[i] = static_cast<std::uint8_t>(i * 7 + w);
  return t;
}

// Three different shapes, with 32, 16 and 32 bytes of pixels, so a mistake in stepping from one
// texture to the next shows up.
writers::TextureDictionaryDesc ThreeTextures(std::uint16_t device) {
  writers::TextureDictionaryDesc d;
  d.deviceId = device;
  d.textures = {Texture("wall", "wallmask", 4, 2), Texture("floor", "", 2, 2), Texture("sky", "", 8, 1)};
  return d;
}

// Counts used entries of the engine's texture free list, so it also finds textures that belong to
// no dictionary. It needs a started engine, as it follows the texture globals without a null
// check.
std::size_t LiveTextures() {
  ZwTextureGlobals* g = _zwTextureGetGlobals();
  std::size_t n = 0;
  ZwFreeListForAllUsed(g->textureFreeList, [](void*, void* data) { ++*static_cast<std::size_t*>(data); }, &n);
  return n;
}

TEST_F(TexDictionaryTest, ReadsWhatTheWriterWroteWithNamesModesAndPixels) {
  const writers::TextureDictionaryDesc desc = ThreeTextures(11);
  const std::vector<std::uint8_t> bytes = writers::WriteTextureDictionary(desc);
  const Read r = ReadDictionary(bytes);
  ASSERT_NE(nullptr, r.dict);
  EXPECT_EQ(bytes.size(), r.position);  // the whole chunk, nothing more
  for (const writers::NativeTextureDesc& t : desc.textures) {
    ZwTexture* texture = ZwTexDictionaryFindNamedTexture(r.dict, std::string(t.name).c_str());
    ASSERT_NE(nullptr, texture) << t.name;
    EXPECT_EQ(r.dict, texture->dict);
    EXPECT_EQ(std::string(t.mask), texture->mask);
    EXPECT_EQ(0x3302u, texture->filterAddressing);
    ASSERT_NE(nullptr, texture->raster);
    EXPECT_EQ(t.width, texture->raster->width);
    EXPECT_EQ(t.height, texture->raster->height);
    EXPECT_EQ(0x06, texture->raster->cFormat);
    const std::uint8_t* pixels = ZwRasterLock(texture->raster, 0, 1);
    EXPECT_EQ(0, std::memcmp(pixels, t.pixels.data(), t.pixels.size())) << t.name;
    ZwRasterUnlock(texture->raster);
  }
  // One native read for each of the three textures.
  EXPECT_EQ(3, Device().nativeReads);
  ZwTexDictionaryDestroy(r.dict);
  EXPECT_EQ(0u, LiveTextures());
}

TEST_F(TexDictionaryTest, DeviceIdentifierDecidesWhetherTheDictionaryLoads) {
  for (std::uint16_t id : {0, 11}) {
    const Read r = ReadDictionary(writers::WriteTextureDictionary(ThreeTextures(id)));
    ASSERT_NE(nullptr, r.dict) << id;
    ZwTexDictionaryDestroy(r.dict);
  }
  // The baseline is taken after the two accepted loads, so memory the engine kept from those is
  // not mistaken for a leak of the refused one.
  const std::size_t before = Memory().live.size();
  const ZwErrorRecord errorBefore = CurrentError();
  const Read refused = ReadDictionary(writers::WriteTextureDictionary(ThreeTextures(5)));
  EXPECT_EQ(nullptr, refused.dict);
  // The two accepted dictionaries account for 2 x 3 = 6 reads.
  EXPECT_EQ(6, Device().nativeReads);  // no texture of the refused one was read
  EXPECT_EQ(before, Memory().live.size());
  // A dictionary refused for its device identifier leaves the error code as it was, unlike several
  // of the damaged streams further down.
  EXPECT_EQ(errorBefore.code, CurrentError().code);
}

std::int32_t dictionaryExtensionReads = 0;

// Has to consume exactly length bytes, so that the stream stands at the end of the extension data
// when the reader goes on.
ZwStream* CountDictionaryExtension(ZwStream* s, std::int32_t length, void*, std::int32_t, std::int32_t) {
  ++dictionaryExtensionReads;
  return ZwStreamSkip(s, static_cast<std::uint32_t>(length));
}

TEST(TexDictionaryStreamTest, AnEmptyDictionaryStillReadsItsExtension) {
  ResetMemory();
  InstallTestDevice();
  ZwMemoryFunctions memory = CountingMemoryFunctions();
  ASSERT_EQ(1, ZwEngineInit(&memory, 0, 0));
  // This test starts the engine itself because the plug-in has to be registered after ZwEngineInit
  // and before ZwEngineOpen.
  ASSERT_GE(ZwTexDictionaryRegisterPlugin(4, 0x1234, nullptr, nullptr, nullptr), 0);
  ASSERT_GE(ZwTexDictionaryRegisterPluginStream(0x1234, &CountDictionaryExtension, nullptr, nullptr), 0);
  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  ASSERT_EQ(1, ZwEngineStart());

  writers::TextureDictionaryDesc desc;
  writers::EngineChunkWriter ext;
  // The payload is 4 bytes under the registered identifier 0x1234, which is how the reader matches
  // it to the callback.
  ext.Chunk(0x1234, std::vector<std::uint8_t>{1, 2, 3, 4});
  desc.extension = ext.Data();
  const Read r = ReadDictionary(writers::WriteTextureDictionary(desc));
  ASSERT_NE(nullptr, r.dict);
  EXPECT_EQ(1, dictionaryExtensionReads);
  EXPECT_EQ(nullptr, ZwTexDictionaryFindNamedTexture(r.dict, ""));
  ZwTexDictionaryDestroy(r.dict);
  ShutDownEngine();
  // Checked after the shutdown, when the engine should have given back its own blocks as well as
  // the dictionary's.
  EXPECT_TRUE(Memory().live.empty());
  RemoveTestDevice();
}

// Damaged streams: each is refused, records the engine error where one is
// due, and leaves no texture alive.
TEST_F(TexDictionaryTest, DamagedStreamsAreRefusedWithNothingLeftBehind) {
  const std::vector<std::uint8_t> good = writers::WriteTextureDictionary(ThreeTextures(11));
  // Offsets of the three native-texture chunks.
  std::vector<std::size_t> natives;
  // Starts at 28: the dictionary's 12-byte header, its structure's 12-byte header and the 4 bytes
  // of that structure. From there each step skips a header plus the length stored in it.
  for (std::size_t at = 12 + 12 + 4; at < good.size();) {
    const std::uint32_t type = good[at] | good[at + 1] << 8;
    // Three of the four length bytes are read, enough for chunks below 16 MiB, which these small
    // textures stay far under.
    const std::uint32_t length = good[at + 4] | good[at + 5] << 8 | good[at + 6] << 16;
    if (type == zwID_TEXTURENATIVE) natives.push_back(at);
    at += 12 + length;
  }
  ASSERT_EQ(3u, natives.size());

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint32_t error;  // 0: only that the read fails
  };
  std::vector<Case> cases;
  // The structure still promises three textures, so the reader has built two complete ones when
  // the data runs out, and both must be destroyed again.
  cases.push_back({"ends after the second of three textures",
                   std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(natives[2])),
                   0});
  cases.push_back({"ends inside the third texture's pixels",
                   std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(natives[2] + 60)),
                   0});
  {
    std::vector<std::uint8_t> b = good;
    // An empty extension is just its 12-byte header at the very end, so cutting 12 bytes removes
    // it whole while the textures stay intact.
    b.resize(b.size() - 12);  // the dictionary's extension chunk is missing
    cases.push_back({"no dictionary extension", b, 0});
  }
  {
    writers::EngineChunkWriter w;
    // Two bytes where the reader needs four, so it fails before it has a texture count to work
    // with.
    w.Begin(zwID_TEXDICTIONARY).Chunk(zwID_STRUCT, std::vector<std::uint8_t>{1, 0}).End();
    cases.push_back({"structure chunk shorter than 4 bytes", w.Data(), E_ZW_READ});
  }
  cases.push_back({"structure version not accepted",
                   writers::WriteTextureDictionary(ThreeTextures(11), 0x34000), E_ZW_BADVERSION});
  {
    std::vector<std::uint8_t> b = good;
    // The second texture's chunk claims more bytes than its structure holds.
    const std::size_t structAt = natives[1] + 12;
    // Offset 4 of a chunk header is the low byte of its length. The enclosing chunk keeps its own
    // length, so the two now disagree.
    b[structAt + 4] = static_cast<std::uint8_t>(b[structAt + 4] + 40);
    cases.push_back({"texture structure longer than its chunk", b, 0});
  }
  {
    writers::TextureDictionaryDesc d = ThreeTextures(11);
    // A 2 x 2 texture at 32 bits needs 16 bytes; 3 remain. The writer builds the stream from this
    // description, so the fault lies in the content rather than in a chunk cut short.
    d.textures[1].pixels.resize(3);  // pixel count does not match the size
    cases.push_back({"pixel count does not match the raster", writers::WriteTextureDictionary(d), 0});
  }
  {
    writers::TextureDictionaryDesc d = ThreeTextures(11);
    writers::EngineChunkWriter e;
    // The header announces 1000 bytes and none follow it. Being on the last texture, it strikes
    // after two others have loaded.
    e.RawHeader(0x99, 1000, writers::EngineChunkWriter::PackStamp(0x36003, 0));
    d.textures[2].extension = e.Data();  // a sub-chunk longer than the extension
    cases.push_back({"texture extension sub-chunk too long", writers::WriteTextureDictionary(d), E_ZW_READ});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearError();
    // Measured anew for each case, so a leak is reported under the case that caused it.
    const std::size_t before = Memory().live.size();
    const Read r = ReadDictionary(c.bytes);
    EXPECT_EQ(nullptr, r.dict);
    // Even a length that lies must not carry the reader past the end of the buffer.
    EXPECT_LE(r.position, c.bytes.size());
    // Covers textures finished before the damage was met, not just the one being read at the time.
    EXPECT_EQ(0u, LiveTextures());
    EXPECT_EQ(before, Memory().live.size());
    EXPECT_TRUE(Device().surfaces.empty());
    if (c.error != 0) {
      EXPECT_EQ(c.error, CurrentError().code);
    }
  }
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// A module that cannot get its memory fails the start and leaves nothing.
TEST(ImageTextureOpenTest, MemoryFailuresInTheModuleOpensFailTheStartCleanly) {
  // Each hint marks an allocation made while the engine starts, so the runs fail the start at
  // different points and test a different amount of undoing.
  const unsigned hints[] = {zwMEMHINT_IMAGEFREELIST, zwMEMHINT_IMAGEPATH, zwMEMHINT_IMAGESCRATCH,
                            zwMEMHINT_TEXDICTIONARY};
  for (unsigned hint : hints) {
    SCOPED_TRACE(testing::Message() << std::hex << hint);
    ResetMemory();
    InstallTestDevice();
    ZwMemoryFunctions memory = CountingMemoryFunctions();
    ASSERT_EQ(1, ZwEngineInit(&memory, 0, 0));
    int display = 0;
    ZwEngineOpenParams params{&display};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    // Set after the open has succeeded, which confines the failure to allocations made by
    // ZwEngineStart.
    Memory().failHint = hint;
    EXPECT_EQ(0, ZwEngineStart());
    // Cleared before the shutdown so that it runs with working memory functions.
    Memory().failHint = 0;
    // The failed start must also reset the globals pointer, or later callers would follow it into
    // freed memory.
    EXPECT_EQ(nullptr, _zwTextureGetGlobals());
    ShutDownEngine();
    EXPECT_TRUE(Memory().live.empty()) << Memory().live.size() << " blocks left";
    RemoveTestDevice();
  }
}

}  // namespace
}  // namespace enginetest
