/*
 * Describes physics classes for a packfile in constant tables: member names, value types,
 * positions, repeat counts and target classes. The member tables feed kClasses, where each entry
 * also gives the class's parent and size. A reader gets an entry by name through FindClass, or
 * walks the whole table with Classes and NumClasses. Each table lists only what its class adds, so
 * the full set of members comes from following the parent names upwards. Nothing here changes at
 * run time, so returned pointers stay valid for the whole program.
 */
#include <cstring>

#include "physkit/packfile_layout.h"

namespace physkit::packfile {
namespace {

// A row gives name, type, element type, position, repeat count and target class. The element type
// is TYPE_VOID unless the type is TYPE_ARRAY, and the target class is nullptr where there is none
// to name.
constexpr Member kPropertyMembers[] = {
    {"key", TYPE_UINT32, TYPE_VOID, property::kKey, 1, nullptr},
    {"value", TYPE_UINT32, TYPE_VOID, property::kValue, 1, nullptr},
};
// Concrete shapes reach this row through their parent name: a sphere's own table has radius alone,
// and its userData comes from here.
constexpr Member kShapeMembers[] = {
    {"userData", TYPE_POINTER, TYPE_VOID, shape::kUserData, 1, kKZMaterial},
};
constexpr Member kSphereMembers[] = {
    {"radius", TYPE_REAL, TYPE_VOID, sphere::kRadius, 1, nullptr},
};
constexpr Member kBoxMembers[] = {
    {"radius", TYPE_REAL, TYPE_VOID, box::kRadius, 1, nullptr},
    {"halfExtents", TYPE_VECTOR4, TYPE_VOID, box::kHalfExtents, 1, nullptr},
};
constexpr Member kCapsuleMembers[] = {
    {"radius", TYPE_REAL, TYPE_VOID, capsule::kRadius, 1, nullptr},
    {"vertexA", TYPE_VECTOR4, TYPE_VOID, capsule::kVertexA, 1, nullptr},
    {"vertexB", TYPE_VECTOR4, TYPE_VOID, capsule::kVertexB, 1, nullptr},
};
// The 1 in an array row counts the array member itself, not its elements, so the table says
// nothing about how many vertices there are.
constexpr Member kConvexMembers[] = {
    {"radius", TYPE_REAL, TYPE_VOID, convex::kRadius, 1, nullptr},
    {"vertices", TYPE_ARRAY, TYPE_VECTOR4, convex::kVertices, 1, nullptr},
};
constexpr Member kTransformMembers[] = {
    {"childShape", TYPE_POINTER, TYPE_VOID, transform_shape::kChildShape, 1, kShape},
    {"rotation", TYPE_VECTOR4, TYPE_VOID, transform_shape::kRotation, 1, nullptr},
    {"translation", TYPE_VECTOR4, TYPE_VOID, transform_shape::kTranslation, 1, nullptr},
};
// Used as an array element: kListMembers names this struct as its target class, so it needs its
// own entry in kClasses.
constexpr Member kListChildMembers[] = {
    {"shape", TYPE_POINTER, TYPE_VOID, list_child::kShape, 1, kShape},
    {"collisionFilterInfo", TYPE_UINT32, TYPE_VOID, list_child::kCollisionFilterInfo, 1, nullptr},
};
constexpr Member kListMembers[] = {
    {"childInfo", TYPE_ARRAY, TYPE_STRUCT, list_shape::kChildInfo, 1, kListShapeChildInfo},
};
constexpr Member kTriangleMembers[] = {
    {"a", TYPE_UINT32, TYPE_VOID, triangle::kA, 1, nullptr},
    {"b", TYPE_UINT32, TYPE_VOID, triangle::kB, 1, nullptr},
    {"c", TYPE_UINT32, TYPE_VOID, triangle::kC, 1, nullptr},
};
constexpr Member kMeshMembers[] = {
    {"radius", TYPE_REAL, TYPE_VOID, mesh::kRadius, 1, nullptr},
    {"vertices", TYPE_ARRAY, TYPE_VECTOR4, mesh::kVertices, 1, nullptr},
    {"triangles", TYPE_ARRAY, TYPE_STRUCT, mesh::kTriangles, 1, kTriangle},
    {"materialIndices", TYPE_ARRAY, TYPE_UINT8, mesh::kMaterialIndices, 1, nullptr},
};
// aabbVerts is the one row with a repeat count above 1: eight vectors belonging to the member
// itself, unlike a TYPE_ARRAY. Code that ignores the count would see just the first.
constexpr Member kStorageMeshMembers[] = {
    {"aabbVerts", TYPE_VECTOR4, TYPE_VOID, storage_mesh::kAabbVerts, 8, nullptr},
    {"materialPointers", TYPE_ARRAY, TYPE_POINTER, storage_mesh::kMaterialPointers, 1, kKZMaterial},
};
// The target is narrower than the plain kShape of the transform and list tables. A
// kStorageMeshShape still fits, since its parent is kSimpleMeshShape.
constexpr Member kMoppMembers[] = {
    {"childShape", TYPE_POINTER, TYPE_VOID, mopp::kChildShape, 1, kSimpleMeshShape},
};
// Position, rotation and inertia share TYPE_VECTOR4, so the type alone does not tell how to
// interpret the four components; the name does.
constexpr Member kRigidBodyMembers[] = {
    {"userData", TYPE_UINT32, TYPE_VOID, rigid_body::kUserData, 1, nullptr},
    {"name", TYPE_CSTRING, TYPE_VOID, rigid_body::kName, 1, nullptr},
    {"shape", TYPE_POINTER, TYPE_VOID, rigid_body::kShape, 1, kShape},
    {"collisionFilterInfo", TYPE_UINT32, TYPE_VOID, rigid_body::kCollisionFilterInfo, 1, nullptr},
    {"properties", TYPE_ARRAY, TYPE_STRUCT, rigid_body::kProperties, 1, kProperty},
    {"motionType", TYPE_UINT32, TYPE_VOID, rigid_body::kMotionType, 1, nullptr},
    {"mass", TYPE_REAL, TYPE_VOID, rigid_body::kMass, 1, nullptr},
    {"friction", TYPE_REAL, TYPE_VOID, rigid_body::kFriction, 1, nullptr},
    {"position", TYPE_VECTOR4, TYPE_VOID, rigid_body::kPosition, 1, nullptr},
    {"rotation", TYPE_VECTOR4, TYPE_VOID, rigid_body::kRotation, 1, nullptr},
    {"linearVelocity", TYPE_VECTOR4, TYPE_VOID, rigid_body::kLinearVelocity, 1, nullptr},
    {"angularVelocity", TYPE_VECTOR4, TYPE_VOID, rigid_body::kAngularVelocity, 1, nullptr},
    {"inertia", TYPE_VECTOR4, TYPE_VOID, rigid_body::kInertia, 1, nullptr},
    {"centerOfMass", TYPE_VECTOR4, TYPE_VOID, rigid_body::kCenterOfMass, 1, nullptr},
    {"restitution", TYPE_REAL, TYPE_VOID, rigid_body::kRestitution, 1, nullptr},
    {"linearDamping", TYPE_REAL, TYPE_VOID, rigid_body::kLinearDamping, 1, nullptr},
    {"angularDamping", TYPE_REAL, TYPE_VOID, rigid_body::kAngularDamping, 1, nullptr},
    {"maxLinearVelocity", TYPE_REAL, TYPE_VOID, rigid_body::kMaxLinearVelocity, 1, nullptr},
    {"maxAngularVelocity", TYPE_REAL, TYPE_VOID, rigid_body::kMaxAngularVelocity, 1, nullptr},
};
// Rigid bodies and phantoms have no common parent in kClasses, so the rows they share by name are
// listed in both tables, each with its own position.
constexpr Member kPhantomMembers[] = {
    {"userData", TYPE_UINT32, TYPE_VOID, phantom::kUserData, 1, nullptr},
    {"name", TYPE_CSTRING, TYPE_VOID, phantom::kName, 1, nullptr},
    {"collisionFilterInfo", TYPE_UINT32, TYPE_VOID, phantom::kCollisionFilterInfo, 1, nullptr},
    {"properties", TYPE_ARRAY, TYPE_STRUCT, phantom::kProperties, 1, kProperty},
};
constexpr Member kAabbPhantomMembers[] = {
    {"min", TYPE_VECTOR4, TYPE_VOID, aabb_phantom::kMin, 1, nullptr},
    {"max", TYPE_VECTOR4, TYPE_VOID, aabb_phantom::kMax, 1, nullptr},
};
constexpr Member kShapePhantomMembers[] = {
    {"shape", TYPE_POINTER, TYPE_VOID, shape_phantom::kShape, 1, kShape},
    {"rotation", TYPE_VECTOR4, TYPE_VOID, shape_phantom::kRotation, 1, nullptr},
    {"translation", TYPE_VECTOR4, TYPE_VOID, shape_phantom::kTranslation, 1, nullptr},
};
// The constraints and actions rows name no target class, so the table cannot tell what their
// pointers lead to.
constexpr Member kSystemMembers[] = {
    {"rigidBodies", TYPE_ARRAY, TYPE_POINTER, physics_system::kRigidBodies, 1, kRigidBody},
    {"constraints", TYPE_ARRAY, TYPE_POINTER, physics_system::kConstraints, 1, nullptr},
    {"actions", TYPE_ARRAY, TYPE_POINTER, physics_system::kActions, 1, nullptr},
    {"phantoms", TYPE_ARRAY, TYPE_POINTER, physics_system::kPhantoms, 1, kPhantom},
    {"name", TYPE_CSTRING, TYPE_VOID, physics_system::kName, 1, nullptr},
    {"userData", TYPE_UINT32, TYPE_VOID, physics_system::kUserData, 1, nullptr},
    {"active", TYPE_BOOL, TYPE_VOID, physics_system::kActive, 1, nullptr},
};
constexpr Member kKZSystemMembers[] = {
    {"hashValues", TYPE_ARRAY, TYPE_UINT32, kz_physics_system::kHashValues, 1, nullptr},
    {"materials", TYPE_ARRAY, TYPE_POINTER, kz_physics_system::kMaterials, 1, kKZMaterial},
    {"boneBindings", TYPE_ARRAY, TYPE_UINT32, kz_physics_system::kBoneBindings, 1, nullptr},
};
constexpr Member kKZMaterialMembers[] = {
    {"materialType", TYPE_INT32, TYPE_VOID, kz_material::kMaterialType, 1, nullptr},
    {"materialFlags", TYPE_INT32, TYPE_VOID, kz_material::kMaterialFlags, 1, nullptr},
    {"collisionFilterInfo", TYPE_UINT32, TYPE_VOID, kz_material::kCollisionFilterInfo, 1, nullptr},
    {"friction", TYPE_REAL, TYPE_VOID, kz_material::kFriction, 1, nullptr},
    {"restitution", TYPE_REAL, TYPE_VOID, kz_material::kRestitution, 1, nullptr},
};

// N is deduced from the array, so the count follows when a row is added or removed. An empty
// member list cannot come through here, as C++ has no zero-length arrays.
template <std::size_t N>
constexpr Class Make(const char* name, const char* parent, std::uint32_t size, const Member (&members)[N]) {
  // Keeps a pointer to the table rather than a copy, which holds because the tables have static
  // storage.
  return Class{name, parent, size, members, static_cast<std::uint32_t>(N)};
}

// Each parent and target class named in the tables has an entry here; a new class must keep to
// that, or a walk along the names stops early at nullptr. For example, kStorageMeshShape gives 2
// members, its parent kSimpleMeshShape 4 and kShape 1, so 7 in all. The simple and caching
// phantoms add no members and carry nullptr with a count of 0.
constexpr Class kClasses[] = {
    Make(kKZMaterial, nullptr, kz_material::kSize, kKZMaterialMembers),
    Make(kProperty, nullptr, property::kSize, kPropertyMembers),
    Make(kShape, nullptr, shape::kSize, kShapeMembers),
    Make(kSphereShape, kShape, sphere::kSize, kSphereMembers),
    Make(kBoxShape, kShape, box::kSize, kBoxMembers),
    Make(kCapsuleShape, kShape, capsule::kSize, kCapsuleMembers),
    Make(kConvexVerticesShape, kShape, convex::kSize, kConvexMembers),
    Make(kTransformShape, kShape, transform_shape::kSize, kTransformMembers),
    Make(kListShapeChildInfo, nullptr, list_child::kSize, kListChildMembers),
    Make(kListShape, kShape, list_shape::kSize, kListMembers),
    Make(kTriangle, nullptr, triangle::kSize, kTriangleMembers),
    Make(kSimpleMeshShape, kShape, mesh::kSize, kMeshMembers),
    Make(kStorageMeshShape, kSimpleMeshShape, storage_mesh::kSize, kStorageMeshMembers),
    Make(kMoppBvTreeShape, kShape, mopp::kSize, kMoppMembers),
    Make(kRigidBody, nullptr, rigid_body::kSize, kRigidBodyMembers),
    Make(kPhantom, nullptr, phantom::kSize, kPhantomMembers),
    Make(kAabbPhantom, kPhantom, aabb_phantom::kSize, kAabbPhantomMembers),
    Make(kShapePhantom, kPhantom, shape_phantom::kSize, kShapePhantomMembers),
    Class{kSimpleShapePhantom, kShapePhantom, shape_phantom::kSize, nullptr, 0},
    Class{kCachingShapePhantom, kShapePhantom, shape_phantom::kSize, nullptr, 0},
    Make(kPhysicsSystem, nullptr, physics_system::kSize, kSystemMembers),
    Make(kKZPhysicsSystem, kPhysicsSystem, kz_physics_system::kSize, kKZSystemMembers),
};

}  // namespace

const Class* Classes() { return kClasses; }
// The division works only where kClasses is still an array; on the pointer from Classes it would
// give a wrong count.
std::uint32_t NumClasses() { return static_cast<std::uint32_t>(sizeof(kClasses) / sizeof(kClasses[0])); }

const Class* FindClass(const char* name) {
  // Root classes have a nullptr parent, so a walk up the parents can pass it straight in and end
  // on the nullptr result. strcmp must not be given a null pointer.
  if (name == nullptr) return nullptr;
  for (const Class& c : kClasses) {
    // Compares the text, not the addresses, so a name read from elsewhere matches too. The match
    // is exact, including letter case.
    if (std::strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

}  // namespace physkit::packfile
