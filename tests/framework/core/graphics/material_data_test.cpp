// The game material chunk (0xC313) and its shaders, read through the
// material's extension callbacks from payloads the writers make: versions 1
// and 2 with every shader kind, textures by name and by hash, the chunks the
// reader skips or refuses, copies with their own shader, parts hidden by
// hash, and what the chunk writer gives back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/atomic.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/tulm_material.h"
#include "writers/material_writer.h"

#include "../../../engine/core/world_family_fixture.h"

namespace {

using namespace TULM;
using writers::MaterialDataDesc;

// Textures the engine's read callback loads by name and the find callback
// finds by the hash form of a name; each call is counted.
struct TextureSource {
  // Owns what both callbacks create: TearDown destroys each entry once, so a texture made
  // elsewhere must not be added.
  std::vector<ZwTexture*> made;
  int reads = 0;
  int finds = 0;
  // The one hash FindTexture answers to; a lookup of another hash is counted in finds but gets
  // null, as for a texture that isn't there.
  std::uint32_t knownHash = 0x12345678;
};
// The callbacks are plain functions without a context argument, so they reach the running test's
// source_ through this pointer. SetUp sets it before it registers them, and TearDown clears it.
TextureSource* g_source = nullptr;

// Makes a new texture on every call, even for a name used before, so equal texture pointers in two
// shaders mean a shared texture and not a second lookup.
ZwTexture* Make(const char* name) {
  ZwTexture* t = ZwTextureCreate(nullptr);
  ZwTextureSetName(t, name);
  g_source->made.push_back(t);
  return t;
}

ZwTexture* ReadTexture(const char* name, const char*) {
  ++g_source->reads;
  return std::strcmp(name, "missing") == 0 ? nullptr : Make(name);
}

// Takes the hash form of a name, which is binary and not text: byte 0 is 1, byte 1 is 0, and bytes
// 4 to 7 hold the hash, high byte first. The known hash 0x12345678 thus arrives as 12 34 56 78.
ZwTexture* FindTexture(const char* name) {
  ++g_source->finds;
  const auto* b = reinterpret_cast<const std::uint8_t*>(name);
  // The marker bytes are tested first: an ordinary or empty name fails there, before the hash
  // bytes, which may lie past its end, are read.
  if (b[0] != 1 || b[1] != 0 || KZ::Endian::big_get(b + 4, 4) != g_source->knownHash) return nullptr;
  // This name is how the tests tell a texture found by hash from one loaded by name.
  return Make("by hash");
}

// Fixture that runs payloads through the chunk callbacks over memory streams, without a chunk
// header in front. It owns the materials made by NewMaterial and the textures made by the
// callbacks.
class MaterialData : public enginetest::WorldFamilyTest {
 protected:
  void RegisterPlugins() override { ASSERT_TRUE(ZpTULMPluginAttach()); }
  void SetUp() override {
    enginetest::WorldFamilyTest::SetUp();
    g_source = &source_;
    ZwTextureSetReadCallBack(&ReadTexture);
    ZwTextureSetFindCallBack(&FindTexture);
  }
  void TearDown() override {
    // Materials go before textures because their shaders still point at the textures. The base
    // class is torn down last, after both.
    for (ZpMaterial* m : materials_) ZpMaterialDestroy(m);
    for (ZwTexture* t : source_.made) ZwTextureDestroy(t);
    g_source = nullptr;
    enginetest::WorldFamilyTest::TearDown();
  }

  // The fixture destroys the material in TearDown; a test that destroys one itself has to take it
  // out of materials_. Tests also find materials by index, in the order of these calls.
  ZpMaterial* NewMaterial() {
    materials_.push_back(ZpMaterialCreate());
    return materials_.back();
  }

  // Reads the payload into the material: the reader's answer, and whether it
  // left the stream at the payload's end.
  bool Read(const std::vector<std::uint8_t>& payload, ZpMaterial* material, bool* atEnd = nullptr) {
    // ZwMemory takes a pointer to writable bytes, so the const payload is copied, and the copy
    // outlives the stream.
    std::vector<std::uint8_t> copy = payload;
    ZwMemory memory{copy.data(), static_cast<std::uint32_t>(copy.size())};
    ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
    ZwStream* r = MaterialChunkRead(s, static_cast<std::int32_t>(copy.size()), material, g_iTULMMaterialDataOffset,
                                    static_cast<std::int32_t>(sizeof(ZpTULMMaterialData)));
    // Taken from s, since r is null when the reader refuses, and before the close, after which the
    // stream can't be looked at.
    if (atEnd != nullptr) *atEnd = s->Type.memory.position == copy.size();
    ZwStreamClose(s, nullptr);
    return r != nullptr;
  }

