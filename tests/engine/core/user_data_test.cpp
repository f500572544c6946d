/*
 * Runs the user-data plug-in end to end: payloads built by the writers are wrapped in an extension
 * chunk, read into a frame, a material or a texture, and checked through the accessors or the raw
 * list. The fixture attaches the plug-in to seven classes and starts the engine, and the tests
 * then read, copy and destroy objects. They pin down two promises: damaged user data costs an
 * object its arrays but not its load, and the stream ends where the next sub-chunk starts. The
 * trailer plug-in stores its value in a global, which shows whether that second promise held.
 */
#include "engine/core/user_data.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/texture.h"
#include "engine/core/texture_dictionary.h"
#include "engine_fixture.h"
#include "plugin_test_class.h"
#include "writers/engine_chunk_writer.h"
#include "writers/engine_plugin_writer.h"

namespace {

using enginetest::EngineInitTest;
using writers::UserDataArrayDesc;
using Geometry = enginetest::TestClass<21>;
using WorldSector = enginetest::TestClass<22>;
using Light = enginetest::TestClass<25>;
using Material = enginetest::TestClass<26>;

// A plug-in after user data in the same extension: it proves the stream was
// left at the end of the user-data sub-chunk.
constexpr std::uint32_t kTrailerId = 0x1F0;
std::int32_t trailerValue = 0;
// Refuses a length other than 4, so a sub-chunk header read from the wrong position makes the
// extension read fail instead of passing unnoticed.
ZwStream* ReadTrailer(ZwStream* stream, std::int32_t length, void*, std::int32_t, std::int32_t) {
  if (length != 4) return nullptr;
  return ZwStreamReadInt32(stream, &trailerValue, 4);
}

// Attaches to the classes while the engine is initialised but not yet open. The trailer goes on
// Material alone, so the tests that check the stream position read into materials.
class UserDataTest : public EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    const ZwClassRegistration classes[zpUSERDATANUMCLASSES] = {
        Geometry::Registration(),
        WorldSector::Registration(),
        {&ZwFrameRegisterPlugin, &ZwFrameRegisterPluginStream},
        {&ZwCameraRegisterPlugin, &ZwCameraRegisterPluginStream},
        Light::Registration(),
        Material::Registration(),
        {&ZwTextureRegisterPlugin, &ZwTextureRegisterPluginStream},
    };
    // All attaching comes before ZwEngineOpen. User data is registered before the trailer and also
    // written before it in the extension.
    ASSERT_TRUE(_zpUserDataPluginAttachTo(classes));
    ASSERT_GE(Material::RegisterPlugin(4, kTrailerId, &PluginDefaultConstructor, &PluginDefaultDestructor,
                                       &PluginDefaultCopy),
              0);
    ASSERT_GE(Material::RegisterPluginStream(kTrailerId, &ReadTrailer, nullptr, nullptr), 0);
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    // The trailer value is a global and outlives a test, so it is cleared here; otherwise a value
    // left by an earlier test could hide a trailer that was not read.
    trailerValue = 0;
  }

  // Wraps a user-data payload as the first sub-chunk of an extension. With the trailer, a second
  // sub-chunk follows whose four little-endian bytes 2A 00 00 00 read back as 0x2A.
  static std::vector<std::uint8_t> Extension(const std::vector<std::uint8_t>& userData, bool trailer = false) {
    std::vector<writers::SubChunk> subs{{writers::kUserDataChunk, userData}};
    if (trailer) subs.push_back({kTrailerId, {0x2A, 0, 0, 0}});
    return writers::WriteExtensionChunk(subs);
  }

  int displayId_ = 0;
};

// Describes an integer array: format 1 is what the reader reports as zpINTUSERDATA. An empty
// vector gives an array that has a name but no elements.
UserDataArrayDesc Ints(const char* name, std::vector<std::int32_t> v) {
  UserDataArrayDesc a;
  a.name = name;
  a.format = 1;
  a.ints = std::move(v);
  return a;
}

// The count and the index do not cover the same set. Three arrays are stored and "empty" has no
// data, so the count is 2, yet indices 0 to 2 are all valid and index 1 gives the empty array's
// record. A loop that runs up to the count would miss the third array.
TEST_F(UserDataTest, FrameAccessorsCountArraysWithData) {
  ZwFrame* frame = ZwFrameCreate();
  UserDataArrayDesc reals;
  reals.format = 2;  // no name
  reals.reals = {0.5f, -2.0f};
  const auto bytes = Extension(writers::WriteUserDataPayload({Ints("bone", {7, -8}), Ints("empty", {}), reals}));
  std::uint32_t consumed = 0;
  ASSERT_TRUE(enginetest::ReadExtensionInto(&frameTKList, frame, bytes, &consumed));
  EXPECT_EQ(bytes.size(), consumed);

  EXPECT_EQ(2, ZwFrameGetUserDataArrayCount(frame));
  const ZpUserDataArray* first = ZwFrameGetUserDataArray(frame, 0);
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ("bone", first->name);
  EXPECT_EQ(zpINTUSERDATA, first->format);
  ASSERT_EQ(2, first->numElements);
  EXPECT_EQ(-8, static_cast<const std::int32_t*>(first->data)[1]);
  // The entry itself must exist, since it is dereferenced here; an array without elements has a
  // null data pointer.
  EXPECT_EQ(nullptr, ZwFrameGetUserDataArray(frame, 1)->data);
  const ZpUserDataArray* third = ZwFrameGetUserDataArray(frame, 2);
  ASSERT_NE(nullptr, third);
  EXPECT_EQ(nullptr, third->name);
  EXPECT_FLOAT_EQ(-2.0f, static_cast<const float*>(third->data)[1]);
  // Indices just outside the three stored arrays, on both sides, give null.
  EXPECT_EQ(nullptr, ZwFrameGetUserDataArray(frame, 3));
  EXPECT_EQ(nullptr, ZwFrameGetUserDataArray(frame, -1));
  ZwFrameDestroy(frame);  // the fixture checks the list was freed
}

