/*
 * Queues full-screen announcement cards and shows them one after another while the game logic is
 * paused. Callers build a card's texts and add it to a ring buffer; paired pre and post score
 * messages also produce cards from the change in money and respect between them. HandleEvents
 * drives the show: a running tick starts the fade down, the end of the fade pauses the logic, and
 * paused ticks then step through background load, display, the player's or client's answer, and
 * removal. Flags gathered on the way are read and cleared once, when the queue is empty and the
 * screen comes back.
 */
#include "modules/hud/major_accomplishment_screen.h"

#include <cstring>

#include "foundation/guid.h"
#include "foundation/locale/locale_manager.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "framework/core/stream_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "framework/modules/hud/hud_element.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/building.h"
#include "modules/hud/hudutils/menu_select_button.h"
#include "modules/hud/hudutils/repeating.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "modules/rackets/racket_manager.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "modules/shutdown/shutdown_manager.h"
#include "modules/chasemanager/chase_manager.h"
#include "modules/safehouses/safe_house_manager.h"
#include "savedata/memcard_handler.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/ui_startup_hooks.h"

namespace TULM::Modules {

// Both ids are filled in by the constructor's RegisterMsg calls and given back in the destructor.
// The first is sent after the last card has gone and the state is idle again; the second brings in
// the venue for a reward that is being sampled.
PXD::CEventId iMsgAllPendingMajorAccomplishmentsSent;
PXD::CEventId iMsgSafehouseSetPlayerOwned;

namespace {

using Framework::StreamManager;

// One sampled achievement. The constructor appends "Pre" and "Post" to the prefix, so the first
// row listens for iMsgMajorAccCacheRankIncreasedPre and iMsgMajorAccCacheRankIncreasedPost.
struct ScoreOpRow {
  const char* prefix;
  MajorAccomplishmentType type;
  // Text id of the card's title. The promotion row leaves it 0 because ScheduleNewPromo takes its
  // title from the player's rank.
  std::uint32_t title;
};
// The row index is also the index into m_PrePostScoreOps and the slot given to OnScoreOp. The
// array length is fixed by kNumScoreOps, so a row left out would be zero-filled and hand the
// constructor a null prefix to format.
constexpr ScoreOpRow kScoreOps[MajorAccomplishmentScreen::kNumScoreOps] = {
    {"iMsgMajorAccCacheRankIncreased", MAJOR_ACC_TYPE_PROMOTION, 0},
    {"iMsgMajorAccCacheAllRacketsSeized", MAJOR_ACC_TYPE_ALL_RACKETS_SEIZED, 0x9EC4CD65},
    {"iMsgMajorAccCacheAllBusinessesExtorted", MAJOR_ACC_TYPE_ALL_BUSINESSES_EXTORTED, 0x8F416C50},
    {"iMsgMajorAccCacheAllExecutionsDone", MAJOR_ACC_TYPE_ALL_EXECUTION_STYLES_EARNED, 0xB9C79257},
    {"iMsgMajorAccCacheAllCompoundsTaken", MAJOR_ACC_TYPE_ALL_COMPOUNDS_DESTROYED, 0xCD9B8AE0},
    {"iMsgMajorAccCacheAllMovieReelsFound", MAJOR_ACC_TYPE_ALL_MOVIE_REELS_FOUND, 0x4F2D0926},
    {"iMsgMajorAccCacheAllSafesCracked", MAJOR_ACC_TYPE_ALL_SAFES_CRACKED, 0x7B3915F9},
    {"iMsgMajorAccCacheAllSafehousesOwned", MAJOR_ACC_TYPE_ALL_SAFEHOUSES_OWNED, 0x1F1A8948},
    {"iMsgMajorAccCacheAllDrugFrontsBombed", MAJOR_ACC_TYPE_ALL_DRUG_FRONTS_BOMBED, 0x5C0A9289},
};

// A streamed picture: the GUID names the stream and the texture name is looked up inside it once
// loaded. The key is a family, a neighborhood or a rank text id, depending on the table, and 0
// where the card type alone picks the picture.
struct Background {
  std::uint32_t key;
  const char* guid;
  const char* texture;
};
// A family without a row here, such as FAMILY_TYPE_CRIMINAL, still gets its card. Its GUID stays
// empty, and StartNextAccomplishment then skips the load.
constexpr Background kFamilyBackgrounds[] = {
    {FAMILY_TYPE_MALDESSI, "{BD782E58-E35A-46CE-A6D9-6F249AF8FD22}", "family_maldessi"},
    {FAMILY_TYPE_OSTARRO, "{1E322467-AA00-4160-9C97-E60C429D8F0F}", "family_ostarro"},
    {FAMILY_TYPE_PELIZZO, "{601C74D7-B7B8-4581-B537-7C9E0EA9BB40}", "family_pelizzo"},
    {FAMILY_TYPE_RUBECCA, "{631FB67D-BFF2-45D0-B886-871B22C120F9}", "family_rubecca"},
};
struct FamilyEvent {
  FamilyType family;
  std::uint32_t event;
};
// The score event issued when a family has lost its last building. A family missing from this list
// yields event 0, which BroadcastScoreEventAndCollectData treats as no event and no reward.
constexpr FamilyEvent kFamilyEvents[] = {
    {FAMILY_TYPE_MALDESSI, 0xBE20CFD1}, {FAMILY_TYPE_OSTARRO, 0x5A506A1A}, {FAMILY_TYPE_PELIZZO, 0x0E1C1BAD},
    {FAMILY_TYPE_RUBECCA, 0x9F7F8465},  {FAMILY_TYPE_ZUZUZAV, 0x9A1ED11E}, {FAMILY_TYPE_CRIMINAL, 0x3B376CEF},
};
constexpr Background kNeighborhoodBackgrounds[] = {
    {NEIGHBORHOOD_LITTLE_ITALY, "{669E68AF-069D-4063-8B51-DDFF43FA6F92}", "neighborhood_little_italy"},
    {NEIGHBORHOOD_MIDTOWN, "{A1A47C77-D965-40C8-BCAF-335513949EF7}", "neighborhood_midtown"},
    {NEIGHBORHOOD_HELLS_KITCHEN, "{4B92DE49-6A3B-4FD0-9246-FABC949D4383}", "neighborhood_hells_kitchen"},
    {NEIGHBORHOOD_BROOKLYN, "{572F74D1-7304-4161-89B5-D6CA113FADE0}", "neighborhood_brooklyn"},
    {NEIGHBORHOOD_NEW_JERSEY, "{38A06781-4BA6-4888-974B-606EB6672CE8}", "neighborhood_new_jersey"},
};
constexpr Background kHubBackground = {0, "{B6AB49E0-D6C4-481E-9D03-9A3BCA268F95}", "takeover_hub"};
constexpr Background kWarehouseBackground = {0, "{877407FE-5548-439E-A3E3-692F777839D9}", "takeover_warehouse"};
// The keys are the text ids returned by GetPlayerRankLocalizedHashID, so a changed rank text id
// must be changed here too or that rank's card loses its picture.
constexpr Background kPromotionBackgrounds[] = {
    {0x91106906, "{93DB2F28-5425-4FDF-AEFF-E67F24E750D1}", "promotion_associate"},
    {0xABCB6C88, "{C563B9CF-A823-4288-916A-4734FDBC3735}", "promotion_enforcer"},
    {0x2D02518A, "{8D001532-475A-4918-8B19-09CB7C1B9588}", "promotion_soldier"},
    {0xAC6880B5, "{4299DA3B-594A-4968-828C-B008BDB6DE28}", "promotion_capo"},
    {0x3188B70D, "{31D4A216-7BB2-41AB-84F6-78DE5A96B90A}", "promotion_underboss"},
    {0x27A1212B, "{F4532740-1231-4605-88CA-0AE7A8B1B015}", "promotion_don"},
    {0x423F54A4, "{F6646C81-ABE3-4FAD-B248-517C186F0CFC}", "promotion_don_of_nyc"},
};

// The speed milestones awarded on reaching the top rank.
struct Milestone {
  // Score value that holds the limit in hours; defaultHours stands in when the score keeper has no
  // such value.
  std::uint32_t scoreId;
  std::uint32_t event;
  float defaultHours;
};
constexpr Milestone kMilestones[] = {
    {0x6F8B78C5, 0x076C2AEA, 40.0f}, {0x08F2AB44, 0xC37FCBE9, 30.0f}, {0xA259DDC3, 0x7F936CE8, 20.0f},
    {0xB272DB7D, 0x244921A2, 15.0f}, {0x9E6E94C0, 0x98B4AF65, 12.0f},
};

constexpr std::uint32_t kContractCountText = 0x7DA13E15;
constexpr std::uint32_t kContractBonusText = 0x280E7C4E;
constexpr std::uint32_t kFamilyNoVenuesText = 0x4BA4800A;
constexpr std::uint32_t kNeighborhoodTakedownTitle = 0xE954816D;
constexpr std::uint32_t kNeighborhoodTakedownText = 0xCD525897;
constexpr std::uint32_t kNeighborhoodTakedownEvent = 0x5FA90233;
constexpr std::uint32_t kPromoEnforcerText = 0x7472A88D;
constexpr std::uint32_t kPromoNextRankText = 0x0FEB1B7C;

// Returns the fallback both without a score keeper and when the lookup fails. The second
// assignment matters if a failed lookup has already written to value.
float ScoreValue(std::uint32_t id, float fallback) {
  float value = fallback;
  if (const ScoreKeeper* sk = ScoreKeeper::GetSingletonPtr()) {
    if (!sk->GetScoreValue(id, value)) value = fallback;
  }
  return value;
}

// Without a locale manager the output is emptied, so text left in a reused string cannot end up on
// a card.
void FormattedText(String& out, const char* text) {
  if (const auto* locale = Locale::LocaleManager::GetSingletonPtr()) {
    locale->GetFormattedText(out, text);
  } else {
    out.clear();
  }
}

void MoneyText(String& out, std::int32_t amount) {
  out.clear();
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) locale->FormatMoney(amount, out);
}

// Flag 0x100 of the player's flags is player flag 8.
constexpr int kPlayerFlagIntroClears = 8;

ScreenFX* Fx() { return ScreenFX::GetSingletonPtr(); }

}  // namespace

