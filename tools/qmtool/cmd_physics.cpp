// qmtool physics: `physics build DESCRIPTION OUT` writes the physics resource
// ("HKO", "HKT" or "HKA") a text description gives (see
// writers/physics_description.h); a faulty description is reported with its
// line.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qmtool/command.h"
#include "writers/physics_description.h"
#include "writers/physics_resource_writer.h"

namespace {

constexpr const char* kCmd = "physics";
namespace W = quillmoor::writers;

int Build(const char* description, const char* out) {
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, description, &text)) return 1;
  W::PhysicsResourceDesc desc;
  std::string error;
  if (!W::ParsePhysicsDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                  &desc, &error)) {
    if (error.rfind("line ", 0) == 0) return qmtool::Fail(kCmd, "%s:%s", description, error.c_str() + 5);
    return qmtool::Fail(kCmd, "%s: %s", description, error.c_str());
  }
  const std::vector<std::uint8_t> bytes = W::WritePhysicsResource(desc);
  if (!qmtool::WriteFile(kCmd, out, bytes.data(), bytes.size())) return 1;
  std::printf("%s: \"%s\" resource, %zu materials, %zu bodies, %zu bytes\n", out,
              W::PhysicsResourceTypeName(desc.type), desc.materials.size(), desc.bodies.size(), bytes.size());
  return 0;
}

int RunPhysics(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  return qmtool::Fail(kCmd, "usage: physics build DESCRIPTION OUT");
}

qmtool::Command physics{"physics", "build DESCRIPTION OUT", "write physics resources from text descriptions",
                        &RunPhysics};

}  // namespace