// String data is an array of char pointers, one for each element, and a stored length of 0 gives a
// null pointer rather than an empty string. A copy has to duplicate three levels: the array
// records, the pointer table and the characters.
TEST_F(UserDataTest, StringArraysReadTheirElementsAndCopyIndependently) {
  void* material = Material::Create();
  UserDataArrayDesc strings;
  strings.name = "tags";
  strings.format = 3;
  strings.strings = {std::string("abc"), std::nullopt, std::string("hello")};  // lengths 4, 0, 6
  ASSERT_TRUE(Material::ReadExtension(material, Extension(writers::WriteUserDataPayload({strings, Ints("n", {3})}))));
  const ZpUserDataList* list = _zpUserDataList(material, zpUSERDATAMATERIAL);
  ASSERT_EQ(2, list->numArrays);
  const ZpUserDataArray& a = list->arrays[0];
  ASSERT_EQ(3, a.numElements);
  char* const* elements = static_cast<char* const*>(a.data);
  EXPECT_STREQ("abc", elements[0]);
  EXPECT_EQ(nullptr, elements[1]);
  EXPECT_STREQ("hello", elements[2]);
  EXPECT_EQ(4, ZpUserDataGetFormatSize(zpSTRINGUSERDATA));
  // A format number outside the known ones has size 0; the damaged payloads below use the same 4
  // as a bad format.
  EXPECT_EQ(0, ZpUserDataGetFormatSize(4));

  void* copy = Material::Clone(material);
  ASSERT_NE(nullptr, copy);
  const ZpUserDataList* copied = _zpUserDataList(copy, zpUSERDATAMATERIAL);
  ASSERT_EQ(2, copied->numArrays);
  // The pointers are compared before the contents, because a shared block would hold equal text
  // and pass the string checks.
  ASSERT_NE(list->arrays, copied->arrays);
  const ZpUserDataArray& b = copied->arrays[0];
  ASSERT_NE(a.name, b.name);
  EXPECT_STREQ("tags", b.name);
  ASSERT_NE(a.data, b.data);
  char* const* copiedElements = static_cast<char* const*>(b.data);
  EXPECT_NE(elements[0], copiedElements[0]);
  EXPECT_NE(elements[2], copiedElements[2]);
  EXPECT_STREQ("abc", copiedElements[0]);
  EXPECT_EQ(nullptr, copiedElements[1]);
  EXPECT_STREQ("hello", copiedElements[2]);
  EXPECT_EQ(3, static_cast<const std::int32_t*>(copied->arrays[1].data)[0]);
  // The source goes first: had the copy borrowed the characters, the next line would read freed
  // memory.
  Material::Destroy(material);  // the copy stays whole
  EXPECT_STREQ("hello", copiedElements[2]);
  Material::Destroy(copy);
}

