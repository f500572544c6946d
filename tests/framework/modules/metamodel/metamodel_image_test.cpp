// Metamodel and instance lighting images: writer-made images fix up into
// usable records; damaged ones are refused and left exactly as they were.
#include "framework/modules/metamodel/metamodel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "writers/description_words.h"
#include "framework/core/graphics/partial_instance.h"
#include "writers/metamodel_writer.h"

namespace {

using namespace TULM::Framework;
using quillmoor::writers::MetaModelContents;
using quillmoor::writers::MetaModelValue;
using quillmoor::writers::WriteMetaModel;

// Checks that metamodel and instance lighting images made by the writers are converted in place
// into usable records, and that damaged ones are refused with their bytes unchanged. The image
// tests go from contents structs through a writer into a Block. The fixup then works on that
// Block's own storage, so the records read afterwards live no longer than it does. The description
// tests start one step earlier, with text: the parser fills the same contents structs, which are
// then written and fixed up, or it fails with an exact message.
constexpr std::uint32_t H(const char* s) { return TULM::Common::HashString_SDBM(s); }

// An image in its own aligned block, ending where the bytes end.
struct Block {
  // The division rounds down, so one word is added to hold the tail: 17 bytes take 3 words. The
  // last word can hold spare zero bytes past the image, so the exact length is kept in size and
  // passed to the fixup.
  explicit Block(const std::vector<std::uint8_t>& b) : words(b.size() / 8 + 1), size(b.size()) {
    std::memcpy(words.data(), b.data(), b.size());
  }
  void* data() { return words.data(); }
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(words.data()); }
  std::vector<std::uint64_t> words;
  std::size_t size;
};

// Indices count within the lists of the same contents: Asset(0) is crate_model, parts {0, 1} are
// body and the unnamed shadow part, and the predicate's leading 0 is Health. The second part has
// no name or attributes and Dead has no predicates, which gives the tests empty lists to check.
// Variable types are codes: 4 is float, 1 is bool.
MetaModelContents Sample() {
  MetaModelContents c;
  c.guid = TULM::Common::guid128_t(1, 2, 3, 4);
  c.name = "crate";
  c.assets = {{"crate_model", "models/crate", 0x300FB84A, TULM::Common::guid128_t(9, 9, 9, 9)}};
  c.variables = {{"Health", 4}, {"Open", 1}};
  c.parts = {
      {"ModelPart", "body", {{"Model", MetaModelValue::Asset(0)}, {"Tint", MetaModelValue::Rgba(1, 2, 3, 4)},
                             {"Scale", MetaModelValue::Float(2.5f)}, {"AttachPoint", MetaModelValue::String("JO_root")},
                             {"Offset", MetaModelValue::Vector(1, 2, 3)}}},
      {"ShadowBlobPart", "", {}},
  };
  quillmoor::writers::MetaModelStateDesc alive;
  alive.object.name = "Alive";
  alive.parts = {0, 1};
  alive.predicates = {{0, PRED_GT, MetaModelValue::Float(0.0f)}};
  quillmoor::writers::MetaModelStateDesc dead;
  dead.object.name = "Dead";
  dead.parts = {1};
  c.states = {alive, dead};
  return c;
}

// The "assets bound" flag and the assets' bindings are the manager's: an
// image that arrives with them set is bound like any other.
TEST(MetaModelImage, RunTimeBindingsAreNotTakenFromTheFile) {
  Block b(WriteMetaModel(Sample()));
  // Byte 12 holds the flags as a big-endian 32-bit value. Bit 0 is set along with the bound flag
  // to show that the fixup clears just that flag and does not zero the whole word.
  KZ::Endian::big_put(b.bytes() + 12, MM_MetaModel::kFlagAssetsBound | 1, 4);
  // The word at byte 44 is the offset of the asset array from the start of the image, so assets +
  // 28 is the first asset's m_pUserData field. It is read here, before Fixup converts the image.
  const std::uint32_t assets = KZ::Endian::big_get(b.bytes() + 44, 4);
  KZ::Endian::big_put(b.bytes() + assets + 28, 1, 4);
  MM_MetaModel* mm = MM_MetaModel::Fixup(b.data(), b.size);
  ASSERT_NE(mm, nullptr);
  EXPECT_EQ(mm->m_flags, 1u) << "other flag bits stay";
  EXPECT_EQ(mm->GetAsset(0)->m_pUserData, 0u);
}

