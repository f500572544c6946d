/*
 * Keeps the player's lasting UI state (clothing statuses, name, rank, options, map marker and
 * family tree progress) and packs it into a fixed-size block for the persistable registry. One
 * object is registered under a checkpoint key and a save key; both write the same layout, but
 * restoring takes the option values only from a save block. The option fields are the stored copy,
 * while cameras, rumble, mixer and pointer hold the live settings, so a restore ends by replaying
 * the fields into those systems, which needs a player to exist. An attribute handler at the end
 * feeds the family tree fields by turning two configurable messages into updates for its node.
 */
#include "system/ui/ui_game_data.h"

#include <cstring>

#include "audio/audio_system.h"
#include "foundation/endian.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/shock_manager.h"
#include "modules/camera/game_cameras.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"
#include "platform/sarncore/remote_pad.h"
#include "savedata/save_point_manager.h"

namespace TULM::UI {
namespace {

namespace B = UIGameDataBlock;

// Indexed by pseudo rank. The numbers inside the keys do not follow the index: entry 1 is the
// rank_04 key, for example, so the order here must stay in step with the conversion functions.
constexpr const char* kPseudoRankNames[] = {
    "{$pause_rank_06_consigliere}", "{$pause_rank_04_associate}", "{$pause_rank_03_soldier}",
    "{$pause_rank_02_capo}",        "{$pause_rank_01_underboss}", "{$pause_rank_05_don}",
    "{$pause_rank_07_don_nyc}",     "{$pause_rank_08_enforcer}",
};
// Folds the two extra pseudo ranks back onto their game ranks: 6 returns to 5 and 7 returns to 0.
constexpr unsigned int kPseudoRankToGame[] = {0, 1, 2, 3, 4, 5, 5, 0};

// A stored number beyond the last known status becomes kCIS_Unknown, so damaged data cannot yield
// an invalid enum value.
eClothingItemStatus ToStatus(std::uint32_t value) {
  return value <= kCIS_Purchased ? static_cast<eClothingItemStatus>(value) : kCIS_Unknown;
}
// The unsigned cast turns a negative status into a large number, so the one comparison catches
// both ends and 0 is written instead.
std::uint32_t FromStatus(eClothingItemStatus status) {
  const auto value = static_cast<std::uint32_t>(status);
  return value <= kCIS_Purchased ? value : 0u;
}

float ScoreOrZero(std::uint32_t hash) {
  float value = 0.0f;
  if (const Modules::ScoreKeeper* scores = Modules::ScoreKeeper::GetSingletonPtr()) {
    // Resetting on failure makes the result 0 whatever the lookup left in the variable. A missing
    // score keeper also gives 0.
    if (!scores->GetScoreValue(hash, value)) value = 0.0f;
  }
  return value;
}

// The float's bit pattern is copied into an integer so it can be written big-endian: 1.0f is
// 0x3F800000 and is stored as 3F 80 00 00.
void PutFloat(std::uint8_t* p, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  KZ::Endian::big_put(p, bits, 4);
}
float GetFloat(const std::uint8_t* p) {
  const std::uint32_t bits = KZ::Endian::big_get(p, 4);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The pointer averaging frame count as the option stores it.
std::uint8_t SensitivityByte() { return static_cast<std::uint8_t>(SarnInput::RvlPad::NumberOfFramesAverage & 0xFF); }

}  // namespace

// Only ranks 0 and 5 split on a score: rank 0 with a non-zero enforcer score gives 7, and rank 5
// gives 6 or 5 depending on the other score. Ranks 1 to 4 pass through, and anything above 5 falls
// back to 0.
unsigned int ConvertGameRankToUIPseudoRank(unsigned int gameRank, float enforcerScore, float donNycScore) {
  if (gameRank == 0) return enforcerScore != 0.0f ? 7u : 0u;
  if (gameRank == 5) return donNycScore != 0.0f ? 6u : 5u;
  return gameRank < 5 ? gameRank : 0u;
}

unsigned int ConvertGameRankToUIPseudoRank(unsigned int gameRank) {
  return ConvertGameRankToUIPseudoRank(gameRank, ScoreOrZero(UIPersistableGameData::kEnforcerScore),
                                       ScoreOrZero(UIPersistableGameData::kDonNycScore));
}

unsigned int ConvertUIPseudoRankToGameRank(unsigned int pseudoRank) {
  return pseudoRank < 8 ? kPseudoRankToGame[pseudoRank] : 0u;
}

const char* UIGetPseudoRankName(unsigned int pseudoRank) {
  return kPseudoRankNames[pseudoRank < 8 ? pseudoRank : 0];
}

// --- UIPersistableGameData ---

UIPersistableGameData::UIPersistableGameData() : m_PlayerName("Name"), m_DPDSensitivity(SensitivityByte()) {
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    // The same object sits under both keys, so PersistableRestore has to tell them apart by the
    // key it is handed.
    registry->RegisterPersistable(kCheckpointKey, this, kCheckpointCategories);
    registry->RegisterPersistable(kSaveKey, this, kSaveCategories);
  }
}

UIPersistableGameData::~UIPersistableGameData() {
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // An entry is removed only while it still points at this object, so a registration that has
    // since been taken over by another object survives.
    if (registry->FindPersistable(kSaveKey, mask) == this) registry->UnRegisterPersistable(kSaveKey);
    if (registry->FindPersistable(kCheckpointKey, mask) == this) registry->UnRegisterPersistable(kCheckpointKey);
  }
}

