#pragma once
// The challenge mode's registry: every placed challenge in registration
// order, the category tree the front end's menu shows (root -> category ->
// subcategory -> challenges, keyed by the localised names, letter case
// ignored), the active challenge and the one to run after a restart. The
// stat store that keeps each challenge's best result answers through
// `ChallengeStatService`.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "foundation/string.h"

namespace TULM::Modules {

class ZidAvoChallenge;

class ChallengeCategory {
 public:
  explicit ChallengeCategory(const char* name, ChallengeCategory* parent = nullptr)
      : m_sName(name != nullptr ? name : ""), m_pParent(parent) {}
  ChallengeCategory(const ChallengeCategory&) = delete;
  ChallengeCategory& operator=(const ChallengeCategory&) = delete;

  // Under the challenge's own category and subcategory texts.
  void AddChallenge(ZidAvoChallenge* challenge);
  // With no category the challenge is listed here (once); otherwise under
  // the child of that name (made at the end when missing), with the
  // subcategory as that child's category.
  void AddChallenge(ZidAvoChallenge* challenge, const char* category, const char* subcategory);
  // Mirrors AddChallenge; a child left with neither challenges nor children
  // is deleted.
  void RemoveChallenge(ZidAvoChallenge* challenge);
  void RemoveChallenge(ZidAvoChallenge* challenge, const char* category, const char* subcategory);
  bool FindChallenge(const ZidAvoChallenge* challenge, std::uint32_t& index) const;
  bool FindSubcategory(const char* name, std::uint32_t& index) const;
  bool IsEmpty() const { return m_apChallenges.empty() && m_apSubcategories.empty(); }

  String m_sName;
  ChallengeCategory* m_pParent;
  std::vector<ZidAvoChallenge*> m_apChallenges;
  std::vector<std::unique_ptr<ChallengeCategory>> m_apSubcategories;
};

// Reads and writes the best result stored under a challenge's stat name.
// An answer may come from another thread: it stores the result into the
// challenge's atomic fields (m_uBestResult first, then m_uReadResult; or
// m_uWriteResult), which the game thread polls.
class ChallengeStatService {
 public:
  virtual ~ChallengeStatService() = default;
  virtual void RequestRead(ZidAvoChallenge& challenge) = 0;
  virtual void RequestWrite(ZidAvoChallenge& challenge, std::uint32_t value) = 0;
  // The challenge is going away: no answer may reach it after this returns.
  virtual void Forget(const ZidAvoChallenge& challenge) { (void)challenge; }
};

// The game main loop's restart (a retry), which lives in the main program:
// it registers the call here at start-up (null removes it; until then a
// retry does nothing).
using ChallengeRestartHook = void (*)();
void SetChallengeRestartHook(ChallengeRestartHook hook);
void RestartGameForChallenge();

class ZidAvoChallengeManager : public Singleton<ZidAvoChallengeManager> {
 public:
  ZidAvoChallengeManager();
  ~ZidAvoChallengeManager() override;
  ZidAvoChallengeManager(const ZidAvoChallengeManager&) = delete;
  ZidAvoChallengeManager& operator=(const ZidAvoChallengeManager&) = delete;

  // Appends; once the texts or the tree exist, the challenge joins them.
  void RegisterChallenge(ZidAvoChallenge* challenge);
  void UnRegisterChallenge(ZidAvoChallenge* challenge);
  bool FindChallenge(const ZidAvoChallenge* challenge, std::uint32_t& index) const;
  // Each challenge's texts, once until the list empties.
  void Localize();
  // On first use every registered challenge is added to the root. The front
  // end localises first: the tree is keyed by the localised names.
  ChallengeCategory& GetRootCategory();
  void SetPendingChallenge(const ZidAvoChallenge* challenge);
  void SetPendingChallengeID(const Common::guid128_t& id) { m_pendingChallengeID = id; }
  const Common::guid128_t& GetPendingChallengeID() const { return m_pendingChallengeID; }
  void ClearPendingChallenge() { m_pendingChallengeID = Common::guid128_t(Common::kClear); }
  void ChallengeEnded(const ZidAvoChallenge* challenge);

  ZidAvoChallenge* GetActiveChallenge() const { return m_pActiveChallenge; }
  void SetActiveChallenge(ZidAvoChallenge* challenge) { m_pActiveChallenge = challenge; }
  std::uint32_t GetNumChallenges() const { return static_cast<std::uint32_t>(m_apChallenges.size()); }
  ZidAvoChallenge* GetChallenge(std::uint32_t index) const {
    return index < m_apChallenges.size() ? m_apChallenges[index] : nullptr;
  }

  // The stat store: the flash file's (challenge_stat_store.h) until another
  // is set; null restores it.
  ChallengeStatService& GetStatService() { return *m_pStatService; }
  void SetStatService(ChallengeStatService* service) {
    m_pStatService = service != nullptr ? service : m_pFlashStats.get();
  }

  bool m_bPopulatedCategories = false;
  bool m_bLocalized = false;
  void* m_pZidAvoDebugMenu = nullptr;

 private:
  std::vector<ZidAvoChallenge*> m_apChallenges;
  ZidAvoChallenge* m_pActiveChallenge = nullptr;
  ChallengeCategory m_categories{"root"};
  Common::guid128_t m_pendingChallengeID{Common::kClear};
  std::unique_ptr<ChallengeStatService> m_pFlashStats;
  ChallengeStatService* m_pStatService;
};

}  // namespace TULM::Modules
