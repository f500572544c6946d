/*
 * Keeps loaded chatter assets with their run-time state and chooses the phrase a category says
 * next. LoadResource binds the data, ChatterDef::Create checks it and builds categories and
 * phrases that point into it, and UnloadResource deletes them. SelectPhrase goes through the
 * phrases in order or draws by weight, using one scratch buffer shared by the categories, and then
 * applies the waits. Selecting does not count as playing: whoever starts the line must record the
 * play.
 */
#include "modules/dialog/chatter_resource_handler.h"

#include <cmath>
#include <new>

#include "engine/core/random.h"
#include "framework/core/base.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace F = ChatterAssetFormat;

namespace {

// A random number in [0, 1) from the engine's 31-bit generator.
float RandomUnit() { return static_cast<float>(ZpRandom()) / 2147483648.0f; }

float* g_scratch = nullptr;
std::uint32_t g_scratchWords = 0;

}  // namespace

// A request below the held size reuses the buffer; otherwise a new one replaces it and earlier
// pointers become invalid. Contents are neither cleared nor copied, so callers write an entry
// before reading it. If allocation fails, the result is null and the old buffer is kept.
float* GetChatScratchBuf(std::uint32_t n) {
  if (g_scratchWords > n) return g_scratch;
  auto* words = new (std::nothrow) float[n];
  if (words == nullptr) return nullptr;
  delete[] g_scratch;
  g_scratch = words;
  g_scratchWords = n;
  return g_scratch;
}

void FreeChatScratchBuf() {
  delete[] g_scratch;
  g_scratch = nullptr;
  g_scratchWords = 0;
}

// ---- phrases and instances ----

float ChatterStreamDef::EffectiveWeight(float weightScale) const {
  // Each play multiplies the weight by the scale once more: a weight of 8 with scale 0.5 and two
  // plays gives 8 * 0.25 = 2. A scale of 1 takes no account of plays.
  return m_fWeight * std::pow(weightScale, static_cast<float>(m_uPlayCount));
}

void ChatterInstance::Init() {
  m_nStreamID = 0;
  m_fEarliestPBTime = 0.0f;
  m_uInstanceFlag = 0;
  m_pChatDef = nullptr;
  m_pChatCat = nullptr;
  m_pEntity = nullptr;
  m_iAllocStatus = CHAT_INST_STATUS_FREE;
  m_iNextPhraseInCategory = 0;
}

// Ends one use but keeps the slot allocated, unlike Init, which also frees it and resets the
// sequence.
void ChatterInstance::ClearUse() {
  m_pChatCat = nullptr;
  m_pChatDef = nullptr;
  m_uInstanceFlag = 0;
}

// ---- categories ----

void ChatterCatDef::SetNextPlayable(float now) { m_nextPlayable = now + m_pAssetCat->m_minimumWait.get(); }

// A wait that ends exactly now no longer blocks.
bool ChatterCatDef::IsPlayable(float now) const {
  if (m_nextPlayable > now) return false;
  return !((m_pAssetCat->m_streamCatFlags.get() & F::kSayOnce) != 0 && m_bAlreadyPlayed != 0);
}

bool ChatterCatDef::IsPlaybackSequential() const { return (m_pAssetCat->m_streamCatFlags.get() & F::kSequential) != 0; }

// Tries a quick draw first and searches the phrases that are ready only if that draw must wait. A
// sequential category gets no second try, because a substitute would break its order.
ChatterStreamDef* ChatterCatDef::SelectPhrase(ChatterInstance& instance, float now) {
  const bool sequential = IsPlaybackSequential();
  ChatterStreamDef* p = sequential ? PickNextPhraseInCategory(instance) : QuickPickRandomPhrase(now);
  if (p != nullptr && (p->m_nextPlayable > now || !IsPlayable(now))) p = nullptr;
  if (p != nullptr || sequential) return p;
  ChatterStreamDef* q = DeepSearchForRandomStream(now);
  if (q != nullptr && q->m_nextPlayable <= now && IsPlayable(now)) return q;
  return nullptr;
}

