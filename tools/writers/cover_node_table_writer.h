#pragma once
// Writer of cover node tables (resource type "COVERNODETABLE", version 2):
// a 12-byte header {version, unused, number of batches}, then each batch's
// 28-byte header {two run-time links, node count, target name hash, stream
// word, two run-time links} followed by its 136-byte node records, all
// big-endian; run-time words are written 0. Also a text description:
//
//   version N                    (2 unless a damaged table is wanted)
//   batch [TARGETNAME]           a batch, toggled by that message name (none: never)
//   node {GUID}                  a node of the batch
//     type N                     a CoverType bit: 1 crouch, 2 left, 4 right, 8 both, 16 table
//     position X Y Z
//     facing X Y Z               the at axis (right and up made square to it, up near +y)
//     yaw DEG                    full cone widths (default 70)
//     pitch DEG                  (default 20)
//     range MIN MAX              metres (default 2 24)
//     expose OFFSET              peek offset (default 2.25)
//     settings N                 raw flag byte (default 0)
//     status N                   raw flag byte (default 0x0A: active)
//   end
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct CoverNodeDesc {
  TULM::Common::guid128_t guid{0, 0, 0, 0};
  float right[3] = {1, 0, 0};
  float up[3] = {0, 1, 0};
  float at[3] = {0, 0, 1};
  float pos[3] = {0, 0, 0};
  float yawCos = 0.81915206f;    // cos 35 degrees
  float pitchCos = 0.98480775f;  // cos 10 degrees
  float minDistSq = 4.0f;
  float maxDistSq = 576.0f;
  float expose[3] = {0.0f, 0.1f, 0.0f};
  float rightExpose[3] = {0.0f, 0.1f, 0.0f};
  std::uint32_t errorCode = 0;
  std::uint8_t type = 1;
  std::uint8_t settings = 0;
  std::uint8_t status = 0x0A;
};

struct CoverBatchDesc {
  std::uint32_t targetName = 0;  // name hash; 0 = none
  std::vector<CoverNodeDesc> nodes;
};

struct CoverNodeTableDesc {
  std::uint32_t version = 2;
  std::vector<CoverBatchDesc> batches;
};

// Fills the axes from a facing (up near +y) and the peek points from the
// type and offset, as the game's nodes compute them.
void SetCoverNodeFrame(CoverNodeDesc* node, const float facing[3], float exposeOffset);

std::vector<std::uint8_t> WriteCoverNodeTable(const CoverNodeTableDesc& desc);

bool ParseCoverNodeTableDescription(std::string_view text, CoverNodeTableDesc* out, std::string* error);
bool ReadCoverNodeTableDescriptionFile(const std::string& path, CoverNodeTableDesc* out, std::string* error);

}  // namespace quillmoor::writers
