// The neighbourhoods: placed volumes read from their packets (scale, turn,
// height ignored), the neighbourhood of a point, the default name ids, and
// the player's crossings told to the HUD's banner.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../hud/hud_events_support.h"
#include "framework/core/attribute_packet.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
using M::NeighborhoodVolume;

class Neighborhoods : public hudtest::EventsWorld {
 protected:
  void SetUp() override {
    EventsWorld::SetUp();
    PXD::CEventHandler::RegisterMsg(postSpawn, "iMsgPostSpawnInitialize");
  }
  void TearDown() override {
    volumes.clear();
    PXD::CEventHandler::UnRegisterMsg(postSpawn);
    EventsWorld::TearDown();
  }
  // A volume of neighbourhood n placed by the matrix (right, up, at, pos;
  // the lengths of the first three are its extents), spawned.
  NeighborhoodVolume& Place(std::int32_t n, std::vector<float> matrix) {
    W::ChunkedPacketWriter w("NeighborhoodVolume");
    w.InstanceId({0x4E42, 1, 1, static_cast<std::uint32_t>(images.size() + 1)}).Section("CSystemCommands");
    w.Floats(NeighborhoodVolume::kPlacementMatrix, matrix);
    w.Section("NeighborhoodVolume").Word(NeighborhoodVolume::kNeighborhoodIndex, static_cast<std::uint32_t>(n));
    images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
    volumes.emplace_back(static_cast<NeighborhoodVolume*>(NeighborhoodVolume::MakeNew(*packets.back())));
    volumes.back()->HandleAttributes(*packets.back());
    PXD::CEventHandler::SendMsgToEventHandler(postSpawn, volumes.back().get());
    return *volumes.back();
  }
  // An unturned box from (x0, z0) to (x1, z1).
  static std::vector<float> Box(float x0, float z0, float x1, float z1) {
    return {x1 - x0, 0, 0, 0, 0, 1, 0, 0, 0, 0, z1 - z0, 0, (x0 + x1) / 2, 0, (z0 + z1) / 2, 1};
  }

  PXD::CEventId postSpawn;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::unique_ptr<NeighborhoodVolume>> volumes;
};

