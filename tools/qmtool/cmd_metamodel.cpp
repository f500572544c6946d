// qmtool metamodel: "dump FILE" prints a metamodel's assets, variables,
// states (predicates and parts) and part objects with their attributes;
// "build DESCRIPTION OUT" writes the metamodel of a text description;
// "sample DIR" writes sample metamodels (the fuzz seeds in fuzz/corpus/metamodel).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/modules/metamodel/metamodel.h"
#include "qmtool/command.h"
#include "writers/metamodel_writer.h"

namespace {

// Prints metamodel images as an indexed listing and writes them from text descriptions or from
// contents built in code. Both ways of writing fill a MetaModelContents and pass it to
// WriteMetaModel. Dumping goes the other way: Fixup turns an aligned copy of the file into an
// MM_MetaModel, whose assets, variables, states and parts are walked in that order. References to
// assets and parts are printed as indices into those lists, so the lines can be matched by number.
constexpr const char* kCmd = "metamodel";
using namespace TULM::Framework;
using quillmoor::writers::MetaModelContents;
using quillmoor::writers::MetaModelStateDesc;
using quillmoor::writers::MetaModelValue;

const char* Text(const char* s) { return s != nullptr ? s : ""; }

void PrintAttributes(const MM_Object& o, const MM_MetaModel& mm) {
  for (std::uint32_t i = 0, n = o.m_nAttributes; i < n; ++i) {
    const MM_Attribute& a = *o.GetAttribute(i);
    std::printf("      %s (0x%08X) ", Text(a.m_pName.get()), a.m_ID.get());
    switch (static_cast<std::uint32_t>(a.m_valueType)) {
      case MM_VALUE_TYPE_BOOL: std::printf("bool %s\n", a.m_value.GetBool() ? "true" : "false"); break;
      case MM_VALUE_TYPE_UINT32: std::printf("u32 %u\n", a.m_value.GetUInt()); break;
      case MM_VALUE_TYPE_FLOAT: std::printf("float %g\n", a.m_value.GetFloat()); break;
      case MM_VALUE_TYPE_STRING: std::printf("string \"%s\"\n", Text(a.GetString())); break;
      case MM_VALUE_TYPE_ASSET: {
        const MM_Asset* asset = a.m_value.GetAsset();
        // The attribute holds a pointer, so the index is its distance from asset 0: a pointer to
        // the third asset prints 2. A null asset prints -1, which no real index can be.
        std::printf("asset %ld\n", asset != nullptr ? static_cast<long>(asset - mm.GetAsset(0)) : -1L);
        break;
      }
      case MM_VALUE_TYPE_MATRIX: {
        // GetValue fills all 16 floats, but only elements 12 to 14, the translation, are printed.
        // The sample's Alive state has 0, 2, 0 there.
        float m[16];
        a.m_value.GetValue(m);
        std::printf("matrix pos (%g, %g, %g)\n", m[12], m[13], m[14]);
        break;
      }
      case MM_VALUE_TYPE_VECTOR: {
        float v[3];
        a.m_value.GetValue(v);
        std::printf("vector (%g, %g, %g)\n", v[0], v[1], v[2]);
        break;
      }
      case MM_VALUE_TYPE_RGBA: {
        const MM_RGBA c = a.m_value.GetRGBA();
        std::printf("rgba %u %u %u %u\n", c.r, c.g, c.b, c.a);
        break;
      }
      default: std::printf("type %u\n", a.m_valueType.get()); break;
    }
  }
}

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  // Fixup gets a copy in 64-bit words because a byte vector's element type asks for no alignment.
  // The division rounds down and the 2 extra words make up for it: 87 bytes give 10 + 2 words, or
  // 96 bytes, with zeros after the file's data. The size passed on is still the file's own.
  std::vector<std::uint64_t> aligned(bytes.size() / 8 + 2);
  std::memcpy(aligned.data(), bytes.data(), bytes.size());
  const char* error = nullptr;
  const MM_MetaModel* mm = MM_MetaModel::Fixup(aligned.data(), bytes.size(), &error);
  if (mm == nullptr) return qmtool::Fail(kCmd, "%s: not a metamodel: %s", path, error);
  const guid128_t g = mm->GetGuid();
  std::printf("metamodel 0x%08X {%08X-%08X-%08X-%08X}: %u bytes\n", mm->m_uName.get(), g.m_data[0], g.m_data[1],
              g.m_data[2], g.m_data[3], mm->m_size.get());
  for (std::uint32_t i = 0, n = mm->m_nAssets; i < n; ++i) {
    const MM_Asset& a = *mm->GetAsset(i);
    const guid128_t ag = a.m_GUID.Get();
    std::printf("  asset %u: name 0x%08X type 0x%08X {%08X-%08X-%08X-%08X}\n", i, a.m_uName.get(), a.m_typeID.get(),
                ag.m_data[0], ag.m_data[1], ag.m_data[2], ag.m_data[3]);
  }
  for (std::uint32_t i = 0, n = mm->m_nVariables; i < n; ++i) {
    const MM_Variable& v = *mm->GetVariable(i);
    std::printf("  variable %u: %s (0x%08X) type %u\n", i, Text(v.m_pName.get()), v.m_ID.get(), v.m_valueType.get());
  }
  // The position in this table is the stored operator code, so the order must not change: 0 is >
  // and 3 is <=. Codes outside 0 to 5 are printed as a question mark.
  static const char* const kOps[] = {">", "<", ">=", "<=", "==", "!="};
  for (std::uint32_t s = 0, n = mm->m_nStates; s < n; ++s) {
    const MM_State& st = *mm->GetState(s);
    std::printf("  state %u: %s \"%s\"\n", s, Text(st.m_pClassName.get()), Text(st.m_pName.get()));
    PrintAttributes(st, *mm);
    for (std::uint32_t j = 0, m = st.m_nPredicates; j < m; ++j) {
      const MM_Predicate& p = *st.GetPredicate(j);
      const int op = p.m_compareOp;
      const MM_Variable* v = p.m_pVariable.get();
      std::printf("    when %s %s 0x%08X\n", v != nullptr ? Text(v->m_pName.get()) : "(none)",
                  op >= 0 && op < 6 ? kOps[op] : "?", p.m_value.GetUInt());
    }
    // States point into the metamodel's one array of parts, so the distance from part 0 is the
    // number used in the part list below. In the sample, Alive and Dead both refer to part 1, the
    // shadow.
    for (std::uint32_t j = 0, m = st.m_nParts; j < m; ++j)
      std::printf("    part %ld\n", static_cast<long>(st.GetPart(j) - mm->GetPartObject(0)));
  }
  for (std::uint32_t i = 0, n = mm->m_nParts; i < n; ++i) {
    const MM_Object& o = *mm->GetPartObject(i);
    std::printf("  part %u: %s (0x%08X) \"%s\"\n", i, Text(o.m_pClassName.get()), o.m_classID.get(), Text(o.m_pName.get()));
    PrintAttributes(o, *mm);
  }
  return 0;
}

