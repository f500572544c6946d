// The neighbourhoods: placed volumes read from their packets (scale, turn,
// height ignored), the neighbourhood of a point and the ones a sphere
// touches, the default ids, the player's crossings told to the HUD's banner
// and scored, crime watch and its decay, bribes, control, the tuning data and
// the saved record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../hud/hud_events_support.h"
#include "framework/core/attribute_packet.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "writers/attribute_packet_writer.h"
#include "../../support/message_counter.h"
#include "support/score_owner.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
using M::NeighborhoodVolume;

// Builds placed volumes on top of the HUD test world, which supplies hoods, hud and scores. A
// volume goes from packet bytes through HandleAttributes to the post-spawn message, after which it
// counts for its neighbourhood.
class Neighborhoods : public hudtest::EventsWorld {
 protected:
  void SetUp() override {
    EventsWorld::SetUp();
    PXD::CEventHandler::RegisterMsg(postSpawn, "iMsgPostSpawnInitialize");
  }
  void TearDown() override {
    // Volumes leave their neighbourhood when they are deleted, so they must go while the base
    // world still has its manager.
    volumes.clear();
    PXD::CEventHandler::UnRegisterMsg(postSpawn);
    EventsWorld::TearDown();
  }
  // A volume of neighbourhood n placed by the matrix (right, up, at, pos;
  // the lengths of the first three are its extents), spawned.
  NeighborhoodVolume& Place(std::int32_t n, std::vector<float> matrix) {
    W::ChunkedPacketWriter w("NeighborhoodVolume");
    // The last part of the id is a running number, so each volume placed in a test has its own.
    w.InstanceId({0x4E42, 1, 1, static_cast<std::uint32_t>(images.size() + 1)}).Section("CSystemCommands");
    w.Floats(NeighborhoodVolume::kPlacementMatrix, matrix);
    w.Section("NeighborhoodVolume").Word(NeighborhoodVolume::kNeighborhoodIndex, static_cast<std::uint32_t>(n));
    // Held through a pointer, so that the bytes the packet is bound to keep their address when
    // images grows.
    images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
    volumes.emplace_back(static_cast<NeighborhoodVolume*>(NeighborhoodVolume::MakeNew(*packets.back())));
    volumes.back()->HandleAttributes(*packets.back());
    // The volume joins its neighbourhood on this message. It goes to the new volume alone, so
    // those placed earlier are not told again.
    PXD::CEventHandler::SendMsgToEventHandler(postSpawn, volumes.back().get());
    return *volumes.back();
  }
  // An unturned box from (x0, z0) to (x1, z1).
  static std::vector<float> Box(float x0, float z0, float x1, float z1) {
    // The rows are right, up, at and pos. The lengths are full extents and pos is the centre:
    // Box(0, 0, 30, 30) gives 30 along x, 30 along z and the centre (15, 15).
    return {x1 - x0, 0, 0, 0, 0, 1, 0, 0, 0, 0, z1 - z0, 0, (x0 + x1) / 2, 0, (z0 + z1) / 2, 1};
  }

  PXD::CEventId postSpawn;
  // Declared in the order of dependence: members are destroyed from the last to the first, so
  // volumes go before their packets and packets before their bytes.
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::unique_ptr<NeighborhoodVolume>> volumes;
};

