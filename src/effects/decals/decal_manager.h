#pragma once
// The effects library's decal manager. Decals arrive with their own issue;
// the manager exists for the whole run and its per-frame calls do nothing.
#include <cstddef>
#include <new>

#include "foundation/singleton.h"

namespace TULM::Fulgor {

struct TSFXSequencerInit;

class DecalManager : public Singleton<DecalManager> {
 public:
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* p);

  DecalManager() = default;
  ~DecalManager() override = default;
  void Update(float) {}
  void Render() {}
  // A sequence goes away: decals made by its events are dropped.
  void OnInitUnload(TSFXSequencerInit*) {}
};

}  // namespace TULM::Fulgor
