/*
 * Attaches two extensions to engine lights: the game's data record, and the head of a doubly
 * linked list of weak references. Each registration supplies construct, destruct and copy
 * callbacks and stores the resulting offset in a global that later lookups use. ZpLightRef::Init
 * moves a reference between lists, while the list's destruct callback walks from a dying light to
 * its references and nulls them.
 */
#include "framework/core/graphics/light_plugin.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/light.h"

namespace TULM {

std::int32_t g_TULMLightingPluginDataOffset = -1;

namespace {

// The offset counts bytes from the start of the light, hence the unsigned char cast.
TULMLightingPluginData* DataAt(void* object, std::int32_t offset) {
  return reinterpret_cast<TULMLightingPluginData*>(static_cast<unsigned char*>(object) + offset);
}

void* LightDataConstruct(void* object, std::int32_t offset, std::int32_t) {
  *DataAt(object, offset) = TULMLightingPluginData{nullptr, 0.0f, 0.0f, 0.0f, nullptr, 0};
  return object;
}

// The record does not own what it points at, so the tree links and the game light are left alone.
void* LightDataDestruct(void* object, std::int32_t, std::int32_t) { return object; }

void* LightDataCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  TULMLightingPluginData* to = DataAt(dst, offset);
  const TULMLightingPluginData* from = DataAt(const_cast<void*>(src), offset);
  // The destination's own links are kept across the whole-struct assignment below, since taking
  // the source's would make two lights share one chain. Everything else, including m_tulmLight and
  // m_flags, comes from the source.
  KdTreeLink* links = to->m_pKdTreeLinks;
  *to = *from;
  to->m_pKdTreeLinks = links;
  return dst;
}

}  // namespace

int TULMLightingPlugin_Attach() {
  g_TULMLightingPluginDataOffset =
      ZpLightRegisterPlugin(static_cast<std::int32_t>(sizeof(TULMLightingPluginData)), kTULMLightingPluginID,
                            &LightDataConstruct, &LightDataDestruct, &LightDataCopy);
  _zwEngineResetOffsetAtTerm(&g_TULMLightingPluginDataOffset);
  return g_TULMLightingPluginDataOffset > 0 ? 1 : 0;
}

TULMLightingPluginData* TULMLightingPlugin_GetData(const ZpLight* light) {
  if (light == nullptr || g_TULMLightingPluginDataOffset <= 0) return nullptr;
  return DataAt(const_cast<ZpLight*>(light), g_TULMLightingPluginDataOffset);
}

namespace Framework {

std::int32_t g_ZpLightRefPluginOffset = -1;

namespace {

ZpLightRef** HeadOf(void* light, std::int32_t offset) {
  return reinterpret_cast<ZpLightRef**>(static_cast<unsigned char*>(light) + offset);
}

// Null means there is no list to edit, and Init then skips the list step.
ZpLightRef** HeadOf(ZpLight* light) {
  if (light == nullptr || g_ZpLightRefPluginOffset <= 0) return nullptr;
  return HeadOf(light, g_ZpLightRefPluginOffset);
}

void* RefHeadConstruct(void* object, std::int32_t offset, std::int32_t) {
  *HeadOf(object, offset) = nullptr;
  return object;
}

// Every reference to the light reads null from now on.
void* RefHeadDestruct(void* object, std::int32_t offset, std::int32_t) {
  ZpLightRef** head = HeadOf(object, offset);
  for (ZpLightRef* r = *head; r != nullptr;) {
    // Taken before the links are cleared; otherwise the walk would stop after the first reference.
    ZpLightRef* next = r->m_Next;
    r->m_ZpLight = nullptr;
    r->m_Prev = nullptr;
    r->m_Next = nullptr;
    r = next;
  }
  *head = nullptr;
  return object;
}

void* RefHeadCopy(void* dst, const void*, std::int32_t offset, std::int32_t) {
  *HeadOf(dst, offset) = nullptr;  // references stay with the light they name
  return dst;
}

}  // namespace

// The reference must not be on a list already, as its links are overwritten. Adding A and then B
// to an empty list gives head B, B.m_Next A and A.m_Prev B.
void ZpLightRefPlugin::Add(ZpLightRef*& head, ZpLightRef* reference) {
  reference->m_Prev = nullptr;
  reference->m_Next = head;
  if (head != nullptr) head->m_Prev = reference;
  head = reference;
}

// The reference must be on the list that head starts. Removing B from C, B, A sets A.m_Prev to C
// and C.m_Next to A; removing C moves the head itself to B.
void ZpLightRefPlugin::Remove(ZpLightRef*& head, ZpLightRef* reference) {
  if (reference == head) {
    head = reference->m_Next;
    if (head != nullptr) head->m_Prev = nullptr;
  } else {
    if (reference->m_Next != nullptr) reference->m_Next->m_Prev = reference->m_Prev;
    if (reference->m_Prev != nullptr) reference->m_Prev->m_Next = reference->m_Next;
  }
  reference->m_Prev = nullptr;
  reference->m_Next = nullptr;
}

void ZpLightRef::Init(ZpLight* light) {
  // Also covers null to null, as when a reference is destroyed after its light has gone.
  if (light == m_ZpLight) return;
  // Unlinking comes before the assignment, because the old light is the only way to its list head.
  if (ZpLightRef** head = HeadOf(m_ZpLight)) ZpLightRefPlugin::Remove(*head, this);
  m_ZpLight = light;
  if (ZpLightRef** head = HeadOf(light)) ZpLightRefPlugin::Add(*head, this);
}

int ZpLightRefPlugin_Attach() {
  g_ZpLightRefPluginOffset = ZpLightRegisterPlugin(static_cast<std::int32_t>(sizeof(ZpLightRef*)),
                                                   kZpLightRefPluginID, &RefHeadConstruct, &RefHeadDestruct,
                                                   &RefHeadCopy);
  _zwEngineResetOffsetAtTerm(&g_ZpLightRefPluginOffset);
  return 1;
}

}  // namespace Framework

}  // namespace TULM
