#pragma once
// Registry of up to 16 rackets and their nodes; none is placed yet.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/singleton.h"

namespace TULM::Modules {

class BuildingStore;

enum TransportRacketNodeType : std::uint32_t {
  TRANSPORT_RACKET_NODE_TYPE_NONE = 0,
  TRANSPORT_RACKET_NODE_TYPE_FRONT = 1,
  TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE = 2,
  TRANSPORT_RACKET_NODE_TYPE_HUB = 3,
};

// A node of a racket as the businesses reach it; the racket network fills
// it in. Until then a node is what a test builds: its venue, its transport
// kind (none for a node that is not a transport node) and the record it
// took.
class RacketNode {
 public:
  virtual ~RacketNode() = default;
  TransportRacketNodeType GetTransportNodeType() const { return m_transportNodeType; }
  // Takes the record when it has the node's venue.
  bool SetBuilding(BuildingStore& record);
  void Reveal(bool) { ++m_numReveals; }
  void HandleNodeTakeover() { ++m_numTakeovers; }

  std::uint32_t m_VenueID = 0;
  TransportRacketNodeType m_transportNodeType = TRANSPORT_RACKET_NODE_TYPE_NONE;
  BuildingStore* m_pStore = nullptr;
  int m_numReveals = 0;
  int m_numTakeovers = 0;
};

class RacketManager : public Singleton<RacketManager> {
 public:
  explicit RacketManager(unsigned int) {}
  ~RacketManager() override = default;

  // The node bound to a business record, and to a building's 32-bit id; no
  // racket is placed yet, so only a node a test hands over answers.
  RacketNode* BindToRacketNode(BuildingStore& record);
  RacketNode* HasRacketNode(Common::guid32_t building) const;
  // Told when a racket business's owner dies.
  void SendVantorreRacketShutdown() { ++m_numShutdowns; }
  void SendRacketTakeOverFailed() { ++m_numTakeoverFailures; }

  RacketNode* m_pTestNode = nullptr;
  int m_numShutdowns = 0;
  int m_numTakeoverFailures = 0;
};

}  // namespace TULM::Modules