TEST_F(Neighborhoods, TheNamesHaveTheirDefaultIds) {
  // Index 11 is one past the last neighbourhood and must give 0, as NONE does, instead of reading
  // beyond the table.
  const struct {
    M::NeighborhoodType n;
    std::uint32_t id;
  } cases[] = {{M::NEIGHBORHOOD_LITTLE_ITALY, 0x291EF7A8},
               {M::NEIGHBORHOOD_THE_BRONX, 0x3914773D},
               {M::NEIGHBORHOOD_PARDELL_COMPOUND, 0xD8CC0D75},
               {static_cast<M::NeighborhoodType>(11), 0},
               {M::NEIGHBORHOOD_NONE, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.id, hoods->GetLocalizedName(c.n)) << c.n;
  // The compound's enter key starts out equal to the id of its name. The score events below are
  // hashes of visit_ or takeover_ followed by the neighbourhood's name, and the compound has no
  // visit event at all.
  EXPECT_EQ(0xD8CC0D75u, hoods->m_Neighborhoods[M::NEIGHBORHOOD_PARDELL_COMPOUND].m_hashedEnterLocaleKey);
  EXPECT_EQ(TULM::Common::HashString_SDBM("visit_hells_kitchen"),
            hoods->m_Neighborhoods[M::NEIGHBORHOOD_HELLS_KITCHEN].m_firstVisitScoreEvent);
  EXPECT_EQ(TULM::Common::HashString_SDBM("takeover_new_jersey"),
            hoods->m_Neighborhoods[M::NEIGHBORHOOD_NEW_JERSEY].m_firstTakeoverScoreEvent);
  EXPECT_EQ(0u, hoods->m_Neighborhoods[M::NEIGHBORHOOD_PARDELL_COMPOUND].m_firstVisitScoreEvent);
  // The rap sheets list five neighbourhoods.
  ASSERT_EQ(5u, hoods->GetNumRapSheetNeighborhoods());
  const M::NeighborhoodType sheets[] = {M::NEIGHBORHOOD_LITTLE_ITALY, M::NEIGHBORHOOD_MIDTOWN,
                                        M::NEIGHBORHOOD_HELLS_KITCHEN, M::NEIGHBORHOOD_BROOKLYN,
                                        M::NEIGHBORHOOD_NEW_JERSEY, M::NEIGHBORHOOD_NONE};
  // Runs one index past the count of five, where the answer must be NONE.
  for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(sheets[i], hoods->ConvertRapSheetIndexToNeighborhoodType(i)) << i;
}

TEST_F(Neighborhoods, APointLiesInTheFirstNeighbourhoodWhoseVolumeHoldsItsGroundPosition) {
  // Midtown is placed before Little Italy, so the point in both, (5, 5), shows that the
  // enumeration decides and not the order of placing.
  Place(M::NEIGHBORHOOD_MIDTOWN, Box(-10, -10, 10, 10));
  Place(M::NEIGHBORHOOD_LITTLE_ITALY, Box(0, 0, 30, 30));
  // Turned a quarter about y, 10 wide along z and 40 long along x, at (100, 100).
  Place(M::NEIGHBORHOOD_QUEENS, {0, 0, -10, 0, 0, 1, 0, 0, 40, 0, 0, 0, 100, 0, 100, 1});
  // Neighbourhoods 11 and -1 do not exist: their volumes join nothing.
  Place(11, Box(-1000, -1000, 1000, 1000));
  // Both boxes cover all the points tested below, so a volume that joined by mistake could turn a
  // NONE answer into something else.
  Place(-1, Box(-1000, -1000, 1000, 1000));
  // The turned Queens box spans x 80 to 120 and z 95 to 105, so (118, 100) lies inside and (100,
  // 106) is 1 past its side. If the turn were ignored, with the 10 along x and the 40 along z,
  // both answers would be reversed.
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
  // The two-number form takes x and z, as the height has no part in the answer.
  EXPECT_EQ(M::NEIGHBORHOOD_MIDTOWN, hoods->FindNeighborhood(-5.0f, -5.0f));
  // A sphere touches a box through its side or within its radius of a corner.
  const struct {
    const char* what;
    ZwSphere sphere;
    // One bit for each neighbourhood touched, at the position of its enumeration value, so
    // overlapping boxes can both be reported.
    std::uint32_t mask;
  } spheres[] = {
      {"inside both", {{5, 0, 5}, 1}, (1u << M::NEIGHBORHOOD_MIDTOWN) | (1u << M::NEIGHBORHOOD_LITTLE_ITALY)},
      {"beside a side, within reach", {{-12, 0, 0}, 2.5f}, 1u << M::NEIGHBORHOOD_MIDTOWN},
      {"beside a side, short", {{-12, 0, 0}, 1.5f}, 0},
      {"off a corner, within reach", {{-12, 0, -12}, 3.0f}, 1u << M::NEIGHBORHOOD_MIDTOWN},
      {"off a corner, short", {{-12, 0, -12}, 2.5f}, 0},
  };
  // Midtown's side lies at x = -10, 2 from the centre (-12, 0): radius 2.5 reaches it, 1.5 does
  // not. Its corner (-10, -10) is the root of 8, about 2.83, from (-12, -12): 3.0 reaches it but
  // 2.5 does not, although 2.5 is more than the gap of 2 on each axis. Simply widening the box by
  // the radius would get that last case wrong.
  for (const auto& c : spheres) EXPECT_EQ(c.mask, hoods->GetOverlappingNeighborhoodMask(c.sphere)) << c.what;
}

TEST_F(Neighborhoods, AVolumeLeavesItsNeighbourhoodAndJoinsItOnce) {
  // The reference stays valid while more volumes are placed, since the vector holds pointers; it
  // ends with the erase below.
  NeighborhoodVolume& a = Place(M::NEIGHBORHOOD_BROOKLYN, Box(0, 0, 10, 10));
  Place(M::NEIGHBORHOOD_BROOKLYN, Box(20, 0, 30, 10));
  // A second post-spawn message does not add the volume twice.
  PXD::CEventHandler::SendMsgToEventHandler(postSpawn, &a);
  EXPECT_EQ(2u, hoods->m_Neighborhoods[M::NEIGHBORHOOD_BROOKLYN].m_NumVolumes);
  // Four volumes at most: the fifth is ignored.
  for (float x : {40.0f, 60.0f, 80.0f}) Place(M::NEIGHBORHOOD_BROOKLYN, Box(x, 0, x + 10, 10));
  // Five were placed and four kept. The one at x = 80 came last, so it is the one left out and
  // (85, 5) lies in no neighbourhood.
  EXPECT_EQ(4u, hoods->m_Neighborhoods[M::NEIGHBORHOOD_BROOKLYN].m_NumVolumes);
  EXPECT_EQ(M::NEIGHBORHOOD_NONE, hoods->FindNeighborhood(ZwV3d{85, 0, 5}));
  // Deletes the volume at x 0 to 10, the first to join, so the one that joined after it must still
  // be found.
  volumes.erase(volumes.begin());
  EXPECT_EQ(M::NEIGHBORHOOD_NONE, hoods->FindNeighborhood(ZwV3d{5, 0, 5})) << "the deleted volume is gone";
  EXPECT_EQ(M::NEIGHBORHOOD_BROOKLYN, hoods->FindNeighborhood(ZwV3d{25, 0, 5}));
  // This also deletes the volume that never got a place, which must not disturb the count: it ends
  // at exactly 0.
  volumes.clear();
  EXPECT_EQ(0u, hoods->m_Neighborhoods[M::NEIGHBORHOOD_BROOKLYN].m_NumVolumes);
}

TEST_F(Neighborhoods, ACrossingShowsTheBannerOfTheNeighbourhoodEntered) {
  // The boxes meet at z = 8, so moving along z alone from 0 to 12 is a crossing.
  Place(M::NEIGHBORHOOD_LITTLE_ITALY, Box(-24, -20, 24, 8));
  Place(M::NEIGHBORHOOD_THE_BRONX, Box(-24, 8.01f, 24, 24));
  // A name the test's texts hold.
  hoods->m_Neighborhoods[M::NEIGHBORHOOD_THE_BRONX].m_hashedLocaleKey = 0x4444;
  // The steps share one manager and build on each other: a banner depends on the neighbourhood
  // last seen, so their order matters.
  const struct {
    const char* what;
    ZwV3d at;
    bool italyBanner, bronxBanner;
    // Little Italy's default id has no text in this world, so its name comes out empty. The Bronx
    // was given the id 0x4444, whose text here is Queens.
    const char* name;
  } steps[] = {
      {"first sighting: named, no banner", {-5, 0, 0}, false, false, "Entering "},
      {"into the Bronx", {-5, 0, 12}, false, true, "Entering Queens"},
      {"on in the Bronx: nothing new", {-5, 0, 14}, false, false, "Entering Queens"},
      {"out of every neighbourhood: nothing new", {500, 0, 500}, false, false, "Entering Queens"},
      {"back into Little Italy", {-5, 0, 0}, true, false, "Entering "},
  };
  // Both start hidden, so the first step can show that a first sighting raises no banner.
  hud->Hide("EnteringLittleItaly", true);
  hud->Hide("EnteringTheBronx", true);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // Outside the neighbourhoods nothing new is written, which is why the name stays while the
    // player is at (500, 500).
    hoods->TrackPlayer(s.at);
    EXPECT_EQ(s.italyBanner, Visible("EnteringLittleItaly"));
    EXPECT_EQ(s.bronxBanner, Visible("EnteringTheBronx"));
    EXPECT_EQ(s.name, Text("neighborhoodName"));
    // Hidden again, so a later step shows only what it shows itself.
    hud->Hide("EnteringLittleItaly", true);
    hud->Hide("EnteringTheBronx", true);
  }
  // 0x400 is set in a new manager already. The two low bits are the neighbourhoods the player was
  // seen in, the first sighting included even though it showed no banner.
  EXPECT_EQ(0x403u, hoods->m_visitedMask);
  EXPECT_EQ(M::NEIGHBORHOOD_LITTLE_ITALY, hoods->m_LastObservedNbhType);
}

