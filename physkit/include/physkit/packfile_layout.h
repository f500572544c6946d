// Layout of the kit's binary packfile as this project stores it, shared by
// the loader (physkit/packfile.h) and the writer (physkit/tools/).
//
// Every value is big-endian. The file is a 64-byte header, then tables of
// class records, member records, names, objects and relocations, and the
// data section holding the objects and the blocks their arrays and strings
// point at. Offsets in the header and the tables count from the packfile's
// first byte; offsets inside the data section count from its first byte.
// A pointer field in the data holds 0; the relocation whose field offset is
// that field's gives its target. A field without a relocation is null.
#pragma once

#include <cstdint>

namespace physkit::packfile {

constexpr std::uint32_t kMagic0 = 0x57E0E057u;
constexpr std::uint32_t kMagic1 = 0x10C0C010u;
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Header fields (byte offsets).
namespace header {
constexpr std::uint32_t kMagic0 = 0;
constexpr std::uint32_t kMagic1 = 4;
constexpr std::uint32_t kVersion = 8;
constexpr std::uint32_t kNumClasses = 12;
constexpr std::uint32_t kClasses = 16;
constexpr std::uint32_t kNumMembers = 20;
constexpr std::uint32_t kMembers = 24;
constexpr std::uint32_t kNames = 28;
constexpr std::uint32_t kNamesSize = 32;
constexpr std::uint32_t kNumObjects = 36;
constexpr std::uint32_t kObjects = 40;
constexpr std::uint32_t kNumRelocations = 44;
constexpr std::uint32_t kRelocations = 48;
constexpr std::uint32_t kData = 52;
constexpr std::uint32_t kDataSize = 56;
constexpr std::uint32_t kRootObject = 60;  // index into the object table
constexpr std::uint32_t kSize = 64;
}  // namespace header

// Class record: name (offset into the names), parent class index (kNone:
// none), object size, first member record index, member count.
constexpr std::uint32_t kClassRecordSize = 20;
// Member record: name, type (high 16 bits) and element type (low 16 bits,
// for arrays), offset in the object, fixed count (1 for a single value),
// class index of the pointed-to or contained class (kNone: none).
constexpr std::uint32_t kMemberRecordSize = 20;
// Object entry: offset in the data section (16-byte aligned), class index.
// Entries are sorted by offset, each offset once.
constexpr std::uint32_t kObjectEntrySize = 8;
// Relocation: field offset (4-byte aligned), target offset, both in the data
// section. Sorted by field offset, each field once.
constexpr std::uint32_t kRelocationSize = 8;
constexpr std::uint32_t kObjectAlignment = 16;

enum MemberType : std::uint16_t {
  TYPE_VOID = 0,
  TYPE_BOOL = 1,     // 1 byte
  TYPE_UINT8 = 2,    // 1 byte
  TYPE_INT32 = 3,
  TYPE_UINT32 = 4,
  TYPE_REAL = 5,
  TYPE_VECTOR4 = 6,  // 16 bytes
  TYPE_POINTER = 7,  // 4 bytes, to an object of the member's class
  TYPE_ARRAY = 8,    // 12 bytes: pointer to the elements, size, capacity
  TYPE_CSTRING = 9,  // 4 bytes, to a zero-terminated string
  TYPE_STRUCT = 10,  // an embedded record of the member's class
};

// Size of one value of a type; structs take their class's size.
constexpr std::uint32_t ValueSize(MemberType type) {
  switch (type) {
    case TYPE_BOOL:
    case TYPE_UINT8:
      return 1;
    case TYPE_INT32:
    case TYPE_UINT32:
    case TYPE_REAL:
    case TYPE_POINTER:
    case TYPE_CSTRING:
      return 4;
    case TYPE_VECTOR4:
      return 16;
    case TYPE_ARRAY:
      return 12;
    default:
      return 0;
  }
}

// Array fields: element pointer, then size and capacity.
constexpr std::uint32_t kArraySizeOffset = 4;

struct Member {
  const char* name;
  MemberType type;
  MemberType elementType;  // arrays only
  std::uint32_t offset;
  std::uint32_t count;
  const char* className;  // class pointed to or embedded (pointers, structs, arrays of them)
};

struct Class {
  const char* name;
  const char* parent;  // null: none
  std::uint32_t size;
  const Member* members;  // this class's own members (not the parent's)
  std::uint32_t numMembers;
};

// ---------------------------------------------------------------------------
// The classes a packfile of this project holds. Kit classes first, then the
// game's (KZMaterial, KZPhysicsSystem, KZStorageMeshShape), whose sizes and
// member offsets are the console's.

namespace property {  // hkProperty: one world-object property
constexpr std::uint32_t kKey = 0;
constexpr std::uint32_t kValue = 4;  // the low 32 bits of the value
constexpr std::uint32_t kSize = 8;
}  // namespace property

namespace shape {  // hkShape, the root of every shape
constexpr std::uint32_t kUserData = 8;  // pointer to a KZMaterial (the shape's material) or null
constexpr std::uint32_t kSize = 16;
}  // namespace shape

namespace sphere {  // hkSphereShape : hkShape
constexpr std::uint32_t kRadius = 16;
constexpr std::uint32_t kSize = 32;
}  // namespace sphere

namespace box {  // hkBoxShape : hkShape
constexpr std::uint32_t kRadius = 16;  // convex radius
constexpr std::uint32_t kHalfExtents = 32;
constexpr std::uint32_t kSize = 48;
}  // namespace box

namespace capsule {  // hkCapsuleShape : hkShape
constexpr std::uint32_t kRadius = 16;
constexpr std::uint32_t kVertexA = 32;
constexpr std::uint32_t kVertexB = 48;
constexpr std::uint32_t kSize = 64;
}  // namespace capsule

namespace convex {  // hkConvexVerticesShape : hkShape
constexpr std::uint32_t kRadius = 16;
constexpr std::uint32_t kVertices = 20;  // array of vector4
constexpr std::uint32_t kSize = 32;
}  // namespace convex

namespace transform_shape {  // hkTransformShape : hkShape
constexpr std::uint32_t kChildShape = 16;
constexpr std::uint32_t kRotation = 32;  // quaternion (x, y, z, w)
constexpr std::uint32_t kTranslation = 48;
constexpr std::uint32_t kSize = 64;
}  // namespace transform_shape

namespace list_child {  // hkListShapeChildInfo
constexpr std::uint32_t kShape = 0;
constexpr std::uint32_t kCollisionFilterInfo = 4;
constexpr std::uint32_t kSize = 8;
}  // namespace list_child

namespace list_shape {  // hkListShape : hkShape
constexpr std::uint32_t kChildInfo = 16;  // array of hkListShapeChildInfo
constexpr std::uint32_t kSize = 32;
}  // namespace list_shape

namespace triangle {  // hkSimpleMeshShapeTriangle: three vertex indices
constexpr std::uint32_t kA = 0;
constexpr std::uint32_t kB = 4;
constexpr std::uint32_t kC = 8;
constexpr std::uint32_t kSize = 12;
}  // namespace triangle

namespace mesh {  // hkSimpleMeshShape : hkShape
constexpr std::uint32_t kRadius = 16;
constexpr std::uint32_t kVertices = 20;         // array of vector4
constexpr std::uint32_t kTriangles = 32;        // array of triangles
constexpr std::uint32_t kMaterialIndices = 44;  // array of uint8, one per triangle (may be shorter)
constexpr std::uint32_t kSize = 64;
}  // namespace mesh

namespace storage_mesh {  // KZStorageMeshShape : hkSimpleMeshShape
constexpr std::uint32_t kAabbVerts = 64;          // 8 x vector4
constexpr std::uint32_t kMaterialPointers = 192;  // array of pointers to KZMaterial, one per triangle
constexpr std::uint32_t kSize = 208;
}  // namespace storage_mesh

namespace mopp {  // hkMoppBvTreeShape : hkShape, a bounding-volume tree over a mesh
constexpr std::uint32_t kChildShape = 16;  // the mesh
constexpr std::uint32_t kSize = 32;
}  // namespace mopp

namespace rigid_body {  // hkRigidBody
constexpr std::uint32_t kUserData = 8;
constexpr std::uint32_t kName = 12;  // cstring
constexpr std::uint32_t kShape = 16;
constexpr std::uint32_t kCollisionFilterInfo = 20;
constexpr std::uint32_t kProperties = 24;  // array of hkProperty
constexpr std::uint32_t kMotionType = 36;  // uint32, hkMotion::MotionType
constexpr std::uint32_t kMass = 40;
constexpr std::uint32_t kFriction = 44;
constexpr std::uint32_t kPosition = 48;
constexpr std::uint32_t kRotation = 64;  // quaternion (x, y, z, w)
constexpr std::uint32_t kLinearVelocity = 80;
constexpr std::uint32_t kAngularVelocity = 96;
constexpr std::uint32_t kInertia = 112;  // the diagonal of the inertia tensor
constexpr std::uint32_t kCenterOfMass = 128;
constexpr std::uint32_t kRestitution = 144;
constexpr std::uint32_t kLinearDamping = 148;
constexpr std::uint32_t kAngularDamping = 152;
constexpr std::uint32_t kMaxLinearVelocity = 156;
constexpr std::uint32_t kMaxAngularVelocity = 160;
constexpr std::uint32_t kSize = 176;
}  // namespace rigid_body

namespace phantom {  // hkPhantom, the root of the phantoms
constexpr std::uint32_t kUserData = 8;
constexpr std::uint32_t kName = 12;
constexpr std::uint32_t kCollisionFilterInfo = 16;
constexpr std::uint32_t kProperties = 20;
constexpr std::uint32_t kSize = 32;
}  // namespace phantom

namespace aabb_phantom {  // hkAabbPhantom : hkPhantom
constexpr std::uint32_t kMin = 32;
constexpr std::uint32_t kMax = 48;
constexpr std::uint32_t kSize = 64;
}  // namespace aabb_phantom

namespace shape_phantom {  // hkShapePhantom : hkPhantom (and the simple and caching phantoms)
constexpr std::uint32_t kShape = 32;
constexpr std::uint32_t kRotation = 48;
constexpr std::uint32_t kTranslation = 64;
constexpr std::uint32_t kSize = 80;
}  // namespace shape_phantom

namespace physics_system {  // hkPhysicsSystem
constexpr std::uint32_t kRigidBodies = 8;   // array of pointers to hkRigidBody
constexpr std::uint32_t kConstraints = 20;  // array of pointers to constraints (none are kept)
constexpr std::uint32_t kActions = 32;      // array of pointers to actions (none are kept)
constexpr std::uint32_t kPhantoms = 44;     // array of pointers to hkPhantom
constexpr std::uint32_t kName = 56;
constexpr std::uint32_t kUserData = 60;
constexpr std::uint32_t kActive = 64;  // bool
constexpr std::uint32_t kSize = 68;
}  // namespace physics_system

namespace kz_physics_system {  // KZPhysicsSystem : hkPhysicsSystem
constexpr std::uint32_t kHashValues = 68;    // array of uint32, filled at load
constexpr std::uint32_t kMaterials = 80;     // array of pointers to KZMaterial
constexpr std::uint32_t kBoneBindings = 92;  // array of uint32, by body index
constexpr std::uint32_t kSize = 104;
}  // namespace kz_physics_system

namespace kz_material {  // KZMaterial
constexpr std::uint32_t kMaterialType = 0;
constexpr std::uint32_t kMaterialFlags = 4;
constexpr std::uint32_t kCollisionFilterInfo = 8;
constexpr std::uint32_t kFriction = 12;
constexpr std::uint32_t kRestitution = 16;
constexpr std::uint32_t kSize = 20;
}  // namespace kz_material

// Class names.
inline constexpr const char* kProperty = "hkProperty";
inline constexpr const char* kShape = "hkShape";
inline constexpr const char* kSphereShape = "hkSphereShape";
inline constexpr const char* kBoxShape = "hkBoxShape";
inline constexpr const char* kCapsuleShape = "hkCapsuleShape";
inline constexpr const char* kConvexVerticesShape = "hkConvexVerticesShape";
inline constexpr const char* kTransformShape = "hkTransformShape";
inline constexpr const char* kListShapeChildInfo = "hkListShapeChildInfo";
inline constexpr const char* kListShape = "hkListShape";
inline constexpr const char* kTriangle = "hkSimpleMeshShapeTriangle";
inline constexpr const char* kSimpleMeshShape = "hkSimpleMeshShape";
inline constexpr const char* kStorageMeshShape = "KZStorageMeshShape";
inline constexpr const char* kMoppBvTreeShape = "hkMoppBvTreeShape";
inline constexpr const char* kRigidBody = "hkRigidBody";
inline constexpr const char* kPhantom = "hkPhantom";
inline constexpr const char* kAabbPhantom = "hkAabbPhantom";
inline constexpr const char* kShapePhantom = "hkShapePhantom";
inline constexpr const char* kSimpleShapePhantom = "hkSimpleShapePhantom";
inline constexpr const char* kCachingShapePhantom = "hkCachingShapePhantom";
inline constexpr const char* kPhysicsSystem = "hkPhysicsSystem";
inline constexpr const char* kKZPhysicsSystem = "KZPhysicsSystem";
inline constexpr const char* kKZMaterial = "KZMaterial";

// The records of every class above, parents before children. The writer
// writes them; the loader requires a file's record of each class it reads to
// match (size, parent, members).
const Class* Classes();
std::uint32_t NumClasses();
// The class of that name, or null.
const Class* FindClass(const char* name);

}  // namespace physkit::packfile
