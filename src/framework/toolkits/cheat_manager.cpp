/*
 * Recognises button sequences and runs the cheats tied to them. Cheats register themselves on
 * construction; Update turns pad states into a short history of presses, newest first, and
 * compares it with the cheats of the current context.
 */
#include "framework/toolkits/cheat_manager.h"

#include <cstring>

namespace TULM::Framework {

CheatManager::Cheat::Cheat(const char* name_, CheatContext context_, bool (*fn_)(void*), void* userData_,
                           unsigned short* buttons)
    : name(name_), context(context_), fn(fn_), userData(userData_), buttonArr(buttons) {
  // The manager works through this pointer later, so a cheat must outlive its use there.
  CheatManager::GetSingleton().Register(this);
}

CheatManager& CheatManager::GetSingleton() {
  // Built on first use, so cheats at file scope can register whatever the order of static
  // initialisation.
  static CheatManager manager;
  return manager;
}

void CheatManager::Reset() {
  m_prevContext = CHEATFROM_INVALID;
  m_lastPad = 0;
  ClearButtons();
}

void CheatManager::ClearButtons() { std::memset(m_buttonSeq, 0, sizeof m_buttonSeq); }

void CheatManager::PushButton(unsigned short code) {
  // Shifts the history by one and drops the oldest press; memmove is needed because the ranges
  // overlap.
  std::memmove(m_buttonSeq + 1, m_buttonSeq, sizeof m_buttonSeq - sizeof m_buttonSeq[0]);
  m_buttonSeq[0] = code;
}

bool CheatManager::TestCheat(const Cheat* cheat) const {
  unsigned length = 0;
  while (cheat->buttonArr[length] != 0) ++length;
  // The cheat's last codes against the most recent presses.
  for (unsigned i = 0; i < length && i < kSequenceLength; ++i)
    if (cheat->buttonArr[length - 1 - i] != m_buttonSeq[i]) return false;
  return true;
}

void CheatManager::Update(CheatContext context, unsigned short pad) {
  if (context != m_prevContext) {
    ClearButtons();
    m_prevContext = context;
  }
  // Keeps only buttons that went down since the last call: pad 0x3 after 0x1 gives 0x2. Held
  // buttons add nothing, and buttons pressed together form one code.
  const unsigned short newly = static_cast<unsigned short>(pad & ~m_lastPad);
  if (newly != 0) {
    PushButton(newly);
    for (std::uint32_t i = 0; i < m_cheatArr.m_size; ++i) {
      Cheat* cheat = m_cheatArr.m_arr[i];
      if (cheat->context != context || !TestCheat(cheat)) continue;
      // A cheat that returns false leaves the history intact and lets later cheats try.
      if (cheat->fn(cheat->userData)) {
        if (m_successFn != nullptr) m_successFn(cheat);
        m_prevContext = CHEATFROM_INVALID;
        ClearButtons();
        break;
      }
    }
  }
  m_lastPad = pad;
}

}  // namespace TULM::Framework
