#include "physics/havok_binding.h"

namespace TULM::Havok {

HavokBinding* HavokBinding::CreateFromResourceHeader(TULM::Framework::Entity*, const HavokResourceHeader*) {
  return nullptr;
}

HavokBinding::~HavokBinding() { RemoveFromWorld(); }

void HavokBinding::Init() {
  AddToWorld();
  m_isInitialized = 1;
}

void HavokBinding::Update() {}
void HavokBinding::AddToWorld() {}
void HavokBinding::RemoveFromWorld() {}

}  // namespace TULM::Havok
