/*
 * Turns HUD resources into trees of elements and takes them down again. LoadResource binds the
 * data and BuildTree checks the header, chooses a layout, applies its colours and lets
 * CreateHudElement read the tree recursively. Each new element also joins one flat list, which is
 * what frees them, both after a failed read and on unload. The loaded block is kept with the tree
 * and goes after the elements.
 */
#include "framework/modules/hud/hud_resource_manager.h"

#include <new>

#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_map_element.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_model_element.h"
#include "framework/toolkits/font_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules::HUD {

namespace {

// Returns null both for an unknown kind and for a failed allocation; CreateHudElement then tries
// the registered factories in either case.
HUDElement* NewBuiltIn(std::uint32_t kind, std::uint32_t streamGuid) {
  switch (kind) {
    case KIND_ELEMENT: return new (std::nothrow) HUDElement;
    case KIND_RECT: return new (std::nothrow) HUDRectElement;
    case KIND_TEXT: return new (std::nothrow) HUDTextElement;
    case KIND_METER: return new (std::nothrow) HUDMeterElement;
    case KIND_TEXTBOX: return new (std::nothrow) HUDTextBoxElement;
    case KIND_STACKMETER: return new (std::nothrow) HUDStackMeterElement;
    case KIND_SOUND: return new (std::nothrow) HUDSoundElement;
    case KIND_SCALETEXTBOX: return new (std::nothrow) HUDScaleTextBoxElement;
    case KIND_MASKMETER: return new (std::nothrow) HUDMaskMeterElement;
    case KIND_MAP: return new (std::nothrow) HUDMapElement(streamGuid);
    case KIND_MODEL: return new (std::nothrow) HUDModelElement;
    case KIND_VFX: return new (std::nothrow) HUDVFXElement;
    default: return nullptr;
  }
}

KZ::Core::Debug::Channel& Channel() { return PXD::CResourceHandler::ReportChannel(); }

}  // namespace

// Follows the resource list, not the child links, so it also frees elements never attached to a
// parent. New elements go to the front: a root A with children B and C is freed as C, B, A.
void DestroyHudElements(HUDElement* list) {
  while (list != nullptr) {
    HUDElement* next = list->m_nextInResource;
    delete list;
    list = next;
  }
}

HUDResourceManager::HUDResourceManager(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  // Holds a reference to the allocator for the manager's lifetime; the destructor gives it back.
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  AddHandledResourceType("HUD", 0, 2);
}