  std::vector<std::uint8_t> Write(ZpMaterial* material) {
    ZwMemory out{nullptr, 0};
    ZwStream* w = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &out);
    // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which a function
    // returning a vector can't do.
    EXPECT_NE(nullptr, MaterialChunkWrite(w, 0, material, g_iTULMMaterialDataOffset, 0));
    // Closing with &out hands over the finished buffer and its length. The buffer is then the
    // caller's, so it is copied and given back to the engine's own allocator.
    ZwStreamClose(w, &out);
    std::vector<std::uint8_t> bytes(out.start, out.start + out.length);
    ZwEngineInstance->memoryFunctions.zwfree(out.start);
    return bytes;
  }

  TextureSource source_;
  std::vector<ZpMaterial*> materials_;
};

// Builds a description with recognisable header values that the load test looks for again. The
// version here is the material chunk's; a shader description carries its own.
MaterialDataDesc Header(std::uint16_t version, writers::ShaderDesc shader) {
  MaterialDataDesc m;
  m.version = version;
  m.flags = kMaterialAlphaTest | 0x00C0;
  m.alphaTestRef = 0x80;
  m.cullingMode = 1;
  m.hash = 0xA1B2C3D4;
  // Survives in version 2 only: a version 1 chunk reads back with id 0.
  m.id = 77;
  m.shader = std::move(shader);
  return m;
}

// A name asks for loading by name, no name with a hash for a lookup by hash, and no name with hash
// 0 for no texture at all.
writers::DefaultShaderDesc Default(std::optional<std::string> name, std::uint32_t hash = 0) {
  writers::DefaultShaderDesc d;
  d.flags = 0x41;
  d.blendMode = 3;
  d.texture = {std::move(name), hash};
  return d;
}

writers::DefaultShaderDesc DefaultV1(std::string name) {
  writers::DefaultShaderDesc d = Default(std::move(name));
  d.version = 1;
  return d;
}