// Turns GUID text into the 32-bit id the stream manager loads by. The byte swap has to come before
// the fold, since folding the unswapped bytes would give another id. Text that is no GUID returns
// 0.
std::uint32_t FoldBackgroundStreamId(const char* guidText) {
  if (!Common::guidstr_t::IsGUID(guidText)) return 0;
  Common::guid128_t id;
  id.Set(guidText);
  id.SwapEndianness();
  return Common::ToGuid32(id).m_data;
}

// --- reward caches ---

void PlayerRewardCache::Reset() {
  rewardCache.dMoney = 0;
  rewardCache.dRespect = 0.0f;
  numFilmReels = 0.0f;
  safehouseVenueID = 0;
  // Two means that both samples are taken and no measurement is open. HandleEvents stores a
  // safehouse venue just for caches whose count is below 2, so an idle cache ignores it.
  numTimesCached = 2;
}

// Called twice per measurement, with the same subtraction each time. After Reset the fields are 0,
// so the first call stores the totals; the second replaces them with the gain. With 500 money
// before and 750 after, dMoney goes 0, 500, 250. A third call without a Reset would give 750 - 250
// = 500, which means nothing.
void PlayerRewardCache::Cache() {
  ++numTimesCached;
  const MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  const std::int32_t money = ledger != nullptr ? ledger->GetMoney() : 0;
  // Wrapping subtraction: the ledger saturates, so the gain stays in range.
  rewardCache.dMoney = static_cast<std::int32_t>(static_cast<std::uint32_t>(money) -
                                                 static_cast<std::uint32_t>(rewardCache.dMoney));
  rewardCache.dRespect = ScoreValue(MajorAccomplishmentScreen::kRespectScore, 0.0f) - rewardCache.dRespect;
  numFilmReels = ScoreValue(MajorAccomplishmentScreen::kFilmReelScore, 0.0f) - numFilmReels;
}

// Null texts become empty strings, and a null choice leaves the default choice record, which gives
// the card a plain button prompt. The choice is copied, but the texture is held as a bare pointer
// and must stay valid until the card is gone.
AccomplishmentInfo::AccomplishmentInfo(MajorAccomplishmentType type, const char* title, const char* titleSubText,
                                       const char* body, const char* imgDescA, const char* imgDescB,
                                       const AccomplishmentChoiceInfo* choice, ZwTexture* bgTexture,
                                       const char* streamGuid, const char* textureName)
    : m_Type(type), m_pBgTexture(bgTexture) {
  m_MsgTitle.assign(title != nullptr ? title : "");
  m_MsgTitleSubText.assign(titleSubText != nullptr ? titleSubText : "");
  m_MsgBody.assign(body != nullptr ? body : "");
  m_ImgDescA.assign(imgDescA != nullptr ? imgDescA : "");
  m_ImgDescB.assign(imgDescB != nullptr ? imgDescB : "");
  if (choice != nullptr) m_choiceInfo = *choice;
  m_sBgStreamGuid.assign(streamGuid != nullptr ? streamGuid : "");
  m_sBgTextureName.assign(textureName != nullptr ? textureName : "");
}

// --- construction ---

MajorAccomplishmentScreen::MajorAccomplishmentScreen() {
  RegisterMsg(iMsgAllPendingMajorAccomplishmentsSent, "iMsgAllPendingMajorAccomplishmentsSent");
  RegisterMsg(iMsgSafehouseSetPlayerOwned, "iMsgSafehouseSetPlayerOwned");
  RegisterMsg(m_iMsgPlayRevealStinger, "iMsgMajorAccPlayRevealStinger");
  RegisterMsg(m_iMsgPlayRetryStinger, "iMsgMajorAccPlayRetryMissionStinger");
  RegisterMsg(m_iMsgDisableCrew, "iMsgDisableCrew");
  // Both messages of each row stay linked for the life of the screen, because the achievements can
  // happen while no card is showing.
  for (std::uint32_t i = 0; i < kNumScoreOps; ++i) {
    PrePostScoreOp& op = m_PrePostScoreOps[i];
    op.hashedTitleStrID = kScoreOps[i].title;
    op.majAccType = kScoreOps[i].type;
    op.pScreen = this;
    op.cache.Reset();
    String name;
    name.format("%sPre", kScoreOps[i].prefix);
    RegisterMsg(op.events[0], name.c_str());
    name.format("%sPost", kScoreOps[i].prefix);
    RegisterMsg(op.events[1], name.c_str());
    LinkMsg(op.events[0]);
    LinkMsg(op.events[1]);
  }
  // The running tick is linked from the start, as it is what notices a waiting card. The paused
  // tick and the fade message are linked later, when a show begins.
  LinkMsg(PXD::iMsgRunningTick);
  LinkMsg(iMsgSafehouseSetPlayerOwned);
}

MajorAccomplishmentScreen::~MajorAccomplishmentScreen() {
  // Comes first so that the stream manager drops its link to this object while the object is still
  // whole.
  UnloadBackground();
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
  UnLinkMsg(iMsgFadeComplete);
  UnLinkMsg(iMsgSafehouseSetPlayerOwned);
  for (PrePostScoreOp& op : m_PrePostScoreOps) {
    // Each id is unlinked before it is unregistered, the reverse of the constructor's order.
    for (PXD::CEventId& id : op.events) {
      UnLinkMsg(id);
      UnRegisterMsg(id);
    }
  }
  UnRegisterMsg(iMsgAllPendingMajorAccomplishmentsSent);
  UnRegisterMsg(iMsgSafehouseSetPlayerOwned);
  UnRegisterMsg(m_iMsgPlayRevealStinger);
  UnRegisterMsg(m_iMsgPlayRetryStinger);
  UnRegisterMsg(m_iMsgDisableCrew);
}