// A recorder of the crime-watch messages' payloads.
class CrimeWatchEars : public PXD::CEventHandler {
 public:
  // Links to the manager's own message ids and unlinks through the same reference, so the manager
  // must outlive this object.
  explicit CrimeWatchEars(M::NeighborhoodManager& hoods) : m_hoods(hoods) {
    LinkMsg(hoods.iMsgCrimewatchLevelChangeEvent);
    LinkMsg(hoods.iMsgRawCrimewatchChangeEvent);
    LinkMsg(hoods.iMsgHudShieldUpdate);
  }
  ~CrimeWatchEars() override {
    UnLinkMsg(m_hoods.iMsgHudShieldUpdate);
    UnLinkMsg(m_hoods.iMsgRawCrimewatchChangeEvent);
    UnLinkMsg(m_hoods.iMsgCrimewatchLevelChangeEvent);
  }
  // The id decides which type pData is read as. Plain numbers are copied out, so nothing here
  // points into a message once it has been handled.
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(m_hoods.iMsgCrimewatchLevelChangeEvent)) {
      const auto* d = static_cast<const M::CrimewatchLevelChangeEventData*>(msg.pData);
      levels.push_back({d->oldLevel, d->newLevel});
    } else if (msg.IsMsg(m_hoods.iMsgRawCrimewatchChangeEvent)) {
      raises.push_back(static_cast<const M::RawCrimewatchChangeEventData*>(msg.pData)->cwOffset);
    } else if (msg.IsMsg(m_hoods.iMsgHudShieldUpdate)) {
      shields.push_back(static_cast<const M::HudShieldEventData*>(msg.pData)->iShieldsToShow);
    }
  }
  // Old and new level of each change, in the order of arrival.
  std::vector<std::pair<int, int>> levels;
  // Amounts by which crime watch rose; the test expects a fall to add nothing here.
  std::vector<float> raises;
  std::vector<int> shields;

 private:
  M::NeighborhoodManager& m_hoods;
};