std::uint32_t UIPersistableGameData::PersistableGetSize(std::uint32_t) { return B::kSize; }

void UIPersistableGameData::PersistableStore(std::uint32_t, void* buffer, std::uint32_t size) {
  // A buffer that cannot hold the whole block is left untouched; nothing is written in part.
  if (buffer == nullptr || size < B::kSize) return;
  auto* out = static_cast<std::uint8_t*>(buffer);
  // This is the full map size, even when the loop below stops at kMaxClothing. PersistableRestore
  // clamps the count for that reason.
  KZ::Endian::big_put(out + B::kClothingCount, static_cast<std::uint32_t>(m_clothingMgr.size()), 4);
  std::uint32_t record = 0;
  for (auto it = m_clothingMgr.begin(); it != m_clothingMgr.end() && record < B::kMaxClothing; ++it, ++record) {
    std::uint8_t* p = out + B::kClothingRecords + record * B::kClothingRecordSize;
    KZ::Endian::big_put(p, it->first, 4);
    KZ::Endian::big_put(p + 4, FromStatus(it->second), 4);
  }
  // Clears the unused record slots so that leftover buffer contents do not end up in the block.
  // With all slots filled the length is 0.
  std::memset(out + B::kClothingRecords + record * B::kClothingRecordSize, 0,
              (B::kMaxClothing - record) * B::kClothingRecordSize);
  std::memset(out + B::kName, 0, B::kNameSize);
  // At most kNameSize - 1 characters are copied into the field just cleared, so the stored name
  // keeps a terminating zero.
  std::memcpy(out + B::kName, m_PlayerName.c_str(), m_PlayerName.length() < B::kNameSize ? m_PlayerName.length()
                                                                                          : B::kNameSize - 1);
  // The rank is refreshed from the player's properties while a player exists; otherwise the last
  // known rank is stored.
  if (const Modules::Player* player = Modules::GetFirstPlayer()) {
    m_PlayerUIPseudoRank = static_cast<std::uint8_t>(ConvertGameRankToUIPseudoRank(player->m_properties[1]));
  }
  out[B::kPseudoRank] = m_PlayerUIPseudoRank;
  out[B::kOptionBits] = m_OptionsBits;
  out[B::kMusicVolume] = m_MusicVolume;
  out[B::kEffectsVolume] = m_EffectsVolume;
  // The live pointer averaging count is the source here, so storing also brings the field up to
  // date with it.
  m_DPDSensitivity = SensitivityByte();
  out[B::kSensitivity] = m_DPDSensitivity;
  out[B::kMarkerVisible] = m_IsPlayerSettableBlipVisible ? 1 : 0;
  const Modules::SavePointManager* savePoints = Modules::SavePointManager::GetSingletonPtr();
  // Records whether any save point is held at this moment. PersistableRestore reads it to decide
  // whether the block's options may replace the current ones.
  out[B::kCheckpoint] = savePoints != nullptr && !savePoints->IsEmpty() ? 1 : 0;
  PutFloat(out + B::kMarkerX, m_PlayerSettableBlipPosX);
  PutFloat(out + B::kMarkerZ, m_PlayerSettableBlipPosZ);
  KZ::Endian::big_put(out + B::kFamilyTreeStatus, m_FamilyTreeStatus, 4);
  KZ::Endian::big_put(out + B::kFamilyTreeTarget, m_FamilyTreeCurrentTarget, 4);
}