// Damaged payloads: each leaves the object without user data, the stream at
// the sub-chunk's end (the trailer is read) and nothing allocated.
TEST_F(UserDataTest, DamagedPayloadsLeaveTheObjectWithoutUserData) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> payload;
  };
  // Builds a payload field by field, for counts and lengths the descriptor writer would not
  // produce. The order is the array count, then for each array the name length, name, format,
  // element count and elements.
  auto raw = [](auto build) {
    writers::EngineChunkWriter w;
    build(w);
    return w.Data();
  };
  UserDataArrayDesc badFormat = Ints("x", {1});
  badFormat.format = 4;
  std::vector<std::uint8_t> truncated = writers::WriteUserDataPayload({Ints("abc", {1, 2, 3})});
  // The payload ends with the integers 1, 2, 3, so dropping two bytes leaves half of the last one.
  truncated.resize(truncated.size() - 2);
  // The large counts also catch size sums done in 32 bits: 0x40000001 floats of 4 bytes wrap to 4,
  // exactly the one float stored, and 0x40000000 string lengths wrap to 0. The "format 4" case
  // puts a good array first, which must be released when the second one is refused.
  const Case cases[] = {
      {"format 4", writers::WriteUserDataPayload({Ints("ok", {1}), badFormat})},
      {"negative array count", raw([](auto& w) { w.U32(0xFFFFFFFFu); })},
      {"array count beyond the payload", raw([](auto& w) { w.U32(0x10000000u).U32(0).U32(1).U32(0); })},
      {"name length beyond the payload", raw([](auto& w) { w.U32(1).U32(0x7FFFFFF0u).U32(1).U32(0); })},
      {"negative element count", raw([](auto& w) { w.U32(1).U32(0).U32(1).U32(0xFFFFFFFEu); })},
      {"element count beyond the payload", raw([](auto& w) { w.U32(1).U32(0).U32(2).U32(0x40000001u).F32(1); })},
      {"string count beyond the payload", raw([](auto& w) { w.U32(1).U32(0).U32(3).U32(0x40000000u).U32(0); })},
      {"string length beyond the payload", raw([](auto& w) { w.U32(1).U32(0).U32(3).U32(1).U32(99).Text("ab"); })},
      {"payload cut short", truncated},
      {"empty payload", {}},
  };
  for (const Case& c : cases) {
    // Taken before the material exists and compared after it is destroyed, so a block left over
    // from a half-read list shows up as a difference.
    const std::size_t before = enginetest::Memory().live.size();
    void* material = Material::Create();
    trailerValue = 0;
    const auto bytes = Extension(c.payload, true);
    std::uint32_t consumed = 0;
    // The read still succeeds: damage is contained in the user data and the rest of the extension
    // is used.
    EXPECT_TRUE(Material::ReadExtension(material, bytes, &consumed)) << c.what;
    EXPECT_EQ(bytes.size(), consumed) << c.what;
    EXPECT_EQ(0x2A, trailerValue) << c.what;
    const ZpUserDataList* list = _zpUserDataList(material, zpUSERDATAMATERIAL);
    EXPECT_EQ(0, list->numArrays) << c.what;
    EXPECT_EQ(nullptr, list->arrays) << c.what;
    Material::Destroy(material);
    EXPECT_EQ(before, enginetest::Memory().live.size()) << c.what;
  }
}

TEST_F(UserDataTest, UnterminatedNamesAreTerminatedAndPayloadTailsSkipped) {
  void* material = Material::Create();
  writers::EngineChunkWriter w;
  // The name length 4 covers just the letters, so the reader has to add the terminating zero
  // itself; the array holds one integer, 5.
  w.U32(1).U32(4).Text("wxyz").U32(1).U32(1).U32(5);  // name stored without its zero
  w.U32(0xDEADBEEF);                                   // bytes after the list
  const auto bytes = Extension(w.Data(), true);
  std::uint32_t consumed = 0;
  ASSERT_TRUE(Material::ReadExtension(material, bytes, &consumed));
  EXPECT_EQ(bytes.size(), consumed);
  EXPECT_EQ(0x2A, trailerValue);
  const ZpUserDataList* list = _zpUserDataList(material, zpUSERDATAMATERIAL);
  ASSERT_EQ(1, list->numArrays);
  EXPECT_STREQ("wxyz", list->arrays[0].name);
  EXPECT_EQ(5, static_cast<const std::int32_t*>(list->arrays[0].data)[0]);
  Material::Destroy(material);
}

TEST_F(UserDataTest, TexturesOfADictionaryCarryTheirUserData) {
  writers::TextureDictionaryDesc desc;
  writers::NativeTextureDesc good, damaged;
  good.name = "lamp";
  good.pixels.resize(4);
  good.rasterFlags = static_cast<std::uint32_t>(enginetest::TestRasterFlags(4, 0x06, 6));
  damaged = good;
  damaged.name = "post";
  writers::EngineChunkWriter goodSub, damagedSub;
  goodSub.Chunk(writers::kUserDataChunk, writers::WriteUserDataPayload({Ints("glow", {9})}));
  // Read as a little-endian array count this is 0x7FFFFFFF, with no array behind it.
  damagedSub.Chunk(writers::kUserDataChunk, std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x7F});
  good.extension = goodSub.Data();
  damaged.extension = damagedSub.Data();
  desc.textures = {good, damaged};
  const auto bytes = writers::WriteTextureDictionary(desc);
  ZwMemory memory{const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  // Moves past the dictionary's chunk header, as ZwTexDictionaryStreamRead starts at the chunk's
  // contents.
  ASSERT_TRUE(ZwStreamFindChunk(s, zwID_TEXDICTIONARY, nullptr, nullptr));
  ZwTexDictionary* dict = ZwTexDictionaryStreamRead(s);
  ZwStreamClose(s, nullptr);
  ASSERT_NE(nullptr, dict);
  ZwTexture* lamp = ZwTexDictionaryFindNamedTexture(dict, "lamp");
  ZwTexture* post = ZwTexDictionaryFindNamedTexture(dict, "post");
  ASSERT_NE(nullptr, lamp);
  ASSERT_NE(nullptr, post);  // loaded, without user data
  const ZpUserDataList* lampData = _zpUserDataList(lamp, zpUSERDATATEXTURE);
  ASSERT_EQ(1, lampData->numArrays);
  EXPECT_STREQ("glow", lampData->arrays[0].name);
  EXPECT_EQ(0, _zpUserDataList(post, zpUSERDATATEXTURE)->numArrays);
  ZwTexDictionaryDestroy(dict);
}

}  // namespace