TEST_F(Neighborhoods, CrimeWatchRisesInLevelsAndTellsTheShieldsOfThePlayersNeighbourhood) {
  CrimeWatchEars ears(*hoods);
  const M::NeighborhoodType queens = M::NEIGHBORHOOD_QUEENS;
  // Going from 0 to 450 is told as a single change from level 0 to level 2, not as one message for
  // each level, and the raise carries the full 450.
  hoods->SetRawCrimeWatchLevel(queens, 450.0f, false, false, true);
  EXPECT_EQ(2, hoods->GetCrimeWatchOppositionLevel(queens));
  ASSERT_EQ(1u, ears.levels.size());
  EXPECT_EQ(std::make_pair(0, 2), ears.levels[0]);
  ASSERT_EQ(1u, ears.raises.size());
  EXPECT_FLOAT_EQ(450.0f, ears.raises[0]);
  EXPECT_TRUE(ears.shields.empty()) << "not where the player is";

  // Set by hand in place of a crossing: from here on Queens is where the player is, so its changes
  // now reach the shields.
  hoods->m_LastObservedNbhType = queens;
  hoods->OffsetRawCrimeWatchLevel(queens, 4.0f, false, true);
  EXPECT_FLOAT_EQ(450.0f, hoods->GetRawCrimeWatchLevel(queens)) << "+4 rounds to nothing";
  EXPECT_TRUE(ears.shields.empty());
  hoods->OffsetRawCrimeWatchLevel(queens, -30.0f, true, false);
  EXPECT_FLOAT_EQ(420.0f, hoods->GetRawCrimeWatchLevel(queens));
  ASSERT_EQ(1u, ears.shields.size()) << "a quiet decrease still updates the shields";
  EXPECT_EQ(3, ears.shields[0]) << "level 2 and one more above 50";
  EXPECT_EQ(1u, ears.raises.size()) << "a decrease is no raise";
  // The value is cut to 1000, the upper limit by default, and the level stops at 4.
  hoods->SetRawCrimeWatchLevel(queens, 5000.0f, true, false, false);
  EXPECT_FLOAT_EQ(1000.0f, hoods->GetRawCrimeWatchLevel(queens));
  EXPECT_EQ(4, hoods->GetCrimeWatchOppositionLevel(queens));
  // NaN fails ordinary comparisons, so a simple clamp could let it through to later sums; it must
  // end as 0.
  hoods->SetRawCrimeWatchLevel(queens, std::nanf(""), true, false, false);
  EXPECT_FLOAT_EQ(0.0f, hoods->GetRawCrimeWatchLevel(queens)) << "NaN counts as none";
  // A level is set as the crime watch where it begins.
  const struct {
    int level;
    float crimeWatch;
  } levels[] = {{9, 800.0f}, {4, 800.0f}, {1, 200.0f}, {-2, 0.0f}, {3, 600.0f}};
  // Levels are limited to 0 to 4 before the value is looked up: 9 becomes 4 and gives 800, -2
  // becomes 0 and gives 0.
  for (const auto& l : levels) {
    hoods->SetCrimeWatchOppositionLevel(queens, l.level, false, false);
    EXPECT_FLOAT_EQ(l.crimeWatch, hoods->GetRawCrimeWatchLevel(queens)) << l.level;
    EXPECT_EQ(l.level < 0 ? 0 : (l.level > 4 ? 4 : l.level), hoods->GetCrimeWatchOppositionLevel(queens));
  }
  // Nothing outside 0 to 10.
  hoods->SetRawCrimeWatchLevel(M::NEIGHBORHOOD_NONE, 100.0f, false, false, false);
  EXPECT_EQ(0, hoods->GetCrimeWatchOppositionLevel(M::NEIGHBORHOOD_NONE));
}

TEST_F(Neighborhoods, CrimeWatchDecaysStepByStepUntilNoneIsLeft) {
  // The clock is fixed first, since setting the crime watch schedules the decay 10 s ahead of it:
  // 1000 + 10000 = 11000.
  TULM::Time::g_simTimeElapsedMSec = 1000;
  hoods->SetRawCrimeWatchLevel(M::NEIGHBORHOOD_BROOKLYN, 1.0f, true, false, false);
  const std::uint32_t due = hoods->m_CrimeWatchDecayTime;
  EXPECT_EQ(11000u, due);
  // A step needs a time later than the due time. At exactly 11000 nothing changes; at 11001 the
  // value drops from 1 to 0.5.
  hoods->DecayCrimeWatch(due);
  EXPECT_FLOAT_EQ(1.0f, hoods->GetRawCrimeWatchLevel(M::NEIGHBORHOOD_BROOKLYN)) << "not past it yet";
  TULM::Time::g_simTimeElapsedMSec = due + 1;
  hoods->DecayCrimeWatch(due + 1);
  EXPECT_FLOAT_EQ(0.5f, hoods->GetRawCrimeWatchLevel(M::NEIGHBORHOOD_BROOKLYN));
  // Again 1 ms more than the 10 s interval, with the clock and the argument moved together.
  TULM::Time::g_simTimeElapsedMSec += 10001;
  hoods->DecayCrimeWatch(TULM::Time::g_simTimeElapsedMSec);
  EXPECT_FLOAT_EQ(0.0f, hoods->GetRawCrimeWatchLevel(M::NEIGHBORHOOD_BROOKLYN));
  TULM::Time::g_simTimeElapsedMSec += 10001;
  // This step finds nothing to lower and sets the due time to 0, which stands for no decay
  // scheduled.
  hoods->DecayCrimeWatch(TULM::Time::g_simTimeElapsedMSec);
  EXPECT_EQ(0u, hoods->m_CrimeWatchDecayTime) << "none left: the decay stops";
}

