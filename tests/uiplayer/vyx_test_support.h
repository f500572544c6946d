#pragma once
// A callback table that counts every memory call and can fail the Nth
// allocation, and a fixture that brings the player's value layer up on it and
// down again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>

#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_value.h"

namespace vyx_test {

struct MemoryLedger {
  long allocations = 0;
  long frees = 0;
  long sizedFrees = 0;
  long failedAllocations = 0;
  long asserts = 0;
  long failAt = 0;  // 1-based allocation number to fail, 0 = never
  std::map<void*, unsigned long> live;
  long sizeMismatches = 0;
};

inline MemoryLedger& Ledger() {
  static MemoryLedger ledger;
  return ledger;
}

inline void* CountingAlloc(unsigned long size) {
  MemoryLedger& ledger = Ledger();
  const long n = ledger.allocations + ledger.failedAllocations + 1;
  if (ledger.failAt != 0 && n == ledger.failAt) {
    ++ledger.failedAllocations;
    return nullptr;
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  ++ledger.allocations;
  ledger.live[block] = size;
  return block;
}

inline void CountingFree(void* block) {
  if (block == nullptr) return;
  MemoryLedger& ledger = Ledger();
  ++ledger.frees;
  ledger.live.erase(block);
  std::free(block);
}

inline void CountingFreeSize(void* block, unsigned long size) {
  if (block == nullptr) return;
  MemoryLedger& ledger = Ledger();
  ++ledger.sizedFrees;
  auto it = ledger.live.find(block);
  if (it != ledger.live.end() && it->second != size) ++ledger.sizeMismatches;
  CountingFree(block);
}

inline void CountingAssert(const char*, const char*, unsigned int) { ++Ledger().asserts; }

// Installs the counting memory slots (slot 2 optional) in the zeroed table.
inline void InstallCountingTable(bool sizedFree = true) {
  TULM::Vyx::gVyxFuncs = {};
  Ledger() = MemoryLedger();
  TULM::Vyx::gVyxFuncs.pfnMemAlloc = CountingAlloc;
  TULM::Vyx::gVyxFuncs.pfnMemFree = CountingFree;
  TULM::Vyx::gVyxFuncs.pfnMemFreeSize = sizedFree ? CountingFreeSize : nullptr;
  TULM::Vyx::gVyxFuncs.pfnAssertFail = CountingAssert;
}

inline void PlayerUp(const TULM::Vyx::VyxInitParmsT* parms = nullptr) {
  TULM::Vyx::VyxAllocatorInitialize(16384, 16384, 16384, 16384);
  TULM::Vyx::VyxInitialize(parms);
}

inline void PlayerDown() {
  TULM::Vyx::VyxShutdown(0);
  TULM::Vyx::VyxAllocatorShutdown();
}

// The player's value layer on a counting table; every test leaves the
// platform's allocations and frees equal.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallCountingTable();
    PlayerUp();
  }
  void TearDown() override {
    PlayerDown();
    EXPECT_EQ(Ledger().allocations, Ledger().frees);
    EXPECT_TRUE(Ledger().live.empty());
    TULM::Vyx::gVyxFuncs = {};
  }
  static void ReleaseValues() { TULM::Vyx::gpValuesToRelease->ReleaseValues(); }
};

// Calls a native function the way the interpreter does: the arguments on the
// operand stack with the first on top, popped after the call.
inline TULM::Vyx::VyxValue* CallNative(TULM::Vyx::VyxValue* (*fn)(TULM::Vyx::VyxValue*, int),
                                       TULM::Vyx::VyxValue* self,
                                       std::initializer_list<TULM::Vyx::VyxValue*> arguments) {
  using TULM::Vyx::gVyxActionInterpreter;
  const int n = static_cast<int>(arguments.size());
  for (auto it = std::rbegin(arguments); it != std::rend(arguments); ++it) gVyxActionInterpreter.stackPush(*it);
  TULM::Vyx::VyxValue* result = fn(self, n);
  gVyxActionInterpreter.stack.Pop(n);
  return result;
}

}  // namespace vyx_test
