#pragma once
// Writer of physics resources ("HKO" ordinary objects, "HKT" terrain, "HKA"
// physics that enters the world when loaded; the file is the same for all
// three): the optional "Hkx" prefix with its length byte, then the kit's
// packfile whose root is the game's physics system (KZPhysicsSystem) with
// its rigid bodies and their shapes, names and properties, phantoms,
// surface materials and bone bindings. The packfile layout comes from
// physkit/packfile_layout.h, which the loader shares.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "packfile_writer.h"

namespace quillmoor::writers {

enum class PhysicsResourceType { Ordinary, Terrain, AddToWorld };

// "HKO", "HKT", "HKA".
const char* PhysicsResourceTypeName(PhysicsResourceType type);

struct PhysicsMaterialDesc {
  std::int32_t materialType = 0;
  std::int32_t materialFlags = 0;
  std::uint32_t collisionFilterInfo = 0;
  float friction = 0.5f;
  float restitution = 0.0f;
};

using Vec3 = std::array<float, 3>;
using Quat = std::array<float, 4>;  // x, y, z, w

struct PhysicsShapeDesc {
  enum class Kind { Box, Sphere, Capsule, ConvexVertices, List, Transform, Mesh };
  Kind kind = Kind::Box;
  // Sphere and capsule: their radius; box and convex vertices: the convex
  // radius; mesh: the triangles' radius.
  float radius = 0.0f;
  Vec3 halfExtents{0.5f, 0.5f, 0.5f};  // box
  Vec3 vertexA{0.0f, 0.0f, 0.0f};      // capsule
  Vec3 vertexB{0.0f, 1.0f, 0.0f};
  std::vector<Vec3> vertices;  // convex vertices, mesh
  std::vector<std::array<std::uint32_t, 3>> triangles;  // mesh
  // Mesh: material index of each triangle (into the resource's materials;
  // -1: none). Shorter than the triangles: the rest have none.
  std::vector<int> triangleMaterials;
  // Mesh: stored under a bounding-volume (MOPP) tree, as terrain is.
  bool mopp = true;
  // List: the children; transform: children[0].
  std::vector<PhysicsShapeDesc> children;
  // List: each child's filter word (missing ones 0).
  std::vector<std::uint32_t> childFilterInfo;
  Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};  // transform
  Vec3 translation{0.0f, 0.0f, 0.0f};
  // The shape's user data: a material index (-1: none).
  int material = -1;
};

struct PhysicsPropertyDesc {
  std::uint32_t key = 0;
  std::uint32_t value = 0;
};

struct PhysicsBodyDesc {
  std::string name;
  // hkMotion::MotionType: 1 dynamic, 6 keyframed, 7 fixed, ...
  std::uint32_t motionType = 7;
  float mass = 0.0f;
  Vec3 position{0.0f, 0.0f, 0.0f};
  Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  Vec3 linearVelocity{0.0f, 0.0f, 0.0f};
  Vec3 angularVelocity{0.0f, 0.0f, 0.0f};
  // Diagonal of the inertia tensor; all zero: computed from the shape and
  // the mass when loaded.
  Vec3 inertia{0.0f, 0.0f, 0.0f};
  float friction = 0.5f;
  float restitution = 0.4f;
  float linearDamping = 0.0f;
  float angularDamping = 0.05f;
  std::uint32_t collisionFilterInfo = 0;
  std::uint32_t userData = 0;
  PhysicsShapeDesc shape;
  // World-object properties, among them 0x800 (culling volume), 0x801 (bone
  // name hash) and 0x802 (material index).
  std::vector<PhysicsPropertyDesc> properties;
};

struct PhysicsPhantomDesc {
  enum class Kind { Aabb, SimpleShape, CachingShape };
  Kind kind = Kind::SimpleShape;
  std::string name;
  std::uint32_t collisionFilterInfo = 0;
  std::uint32_t userData = 0;
  std::vector<PhysicsPropertyDesc> properties;
  Vec3 aabbMin{0.0f, 0.0f, 0.0f};  // Aabb
  Vec3 aabbMax{1.0f, 1.0f, 1.0f};
  PhysicsShapeDesc shape;  // shape phantoms
  Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  Vec3 translation{0.0f, 0.0f, 0.0f};
};

struct PhysicsResourceDesc {
  PhysicsResourceType type = PhysicsResourceType::Ordinary;
  // The "Hkx" prefix and its length byte (4 to 255; the bytes between are zero).
  bool prefix = true;
  std::uint8_t prefixLength = 16;
  std::string name;  // the system's name
  std::uint32_t userData = 0;
  bool active = true;
  std::vector<PhysicsMaterialDesc> materials;
  std::vector<PhysicsBodyDesc> bodies;
  std::vector<PhysicsPhantomDesc> phantoms;
  // One per body, by body index (may be shorter than the bodies).
  std::vector<std::uint32_t> boneBindings;
};

// Where the writer put things, for tests that damage a file.
struct PhysicsResourceLayout {
  std::uint32_t packfile = 0;  // the packfile's first byte in the file
  physkit::tools::PackfileLayout packfileLayout;
  int systemChunk = -1;
  std::vector<int> bodyChunks;
  std::vector<int> materialChunks;
  std::vector<int> meshChunks;  // storage meshes, in the order written
};

// The resource file. A description naming a material index past its
// materials, or a transform without a child, is a programming error and
// aborts.
std::vector<std::uint8_t> WritePhysicsResource(const PhysicsResourceDesc& desc,
                                               PhysicsResourceLayout* layout = nullptr);

// Small resources of each shape kind and each resource type, by file name:
// the fuzz seeds and the fixtures of tests that need one of each.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> SamplePhysicsResources();

}  // namespace quillmoor::writers