bool UIPersistableGameData::PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size,
                                               PXD::CEventId&) {
  // The reset comes before the data is checked, so a null, short or foreign block leaves clothing,
  // family tree and marker fields empty, while name, rank and options keep their values.
  ClearClothingManager();
  m_FamilyTreeStatus = 0;
  m_FamilyTreeCurrentTarget = 0;
  m_IsPlayerSettableBlipVisible = false;
  m_PlayerSettableBlipPosX = 0.0f;
  m_PlayerSettableBlipPosZ = 0.0f;
  // A block shorter than the layout is taken as no data.
  if ((key == kCheckpointKey || key == kSaveKey) && data != nullptr && size >= B::kSize) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::uint32_t count = KZ::Endian::big_get(in + B::kClothingCount, 4);
    if (count > B::kMaxClothing) count = B::kMaxClothing;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* p = in + B::kClothingRecords + i * B::kClothingRecordSize;
      // If a key occurs twice in the records, emplace keeps the first one.
      m_clothingMgr.emplace(KZ::Endian::big_get(p, 4), ToStatus(KZ::Endian::big_get(p + 4, 4)));
    }
    const char* name = reinterpret_cast<const char*>(in + B::kName);
    // The length is bounded, so a name field without a terminating zero is not read past its end.
    m_PlayerName.assign(name, strnlen(name, B::kNameSize - 1));
    m_PlayerUIPseudoRank = in[B::kPseudoRank];
    // These start as the current options and are overwritten only for the save key, so a
    // checkpoint restore never changes the player's settings.
    std::uint8_t bits = m_OptionsBits;
    std::uint8_t music = m_MusicVolume;
    std::uint8_t effects = m_EffectsVolume;
    std::uint8_t sensitivity = m_DPDSensitivity;
    if (key == kSaveKey) {
      bits = in[B::kOptionBits];
      music = in[B::kMusicVolume];
      effects = in[B::kEffectsVolume];
      sensitivity = in[B::kSensitivity];
    }
    const bool markerVisible = in[B::kMarkerVisible] != 0;
    // With the checkpoint flag set, the current options stay even for a save block. With it clear,
    // the values chosen above are taken over and the pointer averaging follows at once.
    if (in[B::kCheckpoint] == 0) {
      m_OptionsBits = bits;
      m_MusicVolume = music;
      m_EffectsVolume = effects;
      m_DPDSensitivity = sensitivity;
      SarnInput::RvlPad::NumberOfFramesAverage = sensitivity;
    }
    m_IsPlayerSettableBlipVisible = markerVisible;
    m_PlayerSettableBlipPosX = GetFloat(in + B::kMarkerX);
    m_PlayerSettableBlipPosZ = GetFloat(in + B::kMarkerZ);
    // Must follow the visibility and both coordinates, because it sends those fields to the HUD.
    SetHudPlayerSettableMarker();
    m_FamilyTreeStatus = KZ::Endian::big_get(in + B::kFamilyTreeStatus, 4);
    m_FamilyTreeCurrentTarget = KZ::Endian::big_get(in + B::kFamilyTreeTarget, 4);
  }
  // Runs even when no block was accepted, putting the kept options back into the live systems.
  RedeployOptions();
  return true;
}

// Options 0 to 2 are stored as "off" bits, so a clear bit reads as 1, while the subtitle bit is
// stored directly. Option 3 is derived from the live averaging count: 12 frames give 10 - (12 >>
// 2) = 7. An unknown index, negative ones included, reads as 0.
int UIPersistableGameData::GetGameOptionImpl(int index) const {
  switch (static_cast<unsigned int>(index)) {
    case 0:
      return (m_OptionsBits & kYawNotInverted) == 0 ? 1 : 0;
    case 1:
      return (m_OptionsBits & kPitchNotInverted) == 0 ? 1 : 0;
    case 2:
      return (m_OptionsBits & kRumbleOff) == 0 ? 1 : 0;
    case 3:
      return 10 - static_cast<int>(SarnInput::RvlPad::NumberOfFramesAverage >> 2);
    case 4:
      return m_MusicVolume;
    case 5:
      return m_EffectsVolume;
    case 6:
      return (m_OptionsBits & kSubtitlesOn) != 0 ? 1 : 0;
    default:
      return 0;
  }
}

