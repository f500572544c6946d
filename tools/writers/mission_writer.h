/*
 * Declares plain description structs and the functions that serialise them. A caller fills a
 * struct, changing the defaults it needs to, and gets back a finished packet as a byte vector it
 * owns. FavorMissionDesc and HitMissionDesc embed a MissionDesc, which WriteMissionSection writes
 * ahead of their own section. An empty string, and for some ids a clear guid, means that the
 * command is not written at all.
 */
#pragma once
// Attribute packets of the placed missions (plain, favour, hit), the
// checkpoint helpers, the safehouses and their action spots, in the chunked
// form. The stream descriptions name the same commands.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/guid.h"
#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

using TULM::Common::guid128_t;

// The "Mission" section; an empty name leaves its command out.
struct MissionDesc {
  std::uint32_t missionType = 0;
  std::uint32_t designerFlags = 0;
  std::string debugTitle;
  // A number, unlike debugTitle, and written even at 0.
  std::uint32_t title = 0;
  // Clear means that no folder command is written.
  guid128_t folder{TULM::Common::kClear};
  std::string unlockEvent, lockEvent, targetEvent, setSucceedEvent, setFailEvent, setUnloadEvent;
  std::string succeedEvent, failEvent;
  std::uint32_t succeedScoreEvent = 0, failScoreEvent = 0;
  std::string loadedEvent, unloadedEvent, quitEvent, unlockRequestEvent, lockRequestEvent;
};
// Appends to a writer that is already open. Call it after the id and placement, and open another
// section before writing commands of a more specific class.
void WriteMissionSection(ChunkedPacketWriter& w, const MissionDesc& d);

// A placed mission of class "Mission", with its start placement.
std::vector<std::uint8_t> MissionPacket(const guid128_t& id, const MissionDesc& d, const float start[3] = nullptr);

// Has no position of its own: the packet is placed at the origin.
struct FavorMissionDesc {
  guid128_t id{TULM::Common::kClear};
  MissionDesc mission;
  std::uint32_t title = 0, description = 0, giverName = 0;
  std::uint32_t rewardCash = 0, rewardRespect = 0;
  std::string begin, completed, completeAccepted, completeDenied;
};
std::vector<std::uint8_t> FavorMissionPacket(const FavorMissionDesc& d);

struct HitMissionDesc {
  guid128_t id{TULM::Common::kClear};
  MissionDesc mission;
  // Becomes the last row of the placement matrix.
  float start[3] = {0.0f, 0.0f, 0.0f};
  guid128_t initialWeapon{TULM::Common::kClear};
  // Written even when clear, unlike the two weapon ids of this struct.
  guid128_t target{TULM::Common::kClear};
  std::uint32_t targetRank = 0, targetFamily = 0, killStyle = 0;
  std::string title, bonusCondition, description;  // text keys
  std::string begin, initd, completion, optimalCompletion, killConfirmed, retryHit, abortHit;
  std::string rewardClothing;
  guid128_t rewardWeapon{TULM::Common::kClear};
  std::uint32_t rewardCash = 0, bonusCash = 0, rewardRespect = 0, bonusRespect = 0;
  // Signed, unlike the rewards, and sent as the same 32 bits in a word.
  std::int32_t normalVendetta = 0, bonusVendetta = 0;
};
std::vector<std::uint8_t> HitMissionPacket(const HitMissionDesc& d);

struct QualifiedFailureDesc {
  guid128_t id{TULM::Common::kClear};
  std::string targetName;
  std::uint32_t failureStringKey = 0;
};
std::vector<std::uint8_t> QualifiedFailurePacket(const QualifiedFailureDesc& d);

struct TestActiveMissionDesc {
  guid128_t id{TULM::Common::kClear};
  std::string input, success, fail;
  // Written even when clear.
  guid128_t mission{TULM::Common::kClear};
  std::uint32_t tests = 0;  // 1 the mission is the active one, 2 saving is allowed
};
std::vector<std::uint8_t> TestActiveMissionPacket(const TestActiveMissionDesc& d);

struct SafeHouseDesc {
  guid128_t id{TULM::Common::kClear};
  // Goes into the placement matrix, while worldPosition is sent apart as three floats.
  float position[3] = {0.0f, 0.0f, 0.0f};
  std::uint32_t index = 0;
  float worldPosition[3] = {0.0f, 0.0f, 0.0f};
  bool alwaysUnlocked = false;
  std::string unlockMessage;
  bool startsForSale = false;
  std::int32_t price = 0;
  std::string forSaleMessage;
  std::uint32_t venue = 0;
  std::string ownedByPlayerEvent;
};
std::vector<std::uint8_t> SafeHousePacket(const SafeHouseDesc& d);

struct CSAPhoneDesc {
  guid128_t id{TULM::Common::kClear};
  float position[3] = {0.0f, 0.0f, 0.0f};
  std::string activateEvent, deactivateEvent;
  bool activated = false;
  guid128_t receiver{TULM::Common::kClear};
  // Must be set for the receiver to be written. It is false by default, so filling in receiver
  // alone changes nothing in the packet.
  bool writeReceiver = false;
  float ringDistance = 10.0f;
  float maxYDelta = 2.75f;
};
std::vector<std::uint8_t> CSAPhonePacket(const CSAPhoneDesc& d);

struct CSAPlantDesc {
  guid128_t id{TULM::Common::kClear};
  float position[3] = {0.0f, 0.0f, 0.0f};
  std::string activateEvent, deactivateEvent, armEvent, successEvent, failureEvent;
  // True by default, as in GenericCSADesc but not in CSAPhoneDesc; the word is written in either
  // case.
  bool activated = true;
  std::uint32_t plantType = 0;  // 0 time bomb, 1 dynamite
  float plantTimer = 10.0f;
  float plantDistance = 10.0f;
  float plantAngleDegrees = 360.0f;
  // Clear by default, which leaves its command out.
  guid128_t vfx{TULM::Common::kClear};
};
std::vector<std::uint8_t> CSAPlantPacket(const CSAPlantDesc& d);

struct GenericCSADesc {
  guid128_t id{TULM::Common::kClear};
  float position[3] = {0.0f, 0.0f, 0.0f};
  std::string activateEvent, deactivateEvent;
  bool active = true;
  std::string target;
  std::string promptKey;
  float distance = 1.5f;
  float angleDegrees = 90.0f;
};
std::vector<std::uint8_t> GenericCSAPacket(const GenericCSADesc& d);

}  // namespace quillmoor::writers
