#pragma once
// Weak references to engine lights. Every light carries the head of a list
// of the references that point at it (plug-in 0x6A6375EE); destroying the
// light clears them all, so a reference to a destroyed light reads null.
#include <cstdint>

struct ZpLight;

namespace TULM::Framework {

class ZpLightRef {
 public:
  ZpLightRef() = default;
  explicit ZpLightRef(ZpLight* light) { Init(light); }
  ZpLightRef(const ZpLightRef& other) { Init(other.m_ZpLight); }
  ~ZpLightRef() { Init(nullptr); }
  ZpLightRef& operator=(ZpLight* light) {
    Init(light);
    return *this;
  }
  ZpLightRef& operator=(const ZpLightRef& other) {
    Init(other.m_ZpLight);
    return *this;
  }

  // Re-points the reference: off the old light's list, onto the new one's.
  void Init(ZpLight* light);
  ZpLight* Get() const { return m_ZpLight; }

  ZpLight* m_ZpLight = nullptr;
  ZpLightRef* m_Prev = nullptr;
  ZpLightRef* m_Next = nullptr;
};

class ZpLightRefPlugin {
 public:
  // The newest reference becomes the head; m_Next leads to older ones.
  static void Add(ZpLightRef*& head, ZpLightRef* reference);
  static void Remove(ZpLightRef*& head, ZpLightRef* reference);
};

inline constexpr std::uint32_t kZpLightRefPluginID = 0x6A6375EE;

extern std::int32_t g_iZpLightRefPluginOffset;

// Registers the light extension; always reports success.
bool ZpLightRefPlugin_Attach();

// The light's list head, null while the plug-in is not attached.
ZpLightRef** ZpLightRefPlugin_GetHead(ZpLight* light);

}  // namespace TULM::Framework
