#pragma once
// Button-sequence cheats: the main loops feed the held buttons every frame;
// a registered sequence entered in its context runs its cheat.
#include <cstdint>

#include "foundation/static_array.h"

namespace TULM::Framework {

enum CheatContext : std::int32_t {
  CHEATFROM_INVALID = 0,
  CHEATFROM_FRONTEND = 1,
  CHEATFROM_PAUSE = 2,
  CHEATFROM_INGAME = 3,
};

class CheatManager {
 public:
  static constexpr unsigned kMaxCheats = 32;
  static constexpr unsigned kSequenceLength = 16;

  struct Cheat {
    // Fills the record and registers it (a 33rd registration is ignored).
    // The button codes end with 0; the array must outlive the cheat.
    Cheat(const char* name, CheatContext context, bool (*fn)(void*), void* userData, unsigned short* buttons);

    const char* name;
    CheatContext context;
    bool (*fn)(void*);
    void* userData;
    unsigned short* buttonArr;
  };

  // Constructed on first use, destroyed at exit.
  static CheatManager& GetSingleton();

  void Update(CheatContext context, unsigned short pad);
  void Reset();
  void ClearButtons();
  void PushButton(unsigned short code);
  bool TestCheat(const Cheat* cheat) const;
  // Run after any cheat fires.
  void SetSuccessFn(void (*fn)(const Cheat*)) { m_successFn = fn; }
  bool Register(Cheat* cheat) { return m_cheatArr.Add(cheat); }

 private:
  CheatManager() { Reset(); }

  StaticArray<Cheat*, kMaxCheats> m_cheatArr;
  CheatContext m_prevContext = CHEATFROM_INVALID;
  unsigned short m_lastPad = 0;
  void (*m_successFn)(const Cheat*) = nullptr;
  unsigned short m_buttonSeq[kSequenceLength] = {};  // most recent press first
};

}  // namespace TULM::Framework