// References between records are checked by address, not by content: a state's part must be the
// very object in the metamodel's part pool, since both states share the pool's one copy of the
// shadow part.
TEST(MetaModelImage, FixesUpEveryRecord) {
  Block b(WriteMetaModel(Sample()));
  MM_MetaModel* mm = MM_MetaModel::Fixup(b.data(), b.size);
  ASSERT_NE(mm, nullptr);
  EXPECT_EQ(mm->GetGuid(), TULM::Common::guid128_t(1, 2, 3, 4));
  ASSERT_EQ(mm->m_nStates, 2);
  const MM_State* alive = mm->GetState(0);
  EXPECT_STREQ(alive->m_pName.get(), "Alive");
  EXPECT_EQ(alive->m_classID, H("State"));
  ASSERT_EQ(alive->m_nParts, 2);
  EXPECT_EQ(alive->GetPart(0), mm->GetPartObject(0));
  EXPECT_EQ(mm->GetState(1)->GetPart(0), mm->GetPartObject(1));
  const MM_Predicate* p = alive->GetPredicate(0);
  EXPECT_EQ(p->m_pVariable.get(), mm->GetVariable(0));
  EXPECT_STREQ(mm->GetVariable(0)->m_pName.get(), "Health");
  EXPECT_EQ(p->m_compareOp, PRED_GT);

  const MM_Object* body = mm->GetPartObject(0);
  // The literal pins the hash itself. A comparison with H would still pass if the hash function
  // changed for the writer and the test alike.
  EXPECT_EQ(body->m_classID, 0x31D2E4DCu);  // "ModelPart"
  EXPECT_EQ(body->GetAsset(), mm->GetAsset(0));
  const MM_Attribute* tint = body->GetAttributeByName(H("Tint"));
  ASSERT_NE(tint, nullptr);
  const MM_RGBA rgba = tint->m_value.GetRGBA();  // colour cells are not offsets
  EXPECT_EQ(rgba.r, 1);
  EXPECT_EQ(rgba.a, 4);
  EXPECT_EQ(body->GetAttributeByName(H("Scale"))->m_value.GetFloat(), 2.5f);
  EXPECT_STREQ(body->GetAttributeByName(H("AttachPoint"))->GetString(), "JO_root");
  float v[3];
  body->GetAttributeByName(H("Offset"))->m_value.GetValue(v);
  EXPECT_EQ(v[2], 3.0f);
  // Empty lists stay null.
  EXPECT_EQ(mm->GetPartObject(1)->m_nAttributes, 0);
  // A zero offset has to stay null and not become the address of the image's start, or a caller
  // that tests the pointer would read the header as records.
  EXPECT_FALSE(mm->GetPartObject(1)->m_pAttributeArr);
  EXPECT_FALSE(mm->GetPartObject(1)->m_pName);
  EXPECT_FALSE(mm->GetState(1)->m_pPredicateArr);
  EXPECT_EQ(mm->GetPartObject(1)->GetAttributeByName(H("Tint")), nullptr);
  EXPECT_EQ(mm->GetPartObject(1)->GetAsset(), nullptr);
}

