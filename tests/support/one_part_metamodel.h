#pragma once
// A metamodel of one state holding one part, made by the project's writer and
// fixed up in a block the caller keeps: the part's factory must be registered
// under `kind` (with the "State" state factory) before the model is used.
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/modules/metamodel/metamodel_mgr.h"
#include "writers/metamodel_writer.h"

namespace qmtest {

inline TULM::Framework::MM_MetaModel* OnePartMetaModel(const char* kind, const char* partName,
                                                       std::vector<std::uint64_t>& block) {
  quillmoor::writers::MetaModelContents c;
  c.parts = {{kind, partName, {}}};
  c.states = {quillmoor::writers::MetaModelStateDesc{}};
  c.states[0].parts = {0};
  const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteMetaModel(c);
  block.assign(bytes.size() / 8 + 1, 0);
  std::memcpy(block.data(), bytes.data(), bytes.size());
  return TULM::Framework::MM_MetaModel::Fixup(block.data(), bytes.size());
}

}  // namespace qmtest