TEST_F(MaterialData, EveryVersionAndShaderKindLoads) {
  writers::MultipassShaderDesc multipass;
  multipass.passes.resize(3);
  // The three passes cover the three ways to give a texture: by name, by hash, and not at all.
  multipass.passes[0].texture = {"base", 0};
  multipass.passes[1].texture = {std::nullopt, source_.knownHash};
  multipass.passes[2].texture = {std::nullopt, 0};
  multipass.passes[1].scaleU = 2.5f;
  writers::WaterShaderDesc water;
  water.passes[0].texture = {"ripple", 0};
  water.passes[1].texture = {std::nullopt, source_.knownHash};
  water.bump[3] = 0.75f;
  writers::ReflectionShaderDesc reflection;
  reflection.passCount = 2;
  reflection.passes[0].texture = {"sky", 0};
  reflection.scrollTexture = {std::nullopt, source_.knownHash};
  reflection.scrollSpeedScale = 3.0f;
  struct Case {
    const char* what;
    MaterialDataDesc desc;
    std::uint32_t kind;
  } cases[] = {
      {"version 1 default of version 1", Header(1, DefaultV1("crate")), kShaderKindDefault},
      {"version 2 default", Header(2, Default("crate")), kShaderKindDefault},
      {"version 2 multipass", Header(2, multipass), kShaderKindMultipass},
      {"version 1 water", Header(1, water), kShaderKindWater},
      {"version 2 reflection", Header(2, reflection), kShaderKindReflection},
      {"version 2 without shader", Header(2, std::monostate{}), 0},
  };
  // Filled with 0xEE so that a reader that failed to step over the block would take these bytes
  // for the shader and fail the checks.
  cases[1].desc.extraBlock = std::array<std::uint8_t, 24>{};
  cases[1].desc.extraBlock->fill(0xEE);
  // Each case makes one material, so cases[i] ends up in materials_[i]; the checks after the loop
  // count on that order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZpMaterial* m = NewMaterial();
    bool atEnd = false;
    ASSERT_TRUE(Read(writers::WriteMaterialDataPayload(c.desc), m, &atEnd));
    EXPECT_TRUE(atEnd);
    const ZpTULMMaterialData* d = ZpTULMMaterialGetData(m);
    EXPECT_EQ(d->uiFlags, kMaterialAlphaTest | 0x00C0);
    EXPECT_EQ(d->uiAlphaTestRef, 0x80);
    EXPECT_EQ(d->uiCullingMode, 1);
    EXPECT_EQ(d->uiHashCode, 0xA1B2C3D4u);
    EXPECT_EQ(d->uiID, c.desc.version == 1 ? 0u : 77u);
    ASSERT_EQ(d->opShader != nullptr, c.kind != 0);
    if (d->opShader != nullptr) {
      EXPECT_EQ(d->opShader->m_uiShaderType, c.kind);
    }
  }
  const auto& dflt = *static_cast<ShaderDefault*>(ZpTULMMaterialGetData(materials_[0])->opShader);
  EXPECT_EQ(dflt.m_uiFlags, 0);  // a version 1 default ignores its flag byte
  EXPECT_EQ(static_cast<ShaderDefault*>(ZpTULMMaterialGetData(materials_[1])->opShader)->m_uiFlags, 0x41);
  EXPECT_STREQ(dflt.m_texture.name, "crate");

  const auto& mp = *static_cast<ShaderMultipass*>(ZpTULMMaterialGetData(materials_[2])->opShader);
  ASSERT_EQ(mp.m_uiPassCount, 3);
  EXPECT_STREQ(mp.m_passes[0].texture.name, "base");
  // No explicit fix-up was called: a multipass shader resolves its hashes while it is read, unlike
  // the default shader in the next test.
  EXPECT_STREQ(mp.m_passes[1].texture.name, "by hash");
  EXPECT_EQ(mp.m_passes[1].scaleU, 2.5f);
  EXPECT_EQ(mp.m_passes[2].texture.texture, nullptr);

  const auto& wt = *static_cast<ShaderWater*>(ZpTULMMaterialGetData(materials_[3])->opShader);
  EXPECT_STREQ(wt.m_passes[0].texture.name, "ripple");
  EXPECT_STREQ(wt.m_passes[1].texture.name, "by hash");
  // The fourth float of the payload's bump block is the amplitude.
  EXPECT_EQ(wt.m_bump.m_fAmplitude, 0.75f);

  const auto& rf = *static_cast<ShaderReflection*>(ZpTULMMaterialGetData(materials_[4])->opShader);
  EXPECT_EQ(rf.m_nPasses, 2);
  EXPECT_STREQ(rf.m_passes[0].texture.name, "sky");
  EXPECT_STREQ(rf.m_scrollTexture.name, "by hash");
  EXPECT_EQ(rf.m_scrollSpeedScale, 3.0f);
}

// The shader payload starts after the 16- or 36-byte header, 24 bytes later
// with the extra block: a version 1 default read at the wrong place would
// take header bytes for its version and skip itself.
TEST_F(MaterialData, DefaultTexturesResolveByNameAtReadAndByHashAtFixUp) {
  ZpMaterial* named = NewMaterial();
  ZpMaterial* hashed = NewMaterial();
  ZpMaterial* none = NewMaterial();
  ASSERT_TRUE(Read(writers::WriteMaterialDataPayload(Header(1, Default("crate"))), named));
  ASSERT_TRUE(Read(writers::WriteMaterialDataPayload(Header(2, Default(std::nullopt, source_.knownHash))), hashed));
  ASSERT_TRUE(Read(writers::WriteMaterialDataPayload(Header(2, Default(std::nullopt, 0))), none));
  // Just the named material reached the read callback; the other two cause no load by name.
  EXPECT_EQ(source_.reads, 1);
  auto* byHash = static_cast<ShaderDefault*>(ZpTULMMaterialGetData(hashed)->opShader);
  EXPECT_EQ(byHash->m_texture.texture, nullptr);  // a hash waits for the fix-up
  EXPECT_EQ(byHash->m_texture.hash, source_.knownHash);
  byHash->FixupTextures();
  EXPECT_STREQ(byHash->m_texture.name, "by hash");
  auto* empty = static_cast<ShaderDefault*>(ZpTULMMaterialGetData(none)->opShader);
  EXPECT_EQ(empty->m_texture.texture, nullptr);
  EXPECT_EQ(empty->m_texture.name, nullptr);
}

