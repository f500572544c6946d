// Fuzz target for shape resources (effects/shapes/shape_format.h) through
// ShapeManager::ConstructShapeResource: an accepted resource is placed in a
// scaled container, sampled at fixed nodes and at several t, then removed.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "effects/shapes/shape_manager.h"

using namespace TULM::Fulgor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The manager outlives each input, so whatever a run adds to it has to be taken out again before
  // returning.
  static ShapeManager* manager = new ShapeManager(25);
  if (size > 0x100000) return 0;
  // The extra byte keeps the allocation non-empty for an empty input; the reader is still told the
  // real size.
  auto* image = static_cast<std::uint8_t*>(::operator new(size + 1, std::align_val_t{16}));
  std::memcpy(image, data, size);
  // The image is freed right after this call, so the resource must not point back into it.
  ShapeResource* r = ShapeManager::ConstructShapeResource(image, static_cast<std::uint32_t>(size));
  ::operator delete(image, std::align_val_t{16});
  if (r == nullptr) return 0;
  if (manager->AddShapeResource(r) == 1) {
    float scale[4] = {2.0f, 1.0f, 0.5f, 1.0f};
    ShapeContainer* c = manager->CreateShapeContainer(r, r->m_HashID, scale, nullptr, 1.0f, nullptr);
    if (c != nullptr) {
      ShapeInstance* i = manager->CreateShapeInstance(c);
      // Covers both ends, points between them, values outside 0 to 1, and NaN.
      for (float t : {-1.0f, 0.0f, 0.3f, 0.5f, 0.999f, 1.0f, 2.0f, std::nanf("")}) {
        ShapeNode n{};
        if (i != nullptr) i->GetInterpolatedNode(&n, t);
        c->GetInterpolatedNode(&n, t);
      }
      // Sampled again once nodes are computed; the loop above ran before that.
      if (i != nullptr && i->ComputeInterpolatedNodes(7)) {
        ShapeNode n{};
        i->GetInterpolatedNode(&n, 0.7f);
      }
      manager->DestroyShapeInstance(i);
      // No direct destroy call for the container: it is flagged, then Update runs while its
      // resource still exists.
      c->m_Flags |= ShapeContainer::kInvalid;
      manager->Update();
    }
    manager->RemoveShapeResource(r);
  }
  // Also reached when the manager did not add the resource.
  ShapeManager::DestroyShapeResource(r);
  return 0;
}
