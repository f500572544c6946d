/*
 * Threads weak references to a light through a doubly linked list whose head sits in the light's
 * extension data. Constructors, assignments and the destructor of ZpLightRef go through Init,
 * which finds the heads with ZpLightRefPlugin_GetHead and edits the lists with Remove and Add.
 * Destruct works the other way, from the light to the references still listed.
 */
#include "framework/core/graphics/light_ref.h"

#include "engine/core/class_registration.h"
#include "engine/core/engine.h"
#include "engine/core/light.h"

namespace TULM::Framework {

std::int32_t g_iZpLightRefPluginOffset = -1;

namespace {

// Returns the slot itself, so callers can assign the head or take its address.
ZpLightRef*& HeadAt(void* light, std::int32_t offset) { return *_zwPluginData<ZpLightRef*>(light, offset); }

// References are not copied with a light.
void* Construct(void* light, std::int32_t offset, std::int32_t) {
  HeadAt(light, offset) = nullptr;
  return light;
}

void* Copy(void* dst, const void*, std::int32_t offset, std::int32_t) {
  HeadAt(dst, offset) = nullptr;
  return dst;
}

// Every reference still on the list reads null from now on.
void* Destruct(void* light, std::int32_t offset, std::int32_t) {
  ZpLightRef* r = HeadAt(light, offset);
  while (r != nullptr) {
    // Saved first, since m_Next is cleared before the walk moves on.
    ZpLightRef* next = r->m_Next;
    r->m_ZpLight = nullptr;
    r->m_Prev = nullptr;
    r->m_Next = nullptr;
    r = next;
  }
  HeadAt(light, offset) = nullptr;
  return light;
}

}  // namespace

void ZpLightRefPlugin::Add(ZpLightRef*& head, ZpLightRef* reference) {
  reference->m_Prev = nullptr;
  reference->m_Next = head;
  if (head != nullptr) head->m_Prev = reference;
  head = reference;
}

void ZpLightRefPlugin::Remove(ZpLightRef*& head, ZpLightRef* reference) {
  // The first node has no predecessor to patch, so the head moves instead; a lone reference leaves
  // it null.
  if (reference == head) {
    head = reference->m_Next;
    if (head != nullptr) head->m_Prev = nullptr;
  } else {
    if (reference->m_Next != nullptr) reference->m_Next->m_Prev = reference->m_Prev;
    if (reference->m_Prev != nullptr) reference->m_Prev->m_Next = reference->m_Next;
  }
  reference->m_Prev = reference->m_Next = nullptr;
}

void ZpLightRef::Init(ZpLight* light) {
  if (light == m_ZpLight) return;
  if (m_ZpLight != nullptr) {
    if (ZpLightRef** head = ZpLightRefPlugin_GetHead(m_ZpLight)) ZpLightRefPlugin::Remove(*head, this);
  }
  // Cleared before the new light is tried, so the early return below leaves a null reference and
  // not the old light.
  m_ZpLight = nullptr;
  if (light != nullptr) {
    ZpLightRef** head = ZpLightRefPlugin_GetHead(light);
    if (head == nullptr) return;  // without the plug-in nothing would clear the reference
    ZpLightRefPlugin::Add(*head, this);
    m_ZpLight = light;
  }
}

bool ZpLightRefPlugin_Attach() {
  g_iZpLightRefPluginOffset = ZpLightRegisterPlugin(static_cast<std::int32_t>(sizeof(ZpLightRef*)),
                                                    kZpLightRefPluginID, &Construct, &Destruct, &Copy);
  _zwEngineResetOffsetAtTerm(&g_iZpLightRefPluginOffset);
  return true;
}

// The returned address points into the light and is valid only while the light lives.
ZpLightRef** ZpLightRefPlugin_GetHead(ZpLight* light) {
  if (light == nullptr || g_iZpLightRefPluginOffset <= 0) return nullptr;
  return &HeadAt(light, g_iZpLightRefPluginOffset);
}

}  // namespace TULM::Framework