// --- queue ---

const AccomplishmentInfo* MajorAccomplishmentScreen::GetQueued(std::uint32_t i) const {
  // Index 0 is the front card. The modulo wraps the ring: with the head in the last slot, index 1
  // is slot 0. An index at or past the count returns null.
  return i < m_numPending ? &m_PendingAcc[(m_headPending + i) % kMaxQueued] : nullptr;
}

// Adds a card at the tail and returns false when the ring is full, in which case neither the queue
// nor the flags change. A card marked to stay last is lifted out and put back behind the new one.
bool MajorAccomplishmentScreen::ScheduleNew(AccomplishmentInfo& info, bool stayBlack) {
  if (m_numPending >= kMaxQueued) return false;
  // The flags belong to the whole run of cards and not to this entry. One card that asks to stay
  // black, or one mission card, settles it for the final FadeUp.
  if (stayBlack) m_Flags |= kFlagStayBlack;
  if (info.m_Type == MAJOR_ACC_TYPE_MISSION_INTRO || info.m_Type == MAJOR_ACC_TYPE_MISSION_COMPLETION)
    m_Flags |= kFlagNoStinger;
  bool reappend = false;
  AccomplishmentInfo keptAtEnd;
  if (m_numPending != 0 && !info.m_bKeepAtEndOfQueue) {
    AccomplishmentInfo& newest = m_PendingAcc[(m_headPending + m_numPending - 1) % kMaxQueued];
    // The entry on screen stays where it is.
    const bool onScreen = m_numPending == 1 && m_CurrState != MAJOR_ACC_STATE_IDLE;
    if (newest.m_bKeepAtEndOfQueue && !onScreen) {
      // Copied out because the new card is written into this very slot. With three cards queued
      // the count goes 3, 2, 3, 4, so the net growth is one and the capacity test above still
      // covers it.
      keptAtEnd = newest;
      --m_numPending;
      reappend = true;
    }
  }
  m_PendingAcc[(m_headPending + m_numPending) % kMaxQueued] = info;
  ++m_numPending;
  if (reappend) {
    m_PendingAcc[(m_headPending + m_numPending) % kMaxQueued] = keptAtEnd;
    ++m_numPending;
  }
  return true;
}

void MajorAccomplishmentScreen::PopFront() {
  if (m_numPending == 0) return;
  // Overwriting the slot drops the card's texts, texture pointer and client callback, so nothing
  // of it lingers in the ring until the slot is used again.
  m_PendingAcc[m_headPending] = AccomplishmentInfo();
  m_headPending = (m_headPending + 1) % kMaxQueued;
  --m_numPending;
}

bool MajorAccomplishmentScreen::ScheduleNewMissionIntro(const char* title, const char* subtext, const char* body,
                                                        const char* imgDescA, const char* imgDescB, bool stayBlack,
                                                        ZwTexture* texture) {
  AccomplishmentInfo info(MAJOR_ACC_TYPE_MISSION_INTRO, title, subtext, body, imgDescA, imgDescB, nullptr, texture,
                          nullptr, nullptr);
  return ScheduleNew(info, stayBlack);
}

// Builds the body in a fixed order: rewards, a blank line, money bags, film reels, safehouse. Each
// formatter empties its output first and leaves it empty when there is nothing to tell, so the
// shared line string can be appended without a test.
bool MajorAccomplishmentScreen::ScheduleNewMissionCompletion(const char* title, const PlayerRewardCache& rewards,
                                                             const MoneyBagRewardInfo& bags,
                                                             const AccomplishmentChoiceInfo* choice, bool stayBlack,
                                                             ZwTexture* texture) {
  String body;
  FormatRewardDisplayString(body, rewards.rewardCache);
  body.append("\n");
  String line;
  FormatMoneyBagString(line, bags);
  body.append(line);
  FormatFilmReelString(line, rewards.numFilmReels);
  body.append(line);
  FormatSafehouseString(line, rewards.safehouseVenueID);
  body.append(line);
  AccomplishmentInfo info(MAJOR_ACC_TYPE_MISSION_COMPLETION, title, nullptr, body.c_str(), nullptr, nullptr, choice,
                          texture, nullptr, nullptr);
  return ScheduleNew(info, stayBlack);
}

bool MajorAccomplishmentScreen::ScheduleNewGeneric(MajorAccomplishmentType type, const char* title, const char* body,
                                                   const AccomplishmentChoiceInfo* choice, ZwTexture* texture,
                                                   const char* streamGuid, const char* textureName) {
  AccomplishmentInfo info(type, title, nullptr, body, nullptr, nullptr, choice, texture, streamGuid, textureName);
  return ScheduleNew(info, false);
}

// Issues the family's score event and puts the resulting gain on the card. The event goes out
// before the card is queued, so the player keeps the reward even if the queue is full and this
// returns false.
bool MajorAccomplishmentScreen::ScheduleNewOwnsNoBuildings(FamilyType family) {
  String format;
  format.format("{f:#%d}{#%d}", static_cast<int>(Qmhud::GetFamilyNameStringID(family)),
                static_cast<int>(kFamilyNoVenuesText));
  String title;
  FormattedText(title, format.c_str());
  // Stays 0 when no row matches the family, which leaves the rewards at zero.
  std::uint32_t event = 0;
  for (const FamilyEvent& e : kFamilyEvents)
    if (e.family == family) event = e.event;
  const char* guid = nullptr;
  const char* texture = nullptr;
  for (const Background& b : kFamilyBackgrounds) {
    if (b.key == static_cast<std::uint32_t>(family)) {
      guid = b.guid;
      texture = b.texture;
    }
  }
  RewardCache rewards;
  BroadcastScoreEventAndCollectData(event, rewards);
  String body;
  FormatRewardDisplayString(body, rewards);
  return ScheduleNewGeneric(MAJOR_ACC_TYPE_MOB_FAMILY_OWNS_NO_VENUES, title.c_str(), body.c_str(), nullptr, nullptr,
                            guid, texture);
}

// Little Italy is treated apart: its card has an empty title, and neither the extra score event
// nor the reputation time follows.
bool MajorAccomplishmentScreen::ScheduleNewNeighborhoodTakedown(NeighborhoodType n, std::uint32_t scoreEvent) {
  String title;
  if (n != NEIGHBORHOOD_LITTLE_ITALY) Qmhud::Localize(title, kNeighborhoodTakedownTitle);
  RewardCache rewards;
  BroadcastScoreEventAndCollectData(scoreEvent, rewards);
  String body;
  FormatRewardDisplayString(body, rewards);
  const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  String format;
  // The ids are printed as signed numbers, so one with its top bit set comes out negative:
  // 0xCD525897 is written as -850241385. The locale manager has to read it back as the same 32
  // bits.
  format.format("{n:#%d}{#%d}", static_cast<int>(hoods != nullptr ? hoods->GetLocalizedName(n) : 0u),
                static_cast<int>(kNeighborhoodTakedownText));
  String named;
  FormattedText(named, format.c_str());
  body.append(named);
  const char* guid = nullptr;
  const char* texture = nullptr;
  for (const Background& b : kNeighborhoodBackgrounds) {
    if (b.key == static_cast<std::uint32_t>(n)) {
      guid = b.guid;
      texture = b.texture;
    }
  }
  const bool scheduled = ScheduleNewGeneric(MAJOR_ACC_TYPE_COMPOUND_TAKEDOWN, title.c_str(), body.c_str(), nullptr,
                                            nullptr, guid, texture);
  // Runs whether or not the card found room in the queue. The extra event comes after the rewards
  // were sampled, so what it grants is not part of the sum on the card.
  if (n != NEIGHBORHOOD_LITTLE_ITALY) {
    if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(kNeighborhoodTakedownEvent);
    if (Player* player = GetFirstPlayer())
      player->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::COMPOUND_TAKEN_OVER);
  }
  return scheduled;
}

