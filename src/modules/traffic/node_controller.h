#pragma once
// A placed switch of the navigation graph at its position: by message it
// closes the node under it or its nearest connection for graph following,
// or forbids spawning there, and it puts back the values it found when it
// is destroyed.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/entity.h"
#include "framework/core/event_id.h"
#include "navigation/graph.h"

namespace TULM::Modules {

class NodeController : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = 0xDE9B461E;  // "NodeController"
  enum : std::uint32_t { kCmdFlags = 0, kCmdEnableNodeMessage = 1, kCmdDisableNodeMessage = 2 };

  // m_flags: the configuration (attribute 0) ...
  static constexpr std::uint32_t kFlagClosed = 0x1;
  static constexpr std::uint32_t kFlagSpawnProperty = 0x2;
  static constexpr std::uint32_t kFlagConnection = 0x4;
  static constexpr std::uint32_t kFlagNotCandidate = 0x8;
  static constexpr std::uint32_t kFlagSpawnAndNode = 0x10;
  static constexpr std::uint32_t kConfigurationFlags = 0x1F;
  // ... and the state the controller keeps (never taken from data: a saved
  // bit read from a packet would restore values never saved).
  static constexpr std::uint32_t kFlagSaved = 0x4000000;
  static constexpr std::uint32_t kSavedNotCandidate = 0x8000000;
  static constexpr std::uint32_t kSavedSpawnBit = 0x10000000;
  static constexpr std::uint32_t kSavedGraphFlag = 0x20000000;
  static constexpr std::uint32_t kFlagFound = 0x40000000;

  // The graph data written.
  static constexpr std::uint32_t kNodeSpawnFlagsProperty = 0x48043505;
  static constexpr std::uint32_t kConnectionNoSpawnProperty = 0x5B25C73B;
  static constexpr std::uint16_t kNodeClosed = 0x4000;
  static constexpr std::uint16_t kConnectionClosed = 0x10;
  // The search: 1.5 m in three dimensions, the visitor's test in x and z.
  static constexpr float kSearchRadius = 1.5f;

  explicit NodeController(const PXD::CAttributePacket& packet);
  ~NodeController() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  void SetNodeState(bool enable);
  // Finds the node once and writes the controlled values (the saved ones
  // with restore).
  void SetupGraphNode(bool restore);
  void PostSpawnInitialize();

  PXD::CEventId m_EnableNodeMessage;
  PXD::CEventId m_DisableNodeMessage;
  std::uint32_t m_flags = 0;
  Framework::Navigation::Graph::NodeHandle m_nodeHandle;
  std::uint32_t m_whichConnection = 0;

 private:
  PXD::CEventId m_postSpawn;
};

static_assert(NodeController::kClassId == Common::HashString_SDBM("NodeController"));

}  // namespace TULM::Modules
