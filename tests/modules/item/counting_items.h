#pragma once
// Items that count what their holders ask of them, for the tests of the
// holders: a plain item's use and melee break do nothing of their own, a
// gun may be made not ready to use, and an item may stand for a model of one
// atomic.
#include "engine/core/atomic.h"
#include "modules/item/item.h"

namespace itemtest {

class CountingItem : public TULM::Modules::Item {
 public:
  using Item::Item;
  void Use(int) override { ++m_uses; }
  void MeleeKill() override {
    ++m_meleeKills;
    Item::MeleeKill();
  }
  // The model's one atomic, when set.
  void OnPerformForAllAtomics(ZpAtomicCallBack fn, void* data) override {
    if (m_pAtomic != nullptr && fn != nullptr)
      fn(m_pAtomic, data);
    else
      Item::OnPerformForAllAtomics(fn, data);
  }
  int m_uses = 0;
  int m_meleeKills = 0;
  ZpAtomic* m_pAtomic = nullptr;
};

class CountingGun : public TULM::Modules::Gun {
 public:
  using Gun::Gun;
  void Use(int n) override {
    ++m_uses;
    Gun::Use(n);
  }
  void MeleeKill() override {
    ++m_meleeKills;
    Gun::MeleeKill();
  }
  bool IsReadyToUse() const override { return m_ready; }
  int m_uses = 0;
  int m_meleeKills = 0;
  bool m_ready = true;
};

}  // namespace itemtest