bool MajorAccomplishmentScreen::ScheduleNewRacketNodeTakeover(RacketNode& node, Building& building) {
  // Rows are the node kind, counted from 1, and columns are the store's difficulty from 0 to 4.
  // Kind 2 at difficulty 3 reads kEvents[1][3], which is 0xE82C4D79.
  static constexpr std::uint32_t kEvents[3][5] = {
      {0xB7758084, 0xD40D8810, 0xD40D8818, 0xD40D8813, 0xB7758087},
      {0x706E149E, 0xE82C4D76, 0xE82C4D7E, 0xE82C4D79, 0x706E14A1},
      {0x1B2B05B0, 0x8EC7F7E4, 0x8EC7F7EC, 0x8EC7F7E7, 0x1B2B05B3},
  };
  // A node that is no transport node counts as a front.
  std::uint32_t kind = node.GetTransportNodeType();
  if (kind == TRANSPORT_RACKET_NODE_TYPE_NONE) kind = TRANSPORT_RACKET_NODE_TYPE_FRONT;
  const std::uint32_t difficulty = building.GetStore().GetDifficultyLevel();
  // A kind above 3 or a difficulty above 4 gives event 0 instead of reading past the table.
  const std::uint32_t event = kind <= 3 && difficulty <= 4 ? kEvents[kind - 1][difficulty] : 0;
  RewardCache rewards;
  BroadcastScoreEventAndCollectData(event, rewards);
  // By now the event has been issued, so a front does pay its reward; it just gets no card. False
  // here therefore does not mean that nothing happened.
  if (event == 0 || kind == TRANSPORT_RACKET_NODE_TYPE_FRONT) return false;
  const bool warehouse = kind == TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE;
  String title;
  Qmhud::Localize(title, warehouse ? 0xFDD371FEu : 0xE3BEDA59u);
  String body;
  FormatRewardDisplayString(body, rewards);
  const MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  const float tuner = ledger != nullptr ? ledger->m_racketIncomeTuner : 1.0f;
  String money;
  // The income line is the building's ledger amount scaled by the racket tuner, with the fraction
  // cut off: 333 at a tuner of 1.5 is 499.5 and shows as 499. A result of zero or less leaves the
  // line out.
  FormatMoneyString(money, static_cast<std::int32_t>(static_cast<float>(building.m_LedgerItem.m_amount) * tuner),
                    0x37A26471);
  body.append(money);
  // No stream is passed, since StartNextAccomplishment picks the hub or warehouse picture from the
  // card type.
  return ScheduleNewGeneric(warehouse ? MAJOR_ACC_TYPE_WAREHOUSE_TAKEDOWN : MAJOR_ACC_TYPE_HUB_TAKEDOWN, title.c_str(),
                            body.c_str(), nullptr, nullptr, nullptr, nullptr);
}

bool MajorAccomplishmentScreen::ScheduleNewContractHit(const char* title, const RewardCache& rewards,
                                                       const RewardCache* bonus,
                                                       const AccomplishmentChoiceInfo* choice, ZwTexture* texture,
                                                       int count) {
  String body;
  FormatRewardDisplayString(body, rewards);
  String text;
  // A count of 0 leaves the line out. The plus sign is written by hand because %d prints one for
  // negative numbers alone: 3 becomes "+3" and -2 stays "-2".
  if (count != 0) {
    Qmhud::Localize(text, kContractCountText);
    body.format_append(" %s: ", text.c_str());
    String number;
    number.format(count > 0 ? "+%d" : "%d", count);
    body.format_append("%s\n", number.c_str());
  }
  // The bonus heading depends on the pointer and not on the amounts, so a bonus record full of
  // zeros still prints its heading.
  if (bonus != nullptr) {
    Qmhud::Localize(text, kContractBonusText);
    body.format_append(" %s \n", text.c_str());
    String lines;
    FormatRewardDisplayString(lines, *bonus);
    body.format_append("%s\n", lines.c_str());
  }
  AccomplishmentInfo info(MAJOR_ACC_TYPE_CONTRACT_HIT_COMPLETED, title, nullptr, body.c_str(), nullptr, nullptr,
                          choice, texture, nullptr, nullptr);
  return ScheduleNew(info, false);
}

bool MajorAccomplishmentScreen::ScheduleNewFavor(const char* title, const RewardCache& rewards,
                                                 const AccomplishmentChoiceInfo* choice, ZwTexture* texture) {
  String body;
  FormatRewardDisplayString(body, rewards);
  AccomplishmentInfo info(MAJOR_ACC_TYPE_FAVOR_COMPLETED, title, nullptr, body.c_str(), nullptr, nullptr, choice,
                          texture, nullptr, nullptr);
  return ScheduleNew(info, false);
}

bool MajorAccomplishmentScreen::ScheduleNewChallenge(const char* title, const char* body,
                                                     const AccomplishmentChoiceInfo* choice) {
  AccomplishmentInfo info(MAJOR_ACC_TYPE_TOP_DON_CHALLENGE_COMPLETED, title, nullptr, body, nullptr, nullptr, choice,
                          nullptr, nullptr, nullptr);
  // Lets cards scheduled later, such as rewards from the same challenge, be shown ahead of this
  // one as long as it is the newest entry and not yet on screen.
  info.m_bKeepAtEndOfQueue = true;
  return ScheduleNew(info, false);
}

// The rank's text id serves as the title and also selects the body. The enforcer rank gets one
// fixed text, the top rank gets the safehouse line alone, and the other ranks get the next-rank
// text followed by the safehouse line.
bool MajorAccomplishmentScreen::ScheduleNewPromo(const PlayerRewardCache& rewards) {
  const Qmhud* hud = Qmhud::GetSingletonPtr();
  const std::uint32_t rank = hud != nullptr ? hud->GetPlayerRankLocalizedHashID() : 0;
  String title;
  Qmhud::Localize(title, rank);
  String body;
  FormatRewardDisplayString(body, rewards.rewardCache);
  String text;
  if (rank == kRankEnforcer) {
    Qmhud::Localize(text, kPromoEnforcerText);
    body.append(text);
    body.append("\n");
  } else {
    if (rank != kRankTop) {
      Qmhud::Localize(text, kPromoNextRankText);
      body.append(text);
      body.append("\n");
    }
    FormatSafehouseString(text, rewards.safehouseVenueID);
    body.append(text);
  }
  AccomplishmentInfo info(MAJOR_ACC_TYPE_PROMOTION, title.c_str(), nullptr, body.c_str(), nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr);
  const bool queued = ScheduleNew(info, false);
  // Milestones are tested on reaching the top rank, after the body was built, so their gains do
  // not appear on the promotion card. The played time is divided by 3600 to turn seconds into
  // hours.
  if (rank == kRankTop) {
    const Persist::MemcardHandler* memcard = Persist::MemcardHandler::GetSingletonPtr();
    AwardSpeedMilestones(static_cast<float>(memcard != nullptr ? memcard->GetTimePlayed() : 0u) / 3600.0f);
  }
  return queued;
}

