/*
 * Serialises an embedded asset into one of two big-endian payload forms, full or compact. Each
 * public builder fills a header block field by field, in an order that is itself the format, then
 * hands it to Assemble, which adds the length word, paddings and data. The builders keep no state
 * between calls.
 */
#include "writers/embedded_asset_writer.h"

#include "foundation/hash.h"
#include "framework/core/embedded_asset_format.h"

namespace writers {

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // The top byte goes first whatever the host's byte order: 0x01020304 is appended as 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutGuid(std::vector<std::uint8_t>& out, const TULM::Common::guid128_t& id) {
  static_assert(sizeof(id.m_data) == PXD::EmbeddedAssetFormat::kGuidSize);
  for (std::uint32_t w : id.m_data) PutU32(out, w);
}

void PutBytes(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The header block behind its length word H, then the data and the padding.
std::vector<std::uint8_t> Assemble(const std::vector<std::uint8_t>& block, const EmbeddedAsset& asset) {
  std::vector<std::uint8_t> out;
  out.reserve(4 + block.size() + asset.headerPadding + asset.data.size() + asset.trailingPadding);
  // H counts the header padding but neither itself nor the trailing padding, so the data starts at
  // offset 4 + H.
  PutU32(out, static_cast<std::uint32_t>(block.size() + asset.headerPadding));
  PutBytes(out, block);
  out.insert(out.end(), asset.headerPadding, 0);
  PutBytes(out, asset.data);
  out.insert(out.end(), asset.trailingPadding, 0);
  return out;
}

}  // namespace

std::vector<std::uint8_t> BuildEmbeddedAssetPayload(const EmbeddedAsset& asset) {
  std::vector<std::uint8_t> block;
  // Rounds the name and its terminator up to a multiple of four: 3 characters take 4 bytes, 4 take
  // 8, so at least one zero always follows.
  const std::uint32_t nameLength = static_cast<std::uint32_t>((asset.name.size() + 1 + 3) & ~std::size_t{3});
  PutU32(block, nameLength);
  block.insert(block.end(), asset.name.begin(), asset.name.end());
  block.insert(block.end(), nameLength - asset.name.size(), 0);
  PutGuid(block, asset.id);
  // Unlike the name's, this length counts the terminator but is not rounded, so later fields may
  // be unaligned.
  PutU32(block, static_cast<std::uint32_t>(asset.typeName.size() + 1));
  block.insert(block.end(), asset.typeName.begin(), asset.typeName.end());
  block.push_back(0);
  PutU32(block, static_cast<std::uint32_t>(asset.block3.size()));
  PutBytes(block, asset.block3);
  PutU32(block, static_cast<std::uint32_t>(asset.block4.size()));
  PutBytes(block, asset.block4);
  PutU32(block, asset.word);
  PutU32(block, static_cast<std::uint32_t>(asset.data.size()));
  return Assemble(block, asset);
}

std::vector<std::uint8_t> BuildCompactEmbeddedAssetPayload(const EmbeddedAsset& asset) {
  std::vector<std::uint8_t> block;
  PutGuid(block, asset.id);
  PutU32(block, TULM::Common::HashString_SDBM(asset.typeName.c_str()));
  PutU32(block, static_cast<std::uint32_t>(asset.data.size()));
  // The name comes last with no stored length; its terminator marks the end, ahead of any header
  // padding.
  block.insert(block.end(), asset.name.begin(), asset.name.end());
  block.push_back(0);
  return Assemble(block, asset);
}

}  // namespace writers
