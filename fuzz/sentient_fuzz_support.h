#pragma once
// Shared set-up of the sentient targets: the engine opened once on the
// answering-nothing device (characters have frames), the message registry,
// and a character class that takes any packet the packet reader accepts.
#include <cstdint>
#include <vector>

#include "framework/core/event_handler.h"
#include "modules/sentient/sentient.h"
#include "physics/havok_manager.h"
#include "plugin_fuzz_support.h"
#include "writers/attribute_packet_writer.h"

namespace sentientfuzz {

class FuzzSentient : public TULM::Modules::Sentient {
 public:
  explicit FuzzSentient(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

// The post-spawn message a stream's objects receive.
inline PXD::CEventId& PostSpawn() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  return id;
}

// Opens everything once; a first character post-spawned and destroyed
// leaves the ids kept for the program's life registered before any input.
inline bool Open() {
  static const bool open = [] {
    pluginfuzz::RegisterNullDevice();
    if (!pluginfuzz::InitEngine() || !pluginfuzz::OpenEngine()) return false;
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    static std::vector<std::uint8_t> bytes = quillmoor::writers::ChunkedPacketWriter("FuzzSentient").Finish();
    PXD::CAttributePacket packet;
    if (!packet.Bind(bytes.data(), bytes.size())) return false;
    FuzzSentient first(packet);
    PXD::CEventHandler::SendMsgToEventHandler(PostSpawn(), &first, nullptr);
    return true;
  }();
  return open;
}

// The physics world, opened once, for the targets whose objects own bodies.
inline bool OpenPhysics() {
  static const bool open = TULM::Havok::HavokManager_Open(true) != nullptr;
  return open;
}

}  // namespace sentientfuzz