TEST_F(MaterialData, ChunksTheReaderSkipsOrRefuses) {
  writers::MultipassShaderDesc fivePasses;
  fivePasses.passes.resize(5);
  writers::DefaultShaderDesc nameMissing = Default("crate");
  MaterialDataDesc unknownKind = Header(2, std::monostate{});
  unknownKind.kindOverride = 0x4E4F5045;  // 'NOPE'
  MaterialDataDesc version3 = Header(2, Default("crate"));
  version3.version = 3;
  std::vector<std::uint8_t> fifteen = writers::WriteMaterialDataPayload(Header(2, Default("crate")));
  // One byte short of the 16-byte header.
  fifteen.resize(15);
  std::vector<std::uint8_t> shortHeader = writers::WriteMaterialDataPayload(Header(2, std::monostate{}));
  // Long enough for the 16-byte header of version 1 but not for the 36 bytes of version 2.
  shortHeader.resize(24);
  std::vector<std::uint8_t> shortName = writers::WriteMaterialDataPayload(Header(2, nameMissing));
  // Cuts into the texture name at the payload's end, with the header left whole.
  shortName.resize(shortName.size() - 8);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> payload;
    bool succeeds;
  } cases[] = {
      {"15 bytes: skipped", fifteen, true},
      {"version 3: skipped", writers::WriteMaterialDataPayload(version3), true},
      {"version 2 header cut at 24 bytes: skipped", shortHeader, true},
      {"unknown shader kind: refused", writers::WriteMaterialDataPayload(unknownKind), false},
      {"five multipass passes: refused", writers::WriteMaterialDataPayload(Header(2, fivePasses)), false},
      {"default name cut short: refused", shortName, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZpMaterial* m = NewMaterial();
    bool atEnd = false;
    EXPECT_EQ(Read(c.payload, m, &atEnd), c.succeeds);
    if (c.succeeds) {
      // A skipped chunk must still be consumed to its end, or whatever follows in the stream would
      // be read from the wrong place. For a refused chunk the position is left unchecked.
      EXPECT_TRUE(atEnd);
      const ZpTULMMaterialData* d = ZpTULMMaterialGetData(m);
      EXPECT_EQ(d->uiFlags, 0);
      EXPECT_EQ(d->uiHashCode, 0u);
      EXPECT_EQ(d->opShader, nullptr);
    }
  }
  EXPECT_EQ(source_.reads, 0);
  EXPECT_FALSE(Read({}, NewMaterial()));  // an empty payload fails
}

TEST_F(MaterialData, MultipassOfAnotherVersionKeepsItsPassesAndResolvesNothing) {
  writers::MultipassShaderDesc v2;
  v2.version = 2;
  v2.passes.resize(2);
  v2.passes[0].texture = {"base", 0};
  v2.passes[1].texture = {std::nullopt, source_.knownHash};
  v2.passes[1].flags = 0x5A;
  ZpMaterial* m = NewMaterial();
  const std::vector<std::uint8_t> payload = writers::WriteMaterialDataPayload(Header(2, v2));
  ASSERT_TRUE(Read(payload, m));
  // Both counters only go up, so a sum of 0 means that neither callback ran.
  EXPECT_EQ(source_.reads + source_.finds, 0);
  const auto& mp = *static_cast<ShaderMultipass*>(ZpTULMMaterialGetData(m)->opShader);
  EXPECT_EQ(mp.m_passes[1].flags, 0x5A);
  EXPECT_EQ(mp.m_passes[1].texture.hash, source_.knownHash);
  // The bytes include the name "base", which was not loaded, so the shader has to keep the
  // unresolved name itself.
  EXPECT_EQ(Write(m), payload);
}

// The writer writes every shader payload, its size what GetSize reports, in
// the layout the reader took.
TEST_F(MaterialData, WrittenChunksAreTheBytesRead) {
  writers::MultipassShaderDesc multipass;
  multipass.passes.resize(2);
  multipass.passes[0].texture = {"base", 0};
  // Not the known hash, so the lookup finds nothing; the hash must be written back all the same.
  multipass.passes[1].texture = {std::nullopt, 0xDEAD};
  writers::WaterShaderDesc water;
  water.passes[1].texture = {"foam", 0};
  writers::ReflectionShaderDesc reflection;
  reflection.scrollTexture = {"clouds", 0};
  const writers::ShaderDesc shaders[] = {std::monostate{}, Default("crate"), Default(std::nullopt, 9), multipass,
                                         water, reflection};
  for (const writers::ShaderDesc& shader : shaders) {
    SCOPED_TRACE(shader.index());
    const std::vector<std::uint8_t> payload = writers::WriteMaterialDataPayload(Header(2, shader));
    ZpMaterial* m = NewMaterial();
    ASSERT_TRUE(Read(payload, m));
    EXPECT_EQ(Write(m), payload);
    EXPECT_EQ(MaterialChunkGetSize(m, g_iTULMMaterialDataOffset, 0), static_cast<std::int32_t>(payload.size()));
  }
}