ChatterStreamDef* ChatterCatDef::PickNextPhraseInCategory(ChatterInstance& instance) {
  const std::uint32_t n = NumPhrases();
  std::uint32_t i = instance.m_iNextPhraseInCategory;
  // The position belongs to the instance, not the category, so it may come from a category with
  // more phrases. With three phrases, position 2 returns the last one and wraps to 0.
  if (i >= n) i = 0;
  instance.m_iNextPhraseInCategory = static_cast<std::uint8_t>(i + 1 < n ? i + 1 : 0);
  return n != 0 ? &m_phraseArr[i] : nullptr;
}

// Draws by weight without looking at the waits, which SelectPhrase checks afterwards. The previous
// pick gets weight 0 to avoid a repeat. With weights 1, 2, 1 and the middle one picked last, the
// total is 2: a random 0.25 gives target 0.5 and picks the first, while 0.75 gives 1.5, which
// outlasts the loop and leaves the third.
ChatterStreamDef* ChatterCatDef::QuickPickRandomPhrase(float) {
  const std::uint32_t n = NumPhrases();
  if (n == 0) return nullptr;
  if (n == 1) return &m_phraseArr[0];
  float* w = GetChatScratchBuf(n);
  if (w == nullptr) return nullptr;
  const float scale = m_pAssetCat->m_weightScale.get();
  float total = 0.0f;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i == m_nPreviousStreamDef) {
      w[i] = 0.0f;
    } else if (m_phraseArr[i].IsAvailable()) {
      w[i] = m_phraseArr[i].EffectiveWeight(scale);
      total += w[i];
    }
  }
  float target = total * RandomUnit();
  std::uint32_t pick = n - 1;
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    // Entries of unavailable phrases were not written above, so they must be skipped here by the
    // same test.
    if (!m_phraseArr[i].IsAvailable()) continue;
    target -= w[i];
    if (target < 0.0f) {
      pick = i;
      break;
    }
  }
  // Remembered even if SelectPhrase then turns the phrase down.
  m_nPreviousStreamDef = pick;
  return &m_phraseArr[pick];
}

// Weighs only phrases that are available and past their wait, and does not exclude the previous
// pick.
ChatterStreamDef* ChatterCatDef::DeepSearchForRandomStream(float now) {
  const std::uint32_t n = NumPhrases();
  if (n == 0) return nullptr;
  float* w = GetChatScratchBuf(n);
  if (w == nullptr) return nullptr;
  const float scale = m_pAssetCat->m_weightScale.get();
  const bool playable = IsPlayable(now);
  float total = 0.0f;
  bool any = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const ChatterStreamDef& phrase = m_phraseArr[i];
    // A negative mark means not eligible, which keeps such phrases apart from eligible ones of
    // weight 0.
    w[i] = -1.0f;
    if (!phrase.IsAvailable() || phrase.m_nextPlayable > now || !playable) continue;
    w[i] = phrase.EffectiveWeight(scale);
    total += w[i];
    any = true;
  }
  // Without a candidate the last phrase is returned rather than null; SelectPhrase tests its wait
  // and the category again.
  if (!any) return &m_phraseArr[n - 1];
  float target = total * RandomUnit();
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    if (w[i] < 0.0f) continue;
    target -= w[i];
    if (target < 0.0f) return &m_phraseArr[i];
  }
  return &m_phraseArr[n - 1];
}

// ---- assets ----