int Build(const char* descPath, const char* outPath) {
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, descPath, &text)) return 1;
  MetaModelContents contents;
  std::string error;
  if (!quillmoor::writers::ParseMetaModelDescription(
          std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &contents, &error)) {
    if (error.rfind("line ", 0) == 0) error = std::string(descPath) + ":" + error.substr(5);
    return qmtool::Fail(kCmd, "%s", error.c_str());
  }
  const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteMetaModel(contents);
  if (!qmtool::WriteFile(kCmd, outPath, bytes.data(), bytes.size())) return 1;
  std::printf("%s: %zu assets, %zu states, %zu parts, %zu bytes\n", outPath, contents.assets.size(),
              contents.states.size(), contents.parts.size(), bytes.size());
  return 0;
}

int Sample(const char* dir) {
  MetaModelContents crate;
  crate.guid = guid128_t(0x11, 0x22, 0x33, 0x44);
  crate.name = "crate";
  crate.assets = {{"crate", "models/crate", 0x300FB84A, guid128_t(0x55, 0x66, 0x77, 0x88)}};
  crate.variables = {{"Health", 4}, {"Distance", 4}};
  crate.parts = {{"ModelPart", "body", {{"Model", MetaModelValue::Asset(0)}, {"Tint", MetaModelValue::Rgba(9, 8, 7, 6)}}},
                 {"ShadowBlobPart", "shadow", {{"Texture", MetaModelValue::String("fx\\shadow.tga")}}}};
  MetaModelStateDesc alive, dead;
  alive.object = {"State", "Alive", {{"Xform", MetaModelValue::Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1})}}};
  alive.parts = {0, 1};
  // Each predicate is a variable index, an operator code as in kOps and a value, so Alive asks for
  // Health > 0 and Distance <= 50.
  alive.predicates = {{0, 0, MetaModelValue::Float(0.0f)}, {1, 3, MetaModelValue::Float(50.0f)}};
  dead.object = {"State", "Dead"};
  dead.parts = {1};
  crate.states = {alive, dead};
  MetaModelContents empty;
  empty.name = "empty";
  std::vector<std::uint8_t> shortImage = quillmoor::writers::WriteMetaModel(crate);
  // Both damaged images start from the crate's good bytes. This one keeps the first 87; the next
  // changes byte 7 alone, so the rest of it stays as written.
  shortImage.resize(87);
  std::vector<std::uint8_t> version9 = quillmoor::writers::WriteMetaModel(crate);
  version9[7] = 9;
  const struct {
    const char* file;
    std::vector<std::uint8_t> bytes;
  } files[] = {
      {"crate.mmdl", quillmoor::writers::WriteMetaModel(crate)},
      {"empty.mmdl", quillmoor::writers::WriteMetaModel(empty)},
      {"short_87.mmdl", shortImage},
      {"version_9.mmdl", version9},
  };
  for (const auto& f : files) {
    const std::string path = std::string(dir) + "/" + f.file;
    if (!qmtool::WriteFile(kCmd, path.c_str(), f.bytes.data(), f.bytes.size())) return 1;
    std::printf("%s: %zu bytes\n", path.c_str(), f.bytes.size());
  }
  return 0;
}

int RunMetaModel(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: metamodel dump FILE | metamodel build DESCRIPTION OUT | metamodel sample DIR");
}

// The operand summary here, the usage text and the argument checks in RunMetaModel are separate,
// so a new subcommand has to be added to all three.
qmtool::Command metamodel{"metamodel", "dump FILE | build DESCRIPTION OUT | sample DIR",
                          "print or write metamodel images", &RunMetaModel};

}  // namespace