TEST_F(Neighborhoods, TheNamesHaveTheirDefaultIds) {
  const struct {
    unsigned int n;
    std::uint32_t id;
  } cases[] = {{M::NEIGHBORHOOD_LITTLE_ITALY, 0x291EF7A8}, {M::NEIGHBORHOOD_THE_BRONX, 0x3914773D},
               {M::NEIGHBORHOOD_PARDELL_COMPOUND, 0xD8CC0D75}, {11, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.id, hoods->GetLocalizedName(c.n)) << c.n;
  EXPECT_EQ(0xD8CC0D75u, hoods->m_Neighborhoods[M::NEIGHBORHOOD_PARDELL_COMPOUND].m_hashedEnterLocaleKey);
}

TEST_F(Neighborhoods, APointLiesInTheFirstNeighbourhoodWhoseVolumeHoldsItsGroundPosition) {
  Place(M::NEIGHBORHOOD_MIDTOWN, Box(-10, -10, 10, 10));
  Place(M::NEIGHBORHOOD_LITTLE_ITALY, Box(0, 0, 30, 30));
  // Turned a quarter about y, 10 wide along z and 40 long along x, at (100, 100).
  Place(M::NEIGHBORHOOD_QUEENS, {0, 0, -10, 0, 0, 1, 0, 0, 40, 0, 0, 0, 100, 0, 100, 1});
  // Neighbourhoods 11 and -1 do not exist: their volumes join nothing.
  Place(11, Box(-1000, -1000, 1000, 1000));
  Place(-1, Box(-1000, -1000, 1000, 1000));
  const struct {
    const char* what;
    ZwV3d at;
    M::NeighborhoodType in;
  } cases[] = {
      {"in both: the first in enumeration order", {5, 0, 5}, M::NEIGHBORHOOD_LITTLE_ITALY},
      {"in one only", {-5, 0, -5}, M::NEIGHBORHOOD_MIDTOWN},
      {"on the edge", {30, 0, 30}, M::NEIGHBORHOOD_LITTLE_ITALY},
      {"just past the edge", {30.1f, 0, 15}, M::NEIGHBORHOOD_NONE},
      {"high above: height is ignored", {-5, 500, -5}, M::NEIGHBORHOOD_MIDTOWN},
      {"turned box, along its length", {118, 0, 100}, M::NEIGHBORHOOD_QUEENS},
      {"turned box, across it", {100, 0, 106}, M::NEIGHBORHOOD_NONE},
      {"nowhere", {500, 0, 500}, M::NEIGHBORHOOD_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(c.in, hoods->FindNeighborhood(c.at)) << c.what;
  EXPECT_EQ(static_cast<unsigned int>(M::NEIGHBORHOOD_MIDTOWN), hoods->FindNeighborhood(-5.0f, -5.0f));
}

TEST_F(Neighborhoods, AVolumeLeavesItsNeighbourhoodAndThePlayerIsFollowedOnlyWhileOneIsPlaced) {
  EXPECT_FALSE(hoods->IsLinked(PXD::iMsgRunningTick)) << "no volume, no tracking";
  NeighborhoodVolume& a = Place(M::NEIGHBORHOOD_BROOKLYN, Box(0, 0, 10, 10));
  Place(M::NEIGHBORHOOD_BROOKLYN, Box(20, 0, 30, 10));
  EXPECT_TRUE(hoods->IsLinked(PXD::iMsgRunningTick));
  // A second post-spawn message does not add the volume twice.
  PXD::CEventHandler::SendMsgToEventHandler(postSpawn, &a);
  EXPECT_EQ(2u, hoods->m_Neighborhoods[M::NEIGHBORHOOD_BROOKLYN].m_NumVolumes);
  // Four volumes at most: the fifth is ignored.
  for (float x : {40.0f, 60.0f, 80.0f}) Place(M::NEIGHBORHOOD_BROOKLYN, Box(x, 0, x + 10, 10));
  EXPECT_EQ(4u, hoods->m_Neighborhoods[M::NEIGHBORHOOD_BROOKLYN].m_NumVolumes);
  EXPECT_EQ(M::NEIGHBORHOOD_NONE, hoods->FindNeighborhood(ZwV3d{85, 0, 5}));
  volumes.erase(volumes.begin());
  EXPECT_EQ(M::NEIGHBORHOOD_NONE, hoods->FindNeighborhood(ZwV3d{5, 0, 5})) << "the deleted volume is gone";
  EXPECT_EQ(M::NEIGHBORHOOD_BROOKLYN, hoods->FindNeighborhood(ZwV3d{25, 0, 5}));
  EXPECT_TRUE(hoods->IsLinked(PXD::iMsgRunningTick));
  volumes.clear();
  EXPECT_FALSE(hoods->IsLinked(PXD::iMsgRunningTick));
}

TEST_F(Neighborhoods, ACrossingShowsTheBannerOfTheNeighbourhoodEntered) {
  Place(M::NEIGHBORHOOD_LITTLE_ITALY, Box(-24, -20, 24, 8));
  Place(M::NEIGHBORHOOD_THE_BRONX, Box(-24, 8.01f, 24, 24));
  // A name the test's texts hold.
  hoods->m_Neighborhoods[M::NEIGHBORHOOD_THE_BRONX].m_hashedLocaleKey = 0x4444;
  const struct {
    const char* what;
    ZwV3d at;
    bool italyBanner, bronxBanner;
    const char* name;
  } steps[] = {
      {"first sighting: named, no banner", {-5, 0, 0}, false, false, "Entering "},
      {"into the Bronx", {-5, 0, 12}, false, true, "Entering Queens"},
      {"on in the Bronx: nothing new", {-5, 0, 14}, false, false, "Entering Queens"},
      {"out of every neighbourhood: nothing new", {500, 0, 500}, false, false, "Entering Queens"},
      {"back into Little Italy", {-5, 0, 0}, true, false, "Entering "},
  };
  hud->Hide("EnteringLittleItaly", true);
  hud->Hide("EnteringTheBronx", true);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    hoods->TrackPlayer(s.at);
    EXPECT_EQ(s.italyBanner, Visible("EnteringLittleItaly"));
    EXPECT_EQ(s.bronxBanner, Visible("EnteringTheBronx"));
    EXPECT_EQ(s.name, Text("neighborhoodName"));
    // Hidden again, so a later step shows only what it shows itself.
    hud->Hide("EnteringLittleItaly", true);
    hud->Hide("EnteringTheBronx", true);
  }
  EXPECT_EQ(0x403u, hoods->m_visitedMask);
  EXPECT_EQ(M::NEIGHBORHOOD_LITTLE_ITALY, hoods->m_LastObservedNbhType);
}

}  // namespace
