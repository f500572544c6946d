// The player's footstep: the character's step from the impact surface
// matrix, and in wall cover a hard step also scuffs the wall he covers at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "framework/modules/impact/impact_surface_matrix.h"
#include "player_test_support.h"
#include "support/channel_reports.h"
#include "writers/impact_surface_matrix_writer.h"

namespace {

using playertest::PlayerWorld;
using TULM::Modules::Player;
using TULM::Modules::Sentient;

using PlayerFootsteps = PlayerWorld;

// These two numbers are used twice: as surface types in the matrix, and as the material types set
// on the player. They must agree, or the lookup finds no cell.
constexpr int kFloor = 2;
constexpr int kBrick = 9;

// How often the report names the impact.
int Impacts(const std::string& text, const std::string& impact) {
  // The closing quote is part of the key, so an impact whose name merely begins with the given one
  // isn't counted.
  const std::string key = "impact \"" + impact + "\"";
  int n = 0;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) ++n;
  return n;
}

TEST_F(PlayerFootsteps, AHardStepInWallCoverAlsoScuffsTheWall) {
  quillmoor::writers::ImpactSurfaceMatrixWriter w;
  const int hard = w.Impact("footstep_male_step_hard");
  const int soft = w.Impact("footstep_male_step_soft");
  const int scuff = w.Impact("player_rub_scuff_wall");
  const int floor = w.SurfaceType(kFloor);
  const int brick = w.SurfaceType(kBrick);
  // Hard and soft steps share this one effect, so the checks below tell them apart by impact name,
  // not by effect.
  const auto step = static_cast<std::uint16_t>(w.Effect(TULM::Common::guid128_t{0x57E9, 0, 0, 1}, "fx_step"));
  w.Cell(hard, floor, step).Cell(soft, floor, step);
  // The scuff gets a cell for brick alone; a wall of type 0 has none, which the last row relies
  // on.
  w.Cell(scuff, brick, static_cast<std::uint16_t>(w.Effect(TULM::Common::guid128_t{0x5C0F, 0, 0, 1}, "fx_scuff")));
  const std::vector<std::uint8_t> bytes = w.Finish();
  TULM::Modules::ImpactSurfaceMatrix ism(TULM::Common::DefaultIAllocator::GetSingletonPtr());
  // The same address is passed to RemoveTable at the end, so the bytes must stay alive and unmoved
  // until then.
  ASSERT_TRUE(ism.AddTable(1, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  struct Row {
    const char* what;
    bool inCover;
    const char* name;
    int wall;
    int steps, scuffs;
  };
  // The second row is the full case, one step and one scuff. Each other row changes a single field
  // of it (cover, step name or wall), so a missing scuff has one cause.
  const Row rows[] = {
      {"a hard step in the open", false, "footstep_male_step_hard", kBrick, 1, 0},
      {"a hard step in cover", true, "footstep_male_step_hard", kBrick, 1, 1},
      {"a soft step in cover", true, "footstep_male_step_soft", kBrick, 1, 0},
      {"a hard step at a wall of no scuff", true, "footstep_male_step_hard", 0, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh capture per row keeps one row's impacts out of the next row's counts.
    qmtest::ChannelReports reports(Sentient::ReportChannel());
    player->m_characterProxy.m_supportingKZMaterialType = kFloor;
    player->SetBehaviorFlag(16, r.inCover);
    player->m_wallCoverMaterialType = r.wall;
    player->HandleFootstep(true, r.name);
    EXPECT_EQ(r.steps, Impacts(reports.text, r.name)) << reports.text;
    EXPECT_EQ(r.scuffs, Impacts(reports.text, "player_rub_scuff_wall")) << reports.text;
  }
  // In the air the step plays nothing, but the scuff still does.
  qmtest::ChannelReports reports(Sentient::ReportChannel());
  // No supporting surface goes together with the false argument below; the wall is brick again
  // because the last row left it at 0.
  player->m_characterProxy.m_supportingKZMaterialType = 0;
  player->SetBehaviorFlag(16, true);
  player->m_wallCoverMaterialType = kBrick;
  player->HandleFootstep(false, "footstep_male_step_hard");
  EXPECT_EQ(0, Impacts(reports.text, "footstep_male_step_hard")) << reports.text;
  EXPECT_EQ(1, Impacts(reports.text, "player_rub_scuff_wall")) << reports.text;
  player->SetBehaviorFlag(16, false);
  EXPECT_TRUE(ism.RemoveTable(bytes.data()));
}

}  // namespace