TEST(MetaModelImage, ComparisonOperators) {
  // PRED_BOGUS and PRED_NUM_COMPARISON_OPERATORS are no comparisons: with 1 and 1 both must give
  // false, although the operands are equal.
  struct Case {
    int op;
    float a, b;
    bool want;
  } cases[] = {{PRED_GT, 2, 1, true},  {PRED_GT, 1, 1, false}, {PRED_LT, 1, 2, true},  {PRED_GE, 1, 1, true},
               {PRED_LE, 2, 1, false}, {PRED_EQ, 3, 3, true},  {PRED_NEQ, 3, 3, false}, {PRED_BOGUS, 1, 1, false},
               {PRED_NUM_COMPARISON_OPERATORS, 1, 1, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(MM_Predicate::EvalCompareOp(c.op, c.a, c.b), c.want) << c.op;
    // The operands are small whole numbers, so the casts lose nothing and one expected result
    // serves the float, 32-bit and 8-bit overloads.
    EXPECT_EQ(MM_Predicate::EvalCompareOp(c.op, static_cast<std::uint32_t>(c.a), static_cast<std::uint32_t>(c.b)), c.want);
    EXPECT_EQ(MM_Predicate::EvalCompareOp(c.op, static_cast<std::uint8_t>(c.a), static_cast<std::uint8_t>(c.b)), c.want);
  }
}

// Damage that must be refused, each applied to a fresh sample image.
TEST(MetaModelImage, RefusesDamagedImagesUntouched) {
  const MetaModelContents contents = Sample();
  const auto layout = quillmoor::writers::LayMetaModel(contents);
  const std::vector<std::uint8_t> good = WriteMetaModel(contents);
  // Here n is the width of the field in bytes: 4 for offsets and sizes, 2 for counts. A wrong
  // width would also overwrite the neighbouring field, and the image could then be refused for a
  // reason other than the one named.
  auto put = [](std::vector<std::uint8_t>& b, std::uint32_t at, std::uint32_t v, int n = 4) {
    KZ::Endian::big_put(&b[at], v, n);
  };
  const auto size = static_cast<std::uint32_t>(good.size());
  // The lambdas hold size, layout and put by reference, so the table must not outlive those
  // locals. As an example of a value, size - 16 starts the state array inside the image, but its
  // two states do not fit in the 16 bytes left.
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::size_t cut = 0;  // bytes taken off the end of the data
  } cases[] = {
      {"version 9", [&](auto& b) { put(b, 4, 9); }},
      {"bad magic", [&](auto& b) { put(b, 0, 0x4D4D646D); }},
      {"87 bytes", [](auto&) {}, good.size() - 87},
      {"stored size beyond the data", [&](auto& b) { put(b, 8, size + 4); }},
      {"stored size below the header", [&](auto& b) { put(b, 8, 80); }},
      {"state array beyond the end", [&](auto& b) { put(b, 48, size - 16); }},
      {"too many states", [&](auto& b) { put(b, 78, 200, 2); }},
      {"misaligned part pool", [&](auto& b) { put(b, 64, layout.parts + 2); }},
      {"null array with a count", [&](auto& b) { put(b, 52, 0); }},
      {"part pool overlapping the predicate pool", [&](auto& b) { put(b, 64, layout.predicates); }},
      {"part list entry outside the pool", [&](auto& b) { put(b, layout.lists + 4, layout.parts + 4); }},
      {"predicate variable outside the variables", [&](auto& b) { put(b, layout.predicates + 4, layout.attributes); }},
      {"string beyond the end", [&](auto& b) { put(b, layout.states + 8, size + 8); }},
      {"unterminated string", [&](auto& b) { put(b, layout.states + 8, size - 1), b[size - 1] = 'x'; }},
      {"string running into a record", [&](auto& b) { put(b, layout.variables, layout.states + 1); }},
      {"asset value outside the assets", [&](auto& b) { put(b, layout.attributes, layout.assets + 8); }},
      {"attribute list beyond the end", [&](auto& b) { put(b, layout.parts + 16, 0xFFFF, 2); }},
      {"unknown offset value type", [&](auto& b) { put(b, layout.attributes + 20, 8 | 16); }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes);
    // The cut comes after the damage, so put still has a full-size image to write into. For the
    // 87-byte case it takes off good.size() - 87.
    bytes.resize(bytes.size() - c.cut);
    Block b(bytes);
    const char* error = nullptr;
    EXPECT_EQ(MM_MetaModel::Fixup(b.data(), b.size, &error), nullptr) << c.what;
    // A refusal has to give a reason as well as null. The pointer starts as null in each pass, so
    // a reason from an earlier case cannot satisfy the check.
    EXPECT_NE(error, nullptr) << c.what;
    // The comparison is with the damaged bytes that went in, not with the good image. It would
    // fail if Fixup converted fields while still checking others, since a late refusal would leave
    // the image half converted.
    EXPECT_EQ(std::memcmp(b.bytes(), bytes.data(), bytes.size()), 0) << c.what << " changed the image";
  }
  EXPECT_EQ(MM_MetaModel::Fixup(nullptr, 100), nullptr);
}

