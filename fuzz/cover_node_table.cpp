// Fuzz target for cover node tables ("COVERNODETABLE"): the input is loaded
// as a stream's table, its batch messages are toggled twice, the grid is
// searched around every node and the table is unloaded again, which must
// leave the grid and both hash tables empty.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/cover/cover_hint_node_manager.h"
#include "save_record_fuzz_support.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace M = TULM::Modules;
  qmfuzz::OpenEventsOnce();
  if (size > (1u << 20)) return 0;
  // A copy of exactly the input's size, so that reading past it is caught.
  std::vector<std::uint8_t> image(data, data + size);
  M::CoverHintNodeManager manager;
  M::CoverNodeTable* table =
      manager.LoadTable(image.empty() ? nullptr : image.data(), image.size(), TULM::Common::guid128_t(0x51, 1, 2, 3));
  if (table != nullptr) {
    qmfuzz::Check(manager.GetNumRegistered() == (table->m_version == 2 ? table->m_numNodes : 0u));
    for (std::uint32_t i = 0; i < table->m_numNodes; ++i) {
      const M::CoverHintNode& node = table->m_pNodes[i];
      manager.GetApproximateNearestUnusedCoverNode(node.m_pos);
      // Found by id only when it shares the table's first word.
      if (node.m_guid.m_data[0] == 0x51) qmfuzz::Check(manager.FindCoverNodeByGUID(node.m_guid) != nullptr);
    }
    for (std::uint32_t b = 0; b < table->m_numBatches; ++b) {
      const M::CoverHintNodeBatch& batch = table->m_pBatches[b];
      for (std::uint32_t i = 0; i < batch.m_nNodesInBatch; ++i) batch.m_pNodes[i].OnTargetNameMsg();
    }
    manager.UnloadTable(table);
  }
  qmfuzz::Check(manager.GetNumRegistered() == 0);
  for (std::uint32_t b = 0; b < M::CoverHintNodeManager::kHashBuckets; ++b) {
    qmfuzz::Check(M::CoverHintNodeManager::s_targetNameHashTable[b] == nullptr);
    qmfuzz::Check(M::CoverHintNodeManager::s_streamCoverNodeHashTable[b] == nullptr);
  }
  return 0;
}