// A bribe's time by kind, scaled and capped at 600 s, runs down on running
// ticks (counted as seconds spent bribed); level 4 ends it.
TEST_F(Neighborhoods, BribesLastByKindRunDownAndEndAtTheTopLevel) {
  M::Neighborhood& bronx = hoods->m_Neighborhoods[M::NEIGHBORHOOD_THE_BRONX];
  // Kinds 1 and 2 start from 150 s, kind 3 from 300 and kind 5 from 600, times the multiplier:
  // kind 2 x 2 gives 300, while kind 3 x 3 would be 900 and stops at 600. Kinds 0 and 6 give no
  // time.
  const struct {
    std::uint32_t kind;
    float multiplier, seconds;
  } kinds[] = {{0, 1, 0}, {1, 1, 150}, {2, 2, 300}, {3, 1, 300}, {3, 3, 600}, {5, 1, 600}, {6, 1, 0}};
  for (const auto& k : kinds) {
    // Cleared each time, so that a bribe is not measured on top of the one before.
    bronx.ClearBribedState();
    bronx.HandleNewBribe(k.kind, k.multiplier);
    EXPECT_FLOAT_EQ(k.seconds, bronx.m_RemainingBribedStateSeconds) << k.kind << " x " << k.multiplier;
  }
  bronx.ClearBribedState();
  bronx.HandleNewBribe(1, 1.0f);
  bronx.m_flags = M::POLICE_CHIEF_ON_PAYROLL;
  // This score starts at 0 and gathers the seconds spent bribed, so the total can be read back
  // below.
  LoadScores("score 0x5952138D 0\nend\n");
  // With 100 s a tick, the 150 s bribe goes down to 50 and then runs out within the second tick.
  TULM::Time::g_frameTimeSec = 100.0f;
  Tick();
  EXPECT_FLOAT_EQ(50.0f, bronx.m_RemainingBribedStateSeconds);
  EXPECT_TRUE(hoods->IsInBribedState(M::NEIGHBORHOOD_THE_BRONX));
  Tick();
  EXPECT_FALSE(hoods->IsInBribedState(M::NEIGHBORHOOD_THE_BRONX));
  float bribed = 0.0f;
  EXPECT_TRUE(scores->GetScoreValue(0x5952138D, bribed));
  EXPECT_FLOAT_EQ(200.0f, bribed) << "each bribed tick adds its whole frame time, the last one too";
  EXPECT_EQ(0, bronx.m_flags) << "the chief leaves the payroll with the bribe";
  // The frame time is a global, so it goes back to 0 before the next part of the test.
  TULM::Time::g_frameTimeSec = 0.0f;

  bronx.SetBribedState(300.0f);
  // 790 is just under level 4, which begins at 800, so the bribe survives the first call and ends
  // with the second.
  hoods->SetRawCrimeWatchLevel(M::NEIGHBORHOOD_THE_BRONX, 790.0f, true, false, false);
  EXPECT_TRUE(hoods->IsInBribedState(M::NEIGHBORHOOD_THE_BRONX));
  hoods->SetRawCrimeWatchLevel(M::NEIGHBORHOOD_THE_BRONX, 800.0f, true, false, false);
  EXPECT_FALSE(hoods->IsInBribedState(M::NEIGHBORHOOD_THE_BRONX));
}

