#pragma once
// The game's data on engine lights: the game light data (plug-in 0xC341:
// spatial-tree links, the selection score, full-bright cone and radius, the
// owning game light and the filing flags) and the light-reference plug-in
// (0x6A6375EE: each light heads a list of the weak references that point at
// it, so destroying the light nulls every one). Both are memory-only records.
#include <cstdint>

struct ZpLight;

namespace TULM::Modules {
class TULMLight;
}  // namespace TULM::Modules

namespace TULM {

inline constexpr std::uint32_t kTULMLightingPluginID = 0xC341;

struct KdTreeLink {
  void* tree;
  KdTreeLink* next;
};

// TULMLightingPluginData::m_flags.
enum : std::uint32_t {
  TULMLIGHT_DYNAMIC = 0x01,   // filed as a dynamic light
  TULMLIGHT_IN_WORLD = 0x02,  // added to the scene
  TULMLIGHT_NEGATIVE = 0x04,  // darkens what it reaches
  TULMLIGHT_BOX = 0x08,       // a box light (kept out of the global lights)
};

struct TULMLightingPluginData {
  KdTreeLink* m_pKdTreeLinks;  // not copied
  float m_weight;              // score in the last selection
  float m_fullbrightCosAngle;
  float m_fullbrightRadius;
  Modules::TULMLight* m_tulmLight;  // null for lights the game did not make
  std::uint32_t m_flags;
};

// Offset of the record in a light; 0 or less until attached (-1 after
// ZwEngineTerm).
extern std::int32_t g_TULMLightingPluginDataOffset;
// Registers the light extension; 1 when the engine gave an offset.
int TULMLightingPlugin_Attach();
// The light's record, or null (null light, or the plug-in not attached).
TULMLightingPluginData* TULMLightingPlugin_GetData(const ZpLight* light);

namespace Framework {

inline constexpr std::uint32_t kZpLightRefPluginID = 0x6A6375EE;

// A weak reference to an engine light: reads null once the light is gone.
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

  // Moves the reference from its light's list to the new light's list.
  void Init(ZpLight* light);
  ZpLight* Get() const { return m_ZpLight; }
  operator ZpLight*() const { return m_ZpLight; }

  ZpLight* m_ZpLight = nullptr;
  ZpLightRef* m_Prev = nullptr;
  ZpLightRef* m_Next = nullptr;
};

// The list of references a light heads: newest first.
struct ZpLightRefPlugin {
  static void Add(ZpLightRef*& head, ZpLightRef* reference);
  static void Remove(ZpLightRef*& head, ZpLightRef* reference);
};

extern std::int32_t g_ZpLightRefPluginOffset;
// Registers the light's list head; always reports success.
int ZpLightRefPlugin_Attach();

}  // namespace Framework

}  // namespace TULM