// The limits are inclusive and add up, as each one is tested by itself. At 54000 seconds, which is
// 15.0 hours, and with the default limits, the events for 40, 30, 20 and 15 hours are issued and
// the one for 12 is not.
void MajorAccomplishmentScreen::AwardSpeedMilestones(float hours) {
  ScoreKeeper* sk = ScoreKeeper::GetSingletonPtr();
  if (sk == nullptr) return;
  for (const Milestone& m : kMilestones) {
    if (hours <= ScoreValue(m.scoreId, m.defaultHours)) sk->IssueScoreEvent(m.event);
  }
}

// --- texts ---

void MajorAccomplishmentScreen::BroadcastScoreEventAndCollectData(std::uint32_t event, RewardCache& out) {
  // Cleared before the early return so that event 0 reports zero gains and not the caller's old
  // values.
  out = RewardCache();
  if (event == 0) return;
  PlayerRewardCache cache;
  // Needed before the first sample: Cache subtracts what the fields already hold, so they must
  // start at zero for it to store plain totals.
  cache.Reset();
  cache.Cache();
  if (ScoreKeeper* sk = ScoreKeeper::GetSingletonPtr()) sk->IssueScoreEvent(event);
  // Taken straight after the event, so the gain covers what is credited before IssueScoreEvent
  // returns. Points paid out later would be missed.
  cache.Cache();
  out = cache.rewardCache;
}

// Writes one line for each positive gain, respect before money, and nothing for a zero or a loss.
// Respect is rounded to a whole number, so 249.6 shows as "+250" after its label.
void MajorAccomplishmentScreen::FormatRewardDisplayString(String& out, const RewardCache& rewards) {
  out.clear();
  if (rewards.dRespect > 0.0f) {
    String label;
    Qmhud::Localize(label, kRespectLabel);
    out.format_append("%s: +", label.c_str());
    String number;
    number.format("%.0f", static_cast<double>(rewards.dRespect));
    out.format_append("%s\n", number.c_str());
  }
  String money;
  FormatMoneyString(money, rewards.dMoney, kRewardMoneyLabel);
  out.append(money);
}

void MajorAccomplishmentScreen::FormatMoneyString(String& out, std::int32_t amount, std::uint32_t labelHash) {
  out.clear();
  if (amount <= 0) return;
  String label;
  Qmhud::Localize(label, labelHash);
  // Some label texts may bring their own colon; one is added just when the label has none, so it
  // is not doubled.
  if (std::strchr(label.c_str(), ':') == nullptr) label.append(":");
  // This format call replaces the content of out, while the later one appends to it. Swapping the
  // two would lose the amount.
  out.format("%s ", label.c_str());
  String money;
  MoneyText(money, amount);
  out.format_append("%s\n", money.c_str());
}

void MajorAccomplishmentScreen::FormatMoneyBagString(String& out, const MoneyBagRewardInfo& bags) {
  out.clear();
  // A maximum of 0 stands for a mission without money bags. Finding 0 of 5 bags still prints the
  // line.
  if (bags.m_maxBags == 0) return;
  String money;
  MoneyText(money, static_cast<std::int32_t>(bags.m_cash));
  String format;
  // The counts and the ready-made money text are passed as named values ahead of the text key. For
  // 3 of 5 bags the string begins {f:3}{t:5}, followed by the money under c.
  format.format("{f:%u}{t:%u}{c:%s}{$mission_moneybags_result}", bags.m_numBags, bags.m_maxBags, money.c_str());
  FormattedText(out, format.c_str());
  out.append("\n");
}

void MajorAccomplishmentScreen::FormatFilmReelString(String& out, float reels) {
  out.clear();
  // The gain decides just whether the line appears. The text is the same for one reel or several.
  if (reels <= 0.0f) return;
  Qmhud::Localize(out, kFilmReelText);
  out.append("\n");
}

void MajorAccomplishmentScreen::FormatSafehouseString(String& out, std::uint32_t venueId) {
  out.clear();
  if (venueId == 0) return;
  String label;
  Qmhud::Localize(label, kSafehouseText);
  // A venue's name is the text of its id until venues carry names of their own.
  String venue;
  Qmhud::Localize(venue, venueId);
  out.format("%s %s\n", label.c_str(), venue.c_str());
}

// --- the active announcement ---

void MajorAccomplishmentScreen::SetActiveMessageBody(const char* body) {
  // Works on the front card, which is the one on screen during a show. The text is stored in the
  // queue entry as well as sent to the HUD, so GetActiveMessageBody returns the new one.
  if (m_numPending == 0) return;
  m_PendingAcc[m_headPending].m_MsgBody.assign(body != nullptr ? body : "");
  if (Qmhud* hud = Qmhud::GetSingletonPtr())
    hud->SetText("accomplishment_reward", m_PendingAcc[m_headPending].m_MsgBody.c_str());
}

void MajorAccomplishmentScreen::GetActiveMessageBody(String& out) const {
  if (m_numPending == 0) {
    out.clear();
    return;
  }
  out = m_PendingAcc[m_headPending].m_MsgBody;
}

// For a client that was called back and now wants its card to end. In any other state the call
// does nothing, so a late or repeated one is harmless to the next card. The arguments can only add
// flags, and FadeUp acts on them after the last queued card.
void MajorAccomplishmentScreen::ClientContinue(bool fadeBack, bool resumeLogic, bool playStinger) {
  if (m_CurrState != MAJOR_ACC_STATE_WAIT_CLIENT_CONTINUE) return;
  m_CurrState = MAJOR_ACC_STATE_FADE_UP;
  if (!fadeBack) m_Flags |= kFlagStayBlack;
  if (!resumeLogic) m_Flags |= kFlagLeaveLogicPaused;
  if (!playStinger) m_Flags |= kFlagNoStinger;
}

// A callback without an accept text means that the client itself ends the card through
// ClientContinue. A callback with an accept text gets the continue-or-retry popup, and no callback
// at all leads to the button prompt.
bool MajorAccomplishmentScreen::WaitForClient(const AccomplishmentInfo& info) {
  return info.m_choiceInfo.m_pCallback != nullptr && info.m_choiceInfo.m_acceptHashID == 0;
}

bool MajorAccomplishmentScreen::ShowRetryOption(const AccomplishmentInfo& info) {
  return info.m_choiceInfo.m_pCallback != nullptr && info.m_choiceInfo.m_acceptHashID != 0;
}

// --- backgrounds ---

bool MajorAccomplishmentScreen::StartTextureLoad(const char* guidText, const char* textureName) {
  StreamManager* sm = StreamManager::GetSingletonPtr();
  if (sm == nullptr || guidText == nullptr || !Common::guidstr_t::IsGUID(guidText)) return false;
  // A handle of 0 is a refused load. The false returned then makes the caller show the card
  // without a streamed picture instead of waiting for a message that will not come.
  const std::uint32_t handle = sm->Load(Common::guid32_t(FoldBackgroundStreamId(guidText)), kBackgroundPriority, 0);
  if (handle == 0) return false;
  // Stored before the link is made, because the handler compares incoming stream messages with
  // this handle.
  m_hStream = handle;
  sm->LinkStreamMsg(handle, Framework::STREAM_EV_LOAD_COMPLETE | Framework::STREAM_EV_CANCEL, *this);
  // m_pTextureName points into this member, so the name does not depend on the caller's pointer
  // while the stream loads.
  m_textureNameHeld.assign(textureName != nullptr ? textureName : "");
  m_pTextureName = m_textureNameHeld.c_str();
  // FadeDown holds the loading screen back; this lets it appear for as long as the load takes. The
  // stream message handler suppresses it again.
  if (ScreenFX* fx = Fx()) fx->fade.suppressedLoadingScreenContexts &= ~static_cast<std::uint32_t>(CONTEXT_HUD_MAJOR_ACCOMPLISHMENT);
  return true;
}

