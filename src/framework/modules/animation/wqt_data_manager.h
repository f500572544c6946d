#pragma once
// The character-control data manager: resource handler of character records
// ("RCB") and motion banks ("BNK"). It attaches each bank to every character
// it belongs to whichever loads first, detaches them on unload (moving the
// characters to an equivalent copy of the bank when one is loaded), keeps
// the animation views so that instance variables are reserved for new banks,
// and relocates a bank loaded again at a new address while the reload flag
// was set at its unload.
#include <cstddef>
#include <cstdint>

#include "animation/animation.h"
#include "animation/chr_cntl.h"
#include "foundation/array.h"
#include "foundation/guid.h"
#include "foundation/list.h"
#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"
#include "platform/thread/mutex.h"

namespace TULM::Framework::Animation {

using TULM::Common::guid128_t;

class WQTDataManager : public PXD::CResourceHandler, public Singleton<WQTDataManager> {
 public:
  static constexpr std::uint8_t kUnloadDelay = 2;

  struct BankInfo {
    guid128_t m_bankID{TULM::Common::kClear};
    ChrCntl_MotionBankHeader_s* m_pBank = nullptr;
    std::uint8_t* m_pBankEnd = nullptr;
    Array<ChrCntl_ChrInfo_s*> m_linkedChars;
    ChrCntl_MotionBankHeader_s* m_pReloadFrom = nullptr;
  };

  WQTDataManager(KZ::Allocator::IAllocator* allocator, std::uint32_t characterCapacity, std::uint32_t bankCapacity);
  ~WQTDataManager() override;

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  void RegisterAnimView(ChrCntl_AnimViewInfo_s* view);
  void UnregisterAnimView(ChrCntl_AnimViewInfo_s* view);
  ChrCntl_ChrInfo_s* FindRCBByID(const guid128_t* id) const;
  void SetReloadFlag(bool reload);
  bool GetReloadFlag() const { return m_bReload; }

  static bool DoesBankBelongToChar(const ChrCntl_ChrInfo_s* character, const ChrCntl_MotionBankHeader_s* bank);
  bool HookUpAllCharacters(ChrCntl_MotionBankHeader_s* bank, BankInfo* info);
  bool HookUpAllBanks(ChrCntl_ChrInfo_s* character);
  void UnregisterAllCharacters(ChrCntl_MotionBankHeader_s* bank, BankInfo* info, BankInfo* replacement);
  void ReloadBank(BankInfo& info, ChrCntl_MotionBankHeader_s* bank, std::uint32_t size);
  void CheckAnimViews(const BankInfo& info);
  void FixupAllAnimViews(const BankInfo& info, std::ptrdiff_t delta);
  void FixupAllCharacters(const BankInfo& info, std::ptrdiff_t delta);
  void ReserveAllInstVars(const ChrCntl_ChrInfo_s* character, std::uint32_t count);

  const Array<ChrCntl_ChrInfo_s*>& GetCharacters() const { return m_characterArray; }
  const Array<BankInfo>& GetBanks() const { return m_bankArray; }
  const List<ChrCntl_AnimViewInfo_s*>& GetAnimViews() const { return m_animViewList; }

 private:
  // Another record with the same id in words 1 to 3 that lists the character.
  bool EquivalentCopyLists(const BankInfo* self, const guid128_t& id, const ChrCntl_ChrInfo_s* character) const;
  void AttachAndReserve(ChrCntl_MotionBankHeader_s* bank, ChrCntl_ChrInfo_s* character);
  // Logs, once for each pair, a loaded character that names one of its
  // skeletons as another character's with different bones.
  void WarnOfSkeletonClashes(const ChrCntl_ChrInfo_s& character);

  struct SkeletonClash {
    std::uint32_t skeleton;
    std::uint32_t first;   // the lower of the two characters' first id words
    std::uint32_t second;
    bool operator==(const SkeletonClash&) const = default;
  };

  KZ::Allocator::IAllocator* m_pAllocator;
  Array<ChrCntl_ChrInfo_s*> m_characterArray;
  Array<BankInfo> m_bankArray;
  List<ChrCntl_AnimViewInfo_s*> m_animViewList;
  KZ::Thread::Mutex m_characterMutex;
  bool m_bReload = false;
  Array<SkeletonClash> m_skeletonClashes;
};

}  // namespace TULM::Framework::Animation
