#pragma once
// The game's data on every engine light (plug-in 0xC341): its links into
// spatial trees, weight, full-brightness cone and radius, the game light that
// owns it, and its flags.
#include <cstdint>

struct ZpLight;

namespace TULM {

namespace Modules {
class TULMLight;
}  // namespace Modules

// One link of a light into a spatial tree.
struct KdTreeLink {
  void* tree;
  KdTreeLink* next;
};

// Flags (m_flags).
enum : std::uint32_t {
  kTULMLightDynamicList = 0x01,  // in the lighting manager's dynamic light list
};

struct TULMLightingPluginData {
  KdTreeLink* m_pKdTreeLinks;  // not copied
  float m_weight;
  float m_fullbrightCosAngle;
  float m_fullbrightRadius;
  Modules::TULMLight* m_tulmLight;  // null for lights the game did not make
  std::uint32_t m_flags;
};

inline constexpr std::uint32_t kTULMLightingPluginID = 0xC341;

// Offset of the record in every light; 0 or less: not registered.
extern std::int32_t g_iTULMLightingPluginDataOffset;

// Registers the light extension; true when the engine gave an offset.
bool TULMLightingPlugin_Attach();

// The light's record, null while the plug-in is not attached.
TULMLightingPluginData* TULMLightingPlugin_GetData(ZpLight* light);

}  // namespace TULM
