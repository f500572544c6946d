/*
 * Keeps the list of placed challenges and files each one in a tree of categories by its texts.
 * Registration puts a challenge in the flat list; the tree is filled from that list on the first
 * GetRootCategory call, and two flags record whether texts and tree exist, so later arrivals catch
 * up. Both containers hold bare challenge pointers, so a challenge has to be unregistered before
 * it is destroyed, with the texts it was filed under. Removal fills gaps with the last entry, so
 * indices and order hold only until the next removal.
 */
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"

#include <algorithm>
#include <strings.h>

#include "modules/zid_avo_challenge/challenge_stat_store.h"
#include "modules/zid_avo_challenge/zid_avo_challenge.h"

namespace TULM::Modules {

namespace {

ChallengeRestartHook s_restart = nullptr;

bool SameName(const String& a, const char* b) { return strcasecmp(a.c_str(), b != nullptr ? b : "") == 0; }

bool Empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The last entry moved into the removed one's place.
template <typename T>
void RemoveAt(std::vector<T>& list, std::uint32_t index) {
  // For the last index this is a self-move, which leaves a raw pointer or a unique_ptr intact. In
  // the child list the assignment deletes the removed child.
  list[index] = std::move(list.back());
  list.pop_back();
}

}  // namespace

void SetChallengeRestartHook(ChallengeRestartHook hook) { s_restart = hook; }

void RestartGameForChallenge() {
  if (s_restart != nullptr) s_restart();
}

// --- categories ---

void ChallengeCategory::AddChallenge(ZidAvoChallenge* challenge) {
  if (challenge == nullptr) return;
  AddChallenge(challenge, challenge->m_sCategoryText.c_str(), challenge->m_sSubcategoryText.c_str());
}

void ChallengeCategory::AddChallenge(ZidAvoChallenge* challenge, const char* category, const char* subcategory) {
  if (challenge == nullptr) return;
  std::uint32_t index = 0;
  // Each level uses up one name: with texts "A" and "B" the root passes "B" to child A, which
  // passes null to child B, where the challenge is listed. With an empty category the subcategory
  // is ignored.
  if (Empty(category)) {
    if (!FindChallenge(challenge, index)) m_apChallenges.push_back(challenge);
    return;
  }
  if (!FindSubcategory(category, index)) {
    m_apSubcategories.push_back(std::make_unique<ChallengeCategory>(category, this));
    index = static_cast<std::uint32_t>(m_apSubcategories.size() - 1);
  }
  m_apSubcategories[index]->AddChallenge(challenge, subcategory, nullptr);
}

void ChallengeCategory::RemoveChallenge(ZidAvoChallenge* challenge) {
  if (challenge == nullptr) return;
  RemoveChallenge(challenge, challenge->m_sCategoryText.c_str(), challenge->m_sSubcategoryText.c_str());
}

void ChallengeCategory::RemoveChallenge(ZidAvoChallenge* challenge, const char* category, const char* subcategory) {
  std::uint32_t index = 0;
  if (Empty(category)) {
    if (FindChallenge(challenge, index)) RemoveAt(m_apChallenges, index);
    return;
  }
  if (!FindSubcategory(category, index)) return;
  m_apSubcategories[index]->RemoveChallenge(challenge, subcategory, nullptr);
  // The emptiness test follows the recursive removal, so emptied nodes vanish from the innermost
  // level outwards.
  if (m_apSubcategories[index]->IsEmpty()) RemoveAt(m_apSubcategories, index);
}

bool ChallengeCategory::FindChallenge(const ZidAvoChallenge* challenge, std::uint32_t& index) const {
  const auto it = std::find(m_apChallenges.begin(), m_apChallenges.end(), challenge);
  if (it == m_apChallenges.end()) return false;
  index = static_cast<std::uint32_t>(it - m_apChallenges.begin());
  return true;
}

bool ChallengeCategory::FindSubcategory(const char* name, std::uint32_t& index) const {
  for (std::uint32_t i = 0; i < m_apSubcategories.size(); ++i) {
    if (SameName(m_apSubcategories[i]->m_sName, name)) {
      index = i;
      return true;
    }
  }
  return false;
}

// --- the manager ---

ZidAvoChallengeManager::ZidAvoChallengeManager()
    : m_pFlashStats(std::make_unique<FlashChallengeStats>()), m_pStatService(m_pFlashStats.get()) {}

ZidAvoChallengeManager::~ZidAvoChallengeManager() = default;

void ZidAvoChallengeManager::RegisterChallenge(ZidAvoChallenge* challenge) {
  if (challenge == nullptr) return;
  m_apChallenges.push_back(challenge);
  // One registered after the texts or the tree were made (a stream spawned
  // after the menu was first shown) joins them, or the menu would miss it.
  if (m_bLocalized) challenge->Localize();
  // Filing reads the category texts, so Localize has to run before this.
  if (m_bPopulatedCategories) m_categories.AddChallenge(challenge);
}

void ZidAvoChallengeManager::UnRegisterChallenge(ZidAvoChallenge* challenge) {
  std::uint32_t index = 0;
  if (!FindChallenge(challenge, index)) return;
  // The tree entry is found through the challenge's texts, so it goes while the challenge is still
  // intact. An emptied tree counts as unpopulated and is refilled on the next GetRootCategory.
  if (m_bPopulatedCategories) {
    m_categories.RemoveChallenge(challenge);
    if (m_categories.IsEmpty()) m_bPopulatedCategories = false;
  }
  RemoveAt(m_apChallenges, index);
  if (m_apChallenges.empty()) m_bLocalized = false;
  if (m_pActiveChallenge == challenge) m_pActiveChallenge = nullptr;
}

bool ZidAvoChallengeManager::FindChallenge(const ZidAvoChallenge* challenge, std::uint32_t& index) const {
  const auto it = std::find(m_apChallenges.begin(), m_apChallenges.end(), challenge);
  if (it == m_apChallenges.end()) return false;
  index = static_cast<std::uint32_t>(it - m_apChallenges.begin());
  return true;
}

void ZidAvoChallengeManager::Localize() {
  if (m_bLocalized) return;
  // UnRegisterChallenge clears this flag with the last challenge, so a new set is localised
  // afresh.
  m_bLocalized = true;
  for (ZidAvoChallenge* challenge : m_apChallenges) challenge->Localize();
}

ChallengeCategory& ZidAvoChallengeManager::GetRootCategory() {
  if (!m_bPopulatedCategories) {
    m_bPopulatedCategories = true;
    for (ZidAvoChallenge* challenge : m_apChallenges) m_categories.AddChallenge(challenge);
  }
  return m_categories;
}

void ZidAvoChallengeManager::SetPendingChallenge(const ZidAvoChallenge* challenge) {
  // An id, unlike a pointer, still means something once the object is gone. Null keeps the earlier
  // choice; ClearPendingChallenge drops it.
  if (challenge != nullptr) m_pendingChallengeID = challenge->m_instanceID;
}

void ZidAvoChallengeManager::ChallengeEnded(const ZidAvoChallenge* challenge) {
  // A challenge that is no longer the active one must not clear its successor.
  if (m_pActiveChallenge == challenge) m_pActiveChallenge = nullptr;
}

}  // namespace TULM::Modules