TEST_F(Neighborhoods, CrossingsScoreTheFirstVisitAndSendTheTerritoryMessageAtMostEvery30Seconds) {
  Place(M::NEIGHBORHOOD_LITTLE_ITALY, Box(-24, -20, 24, 8));
  Place(M::NEIGHBORHOOD_THE_BRONX, Box(-24, 8.01f, 24, 24));
  // The Bronx gets a family whose territory has a message; Little Italy gets family 6, which has
  // none, so crossing into it cannot raise the count.
  hoods->m_Neighborhoods[M::NEIGHBORHOOD_THE_BRONX].SetControllingFamily(M::FAMILY_TYPE_MALDESSI);
  hoods->m_Neighborhoods[M::NEIGHBORHOOD_LITTLE_ITALY].SetControllingFamily(M::FAMILY_TYPE_ZUZUZAV);
  qmtest::MessageCounter maldessi(hoods->iMsgEnteringTerritory[1], "iMsgEnteringMaldessiTerritory");
  const std::uint32_t bronx = TULM::Common::HashString_SDBM("visit_the_bronx");
  const std::uint32_t italy = TULM::Common::HashString_SDBM("visit_little_italy");
  // Each event counts in its own score, so a visit scored twice would show as 2.
  LoadScores(qmtest::CountingEvents({bronx, italy}));
  qmtest::ScoreOwner owner(*scores);  // first visits score for the owner
  // The clock goes by hand from here: the Bronx is entered at 5 s, 25 s and 56 s. The message goes
  // out at 5 s, is held back at 25 s and goes out again at 56 s.
  TULM::Time::g_simTimeElapsedMSec = 5000;
  // The first position marks Little Italy as visited without scoring it, so coming back later
  // scores nothing either.
  hoods->TrackPlayer(ZwV3d{0, 0, 0});
  EXPECT_EQ(0, qmtest::TimesRun(*scores, italy)) << "the first sighting scores nothing";
  hoods->TrackPlayer(ZwV3d{0, 0, 12});
  EXPECT_EQ(1, maldessi.count);
  EXPECT_EQ(1, qmtest::TimesRun(*scores, bronx));
  TULM::Time::g_simTimeElapsedMSec += 10000;
  hoods->TrackPlayer(ZwV3d{0, 0, 0});
  TULM::Time::g_simTimeElapsedMSec += 10000;
  hoods->TrackPlayer(ZwV3d{0, 0, 12});
  EXPECT_EQ(1, maldessi.count) << "20 s after the last";
  EXPECT_EQ(0, qmtest::TimesRun(*scores, italy)) << "Little Italy was marked at the first sighting";
  EXPECT_EQ(1, qmtest::TimesRun(*scores, bronx)) << "the Bronx's is past";
  TULM::Time::g_simTimeElapsedMSec += 31000;
  // Back to Little Italy first: the player was last seen in the Bronx, and going on there would be
  // no crossing.
  hoods->TrackPlayer(ZwV3d{0, 0, 0});
  hoods->TrackPlayer(ZwV3d{0, 0, 12});
  EXPECT_EQ(2, maldessi.count) << "family 6 sends nothing, the Bronx again after 30 s";
}

TEST_F(Neighborhoods, ControlChangesAreAnnouncedAndTheFirstTakeoverIsMarked) {
  // Opened before the counter takes the message id, and closed again at the end of the test.
  M::NeighborhoodControlData_Open();
  qmtest::MessageCounter control(M::iMsgNeighborhoodControl, "iMsgNeighborhoodControl");
  // This change is announced but leaves the takeover mask alone. The mask is kept for the player's
  // family, which takes Midtown next.
  hoods->ControllingFamilyChanged(M::NEIGHBORHOOD_MIDTOWN, M::FAMILY_TYPE_OSTARRO);
  EXPECT_EQ(1, control.count);
  EXPECT_EQ(0u, hoods->m_takeoverMask);
  hoods->ControllingFamilyChanged(M::NEIGHBORHOOD_MIDTOWN, M::FAMILY_TYPE_VANTORRE);
  EXPECT_EQ(1u << M::NEIGHBORHOOD_MIDTOWN, hoods->m_takeoverMask);
  M::Neighborhood& midtown = hoods->m_Neighborhoods[M::NEIGHBORHOOD_MIDTOWN];
  // The total for a family runs over the neighbourhoods: one step in Midtown and one in Queens
  // make the 2 checked below.
  midtown.IncrementFamilyStrength(M::FAMILY_TYPE_OSTARRO);
  midtown.IncrementFamilyStrength(M::FAMILY_TYPE_LAW);
  midtown.DecrementFamilyStrength(M::FAMILY_TYPE_PELIZZO);
  hoods->m_Neighborhoods[M::NEIGHBORHOOD_QUEENS].IncrementFamilyStrength(M::FAMILY_TYPE_OSTARRO);
  EXPECT_EQ(2u, hoods->GetFamilyStrength(M::FAMILY_TYPE_OSTARRO));
  EXPECT_EQ(0, midtown.GetFamilyStrength(M::FAMILY_TYPE_LAW)) << "only families 1 to 7 count";
  EXPECT_EQ(0, midtown.GetFamilyStrength(M::FAMILY_TYPE_PELIZZO)) << "never below 0";
  // The law can be set as the controlling side, but it is not one of the families 1 to 7, so the
  // primary family is reported as NONE.
  midtown.SetControllingFamily(M::FAMILY_TYPE_LAW);
  EXPECT_EQ(M::FAMILY_TYPE_NONE, hoods->FindNeighborhoodPrimaryFamily(M::NEIGHBORHOOD_MIDTOWN));
  // The chief's price: rate x crime watch over his five neighbourhoods.
  LoadScores("score 0xA3995ED7 2\nend\nscore 0xC8AE39B7 0.5\nend\n");
  // Written straight to the fields, so no rounding, message or decay gets in the way of the sum.
  midtown.m_CrimeWatchLevel = 100.0f;
  hoods->m_Neighborhoods[M::NEIGHBORHOOD_LITTLE_ITALY].m_CrimeWatchLevel = 30.0f;
  hoods->m_Neighborhoods[M::NEIGHBORHOOD_QUEENS].m_CrimeWatchLevel = 900.0f;
  // The rates differ by neighbourhood: Midtown's 2 x 100 and Little Italy's 0.5 x 30 make 215.
  // Queens, with 900, is not one of the five and adds nothing.
  EXPECT_EQ(215u, hoods->CalculateCrackdownCosts());
  M::NeighborhoodControlData_Close();
}

