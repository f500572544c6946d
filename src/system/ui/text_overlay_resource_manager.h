#pragma once
// Keeps loaded subtitle and text-overlay files; none loads yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class TextOverlayResourceManager : public Singleton<TextOverlayResourceManager> {
 public:
  TextOverlayResourceManager() = default;
  ~TextOverlayResourceManager() override = default;
  TextOverlayResourceManager(const TextOverlayResourceManager&) = delete;
  TextOverlayResourceManager& operator=(const TextOverlayResourceManager&) = delete;
};

}  // namespace TULM::Modules