TEST_F(MaterialData, ACopiedMaterialGetsItsOwnShader) {
  writers::MultipassShaderDesc multipass;
  multipass.passes.resize(2);
  multipass.passes[0].texture = {"base", 0};
  ZpMaterial* source = NewMaterial();
  ASSERT_TRUE(Read(writers::WriteMaterialDataPayload(Header(2, multipass)), source));
  ZpMaterial* copy = ZpMaterialClone(source);
  ASSERT_NE(copy, nullptr);
  // Added after the null check, since TearDown destroys every entry.
  materials_.push_back(copy);
  const ZpTULMMaterialData* from = ZpTULMMaterialGetData(source);
  const ZpTULMMaterialData* to = ZpTULMMaterialGetData(copy);
  ASSERT_NE(to->opShader, nullptr);
  EXPECT_NE(to->opShader, from->opShader);
  EXPECT_EQ(to->uiHashCode, from->uiHashCode);
  EXPECT_EQ(to->uiID, from->uiID);
  const auto& a = *static_cast<const ShaderMultipass*>(from->opShader);
  const auto& b = *static_cast<const ShaderMultipass*>(to->opShader);
  EXPECT_EQ(b.m_uiPassCount, 2);
  // The shader is duplicated but its textures are shared: both copies hold the same pointer.
  EXPECT_EQ(b.m_passes[0].texture.texture, a.m_passes[0].texture.texture);
  // The source goes first: the copy's shader stays whole.
  ZpMaterialDestroy(source);
  // The source was the first material made, so it is the first entry; left in the list, it would
  // be destroyed again in TearDown.
  materials_.erase(materials_.begin());
  EXPECT_EQ(Write(copy).size(), static_cast<std::size_t>(MaterialChunkGetSize(copy, g_iTULMMaterialDataOffset, 0)));
}

TEST_F(MaterialData, HidingAPartFlagsEveryMaterialWithItsHash) {
  const std::uint32_t head = TULM::Common::HashString_SDBM("head");
  // Materials 0, 2 and 3 match the part and material 1 doesn't, so both a missed match and a wrong
  // one show up.
  const std::uint32_t hashes[] = {head, 0x1111, head, head};
  ZpGeometry* g = ZpGeometryCreate(3, 1, 0);
  ASSERT_NE(g, nullptr);
  // These materials are not in materials_: they hang on the geometry's list and are left to
  // ZpGeometryDestroy at the end.
  g->matList.materials = static_cast<ZpMaterial**>(ZwEngineInstance->memoryFunctions.zwmalloc(sizeof(ZpMaterial*) * 4, 0));
  g->matList.numMaterials = g->matList.space = 4;
  for (int i = 0; i < 4; ++i) {
    g->matList.materials[i] = ZpMaterialCreate();
    ZpTULMMaterialGetData(g->matList.materials[i])->uiHashCode = hashes[i];
    // A flag set beforehand shows that hiding adds its bit and showing removes just that bit,
    // instead of overwriting the flags.
    ZpTULMMaterialGetData(g->matList.materials[i])->uiFlags = kMaterialAlphaTest;
  }
  ZpAtomic* atomic = ZpAtomicCreate();
  ZpAtomicSetGeometry(atomic, g, 0);
  ZpTULMPartSetVisible(atomic, "head", 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ZpTULMMaterialGetData(g->matList.materials[i])->uiFlags,
              kMaterialAlphaTest | (hashes[i] == head ? kMaterialPartHidden : 0))
        << i;
  }
  // The same part, this time given by its hash instead of its name.
  ZpTULMPartSetVisible(atomic, head, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ZpTULMMaterialGetData(g->matList.materials[i])->uiFlags, kMaterialAlphaTest);
  // The atomic's shader hash: the XOR over the materials that have one.
  ZpTULMMaterialGetData(g->matList.materials[0])->opShader = ZpShaderCreate(kShaderKindDefault);
  // A different kind from material 0's, because two equal kinds would cancel to 0 in the XOR.
  // Materials 1 and 3 have no shader and add nothing.
  ZpTULMMaterialGetData(g->matList.materials[2])->opShader = ZpShaderCreate(kShaderKindWater);
  EXPECT_EQ(ZpShaderGetShaderHash(atomic), kShaderKindDefault ^ kShaderKindWater);
  ZpAtomicDestroy(atomic);
  ZpGeometryDestroy(g);
}

}  // namespace