// The player's family taking a neighbourhood for the first time schedules
// its takedown card (the neighbourhood's background) when the neighbourhood
// names a first-takeover score event; a second time, another family, or a
// neighbourhood without the event schedule none.
TEST_F(Neighborhoods, TheFirstTakeoverOfANeighbourhoodSchedulesItsTakedownCard) {
  M::NeighborhoodControlData_Open();
  // Made before the takeovers, so that there is a screen to queue the cards when control changes.
  M::MajorAccomplishmentScreen screen;
  // Both events are set by hand, so the result rests on having an event or having none and not on
  // the default ids.
  hoods->m_Neighborhoods[M::NEIGHBORHOOD_MIDTOWN].m_firstTakeoverScoreEvent = 0x7A4E0001;
  hoods->m_Neighborhoods[M::NEIGHBORHOOD_BROOKLYN].m_firstTakeoverScoreEvent = 0;
  hoods->ControllingFamilyChanged(M::NEIGHBORHOOD_MIDTOWN, M::FAMILY_TYPE_OSTARRO);
  EXPECT_EQ(screen.GetNumQueued(), 0u) << "not the player's family";
  hoods->ControllingFamilyChanged(M::NEIGHBORHOOD_MIDTOWN, M::FAMILY_TYPE_VANTORRE);
  ASSERT_EQ(screen.GetNumQueued(), 1u);
  const M::AccomplishmentInfo* card = screen.GetQueued(0);
  EXPECT_EQ(card->m_Type, M::MAJOR_ACC_TYPE_COMPOUND_TAKEDOWN);
  EXPECT_STREQ(card->m_sBgTextureName.c_str(), "neighborhood_midtown");
  // Losing Midtown does not clear its bit in the takeover mask, so winning it back is no first
  // takeover.
  hoods->ControllingFamilyChanged(M::NEIGHBORHOOD_MIDTOWN, M::FAMILY_TYPE_OSTARRO);
  hoods->ControllingFamilyChanged(M::NEIGHBORHOOD_MIDTOWN, M::FAMILY_TYPE_VANTORRE);
  EXPECT_EQ(screen.GetNumQueued(), 1u) << "only the first takeover";
  hoods->ControllingFamilyChanged(M::NEIGHBORHOOD_BROOKLYN, M::FAMILY_TYPE_VANTORRE);
  EXPECT_EQ(screen.GetNumQueued(), 1u) << "no first-takeover event";
  // The mask records the takeover with or without a score event; the card is what depends on the
  // event.
  EXPECT_NE(hoods->m_takeoverMask & (1u << M::NEIGHBORHOOD_BROOKLYN), 0u) << "still marked";
  M::NeighborhoodControlData_Close();
}

// A loaded score document sets the crime-watch thresholds from its table
// (an index below the table's first input keeps its threshold) and the crime
// watch above which a shield is added.
TEST_F(Neighborhoods, TheScoreDocumentSetsTheCrimeWatchThresholdsAndTheExtraShield) {
  // The table has no row for index 0, so that threshold keeps its 200 while 1 to 4 are replaced.
  LoadScores("table 0x40A486B7\n  1 300\n  2 500\n  3 700\n  4 900\nend\nscore one_shield_crimewatch 75\nend\n");
  const float expected[] = {200.0f, 300.0f, 500.0f, 700.0f, 900.0f};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(expected[i], hoods->m_arrOppositionThreshold.m_arr[i]) << i;
  EXPECT_FLOAT_EQ(75.0f, hoods->m_OneShieldCrimewatch);
  const struct {
    float value;
    int level;
  } levels[] = {{199.0f, 0}, {200.0f, 1}, {300.0f, 2}, {699.0f, 3}, {700.0f, 4}, {5000.0f, 4}};
  // The level is how many of the first four thresholds have been reached, the exact value
  // included: 699 has passed 200, 300 and 500 and is level 3, while 700 is level 4. The fifth,
  // 900, starts no level and serves as the upper limit.
  for (const auto& c : levels) EXPECT_EQ(c.level, hoods->GetLevelFromCrimewatchValue(c.value)) << c.value;
  hoods->SetRawCrimeWatchLevel(M::NEIGHBORHOOD_QUEENS, 5000.0f, true, false, false);
  EXPECT_FLOAT_EQ(900.0f, hoods->GetRawCrimeWatchLevel(M::NEIGHBORHOOD_QUEENS)) << "the fifth threshold caps it";
}

