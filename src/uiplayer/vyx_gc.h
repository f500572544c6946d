#pragma once
// Mark and sweep over the collected pool, on top of the reference counts:
// unreachable cycles, and values only unreachable values refer to, go at the
// next CleanUnreachable. Roots are values with a non-zero root count and what
// the player holds outside values.
#include "uiplayer/vyx_value.h"

namespace TULM::Vyx {

namespace VyxGC {
void Initialize();
void CleanUnreachable();
// Player shutdown: every collected value goes.
void CleanAll();
// Marks a value and, through RegisterReferences, what it refers to.
void Mark(VyxValue* value);
}  // namespace VyxGC

// A stack of counted value pointers: every element holds a reference. Pushes
// past the capacity are refused.
class VyxBasePtrStack {
 public:
  VyxBasePtrStack() = default;
  ~VyxBasePtrStack();
  VyxBasePtrStack(const VyxBasePtrStack&) = delete;
  VyxBasePtrStack& operator=(const VyxBasePtrStack&) = delete;

  // The array comes from the plain pool; false when it cannot be had.
  bool Allocate(int capacity);
  // Releases every element and gives the array back.
  void Free();

  bool Push(VyxValue* value) {
    if (value == nullptr || IsFull()) return false;
    value->AddRef();
    m_aElements[m_nElements++] = value;
    return true;
  }
  void Pop() {
    if (m_nElements == 0) return;
    VyxValue* value = m_aElements[--m_nElements];
    m_aElements[m_nElements] = nullptr;
    value->Release();
  }
  void Pop(int n);
  void PopAndPush(int n, VyxValue* value);
  void SafePop(int n);
  // The i-th element from the top (0 = top), null beyond the bottom.
  VyxValue* At(int i) const { return i >= 0 && i < m_nElements ? m_aElements[m_nElements - 1 - i] : nullptr; }
  int GetCount() const { return m_nElements; }
  int GetCapacity() const { return m_nCapacity; }
  bool IsFull() const { return m_nElements >= m_nCapacity; }
  // Marks every element (the collector's root walk).
  void RegisterReferences() const;

 private:
  int m_nElements = 0;
  int m_nCapacity = 0;
  VyxValue** m_aElements = nullptr;
};

}  // namespace TULM::Vyx