// Does nothing when no stream is held, so it can be called at each change of card. The messages
// are unlinked before the unload, so that later news of this stream does not reach the screen.
void MajorAccomplishmentScreen::UnloadBackground() {
  if (m_hStream == 0) return;
  if (StreamManager* sm = StreamManager::GetSingletonPtr()) {
    sm->UnLinkStreamMsg(m_hStream, Framework::STREAM_EV_LOAD_COMPLETE | Framework::STREAM_EV_CANCEL, *this);
    sm->Unload(m_hStream);
  }
  m_hStream = 0;
  m_pTextureName = nullptr;
}

void MajorAccomplishmentScreen::StartNextAccomplishment() {
  // The default for a card that needs no load: the next paused tick goes straight on. The state
  // changes to waiting further down if a stream load has really begun.
  m_CurrState = MAJOR_ACC_STATE_START_NEXT_MSG;
  if (m_numPending == 0) return;
  const AccomplishmentInfo& front = m_PendingAcc[m_headPending];
  const char* guid = nullptr;
  const char* texture = nullptr;
  switch (front.m_Type) {
    case MAJOR_ACC_TYPE_MOB_FAMILY_OWNS_NO_VENUES:
    case MAJOR_ACC_TYPE_COMPOUND_TAKEDOWN:
      guid = front.m_sBgStreamGuid.c_str();
      texture = front.m_sBgTextureName.c_str();
      break;
    case MAJOR_ACC_TYPE_HUB_TAKEDOWN:
      guid = kHubBackground.guid;
      texture = kHubBackground.texture;
      break;
    case MAJOR_ACC_TYPE_WAREHOUSE_TAKEDOWN:
      guid = kWarehouseBackground.guid;
      texture = kWarehouseBackground.texture;
      break;
    // The rank is read when the card comes up and not when it was queued, so the picture follows
    // the player's rank at this moment.
    case MAJOR_ACC_TYPE_PROMOTION: {
      const Qmhud* hud = Qmhud::GetSingletonPtr();
      const std::uint32_t rank = hud != nullptr ? hud->GetPlayerRankLocalizedHashID() : 0;
      for (const Background& b : kPromotionBackgrounds) {
        if (b.key == rank) {
          guid = b.guid;
          texture = b.texture;
        }
      }
      break;
    }
    // Other types load nothing and show the texture pointer their caller supplied, if there was
    // one.
    default:
      break;
  }
  // Only the entry on screen holds a background stream.
  UnloadBackground();
  if (guid != nullptr && guid[0] != '\0' && StartTextureLoad(guid, texture))
    m_CurrState = MAJOR_ACC_STATE_WAIT_FOR_STREAM_LOAD;
}

// --- showing ---

KZ::Core::Debug::Channel& MajorAccomplishmentScreen::ReportChannel() {
  static KZ::Core::Debug::Channel channel("MajorAccomplishment");
  return channel;
}

void MajorAccomplishmentScreen::ShowFront() {
  if (m_numPending == 0) return;
  AccomplishmentInfo& front = m_PendingAcc[m_headPending];
  ReportChannel().Print("MajorAccomplishment: card of type %d shown, title \"%s\", body \"%s\", %s\n",
                        static_cast<int>(front.m_Type), front.m_MsgTitle.c_str(), front.m_MsgBody.c_str(),
                        front.m_pBgTexture != nullptr ? "with its picture" : "no picture");
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (front.m_Type == MAJOR_ACC_TYPE_MISSION_INTRO) {
    if (hud != nullptr)
      hud->ShowStoryMissionIntro(front.m_MsgTitle, front.m_MsgTitleSubText, front.m_MsgBody, front.m_ImgDescA,
                                 front.m_ImgDescB, front.m_pBgTexture);
    // This and the lines below run even without a HUD, because a mission intro must also stand
    // down the crew, end a running chase and clear the player flag.
    PXD::SendMsg(m_iMsgDisableCrew);
    if (Player* player = GetFirstPlayer()) {
      if (ChaseManager* chases = player->GetChaseManager()) chases->ForceEndChase(false, true);
      player->ClearPlayerFlag(kPlayerFlagIntroClears);
    }
  } else if (hud != nullptr) {
    hud->ShowAccomplishment(front.m_MsgTitle, front.m_MsgBody, front.m_pBgTexture);
  }
}

void MajorAccomplishmentScreen::ShowExitPrompt() {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr || m_numPending == 0) return;
  if (m_PendingAcc[m_headPending].m_Type == MAJOR_ACC_TYPE_MISSION_INTRO) {
    hud->ShowStoryMissionIntroContinuePrompt();
  } else {
    hud->ShowAccomplishmentContinuePrompt();
  }
}

void MajorAccomplishmentScreen::HideFront() {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr || m_numPending == 0) return;
  if (m_PendingAcc[m_headPending].m_Type == MAJOR_ACC_TYPE_MISSION_INTRO) {
    hud->HideStoryMissionIntro();
  } else {
    hud->HideAccomplishmentContinuePrompt();
    hud->HideAccomplishment();
  }
}

// Needs a card at the front, since it reads that card's choice texts without a test. The paused
// tick checks the count before calling.
void MajorAccomplishmentScreen::ShowContinueOrRetry() {
  if (PopupWindow* popup = PopupWindow::GetSingletonPtr()) {
    const AccomplishmentChoiceInfo& c = m_PendingAcc[m_headPending].m_choiceInfo;
    popup->SetPopup(&PopupCallback, 0, 0, c.m_acceptHashID, c.m_retryHashID, TWO_CHOICE_NO_BG, this, 0);
  }
}

void MajorAccomplishmentScreen::ShowConfirmRetry() {
  if (PopupWindow* popup = PopupWindow::GetSingletonPtr()) {
    const AccomplishmentChoiceInfo& c = m_PendingAcc[m_headPending].m_choiceInfo;
    // Yes is the first choice and so arrives as 0 in OnPopupChoice, like the accept text of the
    // first popup. The state tells the two answers apart.
    popup->SetPopup(&PopupCallback, 0, c.m_confirmHashID, kConfirmYes, kConfirmNo, TWO_CHOICE_NO_BG, this, 1);
  }
}

// A plain function pointer cannot carry an object, so the popup hands back the screen that
// SetPopup was given as user data.
void MajorAccomplishmentScreen::PopupCallback(std::uint32_t choice, void* userData) {
  static_cast<MajorAccomplishmentScreen*>(userData)->OnPopupChoice(choice);
}

void MajorAccomplishmentScreen::OnPopupChoice(std::uint32_t choice) {
  if (m_numPending == 0) return;
  // Copied: the callback may purge the queue.
  const AccomplishmentChoiceInfo c = m_PendingAcc[m_headPending].m_choiceInfo;
  if (m_CurrState == MAJOR_ACC_STATE_WAIT_CONTINUE_OR_RETRY) {
    if (choice == 0) {
      PlayHudSound(HUD::HUDSoundElement::FindElement("tutorial_confirmation"));
      // Set before the callback runs. If the client calls SuspendDisplayIfPossible from there, the
      // screen is already fading up, so the front card is kept and those behind it are dropped.
      m_CurrState = MAJOR_ACC_STATE_FADE_UP;
      if (c.m_pCallback != nullptr) c.m_pCallback(c.m_pCallbackData, true);
    } else {
      m_CurrState = MAJOR_ACC_STATE_SHOW_CONFIRM_RETRY;
    }
  } else if (m_CurrState == MAJOR_ACC_STATE_WAIT_CONFIRM_RETRY) {
    if (choice == 0) {
      m_CurrState = MAJOR_ACC_STATE_FADE_UP;
      if (c.m_pCallback != nullptr) c.m_pCallback(c.m_pCallbackData, false);
      // A chosen retry leaves the screen black for the mission restart and picks the retry stinger
      // in FadeUp, unless the stinger has been switched off.
      m_Flags |= kFlagStayBlack | kFlagRetryChosen;
    } else {
      // Goes back to the first question. The delay has already run out by then, so the next paused
      // tick opens the continue-or-retry popup again at once.
      m_CurrState = MAJOR_ACC_STATE_SHOW_EXIT_BUTTON;
    }
  }
}

