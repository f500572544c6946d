#include "writers/character_control_writer.h"

namespace quillmoor::writers {

namespace {

void Put(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutGuid(std::vector<std::uint8_t>& out, const TULM::Common::guid128_t& g) {
  for (int i = 0; i < 4; ++i) Put(out, g.m_data[i]);
}

}  // namespace

std::vector<std::uint8_t> WriteMotionBank(const MotionBankContents& c) {
  std::vector<std::uint8_t> out;
  const std::uint32_t table = MotionBankBodyOffset(static_cast<std::uint32_t>(c.body.size()));
  Put(out, static_cast<std::uint32_t>(c.version));
  Put(out, c.sourceCharNameId);
  PutGuid(out, c.chrInfoNameID);
  Put(out, c.maxInstVars);
  Put(out, table);
  Put(out, c.numStates);
  for (std::uint32_t w : c.body) Put(out, w);
  for (std::uint32_t i : c.relocatedWords) Put(out, MotionBankBodyOffset(i));
  Put(out, 0);
  return out;
}

std::vector<std::uint8_t> WriteCharacterRecord(const CharacterRecordContents& c) {
  std::vector<std::uint8_t> out;
  const auto n = static_cast<std::uint32_t>(c.referencedContainerIds.size());
  const std::uint32_t ids = n > 0 ? 32 : 0;
  const std::uint32_t table = 32 + 4 * n;
  Put(out, static_cast<std::uint32_t>(c.version));
  PutGuid(out, c.nameID);
  Put(out, n);
  Put(out, ids);
  Put(out, table);
  for (std::uint32_t id : c.referencedContainerIds) Put(out, id);
  Put(out, 0);
  return out;
}

}  // namespace quillmoor::writers