void UIPersistableGameData::SetMixAttenuation(const char* channel, std::uint8_t volume) {
  // Scales the option's step to a fraction, so 7 becomes 0.7.
  Audio::Mixer::AddUIAttenuation(channel, static_cast<float>(volume) / 10.0f);
}

void UIPersistableGameData::SetGameOptionImpl(int index, int value) {
  const bool on = value != 0;
  switch (static_cast<unsigned int>(index)) {
    case 0:
      Modules::CollisionCamera::m_InvertYawStickInterpretation = on;
      m_OptionsBits = on ? m_OptionsBits & ~kYawNotInverted : m_OptionsBits | kYawNotInverted;
      break;
    case 1:
      Modules::CollisionCamera::m_InvertPitchStickInterpretation = on;
      m_OptionsBits = on ? m_OptionsBits & ~kPitchNotInverted : m_OptionsBits | kPitchNotInverted;
      break;
    case 2: {
      const Modules::Player* player = Modules::GetFirstPlayer();
      Modules::ShockManager* shocks = Modules::ShockManager::GetSingletonPtr();
      // Muting needs both the player's controller and the shock manager. The bit below is recorded
      // either way, so RedeployOptions can apply the choice later.
      if (player != nullptr && shocks != nullptr) shocks->MuteShockClient(player->GetControllerID(), !on);
      m_OptionsBits = on ? m_OptionsBits & ~kRumbleOff : m_OptionsBits | kRumbleOff;
      break;
    }
    case 3: {
      // Inverse of the getter for values 0 to 10: a higher sensitivity means fewer averaged
      // frames, so 7 gives (10 - 7) * 4 = 12 and 10 gives 0.
      const auto frames = static_cast<unsigned int>((10 - value) * 4);
      SarnInput::RvlPad::NumberOfFramesAverage = frames;
      m_DPDSensitivity = static_cast<std::uint8_t>(frames & 0xFF);
      break;
    }
    case 4:
      m_MusicVolume = static_cast<std::uint8_t>(value);
      SetMixAttenuation("MUSIC", m_MusicVolume);
      break;
    case 5:
      m_EffectsVolume = static_cast<std::uint8_t>(value);
      SetMixAttenuation("SFX", m_EffectsVolume);
      break;
    case 6:
      m_OptionsBits = on ? m_OptionsBits | kSubtitlesOn : m_OptionsBits & ~kSubtitlesOn;
      break;
    default:
      break;
  }
}

void UIPersistableGameData::RedeployOptions() {
  // Without a player there is no controller to apply rumble to, so the fields simply wait for a
  // later call.
  if (Modules::GetFirstPlayer() == nullptr) return;
  // Read every value first: setting one option must not change what the next reads.
  const std::uint8_t bits = m_OptionsBits;
  const std::uint8_t music = m_MusicVolume;
  const std::uint8_t effects = m_EffectsVolume;
  const std::uint8_t sensitivity = m_DPDSensitivity;
  SetGameOptionImpl(0, (bits & kYawNotInverted) == 0 ? 1 : 0);
  SetGameOptionImpl(1, (bits & kPitchNotInverted) == 0 ? 1 : 0);
  SetGameOptionImpl(2, (bits & kRumbleOff) == 0 ? 1 : 0);
  // Passes the masked bit itself; the setter treats any non-zero value as on.
  SetGameOptionImpl(6, bits & kSubtitlesOn);
  SetGameOptionImpl(4, music);
  SetGameOptionImpl(5, effects);
  // Going through the option scale rounds the frame count down to a multiple of four: 13 becomes
  // option 7, which sets 12.
  SetGameOptionImpl(3, 10 - (sensitivity >> 2));
}

// A status can only rise through this call: a lower or equal one is ignored, so an item never
// loses progress here. Items are keyed by the hash of their name, the same key the stored block
// uses.
void UIPersistableGameData::SetClothingItemStatus(const char* name, eClothingItemStatus status) {
  const std::uint32_t key = Common::HashString_SDBM(name);
  auto it = m_clothingMgr.find(key);
  if (it == m_clothingMgr.end()) {
    m_clothingMgr.emplace(key, status);
  } else if (static_cast<std::int32_t>(status) > static_cast<std::int32_t>(it->second)) {
    it->second = status;
  }
}

