// Fuzz target for the text descriptions of physics resources: a description
// that reads writes a resource file that the game's resource reader loads
// whole; one that does not read says why.
#include "writers/physics_description.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"
#include "writers/physics_resource_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool types = (KZPhysicsSystem::RegisterTypes(), true);
  (void)types;
  quillmoor::writers::PhysicsResourceDesc desc;
  std::string error;
  if (!quillmoor::writers::ParsePhysicsDescription(std::string_view(reinterpret_cast<const char*>(data), size),
                                                   &desc, &error)) {
    if (error.empty()) std::abort();  // every refusal says why
    return 0;
  }
  std::vector<std::uint8_t> bytes = quillmoor::writers::WritePhysicsResource(desc);
  std::unique_ptr<TULM::Havok::HavokResourceHeader> header(
      TULM::Havok::HavokResource::CheckAndReadHavokData(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  if (header == nullptr || header->GetPhysicsSystem() == nullptr) std::abort();
  if (header->GetPhysicsSystem()->GetNumRigidBodies() != static_cast<int>(desc.bodies.size())) std::abort();
  return 0;
}
