#pragma once
// The racket manager's saved record (key 0x72678D93) restored over two placed
// network rackets: a count the record cannot hold stops the restore there,
// nothing is read past the record, and whatever was restored stores back into
// a record of the size the manager reports. (The rackets are not filed with
// the simulation manager, so both answer to id 0: a stored record need not
// restore to itself.)
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "fuzz_check.h"
#include "modules/rackets/racket_manager.h"
#include "save_record_fuzz_support.h"
#include "writers/attribute_packet_writer.h"

namespace racketfuzz {

inline void RestoreOverTwoRackets(const std::uint8_t* data, std::size_t size) {
  namespace M = TULM::Modules;
  using qmfuzz::Check;
  qmfuzz::OpenEventsOnce();
  M::RacketManager manager(1);
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::unique_ptr<M::NetworkRacket>> rackets;
  for (std::uint32_t i = 1; i <= 2; ++i) {
    quillmoor::writers::ChunkedPacketWriter w("NetworkRacket");
    w.InstanceId(TULM::Common::guid128_t(0x5A0, i, 0, 0)).Section("Racket").Word(2, 0);
    images.push_back(w.Finish());
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    Check(packets.back()->Bind(images.back().data(), images.back().size()));
    rackets.emplace_back(static_cast<M::NetworkRacket*>(M::NetworkRacket::MakeNew(*packets.back())));
  }
  Check(manager.GetNumRackets() == 2);
  // The record is read from a copy of exactly its size.
  std::vector<std::uint8_t> record(data, data + size);
  PXD::CEventId done;
  Check(manager.PersistableRestore(M::RacketManager::kPersistKey, record.empty() ? nullptr : record.data(),
                                   static_cast<std::uint32_t>(record.size()), done));
  const std::uint32_t n = manager.PersistableGetSize(M::RacketManager::kPersistKey);
  Check(n == 8 + 8 * 2);
  std::vector<std::uint8_t> out(n);
  manager.PersistableStore(M::RacketManager::kPersistKey, out.data(), n);
  rackets.clear();
  Check(manager.GetNumRackets() == 0);
}

}  // namespace racketfuzz
