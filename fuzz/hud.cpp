// Fuzz target for the HUD resource reader: the input is the resource. Both
// layouts are read; a tree the reader accepts is registered, updated and
// drawn (into no camera), transitions started on every element, then freed,
// leaving no name registered. A refused tree registers nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "fuzz_check.h"

namespace {

using namespace TULM::Modules::HUD;

using qmfuzz::Check;

std::size_t Registered() {
  std::size_t n = 0;
  for (HudNameMap* map : g_NameMap) n += map != nullptr ? static_cast<std::size_t>(map->mArr.m_Size) : 0;
  return n;
}

void Toggle(HUDElement* e, int depth) {
  for (; e != nullptr && depth < 80; e = e->m_sibling) {
    e->ClearFlagTransition(ELEMENT_FLAG_VISIBLE);
    e->SetFlagTransition(ELEMENT_FLAG_VISIBLE);
    Toggle(e->m_child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static HUDManager* manager = new HUDManager;
  static HUDResourceManager* resources = new HUDResourceManager(nullptr);
  std::vector<std::uint64_t> words(size / 8 + 1);
  std::memcpy(words.data(), data, size);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
  for (const bool wide : {false, true}) {
    HUDResourceManager::s_useHiDefWideScreen = wide;
    HudResourceData* tree = resources->BuildTree(bytes, size, 5);
    if (tree == nullptr) {
      Check(Registered() == 0 && manager->GetRoot() == nullptr);
      continue;
    }
    Check(manager->GetRoot() == tree->m_pRoot);
    manager->Update();
    Toggle(tree->m_pRoot, 0);
    manager->Update();
    tree->m_pRoot->RenderWalk({0.0f, 0.0f}, 0);
    manager->GetNum3DModels();
    resources->FreeTree(tree);
    Check(Registered() == 0 && manager->GetRoot() == nullptr);
  }
  return 0;
}
