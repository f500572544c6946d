#pragma once
// Metamodels made by the project's writer and fixed up in a block the caller
// keeps, and an entity standing for an instance's client. A model of one
// state holding one part needs the part's factory registered under `kind`
// (with the "State" state factory) before it is used.
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/core/entity.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "writers/metamodel_writer.h"

namespace qmtest {

inline TULM::Framework::MM_MetaModel* WrittenMetaModel(const quillmoor::writers::MetaModelContents& contents,
                                                       std::vector<std::uint64_t>& block) {
  const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteMetaModel(contents);
  block.assign(bytes.size() / 8 + 1, 0);
  std::memcpy(block.data(), bytes.data(), bytes.size());
  return TULM::Framework::MM_MetaModel::Fixup(block.data(), bytes.size());
}

inline TULM::Framework::MM_MetaModel* OnePartMetaModel(const char* kind, const char* partName,
                                                       std::vector<std::uint64_t>& block) {
  quillmoor::writers::MetaModelContents c;
  c.parts = {{kind, partName, {}}};
  c.states = {quillmoor::writers::MetaModelStateDesc{}};
  c.states[0].parts = {0};
  return WrittenMetaModel(c, block);
}

// An entity as the client of a metamodel instance.
struct EntityClient : TULM::Framework::MetaModelInstance::Client {
  explicit EntityClient(TULM::Framework::Entity* e) : entity(e) {}
  ZwFrame* GetFrame() override { return entity->GetZwFrame(); }
  TULM::Framework::Entity* GetRootLevelEntity() override { return entity; }
  TULM::Framework::Entity* AsEntity() override { return entity; }
  TULM::Framework::Entity* entity;
};

}  // namespace qmtest
