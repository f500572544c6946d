/*
 * Exercises UV animation on materials together with the material effects that use its matrices.
 * Tests build animations directly or read a material's slot names from a chunk; a name is looked
 * up in the current dictionary and, if absent, gets an identity placeholder. Each filled slot
 * holds an interpolator and a reference to its animation, and the nodes' channel map decides which
 * of the material's two UV matrices exist. Reference counts are followed through dictionaries,
 * slots, copies and failed reads, because an animation is freed with its last reference. Both
 * plug-ins must be attached before the engine opens.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/anim_toolkit.h"
#include "engine/core/dictionary_toolkit.h"
#include "engine/core/error.h"
#include "engine/core/material_effects.h"
#include "engine/core/matrix.h"
#include "engine/core/uv_anim.h"
#include "engine_fixture.h"
#include "memory_stream.h"
#include "plugin_test_class.h"
#include "writers/animation_writer.h"
#include "writers/engine_plugin_writer.h"

namespace {

using enginetest::EngineInitTest;
using enginetest::Memory;
using enginetest::ReadThroughStream;
using enginetest::WriteThroughStream;
using Material = enginetest::TestClass<31>;
using Atomic = enginetest::TestClass<32>;

// Reports success without attaching anything, so the material effects can be attached with no
// platform part behind them.
std::int32_t AttachNoPlatformPlugins() { return 1; }

// An unchecked cast: valid only for animations of the two UV schemes, whose custom data holds the
// name, the channel map and the reference count.
ZpUVAnimCustomData* Custom(const ZtAnimAnimation* animation) {
  return static_cast<ZpUVAnimCustomData*>(animation->customData);
}

ZpUVAnimKeyFrame* Frames(const ZtAnimAnimation* animation) {
  return static_cast<ZpUVAnimKeyFrame*>(animation->pFrames);
}

// Compares the bytes, so the values must be exactly identity; even -0.0 in place of 0.0 would
// fail. The first four values are the 2x2 part and the last two the translation.
bool IsIdentity2D(const ZpUVAnimLinearKeyFrameData& d) {
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  return std::memcmp(identity, d.uv, sizeof identity) == 0;
}

// Material effects and UV animation on one stand-in material class.
class UVAnimPluginTest : public EngineInitTest {
 protected:
  // The driver is copied, given the stub and registered again before the material effects attach,
  // so that the attach step finds the stub. Both attach calls come before ZwEngineOpen.
  void SetUp() override {
    EngineInitTest::SetUp();
    ZwDeviceDriver driver = *ZwGetDeviceDriver();
    driver.multiTexturePlatformPluginsAttach = &AttachNoPlatformPlugins;
    ZwRegisterDeviceDriver(&driver);
    ASSERT_TRUE(_zpMatFXPluginAttachTo(Material::Registration(), Atomic::Registration()));
    ASSERT_TRUE(_zpUVAnimPluginAttachTo(Material::Registration()));
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }

  static ZpMaterial* NewMaterial() { return static_cast<ZpMaterial*>(Material::Create()); }
  static void Drop(ZpMaterial* m) { Material::Destroy(m); }
  static ZpUVAnimMaterialExtension* Ext(ZpMaterial* m) { return _zpUVAnimMaterialExtension(m); }

  // Finds the plug-in's registry entry, which gives the tests its offset, size and callbacks, so
  // they can call the size and write callbacks directly. Null if the plug-in is not attached to
  // Material.
  static const ZwPluginRegEntry* UVEntry() {
    for (const ZwPluginRegEntry* e = Material::registry.firstRegEntry; e != nullptr; e = e->nextRegEntry)
      if (e->pluginID == zpID_UVANIMPLUGIN) return e;
    return nullptr;
  }

  // Reads a material extension chunk holding one 0x135 sub-chunk.
  static bool ReadSlots(ZpMaterial* m, const std::vector<std::uint8_t>& payload) {
    return Material::ReadExtension(m, writers::WriteExtensionChunk({{writers::kUVAnimChunk, payload}}));
  }

  // Builds the slot payload from pairs of slot number and name; slots not listed stay without a
  // name. The number indexes an array of eight unchecked, so it must be 0 to 7.
  static std::vector<std::uint8_t> Slots(std::initializer_list<std::pair<int, const char*>> named) {
    std::array<std::optional<std::string>, 8> slots{};
    for (const auto& [slot, name] : named) slots[static_cast<std::size_t>(slot)] = name;
    return writers::WriteUVAnimMaterialPayload(slots);
  }

  // A two-node parametrised animation: node 0 turns from 0 to 1 radian over
  // two seconds, node 1 moves along u; the nodes drive the given transforms.
  static ZtAnimAnimation* TwoNodeAnimation(const char* name, std::uint32_t channel0, std::uint32_t channel1) {
    // Node k drives the transform given in entry k, so (0, 1) uses both matrices and (1, 0) swaps
    // them.
    const std::uint32_t channels[2] = {channel0, channel1};
    ZtAnimAnimation* a = ZpUVAnimCreate(name, 2, 4, channels, zpUVANIMPARAM, 2.0f);
    if (a == nullptr) return nullptr;
    // Frames are ordered by time, then by node: k[0] and k[1] start nodes 0 and 1, k[2] and k[3]
    // end them at two seconds. Each end frame points back to its own node's start, which is two
    // places before it and not its neighbour.
    ZpUVAnimKeyFrame* k = Frames(a);
    k[0] = {nullptr, 0.0f, {}};
    k[0].data.param = {0.0f, 1, 1, 0, 0, 0};
    k[1] = {nullptr, 0.0f, {}};
    k[1].data.param = {0.0f, 1, 1, 0, 0, 0};
    k[2] = {&k[0], 2.0f, {}};
    k[2].data.param = {1.0f, 1, 1, 0, 0, 0};
    // The fifth parameter is x, so node 1 moves from 0 to 4 while its angle stays 0.
    k[3] = {&k[1], 2.0f, {}};
    k[3].data.param = {0.0f, 1, 1, 0, 4, 0};
    return a;
  }

  int displayId_ = 0;
};

TEST_F(UVAnimPluginTest, OpenRegistersBothSchemesAndTheSchema) {
  // Looking for schemes already registered records no error: the record keeps
  // only the first error, so one left by every start would hide the real ones.
  ZwErrorRecord error{};
  ZwErrorGet(&error);
  EXPECT_EQ(0, error.pluginValue);
  EXPECT_EQ(E_ZW_NOERROR, error.code);
  const ZpUVAnimModuleInfo* module = _zpUVAnimModule();
  EXPECT_EQ(1, module->openCount);
  EXPECT_NE(nullptr, module->customDataFreeList);
  // Both arrays list the linear scheme first and the parametrised one second; the loop pairs them
  // by index.
  const ZtAnimInterpolatorInfo* globals[] = {&_zpUVAnimLinearInterpolatorInfo, &_zpUVAnimParamInterpolatorInfo};
  const std::int32_t ids[] = {0x1C0, 0x1C1};
  for (int i = 0; i < 2; ++i) {
    const ZtAnimInterpolatorInfo* info = ZtAnimGetInterpolatorInfo(ids[i]);
    ASSERT_NE(nullptr, info) << ids[i];
    EXPECT_EQ(ids[i], globals[i]->typeID);
    EXPECT_EQ(0, std::memcmp(info, globals[i], sizeof *info)) << "the registered copy matches its descriptor";
    EXPECT_EQ(static_cast<std::int32_t>(sizeof(ZpUVAnimKeyFrame)), info->animKeyFrameSize);
    EXPECT_EQ(static_cast<std::int32_t>(sizeof(ZpUVAnimInterpFrame)), info->interpKeyFrameSize);
    EXPECT_EQ(static_cast<std::int32_t>(sizeof(ZpUVAnimCustomData)), info->customDataSize);
  }
  EXPECT_EQ(&ZpUVAnimLinearKeyFrameInterpolate, _zpUVAnimLinearInterpolatorInfo.keyFrameInterpolateCB);
  EXPECT_EQ(&ZpUVAnimParamKeyFrameApply, _zpUVAnimParamInterpolatorInfo.keyFrameApplyCB);

  const ZtDictSchema* schema = ZpUVAnimGetDictSchema();
  EXPECT_STREQ("UVAnim", schema->name);
  EXPECT_EQ(0x2Bu, schema->dictChunkType);
  EXPECT_EQ(0x1Bu, schema->entryChunkType);
  EXPECT_EQ(0x36000u, schema->compatibilityVersion);
  EXPECT_NE(nullptr, schema->dictionaries);
  EXPECT_EQ(nullptr, schema->current);
  EXPECT_EQ(nullptr, schema->streamReadCompatibilityCB);

  const ZwPluginRegEntry* entry = UVEntry();
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(static_cast<std::int32_t>(sizeof(ZpUVAnimMaterialExtension)), entry->size);
  EXPECT_NE(nullptr, entry->readCB);
  EXPECT_NE(nullptr, entry->writeCB);
  EXPECT_NE(nullptr, entry->getSizeCB);
}

// Closing the engine has to release what the dictionaries still own. Two dictionaries are made and
// the second is set as current, so the close must walk the whole list and also clear the current
// pointer.
TEST_F(UVAnimPluginTest, CloseDestroysTheDictionariesAndTheFreeList) {
  ZtDictSchema* schema = ZpUVAnimGetDictSchema();
  ZtDict* dicts[2] = {ZtDictCreate(schema), ZtDictCreate(schema)};
  for (ZtDict* d : dicts) {
    ASSERT_NE(nullptr, d);
    ZtAnimAnimation* a = TwoNodeAnimation("kept by a dictionary", 0, 1);
    ASSERT_NE(nullptr, ZtDictAddEntry(d, a));
    // One reference from creation and one taken by the dictionary.
    EXPECT_EQ(2, Custom(a)->refCount);
    ZpUVAnimDestroy(a);  // the dictionary's reference remains
  }
  ZtDictSchemaSetCurrentDict(schema, dicts[1]);
  enginetest::ShutDownEngine();
  EXPECT_EQ(0, _zpUVAnimModule()->openCount);
  EXPECT_EQ(nullptr, _zpUVAnimModule()->customDataFreeList);
  EXPECT_EQ(nullptr, schema->dictionaries);
  EXPECT_EQ(nullptr, schema->current);
  // The fixture checks that every animation and list came back.
}

// Creation copies the name and the channel map into custom data of fixed size: 31 characters and
// eight nodes. An unknown type gives null.
TEST_F(UVAnimPluginTest, CreateCopiesNameAndMapAndCountsReferences) {
  struct Case {
    std::int32_t type;
    std::int32_t typeID;  // 0: refused
  };
  const Case cases[] = {{0, 0x1C0}, {1, 0x1C1}, {2, 0}, {-1, 0}};
  // Ten entries for ten nodes; the map keeps the first eight, so the entries of nodes 8 and 9 are
  // dropped.
  const std::uint32_t channels[10] = {1, 0, 1, 1, 0, 0, 1, 1, 1, 1};
  for (const Case& c : cases) {
    ZtAnimAnimation* a =
        ZpUVAnimCreate("a name longer than the thirty-one characters kept", 10, 2, channels, c.type, 1.5f);
    if (c.typeID == 0) {
      EXPECT_EQ(nullptr, a) << c.type;
      continue;
    }
    ASSERT_NE(nullptr, a) << c.type;
    EXPECT_EQ(c.typeID, a->interpInfo->typeID);
    EXPECT_EQ(2, a->numFrames);
    EXPECT_EQ(0, a->flags);
    EXPECT_FLOAT_EQ(1.5f, a->duration);
    const ZpUVAnimCustomData* custom = Custom(a);
    ASSERT_NE(nullptr, custom);
    EXPECT_STREQ("a name longer than the thirty-o", ZpUVAnimGetName(a));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(channels[k], custom->uvChannelOfNode[k]) << k;
    EXPECT_EQ(1, custom->refCount);
    EXPECT_EQ(a, ZpUVAnimAddRef(a));
    EXPECT_EQ(2, custom->refCount);
    // Destroy gives up one reference and returns 1 whether or not it was the last. The count goes
    // from 2 to 1 here, so the custom data can still be read on the next line.
    EXPECT_EQ(1, ZpUVAnimDestroy(a));
    EXPECT_EQ(1, custom->refCount);
    EXPECT_EQ(1, ZpUVAnimDestroy(a));  // the last reference frees it (checked by the fixture)
  }

  // Fewer nodes than entries leave the rest at transform 0.
  ZtAnimAnimation* a = ZpUVAnimCreate("short", 1, 2, channels, zpUVANIMLINEAR, 1.0f);
  // The channel array has ten entries but just the first is copied, as the animation has one node;
  // its value 1 differs from the zeros filled in behind it.
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(1u, Custom(a)->uvChannelOfNode[0]);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(0u, Custom(a)->uvChannelOfNode[k]) << k;

  // Key frames from matrices in the animation's scheme.
  ZwMatrix m;
  _zwMatrixSetIdentity(&m);
  // The y translation 0.5 ends up in uv[5], and the 1 on the matrix diagonal in uv[3].
  m.pos = {0.25f, 0.5f, 0.0f};
  ZpUVAnimKeyFrame* k = Frames(a);
  ZpUVAnimKeyFrameInit(a, &k[0], nullptr, &m, 0.0f);
  ZpUVAnimKeyFrameInit(a, &k[1], &k[0], &m, 1.0f);
  EXPECT_EQ(&k[0], k[1].prevFrame);
  EXPECT_FLOAT_EQ(1.0f, k[1].time);
  EXPECT_FLOAT_EQ(0.5f, k[1].data.linear.uv[5]);
  EXPECT_FLOAT_EQ(1.0f, k[1].data.linear.uv[3]);
  ZpUVAnimDestroy(a);
}

// Disables free lists, so that a custom data block is requested by itself and the failure hint can
// refuse it.
class UVAnimNoFreeListsTest : public UVAnimPluginTest {
 protected:
  std::uint32_t InitFlags() const override { return zwENGINEINITFREELISTS_DISABLED; }
};

TEST_F(UVAnimNoFreeListsTest, FailedCustomDataGivesNoAnimation) {
  // Allocations with this hint fail until it is cleared, while others go on working. Creation has
  // to undo whatever it had already made for the animation.
  Memory().failHint = zpMEMHINT_UVANIMCUSTOMDATA;
  EXPECT_EQ(nullptr, ZpUVAnimCreate("water", 1, 2, nullptr, zpUVANIMLINEAR, 1.0f));
  // The placeholder of a material's slot cannot be made either: the read fails.
  ZpMaterial* m = NewMaterial();
  EXPECT_FALSE(ReadSlots(m, Slots({{2, "water"}})));
  EXPECT_EQ(0, ZpMaterialUVAnimExists(m));
  Memory().failHint = 0;
  Drop(m);
}

// A name found in no dictionary still gives a working slot: a linear, one-node animation of one
// second, with two identity key frames and the wanted name. Keeping the name lets the material
// write the same chunk again.
TEST_F(UVAnimPluginTest, UnknownNamesGetPlaceholdersThatPlay) {
  ZpMaterial* m = NewMaterial();
  EXPECT_EQ(0, ZpMaterialUVAnimExists(m));
  const auto payload = Slots({{0, "water"}, {3, "lava"}});
  ASSERT_TRUE(ReadSlots(m, payload));
  EXPECT_EQ(1, ZpMaterialUVAnimExists(m));
  ZpUVAnimMaterialExtension* ext = Ext(m);
  // Slots keep the numbers they were stored under: 0 and 3 are filled and the six others stay
  // null.
  for (int j = 0; j < 8; ++j) EXPECT_EQ(j == 0 || j == 3, ext->interp[j] != nullptr) << j;
  const char* names[] = {"water", "lava"};
  const int slots[] = {0, 3};
  for (int i = 0; i < 2; ++i) {
    const ZtAnimInterpolator* interp = ext->interp[slots[i]];
    const ZtAnimAnimation* a = interp->pCurrentAnim;
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ(names[i], ZpUVAnimGetName(a));
    EXPECT_EQ(0x1C0, a->interpInfo->typeID);
    EXPECT_EQ(2, a->numFrames);
    EXPECT_FLOAT_EQ(1.0f, a->duration);
    EXPECT_EQ(1, ZtAnimAnimationGetNumNodes(a));
    EXPECT_EQ(1, interp->numNodes);
    // The slot holds the sole reference, so dropping the material frees the placeholder.
    EXPECT_EQ(1, Custom(a)->refCount);
    const ZpUVAnimKeyFrame* k = Frames(a);
    EXPECT_EQ(nullptr, k[0].prevFrame);
    EXPECT_EQ(&k[0], k[1].prevFrame);
    EXPECT_FLOAT_EQ(0.0f, k[0].time);
    EXPECT_FLOAT_EQ(1.0f, k[1].time);
    EXPECT_TRUE(IsIdentity2D(k[0].data.linear));
    EXPECT_TRUE(IsIdentity2D(k[1].data.linear));
  }
  // Node 0 of each drives transform 0 only.
  EXPECT_NE(nullptr, ext->uv[0]);
  EXPECT_EQ(nullptr, ext->uv[1]);

  // Played forwards past the end and back before the start, still identity.
  EXPECT_EQ(m, ZpMaterialUVAnimAddAnimTime(m, 0.4f));
  EXPECT_FLOAT_EQ(0.4f, ext->interp[0]->currentTime);
  // Time wraps at the duration of one second: 0.4 + 1.0 = 1.4 becomes 0.4, and taking off 0.6
  // gives -0.2, which becomes 0.8. Slots 0 and 3 advance together, so either can be checked.
  EXPECT_EQ(m, ZpMaterialUVAnimAddAnimTime(m, 1.0f));
  EXPECT_NEAR(0.4f, ext->interp[3]->currentTime, 1e-6f);
  EXPECT_EQ(m, ZpMaterialUVAnimSubAnimTime(m, 0.6f));
  EXPECT_NEAR(0.8f, ext->interp[3]->currentTime, 1e-6f);
  const auto* frame = static_cast<const ZpUVAnimInterpFrame*>(_ztAnimInterpolatorGetInterpFrame(ext->interp[3], 0));
  EXPECT_TRUE(IsIdentity2D(frame->data.linear));

  // Size and write: slots 0 and 3 give 80 bytes and mask 0x9, the reader's bytes.
  const ZwPluginRegEntry* entry = UVEntry();
  // The 80 bytes are a 12-byte chunk header, a 4-byte mask and two names of 32 bytes.
  EXPECT_EQ(80, entry->getSizeCB(m, entry->offset, entry->size));
  const auto written = WriteThroughStream([&](ZwStream* s) { EXPECT_EQ(s, entry->writeCB(s, 80, m, entry->offset, entry->size)); });
  EXPECT_EQ(payload, written);
  ASSERT_GE(written.size(), 16u);
  // The mask's lowest byte follows the chunk header at offset 12; bits 0 and 3 give 1 + 8 = 9.
  EXPECT_EQ(0x9, written[12]);
  Drop(m);

  ZpMaterial* empty = NewMaterial();
  // A material without slots reports size 0.
  EXPECT_EQ(0, entry->getSizeCB(empty, entry->offset, entry->size));
  Drop(empty);
}

// The current dictionary decides whether a slot shares an animation or gets a placeholder, and it
// is consulted while the chunk is read. Setting it later does not change slots already made.
TEST_F(UVAnimPluginTest, NamesInTheCurrentDictionaryAreShared) {
  ZtDictSchema* schema = ZpUVAnimGetDictSchema();
  ZtDict* dict = ZtDictCreate(schema);
  ASSERT_NE(nullptr, dict);
  ZtAnimAnimation* water = TwoNodeAnimation("water", 0, 1);
  ASSERT_NE(nullptr, ZtDictAddEntry(dict, water));
  // The pointer stays usable after this call because the dictionary's reference keeps the
  // animation alive.
  ZpUVAnimDestroy(water);  // held by the dictionary alone
  ASSERT_EQ(1, Custom(water)->refCount);

  // Without a current dictionary the name gives a placeholder.
  ZpMaterial* before = NewMaterial();
  ASSERT_TRUE(ReadSlots(before, Slots({{1, "water"}})));
  EXPECT_NE(water, Ext(before)->interp[1]->pCurrentAnim);
  Drop(before);

  ZtDictSchemaSetCurrentDict(schema, dict);
  ZpMaterial* m = NewMaterial();
  // The UV transform effect is set before the slots are read, so that the matrices made by the
  // read can be looked up through the effect below.
  ASSERT_EQ(m, ZpMatFXMaterialSetEffects(m, zpMATFXEFFECTUVTRANSFORM));
  ASSERT_TRUE(ReadSlots(m, Slots({{1, "water"}, {5, "unknown"}})));
  ZpUVAnimMaterialExtension* ext = Ext(m);
  EXPECT_EQ(water, ext->interp[1]->pCurrentAnim);
  // One reference for the dictionary and one for slot 1.
  EXPECT_EQ(2, Custom(water)->refCount);
  EXPECT_EQ(2, ext->interp[1]->numNodes);
  EXPECT_NE(nullptr, ext->interp[5]->pCurrentAnim);
  EXPECT_NE(water, ext->interp[5]->pCurrentAnim);

  // Node 1 drives transform 1: both matrices exist and the effect uses them.
  ASSERT_NE(nullptr, ext->uv[0]);
  ASSERT_NE(nullptr, ext->uv[1]);
  ZwMatrix* base = nullptr;
  ZwMatrix* dual = nullptr;
  ASSERT_EQ(m, ZpMatFXMaterialGetUVTransformMatrices(m, &base, &dual));
  EXPECT_EQ(ext->uv[0], base);
  EXPECT_EQ(ext->uv[1], dual);

  // The parametrised nodes interpolate halfway at one second.
  ZpMaterialUVAnimAddAnimTime(m, 1.0f);
  const auto* node0 = static_cast<const ZpUVAnimInterpFrame*>(_ztAnimInterpolatorGetInterpFrame(ext->interp[1], 0));
  const auto* node1 = static_cast<const ZpUVAnimInterpFrame*>(_ztAnimInterpolatorGetInterpFrame(ext->interp[1], 1));
  // One second is half of the two-second track: the angle is halfway from 0 to 1, and x halfway
  // from 0 to 4.
  EXPECT_FLOAT_EQ(0.5f, node0->data.param.theta);
  EXPECT_FLOAT_EQ(2.0f, node1->data.param.x);

  // No node drives transform 1 any more: recomputing destroys it and the
  // effect lets go of it.
  Custom(water)->uvChannelOfNode[1] = 0;
  ASSERT_TRUE(_zpMaterialUVAnimMakeUVMatricesConsistent(m));
  EXPECT_NE(nullptr, ext->uv[0]);
  EXPECT_EQ(nullptr, ext->uv[1]);
  ASSERT_EQ(m, ZpMatFXMaterialGetUVTransformMatrices(m, &base, &dual));
  EXPECT_EQ(ext->uv[0], base);
  EXPECT_EQ(nullptr, dual);
  // And back again.
  Custom(water)->uvChannelOfNode[0] = 1;
  ASSERT_TRUE(_zpMaterialUVAnimMakeUVMatricesConsistent(m));
  EXPECT_NE(nullptr, ext->uv[0]);  // the placeholder in slot 5 still uses transform 0
  EXPECT_NE(nullptr, ext->uv[1]);

  Drop(m);
  // The material gave back its reference and the dictionary's is left, so destroying the
  // dictionary frees the animation.
  EXPECT_EQ(1, Custom(water)->refCount);
  ZtDictDestroy(dict);
}

// A copied material gets interpolators of its own but shares the animations, each filled slot
// adding a reference. The current time and the interpolated frames are carried over, so the copy
// goes on from the same point.
TEST_F(UVAnimPluginTest, CopiesShareAnimationsAndPlayFromTheSamePoint) {
  ZtDictSchema* schema = ZpUVAnimGetDictSchema();
  ZtDict* dict = ZtDictCreate(schema);
  ZtAnimAnimation* water = TwoNodeAnimation("water", 0, 1);
  ZtDictAddEntry(dict, water);
  ZpUVAnimDestroy(water);
  ZtDictSchemaSetCurrentDict(schema, dict);

  ZpMaterial* m = NewMaterial();
  ASSERT_TRUE(ReadSlots(m, Slots({{0, "fog"}, {6, "water"}})));
  ZpMaterialUVAnimAddAnimTime(m, 1.0f);
  auto* copy = static_cast<ZpMaterial*>(Material::Clone(m));
  ASSERT_NE(nullptr, copy);
  ZpUVAnimMaterialExtension* from = Ext(m);
  ZpUVAnimMaterialExtension* to = Ext(copy);
  // The dictionary, the source and the copy each hold "water"; the placeholder "fog" is in no
  // dictionary, so its count is 2.
  EXPECT_EQ(3, Custom(water)->refCount);
  EXPECT_EQ(2, Custom(from->interp[0]->pCurrentAnim)->refCount);
  for (int j = 0; j < 8; ++j) {
    ASSERT_EQ(from->interp[j] != nullptr, to->interp[j] != nullptr) << j;
    if (from->interp[j] == nullptr) continue;
    EXPECT_NE(from->interp[j], to->interp[j]);
    EXPECT_EQ(from->interp[j]->pCurrentAnim, to->interp[j]->pCurrentAnim);
    EXPECT_FLOAT_EQ(from->interp[j]->currentTime, to->interp[j]->currentTime);
    // Compares the interpolated frames of all nodes in one go; they lie one after another from
    // node 0, so the size is the frame size times the node count.
    EXPECT_EQ(0, std::memcmp(_ztAnimInterpolatorGetInterpFrame(from->interp[j], 0),
                             _ztAnimInterpolatorGetInterpFrame(to->interp[j], 0),
                             sizeof(ZpUVAnimInterpFrame) * static_cast<std::size_t>(to->interp[j]->numNodes)));
  }
  // The UV matrices are not copied.
  EXPECT_EQ(nullptr, to->uv[0]);
  EXPECT_EQ(nullptr, to->uv[1]);

  // The copy plays on by itself once the source is gone.
  Drop(m);
  EXPECT_EQ(2, Custom(water)->refCount);
  ZpMaterialUVAnimAddAnimTime(copy, 0.5f);
  const auto* node0 = static_cast<const ZpUVAnimInterpFrame*>(_ztAnimInterpolatorGetInterpFrame(to->interp[6], 0));
  // The copy was at 1.0 and moved on by 0.5, so it stands at 1.5 of 2 seconds and the angle is
  // 0.75.
  EXPECT_FLOAT_EQ(0.75f, node0->data.param.theta);

  // A copy whose second interpolator cannot be made keeps no slot and no
  // reference (the class goes on with the other plug-ins' copies).
  Memory().failAfter = 2;  // the object and the first interpolator
  auto* failed = static_cast<ZpMaterial*>(Material::Clone(copy));
  Memory().failAfter = -1;
  ASSERT_NE(nullptr, failed);
  EXPECT_EQ(0, ZpMaterialUVAnimExists(failed));
  EXPECT_EQ(2, Custom(water)->refCount);
  // The reference taken for the first slot must be given back when the second fails, leaving the
  // one held by the copy that was cloned.
  EXPECT_EQ(1, Custom(to->interp[0]->pCurrentAnim)->refCount);
  Drop(failed);

  Drop(copy);
  EXPECT_EQ(1, Custom(water)->refCount);
  ZtDictDestroy(dict);
}

// Unlike damaged user data, a damaged slot chunk fails the whole extension read. The material must
// then have no slot and no matrix, even if some names had already been handled.
TEST_F(UVAnimPluginTest, DamagedChunksFailTheReadAndLeaveNothing) {
  auto payload = Slots({{0, "water"}, {3, "lava"}});
  // Each name fills 32 bytes, so taking off five cuts into the last name's field.
  std::vector<std::uint8_t> cut(payload.begin(), payload.end() - 5);
  std::vector<std::uint8_t> extraSlot = payload;
  // 0x19 is 16 + 8 + 1, which marks slots 0, 3 and 4, so the reader runs out of bytes at the third
  // name.
  extraSlot[12] = 0x19;  // three slots named, two stored
  std::vector<std::uint8_t> notStruct = payload;
  // Byte 0 is the low byte of the chunk type, so the header no longer announces a struct.
  notStruct[0] = 2;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {{"cut short", cut}, {"more slots than names", extraSlot}, {"no struct chunk", notStruct},
                        {"empty", {}}};
  for (const Case& c : cases) {
    ZpMaterial* m = NewMaterial();
    EXPECT_FALSE(ReadSlots(m, c.bytes)) << c.what;
    EXPECT_EQ(0, ZpMaterialUVAnimExists(m)) << c.what;
    EXPECT_EQ(nullptr, Ext(m)->uv[0]) << c.what;
    Drop(m);
  }

  // Memory running out at any step fails the read and releases what it made
  // (the fixture checks every block came back); with enough the read works.
  ZpMaterial* m = NewMaterial();
  bool succeeded = false;
  // Each round lets one more allocation through, from none upwards, so the failure moves through
  // the steps of the read until it succeeds. The bound of 64 ends the loop if it never does. The
  // same material is used throughout, so a failed read must leave it fit for the next one.
  for (int allowed = 0; allowed < 64 && !succeeded; ++allowed) {
    Memory().failAfter = allowed;
    succeeded = ReadSlots(m, payload);
    // Switches the limit off before the checks, so that it affects the read alone.
    Memory().failAfter = -1;
    if (!succeeded) {
      EXPECT_EQ(0, ZpMaterialUVAnimExists(m)) << allowed;
      EXPECT_EQ(nullptr, Ext(m)->uv[0]) << allowed;
    }
  }
  ASSERT_TRUE(succeeded);
  // A second chunk replaces the first one's slots.
  ASSERT_TRUE(ReadSlots(m, payload));
  // Slots 0 and 3 must be emptied although the new mask does not name them; their interpolators
  // and placeholders are released.
  ASSERT_TRUE(ReadSlots(m, Slots({{7, "sky"}})));
  for (int j = 0; j < 8; ++j) EXPECT_EQ(j == 7, Ext(m)->interp[j] != nullptr) << j;
  Drop(m);
}

// Writes an animation, compares the bytes with those of the independent writers, and reads it
// back. Cut and oversized streams follow, which must give null.
TEST_F(UVAnimPluginTest, KeyFrameStreamRoundTripsThroughTheAnimationChunk) {
  ZtAnimAnimation* a = TwoNodeAnimation("scroll", 1, 0);
  ASSERT_NE(nullptr, a);
  // The 64 bytes hold the 32-byte name and eight 4-byte map entries. A key frame takes 32: its
  // time, six values and the link to the previous frame.
  EXPECT_EQ(4 + 64 + 32 * 4, ZpUVAnimKeyFrameStreamGetSize(a));
  const auto chunk = WriteThroughStream([&](ZwStream* s) { EXPECT_EQ(a, ZtAnimAnimationStreamWrite(a, s)); });

  // The writers make the same bytes.
  writers::UVAnimStreamDesc desc;
  desc.name = "scroll";
  desc.uvChannelOfNode = {1, 0, 0, 0, 0, 0, 0, 0};
  const ZpUVAnimKeyFrame* k = Frames(a);
  for (int i = 0; i < 4; ++i) {
    writers::UVAnimKeyFrameDesc f;
    f.time = k[i].time;
    std::memcpy(f.values.data(), &k[i].data, sizeof(float) * 6);
    // In the stream the link is an index instead of a pointer, with -1 for a node's first frame.
    // Here frames 0 and 1 give -1, frame 2 gives 0 and frame 3 gives 1.
    f.previous = k[i].prevFrame != nullptr ? static_cast<std::int32_t>(k[i].prevFrame - k) : -1;
    desc.keyFrames.push_back(f);
  }
  writers::AnimationDesc animation;
  animation.typeID = 0x1C1;
  animation.numFrames = 4;
  animation.duration = 2.0f;
  animation.keyFrameData = writers::WriteUVAnimKeyFrameStream(desc);
  EXPECT_EQ(writers::WriteAnimationChunk(animation), chunk);

  // Read back (after the chunk header): the custom data comes from the free
  // list and ZpUVAnimDestroy returns it there.
  const std::vector<std::uint8_t> payload(chunk.begin() + 12, chunk.end());
  ZtAnimAnimation* read = nullptr;
  EXPECT_EQ(payload.size(), ReadThroughStream(payload, [&](ZwStream* s) { read = ZtAnimAnimationStreamRead(s); }));
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(0x1C1, read->interpInfo->typeID);
  EXPECT_STREQ("scroll", ZpUVAnimGetName(read));
  EXPECT_EQ(1u, Custom(read)->uvChannelOfNode[0]);
  EXPECT_EQ(1, Custom(read)->refCount);
  const char* behindFrames = static_cast<const char*>(read->pFrames) + 4 * sizeof(ZpUVAnimKeyFrame);
  // The custom data must not lie in the same block straight after the key frames, since
  // ZpUVAnimDestroy hands it back to the free list as a block of its own.
  EXPECT_NE(static_cast<const void*>(behindFrames), read->customData);
  const ZpUVAnimKeyFrame* r = Frames(read);
  // The indices have become pointers into the new frame array, not into the one that was written.
  EXPECT_EQ(&r[0], r[2].prevFrame);
  EXPECT_EQ(&r[1], r[3].prevFrame);
  EXPECT_FLOAT_EQ(4.0f, r[3].data.param.x);
  EXPECT_EQ(2, ZtAnimAnimationGetNumNodes(read));

  // A stream that ends inside the key frames gives nothing and keeps nothing.
  const std::vector<std::uint8_t> cut(payload.begin(), payload.end() - 8);
  ZtAnimAnimation* none = nullptr;
  ReadThroughStream(cut, [&](ZwStream* s) { none = ZtAnimAnimationStreamRead(s); });
  EXPECT_EQ(nullptr, none);

  // A frame count whose stream size passes 31 bits is refused before anything
  // is made (the size must not wrap to a small one).
  writers::AnimationDesc huge = animation;
  // At 32 bytes a frame, 0x70000006 frames need 0xE000000C0 bytes. Cut to 32 bits that is 0xC0, or
  // 192, the size of just six frames, and the reader would then write far past a small block.
  huge.numFrames = 0x70000006;
  const auto hugePayload = writers::WriteAnimationPayload(huge);
  ReadThroughStream(hugePayload, [&](ZwStream* s) { none = ZtAnimAnimationStreamRead(s); });
  EXPECT_EQ(nullptr, none);
  // A plain copy that shares the original's frames and custom data, so it must not be destroyed;
  // it serves to ask for the size with a different frame count.
  ZtAnimAnimation probe = *a;
  probe.numFrames = 0x70000006;
  EXPECT_EQ(-1, ZpUVAnimKeyFrameStreamGetSize(&probe));

  ZpUVAnimDestroy(read);
  ZpUVAnimDestroy(a);
}

}  // namespace