// --- fades ---

void MajorAccomplishmentScreen::FadeDown() {
  // Linked before the fade starts, as the end of the fade is what moves the show on; a missed
  // message would leave it waiting.
  LinkMsgOnce(iMsgFadeComplete);
  if (ScreenFX* fx = Fx()) {
    fx->ScreenFadeIn(kFadeColor, kFadeSeconds, false, CONTEXT_HUD_MAJOR_ACCOMPLISHMENT);
    fx->SuppressLoadingScreen(CONTEXT_HUD_MAJOR_ACCOMPLISHMENT);
  }
  if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->SetSuppress(true);
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->m_flags |= Qmhud::kFlagSpecialScreen;
    hud->Suppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_MAJOR_ACC);
  }
  // The logic still runs during the fade and is paused when it completes, so control is taken away
  // here to keep the player from acting behind the darkening screen.
  if (Player* player = GetFirstPlayer()) player->DisablePlayerControl();
}

// Undoes the subtitle, fade context, loading screen and HUD settings of FadeDown. It leaves player
// control alone, so callers that come from a fade must give that back themselves.
void MajorAccomplishmentScreen::ClearSpecialContexts() {
  if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->SetSuppress(false);
  if (ScreenFX* fx = Fx()) {
    fx->fade.m_context &= ~static_cast<std::uint32_t>(CONTEXT_HUD_MAJOR_ACCOMPLISHMENT);
    fx->fade.suppressedLoadingScreenContexts &= ~static_cast<std::uint32_t>(CONTEXT_HUD_MAJOR_ACCOMPLISHMENT);
  }
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->m_flags &= ~Qmhud::kFlagSpecialScreen;
    hud->UnSuppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_MAJOR_ACC, false);
  }
}

// Ends a run of cards. The flags are read throughout and cleared at the very end, so clearing them
// earlier would lose the stay-black, pause and stinger choices.
void MajorAccomplishmentScreen::FadeUp() {
  if ((m_Flags & kFlagStayBlack) == 0) {
    if (ScreenFX* fx = Fx()) fx->ScreenFadeOut(kFadeColor, kFadeSeconds, false, CONTEXT_HUD_MAJOR_ACCOMPLISHMENT);
  }
  ClearSpecialContexts();
  if ((m_Flags & kFlagStayBlack) != 0) {
    // ClearSpecialContexts has just released this screen's hold on the HUD. A second suppressor
    // takes over so that the HUD stays hidden while the picture is still black.
    if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->Suppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_FADE);
  }
  if (Player* player = GetFirstPlayer()) player->EnablePlayerControl();
  // The caller asked to keep the logic paused, so it now has to release the pause itself.
  if ((m_Flags & kFlagLeaveLogicPaused) != 0) {
    m_Flags &= ~kFlagLeaveLogicPaused;
  } else {
    PXD::MainLoop::Logic::Running(kPauseReason);
  }
  if ((m_Flags & kFlagNoStinger) == 0)
    PXD::SendMsg((m_Flags & kFlagRetryChosen) != 0 ? m_iMsgPlayRetryStinger : m_iMsgPlayRevealStinger);
  m_Flags = 0;
}

// --- suspension ---

bool MajorAccomplishmentScreen::SuspendDisplayIfPossible(bool purge) {
  // Before a card is up the show can still be called off. Without purge the queue is kept, and a
  // later running tick starts it afresh.
  if (m_CurrState == MAJOR_ACC_STATE_IDLE || m_CurrState == MAJOR_ACC_STATE_WAITING_FADE_DOWN_COMPLETE) {
    const bool fading = m_CurrState == MAJOR_ACC_STATE_WAITING_FADE_DOWN_COMPLETE;
    if (purge) {
      while (m_numPending != 0) PopFront();
    }
    UnLinkMsg(iMsgFadeComplete);
    UnLinkMsg(PXD::iMsgPausedTick);
    ClearSpecialContexts();
    // Control was taken away just if the fade had begun; from idle there is nothing to give back.
    if (fading) {
      if (Player* player = GetFirstPlayer()) player->EnablePlayerControl();
    }
    m_CurrState = MAJOR_ACC_STATE_IDLE;
    return true;
  }
  // The front card is too far along to withdraw, so it is left to finish and those behind it are
  // removed from the tail, whatever purge says. In the remaining states nothing changes, and false
  // tells the caller that the display goes on.
  if (m_CurrState == MAJOR_ACC_STATE_WAIT_CLIENT_CONTINUE || m_CurrState == MAJOR_ACC_STATE_FADE_UP) {
    while (m_numPending > 1) {
      m_PendingAcc[(m_headPending + m_numPending - 1) % kMaxQueued] = AccomplishmentInfo();
      --m_numPending;
    }
  }
  return false;
}

void MajorAccomplishmentScreen::ForgetChoiceClient(const void* callbackData) {
  // Null would match entries that carry a callback without data, so it is not accepted as a
  // client.
  if (callbackData == nullptr) return;
  for (std::uint32_t i = 0; i < m_numPending; ++i) {
    AccomplishmentChoiceInfo& c = m_PendingAcc[(m_headPending + i) % kMaxQueued].m_choiceInfo;
    if (c.m_pCallbackData != callbackData) continue;
    // Removes the callback, so a client that is going away is not called later. The card itself
    // stays queued and ends with the plain button prompt.
    c = AccomplishmentChoiceInfo();
    // Nobody is left to end the card on screen that waits for its client.
    if (i == 0 && m_CurrState == MAJOR_ACC_STATE_WAIT_CLIENT_CONTINUE) m_CurrState = MAJOR_ACC_STATE_FADE_UP;
  }
}

bool MajorAccomplishmentScreen::SuspendedDueToPlayerDeath() {
  if ((m_Flags & kFlagPlayerDead) != 0) return true;
  const Player* player = GetFirstPlayer();
  // The suspension is tried last, so it happens for a dead player alone. If a card is already up
  // it fails, and the show goes on until the player closes it.
  if (player != nullptr && player->GetHealth() <= Sentient::kDeadHealth && SuspendDisplayIfPossible(false)) {
    m_Flags |= kFlagPlayerDead;
    return true;
  }
  return false;
}

// --- score sampling ---