TEST_F(Neighborhoods, TheTuningDataReplacesAllFourIds) {
  W::ChunkedPacketWriter w("NeighborhoodTunableData");
  // Word 0 selects the neighbourhood, and words 1 and 3 give two of its four ids. The other two
  // are left out and must come out as 0 rather than keep their old values.
  w.Section("NeighborhoodTunableData").Word(0, M::NEIGHBORHOOD_QUEENS).Word(1, 0x1111).Word(3, 0x3333);
  std::vector<std::uint8_t> bytes = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  const TULM::Common::guid128_t id(0, 0, 0, 0);
  M::Neighborhood& queens = hoods->m_Neighborhoods[M::NEIGHBORHOOD_QUEENS];
  // A value the packet does not hold, so its later change to 0 shows that the field was written.
  queens.m_hashedEnterLocaleKey = 0x9999;
  // The last argument is the section number. The call returns true although it reads nothing from
  // this section, so the result alone does not tell whether data was applied.
  EXPECT_TRUE(M::NeighborhoodTunableData::HandleAttributes(M::NeighborhoodTunableData::kClassId, id, 0, packet, 2));
  EXPECT_EQ(0x9999u, queens.m_hashedEnterLocaleKey) << "the third section is not read";
  EXPECT_TRUE(M::NeighborhoodTunableData::HandleAttributes(M::NeighborhoodTunableData::kClassId, id, 0, packet, 0));
  EXPECT_EQ(0x1111u, queens.m_hashedLocaleKey);
  EXPECT_EQ(0u, queens.m_hashedEnterLocaleKey) << "a missing id becomes 0";
  EXPECT_EQ(0x3333u, queens.m_firstVisitScoreEvent);
  EXPECT_EQ(0u, queens.m_firstTakeoverScoreEvent);
}

TEST_F(Neighborhoods, TheSavedRecordRestoresVersionsTwoAndThree) {
  namespace R = M::NeighborhoodRecord;
  // Set straight in the fields to values a new manager does not have, so what comes back below can
  // only be from the record.
  hoods->m_visitedMask = 0x405;
  hoods->m_takeoverMask = 0x4;
  hoods->m_Neighborhoods[M::NEIGHBORHOOD_MIDTOWN].m_CrimeWatchLevel = 320.0f;
  hoods->m_Neighborhoods[M::NEIGHBORHOOD_MIDTOWN].SetBribedState(75.0f);
  EXPECT_EQ(0u, hoods->PersistableGetSize(R::kPersistKeyV2)) << "only version 3 is stored";
  // A 12-byte header and eleven units of 12 bytes: 12 + 132 = 144.
  ASSERT_EQ(144u, hoods->PersistableGetSize(R::kPersistKeyV3));
  std::vector<std::uint8_t> v3(144);
  hoods->PersistableStore(R::kPersistKeyV3, v3.data(), 144);
  // The version 2 form of the same record: units of crime watch and bribe only.
  std::vector<std::uint8_t> v2(v3.begin(), v3.begin() + 12);
  // Takes the first 8 bytes of each 12-byte unit and drops the last 4: unit 0 is bytes 12 to 19,
  // unit 1 bytes 24 to 31.
  for (int n = 0; n < 11; ++n) v2.insert(v2.end(), v3.begin() + 12 + 12 * n, v3.begin() + 20 + 12 * n);
  ASSERT_EQ(100u, v2.size()) << "the header and eleven 8-byte units";

  PXD::CEventId done;
  for (const auto& [key, record] : {std::make_pair(R::kPersistKeyV3, v3), std::make_pair(R::kPersistKeyV2, v2)}) {
    // The old manager goes before the new one is made, so the two do not exist side by side and
    // each version starts from the default state.
    hoods.reset();
    hoods = std::make_unique<M::NeighborhoodManager>(11u);
    std::vector<std::uint8_t> otherCount = record;
    // Byte 3 belongs to the count of neighbourhoods, 11 in a good record. With 12 the whole record
    // is refused, masks included.
    otherCount[3] = 12;
    EXPECT_TRUE(hoods->PersistableRestore(key, otherCount.data(), static_cast<std::uint32_t>(record.size()), done));
    // 11 bytes are one short of the header, so this must change nothing either; the mask stays at
    // the 0x400 of a new manager.
    EXPECT_TRUE(hoods->PersistableRestore(key, record.data(), 11, done));
    EXPECT_EQ(0x400u, hoods->m_visitedMask) << "ignored";
    // A size between the versions takes the masks only.
    EXPECT_TRUE(hoods->PersistableRestore(key, record.data(), 99, done));
    // 99 bytes hold the whole header, so the masks are taken, but they are one short of even
    // version 2, so no unit is read and the crime watch stays at 0.
    EXPECT_EQ(0x405u, hoods->m_visitedMask);
    EXPECT_FLOAT_EQ(0.0f, hoods->GetRawCrimeWatchLevel(M::NEIGHBORHOOD_MIDTOWN));
    EXPECT_TRUE(hoods->PersistableRestore(key, record.data(), static_cast<std::uint32_t>(record.size()), done));
    EXPECT_EQ(0x4u, hoods->m_takeoverMask) << key;
    // Both versions must give the same values, because the 8 bytes of a version 2 unit hold the
    // crime watch and the bribe.
    EXPECT_FLOAT_EQ(320.0f, hoods->GetRawCrimeWatchLevel(M::NEIGHBORHOOD_MIDTOWN)) << key;
    EXPECT_FLOAT_EQ(75.0f, hoods->m_Neighborhoods[M::NEIGHBORHOOD_MIDTOWN].m_RemainingBribedStateSeconds) << key;
    // Queens was stored without a bribe, so this shows that Midtown's time has not spilled into
    // another unit.
    EXPECT_FALSE(hoods->IsInBribedState(M::NEIGHBORHOOD_QUEENS));
  }
}

}  // namespace
