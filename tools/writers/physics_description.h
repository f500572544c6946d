#pragma once
// Text descriptions of physics resources ("HKO", "HKT", "HKA"), read into a
// PhysicsDescription for the physics resource writer. The words are those of
// the stream descriptions (description_words.h); indentation is free; blocks
// end with "end". Lengths are metres, angles degrees, y is up.
//
//   type HKO|HKT|HKA            the resource type (required, first)
//   name "NAME"                 the physics system's name
//   material "LABEL" type N flags N friction F restitution F [filter N]
//                               materials in order from index 0; bodies and
//                               triangles name them by label
//   body "NAME" MOTION [mass M] [position X Y Z] [rotation AX AY AZ DEGREES]
//        [material "LABEL"] [bone "BONE"] [culling] [binding N]
//                               MOTION: dynamic, sphere_inertia,
//                               stabilized_sphere_inertia, box_inertia,
//                               stabilized_box_inertia, keyframed, fixed or
//                               thin_box_inertia; material, bone and culling
//                               are the properties 0x802, 0x801 (hash of the
//                               bone's name) and 0x800; binding is the body's
//                               bone binding value
//     property KEY VALUE        any other property
//     SHAPE                     exactly one shape, one of:
//     box HX HY HZ [radius R]   half extents
//     sphere R
//     capsule X0 Y0 Z0 X1 Y1 Z1 R
//     convex [radius R]         the hull of its vertices
//       vertex X Y Z
//     end
//     mesh [radius R]
//       vertex X Y Z
//       triangle A B C [material "LABEL"]
//     end
//     list                      its child shapes, at least one
//       SHAPE...
//     end
//     transform X Y Z [rotation AX AY AZ DEGREES]
//       SHAPE                   exactly one
//     end
//   end
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::writers {

enum class PhysicsResourceKind { kOrdinary, kTerrain, kAddedToWorld };  // "HKO", "HKT", "HKA"

// The resource type's name ("HKO", "HKT", "HKA").
const char* PhysicsResourceTypeName(PhysicsResourceKind kind);

struct PhysicsMaterialText {
  std::string label;
  std::int32_t type = 0;
  std::int32_t flags = 0;
  std::uint32_t filterInfo = 0;
  float friction = 0.5f;
  float restitution = 0.4f;
};

struct PhysicsShapeText {
  enum class Kind { kBox, kSphere, kCapsule, kConvex, kMesh, kList, kTransform };
  Kind kind = Kind::kBox;
  std::array<float, 3> halfExtents{};  // box
  float radius = 0.0f;                  // sphere, capsule; convex radius of the others
  bool hasRadius = false;               // "radius" given (else the writer's default)
  std::array<float, 3> start{};         // capsule
  std::array<float, 3> end{};
  std::vector<std::array<float, 3>> vertices;        // convex, mesh
  std::vector<std::array<std::uint32_t, 3>> triangles;  // mesh
  std::vector<std::int32_t> triangleMaterials;          // mesh, one per triangle; -1: none
  std::vector<PhysicsShapeText> children;               // list; transform: one
  std::array<float, 3> translation{};                   // transform
  std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};  // transform, quaternion x y z w
};

struct PhysicsPropertyText {
  std::uint32_t key = 0;
  std::uint64_t value = 0;
};

struct PhysicsBodyText {
  std::string name;
  int motionType = 7;  // the kit's motion type (fixed)
  float mass = 0.0f;
  std::array<float, 3> position{};
  std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};  // quaternion x y z w
  PhysicsShapeText shape;
  std::vector<PhysicsPropertyText> properties;  // in the order given
  bool hasBinding = false;
  std::uint32_t binding = 0;
  int line = 0;  // where the body begins, for messages
};

struct PhysicsDescription {
  PhysicsResourceKind kind = PhysicsResourceKind::kOrdinary;
  std::string name;
  std::vector<PhysicsMaterialText> materials;
  std::vector<PhysicsBodyText> bodies;
};

// Property keys the body line sets.
inline constexpr std::uint32_t kDescCullingVolumeProperty = 0x800;
inline constexpr std::uint32_t kDescBoneHashProperty = 0x801;
inline constexpr std::uint32_t kDescMaterialIndexProperty = 0x802;

// Reads a description. False with "line N: message" in `error` for the first
// fault (unknown words, bad numbers, a body without shape or with two,
// triangles naming missing vertices, unknown material labels, blocks left
// open, ...).
bool ParsePhysicsDescription(std::string_view text, PhysicsDescription* out, std::string* error);

}  // namespace quillmoor::writers