eClothingItemStatus UIPersistableGameData::GetClothingItemStatus(const char* name) const {
  auto it = m_clothingMgr.find(Common::HashString_SDBM(name));
  return it != m_clothingMgr.end() ? it->second : kCIS_Unknown;
}

void UIPersistableGameData::SetPlayerSettableBlip(bool visible, float x, float z) {
  m_IsPlayerSettableBlipVisible = visible;
  m_PlayerSettableBlipPosX = x;
  m_PlayerSettableBlipPosZ = z;
  SetHudPlayerSettableMarker();
}

void UIPersistableGameData::SetHudPlayerSettableMarker() {
  Modules::Qmhud* hud = Modules::Qmhud::GetSingletonPtr();
  if (hud == nullptr) return;
  if (m_IsPlayerSettableBlipVisible) {
    // Only x and z are kept for the marker, so the height is given as 0.
    hud->SetPlayerSettableMarker(ZwV3d{m_PlayerSettableBlipPosX, 0.0f, m_PlayerSettableBlipPosZ});
  } else {
    hud->TurnOffPlayerSettableMarker();
  }
}

// Null counts as an empty name. Cutting to kNameSize - 1 characters here means PersistableStore
// can write the whole name.
void UIPersistableGameData::SetPlayerName(const char* name) {
  const char* text = name != nullptr ? name : "";
  m_PlayerName.assign(text, strnlen(text, UIGameDataBlock::kNameSize - 1));
}

void UIPersistableGameData::SetFamilyTreeStatus(unsigned int node, bool done) {
  // The status is one 32-bit mask, and shifting by 32 or more would be undefined.
  if (node >= 32) return;
  if (done) {
    m_FamilyTreeStatus |= 1u << node;
    // A finished node stops being the current target. With target 3, finishing node 3 sets bit 0x8
    // and resets the target to 0; clearing a node later does not bring the target back.
    if (node == m_FamilyTreeCurrentTarget) m_FamilyTreeCurrentTarget = 0;
  } else {
    m_FamilyTreeStatus &= ~(1u << node);
  }
}

// --- UIFamilyTreeStatus ---

UIFamilyTreeStatus::UIFamilyTreeStatus(const PXD::CAttributePacket& packet) : Base(packet) {}

UIFamilyTreeStatus::~UIFamilyTreeStatus() {
  // Both message ids are linked in HandleAttributes and belong to this object, so they are
  // released with it.
  Framework::Modules::ReleaseLinkedId(*this, m_CurrentTargetEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_TargetDeceasedEvent);
}

PXD::CAttributeHandler* UIFamilyTreeStatus::MakeNew(const PXD::CAttributePacket& packet) {
  return new UIFamilyTreeStatus(packet);
}

bool UIFamilyTreeStatus::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void UIFamilyTreeStatus::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // The iterator is limited to commands of this class id; the base class has already seen the
  // whole packet.
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kNodeId:
        m_NodeId = it->GetAs_u32();
        break;
      case kCurrentTargetMessage:
        Framework::Modules::RelinkMsg(*this, m_CurrentTargetEvent, it->GetAs_char_ptr());
        break;
      case kTargetDeceasedMessage:
        Framework::Modules::RelinkMsg(*this, m_TargetDeceasedEvent, it->GetAs_char_ptr());
        break;
      default:
        break;
    }
  }
}

void UIFamilyTreeStatus::HandleEvents(PXD::CMsg& msg) {
  if (UIPersistableGameData* data = UIPersistableGameData::GetSingletonPtr()) {
    // The validity checks keep a message that was never configured from being compared. If both
    // ids name the same message, only the current-target branch runs.
    if (m_CurrentTargetEvent.IsValid() && msg.IsMsg(m_CurrentTargetEvent)) {
      data->m_FamilyTreeCurrentTarget = m_NodeId;
    } else if (m_TargetDeceasedEvent.IsValid() && msg.IsMsg(m_TargetDeceasedEvent)) {
      data->SetFamilyTreeStatus(m_NodeId, true);
    }
  }
  // The base class receives the message in every case, even when it was used above or no game data
  // object exists.
  Base::HandleEvents(msg);
}

}  // namespace TULM::UI
