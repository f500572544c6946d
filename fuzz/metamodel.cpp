// Fuzz target for the metamodel reader ('MMdl' version 10): the input is the
// resource image. An image the reader accepts is then walked as the instance
// walks it: every state's parts, predicates and their variables, every
// attribute of states and parts with its value read by type.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/modules/metamodel/metamodel.h"

namespace {

volatile std::uint32_t g_sink;

void Touch(const char* s) {
  if (s != nullptr) g_sink = g_sink + static_cast<std::uint32_t>(std::strlen(s));
}

void WalkObject(const TULM::Framework::MM_Object& o) {
  using namespace TULM::Framework;
  Touch(o.m_pName.get());
  Touch(o.m_pClassName.get());
  for (std::uint32_t i = 0, n = o.m_nAttributes; i < n; ++i) {
    const MM_Attribute* a = o.GetAttribute(i);
    Touch(a->m_pName.get());
    Touch(a->m_pScope.get());
    Touch(a->GetString());
    float m[16];
    if (a->m_valueType == MM_VALUE_TYPE_MATRIX) a->m_value.GetValue(m);
    float v[3];
    if (a->m_valueType == MM_VALUE_TYPE_VECTOR) a->m_value.GetValue(v);
    if (a->m_valueType == MM_VALUE_TYPE_ASSET && a->m_value.GetAsset() != nullptr)
      g_sink = g_sink + a->m_value.GetAsset()->m_typeID;
  }
  g_sink = g_sink + (o.GetAsset() != nullptr ? 1u : 0u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace TULM::Framework;
  // Aligned like a loaded resource, ending where the input ends.
  std::vector<std::uint64_t> words(size / 8 + 1);
  std::memcpy(words.data(), data, size);
  MM_MetaModel* mm = MM_MetaModel::Fixup(words.data(), size);
  if (mm == nullptr) {
    // A refused image is untouched.
    if (std::memcmp(words.data(), data, size) != 0) __builtin_trap();
    return 0;
  }
  for (std::uint32_t s = 0, n = mm->m_nStates; s < n; ++s) {
    const MM_State& st = *mm->GetState(s);
    WalkObject(st);
    for (std::uint32_t j = 0, m = st.m_nParts; j < m; ++j) WalkObject(*st.GetPart(j));
    for (std::uint32_t j = 0, m = st.m_nPredicates; j < m; ++j) {
      const MM_Predicate& p = *st.GetPredicate(j);
      if (const MM_Variable* v = p.m_pVariable.get()) {
        Touch(v->m_pName.get());
        g_sink = g_sink + (MM_Predicate::EvalCompareOp(p.m_compareOp, p.m_value.GetFloat(), 1.0f) ? 1u : 0u);
      }
    }
  }
  for (std::uint32_t v = 0, n = mm->m_nVariables; v < n; ++v) Touch(mm->GetVariable(v)->m_pName.get());
  return 0;
}