void MajorAccomplishmentScreen::OnScoreOp(std::uint32_t slot, bool post) {
  PrePostScoreOp& op = m_PrePostScoreOps[slot];
  if (!post) {
    op.cache.Reset();
    // Opens the window in which a safehouse venue is accepted. Cache raises the count to 1 here
    // and to 2 on the post message, which closes it.
    op.cache.numTimesCached = 0;
  }
  op.cache.Cache();
  if (!post) return;
  if (op.majAccType == MAJOR_ACC_TYPE_PROMOTION) {
    ScheduleNewPromo(op.cache);
  } else {
    String title;
    Qmhud::Localize(title, op.hashedTitleStrID);
    String body;
    FormatRewardDisplayString(body, op.cache.rewardCache);
    String line;
    FormatSafehouseString(line, op.cache.safehouseVenueID);
    body.append(line);
    ScheduleNewGeneric(op.majAccType, title.c_str(), body.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
  // Drops the gains and the venue, so the next measurement of this slot does not start from them.
  op.cache.Reset();
}

// --- the state machine ---

void MajorAccomplishmentScreen::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    const Qmhud* hud = Qmhud::GetSingletonPtr();
    // The death test comes first because it also suspends the display. The rest demands an idle
    // screen, a waiting card and a HUD that allows a pause.
    if (!SuspendedDueToPlayerDeath() && !IsInProgress() && m_numPending != 0 && hud != nullptr &&
        hud->IsSafeToPause()) {
      LinkMsgOnce(PXD::iMsgPausedTick);
      if (Qmhud* h = Qmhud::GetSingletonPtr()) h->HideNotification();
      m_CurrState = MAJOR_ACC_STATE_WAITING_FADE_DOWN_COMPLETE;
      FadeDown();
    }
  } else if (msg.IsMsg(iMsgFadeComplete)) {
    UnLinkMsg(iMsgFadeComplete);
    // The player can die while the screen darkens. The test then returns the screen to idle and
    // gives control back, and the logic is not paused.
    if (!SuspendedDueToPlayerDeath() && m_CurrState == MAJOR_ACC_STATE_WAITING_FADE_DOWN_COMPLETE) {
      PXD::MainLoop::Logic::Paused(kPauseReason);
      StartNextAccomplishment();
    }
  } else if (msg.IsMsg(Framework::iMsgStreamLoadComplete) || msg.IsMsg(Framework::iMsgStreamCancel)) {
    const auto* ev = static_cast<const Framework::StreamEvent*>(msg.pData);
    const std::uint32_t handle = ev != nullptr ? ev->GetStreamHandle() : 0;
    // A message for a stream that was replaced or dropped carries another handle and is ignored.
    if (handle != 0 && handle == m_hStream && m_CurrState == MAJOR_ACC_STATE_WAIT_FOR_STREAM_LOAD) {
      StreamManager* sm = StreamManager::GetSingletonPtr();
      if (sm != nullptr)
        sm->UnLinkStreamMsg(m_hStream, Framework::STREAM_EV_LOAD_COMPLETE | Framework::STREAM_EV_CANCEL, *this);
      if (msg.IsMsg(Framework::iMsgStreamLoadComplete)) {
        // Stored in the queue entry, where ShowFront picks it up two paused ticks later.
        if (m_numPending != 0 && m_pTextureName != nullptr)
          m_PendingAcc[m_headPending].m_pBgTexture = Framework::LookupTextureHierarchical(m_hStream, m_pTextureName);
      } else {
        // A cancelled stream is gone: nothing to unload later.
        m_hStream = 0;
      }
      m_pTextureName = nullptr;
      m_CurrState = MAJOR_ACC_STATE_START_NEXT_MSG;
      if (ScreenFX* fx = Fx()) fx->SuppressLoadingScreen(CONTEXT_HUD_MAJOR_ACCOMPLISHMENT);
    }
  } else if (msg.IsMsg(iMsgSafehouseSetPlayerOwned)) {
    // The venue comes in the safehouse's typed record.
    const auto* venue = static_cast<const SafehouseVenueMsgData*>(msg.pData);
    if (venue != nullptr) {
      // A count below 2 marks a slot between its pre and post message. If several are open, each
      // gets the venue.
      for (PrePostScoreOp& op : m_PrePostScoreOps)
        if (op.cache.numTimesCached < 2) op.cache.safehouseVenueID = venue->m_venueID;
    }
  } else if (msg.IsMsg(PXD::iMsgPausedTick)) {
    // At most one state is handled per paused tick. The states that wait for a stream, a popup or
    // a client fall to the default and are moved on from outside the tick.
    switch (m_CurrState) {
      case MAJOR_ACC_STATE_START_NEXT_MSG:
        m_NumSecondsToExitButtonDisplay = kExitButtonDelaySeconds;
        m_CurrState = MAJOR_ACC_STATE_SHOW_MSG;
        break;
      case MAJOR_ACC_STATE_SHOW_MSG:
        ShowFront();
        m_CurrState = MAJOR_ACC_STATE_SHOW_EXIT_BUTTON;
        break;
      case MAJOR_ACC_STATE_SHOW_EXIT_BUTTON:
        // Counts down from the tick after the card was shown, giving the player time to read
        // before a button press counts.
        m_NumSecondsToExitButtonDisplay -= Time::g_frameTimeSec;
        if (m_NumSecondsToExitButtonDisplay <= 0.0f && m_numPending != 0) {
          AccomplishmentInfo& front = m_PendingAcc[m_headPending];
          if (WaitForClient(front)) {
            // Set before the callback, as the client may call ClientContinue from inside it and
            // that call is ignored in any other state. The choice is copied because the callback
            // may also clear the queue entry.
            m_CurrState = MAJOR_ACC_STATE_WAIT_CLIENT_CONTINUE;
            const AccomplishmentChoiceInfo c = front.m_choiceInfo;
            c.m_pCallback(c.m_pCallbackData, true);
          } else if (ShowRetryOption(front)) {
            m_CurrState = MAJOR_ACC_STATE_WAIT_CONTINUE_OR_RETRY;
            ShowContinueOrRetry();
          } else {
            ShowExitPrompt();
            m_CurrState = MAJOR_ACC_STATE_WAIT_FOR_EXIT;
          }
        }
        break;
      case MAJOR_ACC_STATE_WAIT_FOR_EXIT: {
        // A controller dialog of the port lock takes the buttons first.
        if (UI::UIIsDialogShowing()) break;
        const ControllerManager* cm = ControllerManager::GetSingletonPtr();
        const Player* player = GetFirstPlayer();
        // Without a player the locked controller's port is used, so the card can still be closed.
        const std::uint32_t port = player != nullptr ? player->GetControllerID() : UI::UILockedControllerId();
        if (cm != nullptr && cm->IsButtonPressed(port, MenuSelectButton())) {
          PlayHudSound(HUD::HUDSoundElement::FindElement("tutorial_confirmation"));
          m_CurrState = MAJOR_ACC_STATE_FADE_UP;
        }
        break;
      }
      case MAJOR_ACC_STATE_SHOW_CONFIRM_RETRY:
        // The second popup is opened from this tick and not inside the callback of the first one.
        m_CurrState = MAJOR_ACC_STATE_WAIT_CONFIRM_RETRY;
        ShowConfirmRetry();
        break;
      case MAJOR_ACC_STATE_FADE_UP:
        if (m_numPending != 0) {
          // The order matters: HideFront reads the type of the front card, so it must precede the
          // pop, and the stream is unloaded after the HUD and the queue have let go of its
          // texture.
          HideFront();
          PopFront();
          UnloadBackground();
        }
        if (m_numPending == 0) {
          UnLinkMsg(PXD::iMsgPausedTick);
          FadeUp();
          // Idle is set before the message goes out, so a receiver finds the screen finished and
          // can schedule a new card.
          m_CurrState = MAJOR_ACC_STATE_IDLE;
          PXD::SendMsg(iMsgAllPendingMajorAccomplishmentsSent);
        } else {
          // With more cards waiting the screen stays dark and the logic paused, so a run of cards
          // has one fade at each end.
          StartNextAccomplishment();
        }
        break;
      default:
        break;
    }
  } else {
    for (std::uint32_t i = 0; i < kNumScoreOps; ++i) {
      if (msg.IsMsg(m_PrePostScoreOps[i].events[0])) {
        OnScoreOp(i, false);
        break;
      }
      if (msg.IsMsg(m_PrePostScoreOps[i].events[1])) {
        OnScoreOp(i, true);
        break;
      }
    }
  }
  // Tested after each message. Once shutdown has begun the ticks are unlinked, so no new show can
  // start, and the pause and the screen contexts are released so that shutdown does not run into a
  // paused game.
  if (ShutdownManager::GetSingletonPtr() != nullptr) {
    UnLinkMsg(iMsgFadeComplete);
    UnLinkMsg(PXD::iMsgPausedTick);
    UnLinkMsg(PXD::iMsgRunningTick);
    PXD::MainLoop::Logic::Running(kPauseReason);
    ClearSpecialContexts();
  }
}

}  // namespace TULM::Modules