TEST(InstanceLightingImage, FixesUpEntriesAndRefusesDamage) {
  quillmoor::writers::InstanceLightingContents c;
  c.metaModelGuid = TULM::Common::guid128_t(1, 2, 3, 4);
  // An entry is a state, a part and its data. The first instance has four bytes of 7 for state 0,
  // part 1 and no data for state 1, part 0; the second has the single byte 5 for state 0, part 0.
  c.instances = {{{0, 1, {7, 7, 7, 7}}, {1, 0, {}}}, {{0, 0, {5}}}};
  const std::vector<std::uint8_t> good = quillmoor::writers::WriteInstanceLighting(c);
  {
    Block b(good);
    auto* img = static_cast<MM_InstanceLightingData*>(b.data());
    ASSERT_TRUE(img->InplaceFixup(b.size));
    EXPECT_EQ(img->m_metaModelGUID.Get(), c.metaModelGuid);
    const auto& first = img->m_lightingInfoArr.get()[0];
    EXPECT_EQ(first.count, 2u);
    const auto* e = first.Find(0, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->data.get()[0], 7);
    // An entry without data is still found, with a null data pointer. In the next check Find
    // itself returns null, because this instance has no entry for that pair.
    EXPECT_EQ(first.Find(1, 0)->data.get(), nullptr);
    EXPECT_EQ(first.Find(0, 0), nullptr);  // belongs to the second instance
    EXPECT_EQ(img->m_lightingInfoArr.get()[1].Find(0, 0)->data.get()[0], 5);
  }
  auto put = [](std::vector<std::uint8_t>& b, std::uint32_t at, std::uint32_t v, int n = 4) {
    KZ::Endian::big_put(&b[at], v, n);
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  } cases[] = {
      {"version 2", [&](auto& b) { put(b, 4, 2); }},
      {"bad magic", [&](auto& b) { put(b, 0, 1); }},
      {"info count beyond the end", [&](auto& b) { put(b, 32, 400, 2); }},
      {"info entries beyond the entry array", [&](auto& b) { put(b, 36, 4); }},
      {"entry data beyond the end", [&](auto& b) { put(b, 36 + 16 + 4, static_cast<std::uint32_t>(good.size())); }},
  };
  for (const Case& cs : cases) {
    std::vector<std::uint8_t> bytes = good;
    cs.damage(bytes);
    Block b(bytes);
    EXPECT_FALSE(static_cast<MM_InstanceLightingData*>(b.data())->InplaceFixup(b.size)) << cs.what;
    EXPECT_EQ(std::memcmp(b.bytes(), bytes.data(), bytes.size()), 0) << cs.what;
  }
}

