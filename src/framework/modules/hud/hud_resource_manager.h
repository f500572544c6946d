#pragma once
// The resource handler of "HUD" resources: checks the header, picks the
// standard or wide-screen layout, sets the named text colours and builds the
// element tree (host objects over the resource bytes, whose strings they keep
// using), registers its names and makes it the HUD manager's root. A tree that
// does not read whole is refused: nothing of it is registered or drawn.
#include <cstddef>
#include <cstdint>

#include "foundation/reg_arr.h"
#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"
#include "framework/modules/hud/hud_element.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules::HUD {

// Deepest nesting of element records a resource may use.
inline constexpr int kMaxHudTreeDepth = 64;

// What a loaded HUD resource keeps until it unloads.
struct HudResourceData {
  void* m_pBlock = nullptr;  // the resource bytes
  KZ::Allocator::IAllocator* m_pBlockAllocator = nullptr;
  std::size_t m_blockSize = 0;
  const std::uint8_t* m_pLayout = nullptr;
  HUDElement* m_pRoot = nullptr;
  HUDElement* m_pElements = nullptr;  // every element, through m_nextInResource
};

class HUDResourceManager : public PXD::CResourceHandler, public Singleton<HUDResourceManager> {
 public:
  using Factory = HUDElement* (*)(HudReader& reader);
  using Callback = void (*)();

  static inline bool s_useHiDefWideScreen = false;

  explicit HUDResourceManager(KZ::Allocator::IAllocator* allocator);
  ~HUDResourceManager() override;

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  // Builds a tree from HUD resource bytes that the caller keeps alive (tools,
  // tests); null when they are refused. FreeTree undoes it.
  HudResourceData* BuildTree(const std::uint8_t* data, std::size_t size, std::uint32_t streamGuid);
  void FreeTree(HudResourceData* tree);

  // One element record with its children; null (and the reader failed) when it does not read whole.
  HUDElement* CreateHudElement(HudReader& reader, std::uint32_t streamGuid, HUDElement* parent,
                               HUDElement*& created, int depth = 0);
  static void SetDefinedColorsFromStream(HudReader& reader);

  KZ::Allocator::IAllocator* m_pAllocator;
  RegArr<Factory, std::uint32_t> m_factoryArr;
  Callback m_initFunc = nullptr;
  Callback m_unInitFunc = nullptr;
};

// Destroys every element of the list (linked through m_nextInResource).
void DestroyHudElements(HUDElement* list);

}  // namespace TULM::Modules::HUD