HUDResourceManager::~HUDResourceManager() {
  RemoveHandledResourceType("HUD");
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void HUDResourceManager::SetDefinedColorsFromStream(HudReader& reader) {
  using TULM::Framework::TextColorMap;
  const std::uint32_t count = reader.GetUInt32FromMemory();
  // Checking the reader as well as the count stops the loop when the data ends, however large the
  // stored count is.
  for (std::uint32_t i = 0; i < count && reader.Ok(); ++i) {
    const char* name = reader.GetStringFromMemory();
    const std::uint8_t* rgba = reader.GetBlockFromMemory(4);
    if (!reader.Ok()) return;
    const auto colour = TextColorMap::GetColorFromName(name);
    // An unknown name is skipped, but its four bytes are already consumed, so the next entry still
    // reads correctly. Colours set here remain even if the resource is refused later.
    if (colour != TULM::Framework::Text::NUM_COLORS) TextColorMap::SetValue(colour, rgba);
  }
}

// Reads one element and its subtree, in the order kind, image, child count, children. On failure
// it returns null and frees nothing: whatever was made is in the created list, which the caller
// must destroy.
HUDElement* HUDResourceManager::CreateHudElement(HudReader& reader, std::uint32_t streamGuid, HUDElement* parent,
                                                 HUDElement*& created, int depth) {
  // Bounds the recursion, whose depth is dictated by the data.
  if (depth > kMaxHudTreeDepth) {
    reader.Fail();
    return nullptr;
  }
  const std::uint32_t kind = reader.GetUInt32FromMemory();
  if (!reader.Ok()) return nullptr;
  HUDElement* e = nullptr;
  if (const std::size_t size = ElementImageSize(kind); size != 0 && (e = NewBuiltIn(kind, streamGuid)) != nullptr) {
    const std::uint8_t* image = reader.AllocateMemory(size);
    // Linked before the image is checked or read, so that an element whose Read fails is still
    // found and freed.
    e->m_nextInResource = created;
    created = e;
    if (image == nullptr || !e->Read(reader, image)) {
      reader.Fail();
      return nullptr;
    }
  } else {
    const int index = m_factoryArr.FindIndex(kind);
    // A factory gets the reader itself and consumes the element's data, so Read is not called
    // here.
    if (index >= 0 && m_factoryArr.mArr.m_arr[index].mData != nullptr)
      e = m_factoryArr.mArr.m_arr[index].mData(reader);
    if (e == nullptr) {
      // The size of an unknown image is unknown: nothing after it can be read.
      Channel().Print("HUD: element kind %u not known\n", kind);
      reader.Fail();
      return nullptr;
    }
    e->m_nextInResource = created;
    created = e;
    if (!reader.Ok()) return nullptr;
  }
  // Done before the children are read, because each child inherits from this element in turn.
  e->InheritTransitionInfo(parent);
  const std::uint32_t children = reader.GetUInt32FromMemory();
  for (std::uint32_t i = 0; i < children && reader.Ok(); ++i) {
    HUDElement* child = CreateHudElement(reader, streamGuid, e, created, depth + 1);
    if (child == nullptr) {
      reader.Fail();
      return nullptr;
    }
    // A child is attached once its own subtree has been read.
    e->AddChild(child);
  }
  return reader.Ok() ? e : nullptr;
}

// Returns null if the resource is refused, with any elements made so far destroyed. The returned
// tree points into the data, which must outlive it.
HudResourceData* HUDResourceManager::BuildTree(const std::uint8_t* data, std::size_t size, std::uint32_t streamGuid) {
  if (data == nullptr || size < kHudResourceHeaderSize) return nullptr;
  HudReader header(data, size);
  // The two words are read in declaration order, so these declarations must not be swapped.
  const std::uint16_t w0 = header.GetUInt16FromMemory(), w1 = header.GetUInt16FromMemory();
  const std::uint32_t wide = header.GetUInt32FromMemory();
  if (w0 != kHudResourceWord0 || w1 != kHudResourceWord1) {
    Channel().Print("HUD: resource refused: identification words %04x %04x\n", w0, w1);
    return nullptr;
  }
  // Zero means there is no wide-screen layout; otherwise the offset counts from the start of the
  // resource and may not point into the header.
  if (wide != 0 && (wide < kHudResourceHeaderSize || wide > size)) {
    Channel().Print("HUD: resource refused: wide-screen layout outside the resource\n");
    return nullptr;
  }
  const std::uint8_t* layout = data + kHudResourceHeaderSize;
  // With size 1000 and wide 600, the normal layout is the 592 bytes from offset 8 and the
  // wide-screen one the 400 bytes from offset 600. Only the chosen layout is read.
  std::size_t length = (wide != 0 ? wide : size) - kHudResourceHeaderSize;
  if (wide != 0 && s_useHiDefWideScreen) {
    layout = data + wide;
    length = size - wide;
  }
  HudReader reader(layout, length);
  SetDefinedColorsFromStream(reader);
  HUDElement* created = nullptr;
  HUDElement* root = reader.Ok() ? CreateHudElement(reader, streamGuid, nullptr, created) : nullptr;
  if (root == nullptr || !reader.Ok()) {
    Channel().Print("HUD: resource refused: the element tree does not read whole\n");
    DestroyHudElements(created);
    return nullptr;
  }
  auto* tree = new (std::nothrow) HudResourceData;
  if (tree == nullptr) {
    DestroyHudElements(created);
    return nullptr;
  }
  tree->m_pLayout = layout;
  tree->m_pRoot = root;
  tree->m_pElements = created;
  // Elements are registered, and the root given to the manager, only when the tree is complete, so
  // a refused resource leaves neither behind.
  root->RegisterHudElements(false);
  if (HUDManager* manager = HUDManager::GetSingletonPtr()) manager->SetRoot(root);
  return tree;
}

void HUDResourceManager::FreeTree(HudResourceData* tree) {
  if (tree == nullptr) return;
  if (tree->m_pRoot != nullptr) {
    // Unregistering walks live elements and so comes before their destruction.
    tree->m_pRoot->RegisterHudElements(true);
    HUDManager* manager = HUDManager::GetSingletonPtr();
    // The manager may already have the root of a tree loaded later; that one is left in place.
    if (manager != nullptr && manager->GetRoot() == tree->m_pRoot) manager->SetRoot(nullptr);
  }
  DestroyHudElements(tree->m_pElements);
  delete tree;
}

void* HUDResourceManager::LoadResource(CResourceLoadInfo& info) {
  auto* data = static_cast<const std::uint8_t*>(info.BindResourceData(nullptr, KZ::TagValuePair{}, 0));
  const std::uint32_t stream = info.m_pGUID != nullptr ? info.m_pGUID->m_data[0] : 0;
  HudResourceData* tree = data != nullptr ? BuildTree(data, info.m_dataSize, stream) : nullptr;
  if (tree == nullptr) {
    info.ReleaseResourceData();
  } else {
    std::size_t blockSize = 0;
    // The tree takes over the block from the loader because it points into it. If that is refused,
    // the null block tells UnloadResource to free nothing.
    if (!info.OrphanData(tree->m_pBlock, tree->m_pBlockAllocator, blockSize)) tree->m_pBlock = nullptr;
    tree->m_blockSize = blockSize;
  }
  // Runs whether or not a tree was built, so the function cannot assume there is one.
  if (m_initFunc != nullptr) m_initFunc();
  return tree;
}

void HUDResourceManager::UnloadResource(CResourceUnloadInfo& info) {
  // The game's HUD lets go of the tree before it goes: it takes its markers
  // off the map, and these elements are host objects freed below.
  if (m_unInitFunc != nullptr) m_unInitFunc();
  auto* tree = static_cast<HudResourceData*>(info.m_pData);
  if (tree != nullptr) {
    // Copied out first, because FreeTree deletes the object that holds them.
    void* block = tree->m_pBlock;
    KZ::Allocator::IAllocator* allocator = tree->m_pBlockAllocator;
    const std::size_t blockSize = tree->m_blockSize;
    FreeTree(tree);
    if (block != nullptr && allocator != nullptr) {
      // The block goes after the elements, and back to the allocator it came with, before the
      // reference to that allocator is released.
      allocator->Free(block, blockSize);
      allocator->Release();
    }
  }
}

}  // namespace TULM::Modules::HUD
