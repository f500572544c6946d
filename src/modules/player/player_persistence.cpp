/*
 * Saves the first player's state to a fixed-size record and restores from it. The object registers
 * itself under one key for as long as it lives. Storing gathers values from the player and the
 * mission manager, while restoring checks the record's numbers before it changes the player. Both
 * directions share the same offsets, so a layout change must be made in both. The flags word
 * decides on restore whether the player is teleported and whether a crew member is created.
 */
#include "modules/player/player_persistence.h"

#include <cmath>
#include <cstring>

#include "engine/core/matrix.h"
#include "foundation/image.h"
#include "modules/hud/qmhud.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player.h"
#include "modules/player/player_teleport.h"
#include "modules/scoring/score_keeper.h"
#include "system/ui/ui_game_data.h"

namespace TULM::Modules {

namespace {

// The score event a restore issues for the player's rank, ranks 0 to 5.
constexpr std::uint32_t kRankScoreEvents[6] = {0x685963F6u, 0x69B335CBu, 0x83CA70CFu,
                                               0x79380DB0u, 0x0A2B83D2u, 0x24B7A570u};

void PutU32(unsigned char* at, std::uint32_t v) {
  const BE<std::uint32_t> be(v);
  // Copying with memcpy lets a field sit at any byte of the record without alignment. GetU32 must
  // read through the same wrapper type to get the value back.
  std::memcpy(at, &be, 4);
}
void PutF32(unsigned char* at, float v) {
  const BE<float> be(v);
  std::memcpy(at, &be, 4);
}
std::uint32_t GetU32(const unsigned char* at) {
  BE<std::uint32_t> be;
  std::memcpy(&be, at, 4);
  return be.get();
}
float GetF32(const unsigned char* at) {
  BE<float> be;
  std::memcpy(&be, at, 4);
  return be.get();
}

// A matrix as the engine stores it: right, up, at and position, each
// followed by its fourth word.
void WriteMatrix(unsigned char* at, const ZwMatrix& m) {
  const ZwV3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
  // Row r starts at byte 16 * r, so for r = 2 the vector fills bytes 32 to 43 and its fourth word
  // 44 to 47. The first entry here is a filler, because row 0 ends in the flags word, which is
  // written as an integer.
  const float fourth[4] = {0.0f, m.pad1, m.pad2, m.pad3};
  for (int r = 0; r < 4; ++r) {
    PutF32(at + 16 * r, rows[r]->x);
    PutF32(at + 16 * r + 4, rows[r]->y);
    PutF32(at + 16 * r + 8, rows[r]->z);
    if (r == 0)
      PutU32(at + 12, m.flags);
    else
      PutF32(at + 16 * r + 12, fourth[r]);
  }
}
// The four vectors of a stored matrix; the fourth words are not taken: the
// pads are the game's and the flags word is recomputed.
ZwMatrix ReadMatrix(const unsigned char* at) {
  ZwMatrix m;
  ZwV3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
  for (int r = 0; r < 4; ++r) *rows[r] = {GetF32(at + 16 * r), GetF32(at + 16 * r + 4), GetF32(at + 16 * r + 8)};
  // Must follow the loop, since it works from the vectors just read.
  ZwMatrixUpdate(&m);
  return m;
}

bool Finite(const ZwV3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Right, up and at of unit length and at right angles, within 1e-3.
bool Orthonormal(const ZwMatrix& m) {
  constexpr float kTolerance = 1e-3f;
  const ZwV3d* axes[3] = {&m.right, &m.up, &m.at};
  for (int i = 0; i < 3; ++i) {
    // The dot product of an axis with itself is its squared length, so the tolerance applies to
    // the square: a length of 1.0004 gives about 1.0008 and passes, while 1.001 gives about 1.002
    // and fails.
    if (std::fabs(Dot(*axes[i], *axes[i]) - 1.0f) > kTolerance) return false;
    for (int j = i + 1; j < 3; ++j)
      if (std::fabs(Dot(*axes[i], *axes[j])) > kTolerance) return false;
  }
  return true;
}

// A record the restore may take: finite values, a positive maximum health
// and an orthonormal matrix with a finite position.
bool Acceptable(const unsigned char* in) {
  const ZwMatrix m = ReadMatrix(in + PlayerPersistence::kMatrixOffset);
  // The finite tests must run before Orthonormal. A NaN compares false with the tolerance, so that
  // function alone would let it through.
  if (!Finite(m.right) || !Finite(m.up) || !Finite(m.at) || !Finite(m.pos) || !Orthonormal(m)) return false;
  for (std::uint32_t offset : {PlayerPersistence::kHealthOffset, PlayerPersistence::kRegenHealthOffset,
                               PlayerPersistence::kMaxHealthOffset, PlayerPersistence::kResponseCrewTimerOffset,
                               PlayerPersistence::kResponseCrewHireTimeOffset})
    if (!std::isfinite(GetF32(in + offset))) return false;
  return GetF32(in + PlayerPersistence::kMaxHealthOffset) > 0.0f;
}

// With no mission manager or no active checkpoint mission the answer is false, and the stored
// record then asks for a teleport on restore.
bool CheckpointReturnsOnFailure() {
  const MissionManager* missions = MissionManager::GetSingletonPtr();
  const CheckpointMission* active = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
  return active != nullptr && active->ShouldReturnOnFailure();
}

}  // namespace

PlayerPersistence::PlayerPersistence(unsigned int categoryMask) {
  // The registry is given this pointer, so the destructor has to unregister the same key before
  // the object goes away.
  if (Framework::PersistableRegistry* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, categoryMask);
}

PlayerPersistence::~PlayerPersistence() {
  if (Framework::PersistableRegistry* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->UnRegisterPersistable(kPersistKey);
}

std::uint32_t PlayerPersistence::PersistableGetSize(std::uint32_t /*key*/) { return kRecordSize; }

void PlayerPersistence::PersistableStore(std::uint32_t /*key*/, void* buffer, std::uint32_t size) {
  Player* player = GetFirstPlayer();
  // The size must match exactly; on a mismatch the buffer is left untouched.
  if (buffer == nullptr || size != kRecordSize || player == nullptr) return;
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t flags = CheckpointReturnsOnFailure() ? kFlagCheckpointReturn : 0u;
  const MissionManager* missions = MissionManager::GetSingletonPtr();
  // A spawn matrix from the mission manager takes precedence over where the player stands now.
  const ZwMatrix* spawn = missions != nullptr ? missions->GetPlayerSpawnMatrix() : nullptr;
  WriteMatrix(out + kMatrixOffset, spawn != nullptr ? *spawn : *player->GetMatrix());
  PutF32(out + kHealthOffset, player->GetHealth());
  PutF32(out + kRegenHealthOffset, player->m_regenHealth);
  PutF32(out + kMaxHealthOffset, player->GetMaxHealth());
  // One slot serves two timers, chosen by whether a crew is hired. Restore puts the value into
  // m_responseCrewTimer in either case.
  PutF32(out + kResponseCrewTimerOffset, player->TestPlayerFlag(PlayerFlags::ResponseCrewHired)
                                             ? player->m_ResponseTeamCrewThresholdTimer
                                             : player->m_responseCrewTimer);
  // Without a crew member the id is zeroes, not what the buffer held before.
  Common::guid128_t crew(0, 0, 0, 0);
  if (const CombatNPC* member = player->GetPrimaryHiredCrew()) {
    flags |= kFlagHiredCrew;
    crew = member->GetInstanceId();
  }
  for (std::uint32_t w = 0; w < 4; ++w) PutU32(out + kHiredCrewOffset + 4 * w, crew.m_data[w]);
  // Written after the crew lookup, which may still add kFlagHiredCrew.
  PutU32(out + kFlagsOffset, flags);
  PutF32(out + kResponseCrewHireTimeOffset, player->m_fResponseCrewHireTimeTotal);
}

bool PlayerPersistence::PersistableRestore(std::uint32_t /*key*/, const void* data, std::uint32_t size,
                                           PXD::CEventId& /*doneEvent*/) {
  // Every path returns true, so the result does not tell a rejected record from a restored one. A
  // record turned down here or by Acceptable leaves both the player and m_flags as they were.
  if (data == nullptr || size != kRecordSize) return true;
  const auto* in = static_cast<const unsigned char*>(data);
  if (!Acceptable(in)) return true;
  m_flags = GetU32(in + kFlagsOffset);
  Player* player = GetFirstPlayer();
  if (player == nullptr) return true;
  // A checkpoint return skips only the move; health, rank and crew are still restored.
  if ((m_flags & kFlagCheckpointReturn) == 0)
    player->Teleport(ReadMatrix(in + kMatrixOffset), TeleportOptions::kPurgeWorldGraph, nullptr);
  const float stored = GetF32(in + kHealthOffset);
  // Takes the larger of the two values: with a minimum of 35, a stored 20 becomes 35 and a stored
  // 80 stays 80. The regen health is then set to this result, not to the record's own regen field.
  const float health =
      stored > player->m_fMinPlayerRespawnHealth ? stored : player->m_fMinPlayerRespawnHealth;
  player->SetHealth(health);
  player->m_regenHealth = health;
  player->m_initialHealth = GetF32(in + kMaxHealthOffset);
  // The bit is held in m_flags across the score event and the HUD update, and cleared straight
  // after, so both calls must stay between the two lines.
  m_flags |= kFlagRestoringRank;
  const UI::UIPersistableGameData* game = UI::UIPersistableGameData::GetSingletonPtr();
  // Without game data the rank is -1, which fails the range test below, so the table is never
  // indexed out of bounds. The HUD is refreshed even when no event is issued.
  const int rank = game != nullptr ? game->GetPlayerRank() : -1;
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr(); scores != nullptr && rank >= 0 && rank < 6)
    scores->IssueScoreEvent(kRankScoreEvents[rank]);
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->UpdatePlayerRank();
  m_flags &= ~kFlagRestoringRank;
  player->m_responseCrewTimer = GetF32(in + kResponseCrewTimerOffset);
  if ((m_flags & kFlagHiredCrew) != 0) {
    const Common::guid128_t crew(GetU32(in + kHiredCrewOffset), GetU32(in + kHiredCrewOffset + 4),
                                 GetU32(in + kHiredCrewOffset + 8), GetU32(in + kHiredCrewOffset + 12));
    // Acceptable does not look at the crew id, so it is tested here, and an all-zero id creates
    // nobody. The new NPC gets the player as its owner.
    if (crew.IsValid() && !crew.IsClear()) NPCManager::CreateOwnedNPC(crew, kPriorityHigh, player);
  }
  player->m_fResponseCrewHireTimeTotal = GetF32(in + kResponseCrewHireTimeOffset);
  return true;
}

}  // namespace TULM::Modules