// A metamodel's text description gives the image of the contents it
// describes, byte for byte: every value type, predicates on each variable
// type, a part listed by two states.
TEST(MetaModelDescription, GivesTheImageOfWhatItDescribes) {
  // In a raw string the backslash of the path is one plain character, and it must come through the
  // parser unchanged to match want.path. The # line is skipped, and double spaces between the
  // matrix rows make no difference. States and values refer to parts, variables and assets by
  // name, which want holds as indices: shadow is part 1 and Hits is variable 2.
  constexpr const char* kText = R"(# a crate
guid {00000001-0000-0002-0000-000300000004}
name "crate"
path "models\crate"
asset "crate_model" "TULM_MESH" {00000009-0000-0009-0000-000900000009}
asset "crate_box" "0x370BD1B9" {00000007-0000-0000-0000-000000000000}
asset "oddly_named" "0xnothex" {00000008-0000-0000-0000-000000000000}
variable "Health" float
variable "Open" bool
variable "Hits" u32
variable "0xDD62B865" u32
part "ModelPart" "body"
  asset "Model" "crate_model"
  rgba "Tint" 1 2 3 4
  float "Scale" 2.5
  string "AttachPoint" "JO_root"
  vector "Offset" 1 2 -3
  u32 "Count" 0x10
  bool "Lit" true
end
part "ShadowBlobPart" "shadow"
  u32 "0x22898A7F" 9
  u32 "0xlayer" 9
end
state "Alive"
  part "body"
  part "shadow"
  when "Health" gt 0
  when "Open" eq false
  matrix "Xform" 1 0 0 0  0 1 0 0  0 0 1 0  0 2 0 1
end
state "Dead" "VehicleDamageState"
  part "shadow"
  when "Hits" ge 3
end
)";
  MetaModelContents want;
  ASSERT_TRUE(quillmoor::writers::ParseDescriptionGuid("{00000001-0000-0002-0000-000300000004}", &want.guid));
  want.name = "crate";
  want.path = "models\\crate";
  // A type in hex is the type id itself (the occluder marker); any other is hashed.
  want.assets = {{"crate_model", "", 0x300FB84A}, {"crate_box", "", MM_MetaModel::kOccluderTypeId},
                 {"oddly_named", "", H("0xnothex")}};
  ASSERT_TRUE(quillmoor::writers::ParseDescriptionGuid("{00000009-0000-0009-0000-000900000009}", &want.assets[0].guid));
  ASSERT_TRUE(quillmoor::writers::ParseDescriptionGuid("{00000007-0000-0000-0000-000000000000}", &want.assets[1].guid));
  ASSERT_TRUE(quillmoor::writers::ParseDescriptionGuid("{00000008-0000-0000-0000-000000000000}", &want.assets[2].guid));
  want.variables = {{"Health", 4}, {"Open", 1}, {"Hits", 2}, {"0xDD62B865", 2}};
  want.parts = {
      {"ModelPart", "body", {{"Model", MetaModelValue::Asset(0)}, {"Tint", MetaModelValue::Rgba(1, 2, 3, 4)},
                             {"Scale", MetaModelValue::Float(2.5f)}, {"AttachPoint", MetaModelValue::String("JO_root")},
                             {"Offset", MetaModelValue::Vector(1, 2, -3)}, {"Count", MetaModelValue::UInt(16)},
                             {"Lit", MetaModelValue::Bool(true)}}},
      // An attribute name in hex is the id itself; any other is hashed.
      {"ShadowBlobPart", "shadow", {{"0x22898A7F", MetaModelValue::UInt(9), "", 0x22898A7F},
                                    {"0xlayer", MetaModelValue::UInt(9)}}},
  };
  quillmoor::writers::MetaModelStateDesc alive, dead;
  alive.object.name = "Alive";
  // The sixteen numbers keep the order of the text, so the 2 in the fourth group of four is
  // element 13.
  alive.object.attributes = {{"Xform", MetaModelValue::Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1})}};
  alive.parts = {0, 1};
  // A predicate's value takes the type of its variable: the 0 given for Health becomes a float and
  // the false for Open a bool.
  alive.predicates = {{0, PRED_GT, MetaModelValue::Float(0.0f)}, {1, PRED_EQ, MetaModelValue::Bool(false)}};
  dead.object.name = "Dead";
  dead.object.className = "VehicleDamageState";
  dead.parts = {1};
  dead.predicates = {{2, PRED_GE, MetaModelValue::UInt(3)}};
  want.states = {alive, dead};
  MetaModelContents got;
  std::string error;
  ASSERT_TRUE(quillmoor::writers::ParseMetaModelDescription(kText, &got, &error)) << error;
  EXPECT_EQ(WriteMetaModel(got), WriteMetaModel(want));
  // And the reader takes it.
  Block b(WriteMetaModel(got));
  const MM_MetaModel* mm = MM_MetaModel::Fixup(b.data(), b.size);
  ASSERT_NE(mm, nullptr);
  EXPECT_EQ(mm->GetAsset(0)->m_typeID, H("TULM_MESH"));
  EXPECT_EQ(mm->GetAsset(1)->m_typeID, MM_MetaModel::kOccluderTypeId);
  // A variable named in hex is known by that id; a state's class is its name's hash.
  EXPECT_EQ(mm->GetVariable(2)->m_ID, H("Hits"));
  EXPECT_EQ(mm->GetVariable(3)->m_ID, 0xDD62B865u);
  EXPECT_EQ(mm->GetState(0)->m_classID, H("State")) << "a state of no class given is a plain one";
  EXPECT_EQ(mm->GetState(1)->m_classID, 0xD8A01FB6u);
}