ChatterCatDef* ChatterDef::FindCategory(std::uint32_t nameHash) const {
  // The search needs categories sorted by ascending name hash. Entries up to lo are smaller than
  // the hash and those from hi on are not, so hi ends on the first possible match. For 20 in 10,
  // 20, 30, hi goes from 3 to 1, lo becomes 0, and entry 1 matches.
  const std::int32_t n = m_pAssetHeader != nullptr ? m_pAssetHeader->m_nCategories.get() : 0;
  if (n == 0) return nullptr;
  std::int32_t lo = -1, hi = n;
  while (lo + 1 < hi) {
    const std::int32_t mid = (lo + hi) / 2;
    if (m_view.categories[mid].m_nameHash.get() < nameHash) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  if (hi < n && m_view.categories[hi].m_nameHash.get() == nameHash) return &m_pChaterCatDef[hi];
  return nullptr;
}

const Framework::ChatterAssetAlias* ChatterDef::GetAssetAlias(std::uint16_t index) const {
  if (index == F::kNoAlias || m_view.aliases == nullptr || index >= m_pAssetHeader->m_nAliases.get()) return nullptr;
  return &m_view.aliases[index];
}

// The caller owns the result. It points into the image, so the bound data must outlive it. Null
// means the check failed, with nothing built.
ChatterDef* ChatterDef::Create(ImageView& image, const Common::guid128_t& guid) {
  F::View checked;
  if (!F::Open(image, checked)) return nullptr;
  auto* def = new ChatterDef();
  def->m_guid = guid;
  def->m_pAssetHeader = checked.header;
  def->m_view = checked;
  const std::uint32_t n = checked.header->m_nCategories.get();
  if (n != 0) def->m_pChaterCatDef.reset(new ChatterCatDef[n]);
  for (std::uint32_t i = 0; i < n; ++i) {
    ChatterCatDef& cat = def->m_pChaterCatDef[i];
    cat.m_pAssetCat = &checked.categories[i];
    const std::uint32_t phrases = cat.NumPhrases();
    if (phrases == 0) continue;
    const Framework::ChatterAssetPhrase* assetPhrases = checked.Phrases(*cat.m_pAssetCat);
    cat.m_phraseArr.reset(new ChatterStreamDef[phrases]);
    for (std::uint32_t k = 0; k < phrases; ++k) {
      cat.m_phraseArr[k].m_pAssetPhrase = &assetPhrases[k];
      // The weight is copied because ChatterStart lowers it with play, while the asset's value
      // stays unchanged.
      cat.m_phraseArr[k].m_fWeight = assetPhrases[k].m_weight.get();
      cat.m_fTotalWeight += cat.m_phraseArr[k].m_fWeight;
    }
  }
  return def;
}

float ChatterDef::SetNextPlayTime(float now) {
  // At 10 s, with a minimum of 4, a random part of 2 and a draw of 0.5, the next time is 10 + 4 +
  // 1 = 15 s.
  m_nextPlayable = now + m_pAssetHeader->m_waitMinimum.get() + m_pAssetHeader->m_waitRandom.get() * RandomUnit();
  return m_nextPlayable;
}

// ---- handler ----

ChatterResourceHandler::ChatterResourceHandler(KZ::Allocator::IAllocator* allocator)
    : m_chatterDefs(kInitialCapacity, allocator, KZ::TagValuePair{}), m_pAllocator(allocator) {
  AddHandledResourceType(F::kTypeName, 0, 2);
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
}

ChatterResourceHandler::~ChatterResourceHandler() {
  // The array holds plain pointers, so the definitions are deleted here before it is cleared.
  for (std::uint32_t i = 0; i < m_chatterDefs.Size(); ++i) delete m_chatterDefs[i];
  m_chatterDefs.Clear();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void* ChatterResourceHandler::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(nullptr, KZ::TagValuePair{}, 0);
  if (data == nullptr) {
    ReportChannel().Print("ChatterResourceHandler: no memory for a chatter asset of %u bytes\n", info.m_dataSize);
    return nullptr;
  }
  const Common::guid128_t guid = info.m_pGUID != nullptr ? *info.m_pGUID : Common::guid128_t(Common::kClear);
  ImageView image(data, info.m_dataSize);
  ChatterDef* def = ChatterDef::Create(image, guid);
  if (def == nullptr) {
    ReportChannel().Print("ChatterResourceHandler: chatter asset refused: %s\n", image.Error());
    // A refused asset gets no definition that UnloadResource could find, so its data is given back
    // here.
    if (info.HoldsData()) info.ReleaseResourceData();
    return nullptr;
  }
  m_chatterDefs.Add(def);
  return data;
}

void ChatterResourceHandler::UnloadResource(CResourceUnloadInfo& info) {
  for (std::uint32_t i = 0; i < m_chatterDefs.Size(); ++i) {
    // The header's address identifies the asset, so it must equal the pointer that LoadResource
    // returned.
    if (m_chatterDefs[i]->m_pAssetHeader != info.m_pData) continue;
    delete m_chatterDefs[i];
    m_chatterDefs.Delete(i);
    return;
  }
}

ChatterDef* ChatterResourceHandler::FindChatByGUID(const Common::guid128_t& guid) const {
  for (std::uint32_t i = 0; i < m_chatterDefs.Size(); ++i)
    if (m_chatterDefs[i]->m_guid == guid) return m_chatterDefs[i];
  return nullptr;
}

}  // namespace TULM::Modules