TEST(MetaModelDescription, FaultsAreRefusedAtTheirLine) {
  // Messages are matched in full. Lines count from 1, and the number is that of the line at fault:
  // in the second case the repeated asset is blamed, not the first. Names must be given before
  // use, so the state that lists the part "later" fails even though that part follows it.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"asset \"a\" \"TULM_MESH\" {1}\n", "line 1: usage: asset \"NAME\" \"TYPE\" GUID"},
      {"asset \"a\" \"T\" {00000001-0000-0002-0000-000300000004}\nasset \"a\" \"T\" {00000001-0000-0002-0000-000300000004}\n",
       "line 2: asset \"a\" is given twice"},
      {"variable \"v\" double\n", "line 1: usage: variable \"NAME\" bool|u32|float"},
      {"state \"s\" \"\"\nend\n", "line 1: usage: state \"NAME\" [\"CLASS\"]"},
      {"part \"ModelPart\" \"p\"\n  asset \"Model\" \"none\"\nend\n",
       "line 2: an asset value names an asset given before"},
      {"part \"ModelPart\" \"p\"\n  rgba \"Tint\" 1 2 3 256\nend\n", "line 2: an rgba is 4 numbers 0 to 255"},
      {"part \"ModelPart\" \"p\"\n  matrix \"X\" 1 0 0\nend\n", "line 2: a matrix is 16 numbers"},
      {"part \"ModelPart\" \"p\"\n  colour \"X\" 1\nend\n",
       "line 2: unknown value type 'colour' (bool, u32, float, string, asset, matrix, vector, rgba)"},
      {"part \"ModelPart\" \"p\"\n", "line 1: a part has no end"},
      {"state \"s\"\n  part \"later\"\nend\npart \"ModelPart\" \"later\"\nend\n",
       "line 2: usage: part \"NAME\" (a part given before)"},
      {"variable \"v\" bool\nstate \"s\"\n  when \"v\" eq 1\nend\n", "line 3: a bool is true or false"},
      {"state \"s\"\n  when \"v\" eq 1\nend\n",
       "line 2: usage: when \"VARIABLE\" gt|lt|ge|le|eq|ne VALUE (a variable given before)"},
      {"end\n",
       "line 1: unknown keyword 'end' (expected guid, name, path, source, asset, variable, part or state)"},
  };
  for (const auto& c : cases) {
    MetaModelContents got;
    std::string error;
    EXPECT_FALSE(quillmoor::writers::ParseMetaModelDescription(c.text, &got, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// An instance lighting description gives an image whose entries hold blind
// data the partial instances bind: each "buffer" one buffer of RGBA6
// colours, three bytes a vertex, "none" a buffer index without one.
TEST(InstanceLightingDescription, GivesBlindDataOfRgba6Buffers) {
  quillmoor::writers::InstanceLightingContents contents;
  std::string error;
  // A buffer line is a list of runs, each a colour and a vertex count: here two vertices of 255 0
  // 0 255, then one of 0 252 4 128.
  ASSERT_TRUE(quillmoor::writers::ParseInstanceLightingDescription(R"(metamodel {0C17000A-0000-0000-0000-00000000C170}
instance
  entry 0 1
    buffer 255 0 0 255 2  0 252 4 128 1
    none
  end
end
)",
                                                                   &contents, &error))
      << error;
  TULM::Common::guid128_t named;
  ASSERT_TRUE(quillmoor::writers::ParseDescriptionGuid("{0C17000A-0000-0000-0000-00000000C170}", &named));
  EXPECT_EQ(contents.metaModelGuid, named);
  Block b(quillmoor::writers::WriteInstanceLighting(contents));
  auto* image = static_cast<MM_InstanceLightingData*>(b.data());
  ASSERT_TRUE(image->InplaceFixup(b.size));
  const auto* entry = image->m_lightingInfoArr.get()[0].Find(0, 1);
  ASSERT_NE(entry, nullptr);
  // Binding starts from a bare address inside the image, so the memory around it is registered
  // first. The region is given up again at the end of the test, while b still exists.
  TULM::PartialInstance::RegisterBlindDataRegion(b.data(), b.size);
  const TULM::PartialInstance::AttachPartialInstanceData_Context* bound =
      TULM::PartialInstance::BindPartialInstanceData(entry->data.get());
  ASSERT_NE(bound, nullptr);
  // The "none" line takes an index without giving a buffer: index 0 is the buffer, index 1 is
  // null, and the count is 2.
  ASSERT_EQ(bound->maxAtomics, 2);
  EXPECT_EQ(bound->pInstanceDataArray[1], nullptr);
  const TULM::PartialInstance::NgcVertexBuffer* buffer = bound->pInstanceDataArray[0];
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(buffer->data.size, 3 * TULM::PartialInstance::kVertexLightingBytes);
  // 6 bits each of red, green, blue, alpha from the top: 255 0 0 255 is
  // 63 0 0 63, and 0 252 4 128 is 0 63 1 32.
  const std::vector<std::uint8_t> expected = {0xFC, 0x00, 0x3F, 0xFC, 0x00, 0x3F, 0x03, 0xF0, 0x60};
  EXPECT_EQ(std::vector<std::uint8_t>(buffer->data.pData, buffer->data.pData + buffer->data.size), expected);
  TULM::PartialInstance::UnregisterBlindDataRegion(b.data());
}

TEST(InstanceLightingDescription, FaultsAreRefusedAtTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"instance\nend\n", "no metamodel line"},
      {"metamodel {1}\n", "line 1: usage: metamodel GUID"},
      {"entry 0 0\n", "line 1: unknown keyword 'entry' (expected metamodel or instance)"},
      {"instance\n  entry 0\nend\n", "line 2: usage: entry STATE PART (0 to 65535 each)"},
      {"instance\n  entry 0 70000\nend\n", "line 2: usage: entry STATE PART (0 to 65535 each)"},
      {"instance\n  entry 0 0\n    buffer 1 2 3 4\n  end\nend\n", "line 3: usage: buffer R G B A COUNT [R G B A COUNT]..."},
      {"instance\n  entry 0 0\n    buffer 1 2 3 256 1\n  end\nend\n", "line 3: a colour's parts are 0 to 255"},
      {"instance\n  entry 0 0\n    buffer 1 2 3 4 0\n  end\nend\n", "line 3: a run holds 1 to 65535 vertices"},
      {"instance\n  entry 0 0\n    buffer 1 2 3 4 1\n", "line 3: an entry has no end"},
      {"instance\n", "line 1: an instance has no end"},
  };
  for (const auto& c : cases) {
    quillmoor::writers::InstanceLightingContents got;
    std::string error;
    EXPECT_FALSE(quillmoor::writers::ParseInstanceLightingDescription(c.text, &got, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace

