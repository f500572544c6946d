/*
 * Turns a description of a physics system into the bytes of a resource, all in memory.
 * WritePhysicsResource runs one SystemWriter over the description and puts the optional prefix in
 * front of its result. SystemWriter builds a graph of objects in a PackfileWriter, and the ints
 * that AddObject and PutArray return are the handles later calls write to or point at. A handle
 * has to exist before a pointer to it can be put, so materials are written first and shapes before
 * the bodies and phantoms that use them. Descriptions that fail a check end the process through
 * Fail, so callers get no error value to test. SamplePhysicsResources sends three hand-built
 * descriptions down the same path.
 */
#include "writers/physics_resource_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "physkit/packfile_layout.h"

namespace quillmoor::writers {
namespace {

namespace P = physkit::packfile;
using physkit::tools::PackfileWriter;

// Being noreturn, it lets the callers go straight on after a failed check without a value to
// return. It calls abort rather than assert, so the checks also hold in builds that define NDEBUG.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "physics resource writer: %s\n", what);
  std::abort();
}

// Holds the state of one packfile under construction. Write is meant to be called once per
// instance: m_out and m_materials only grow, so a second call would add every object again. The
// description is kept by reference and must outlive the writer; the layout pointer may be null.
class SystemWriter {
 public:
  SystemWriter(const PhysicsResourceDesc& desc, PhysicsResourceLayout* layout) : m_desc(desc), m_layout(layout) {}

  std::vector<std::uint8_t> Write(physkit::tools::PackfileLayout* packfileLayout) {
    // Materials come before everything else because shapes and mesh triangles look up their
    // handles in m_materials through Material(). Written later, an index that is valid in the
    // description would be taken as past the end and abort.
    for (const PhysicsMaterialDesc& m : m_desc.materials) m_materials.push_back(WriteMaterial(m));
    const int system = m_out.AddObject(P::kKZPhysicsSystem);
    std::vector<int> bodies;
    for (const PhysicsBodyDesc& b : m_desc.bodies) bodies.push_back(WriteBody(b));
    std::vector<int> phantoms;
    for (const PhysicsPhantomDesc& p : m_desc.phantoms) phantoms.push_back(WritePhantom(p));

    // The system object was added before its bodies and phantoms, but its pointer arrays can be
    // filled only now that all their handles are known.
    PutPointerArray(system, P::physics_system::kRigidBodies, bodies);
    PutPointerArray(system, P::physics_system::kPhantoms, phantoms);
    // The description has no constraints or actions, so both arrays are put with a count of zero.
    m_out.PutArray(system, P::physics_system::kConstraints, 0, 4);
    m_out.PutArray(system, P::physics_system::kActions, 0, 4);
    if (!m_desc.name.empty()) m_out.PutString(system, P::physics_system::kName, m_desc.name);
    m_out.PutUint32(system, P::physics_system::kUserData, m_desc.userData);
    m_out.PutUint8(system, P::physics_system::kActive, m_desc.active ? 1 : 0);
    // One name hash per body, left 0: they are computed at load.
    m_out.PutArray(system, P::kz_physics_system::kHashValues, static_cast<std::uint32_t>(bodies.size()), 4);
    PutPointerArray(system, P::kz_physics_system::kMaterials, m_materials);
    // The array is as long as the bindings given, not as the bodies: two bodies with one binding
    // give one element, and nothing is padded.
    const int bones =
        m_out.PutArray(system, P::kz_physics_system::kBoneBindings, static_cast<std::uint32_t>(m_desc.boneBindings.size()), 4);
    for (std::size_t i = 0; i < m_desc.boneBindings.size(); ++i)
      m_out.PutUint32(bones, static_cast<std::uint32_t>(4 * i), m_desc.boneBindings[i]);
    // Only these three fields are set here. The mesh handles were already appended by WriteMesh
    // while the bodies and phantoms were being written.
    if (m_layout != nullptr) {
      m_layout->systemChunk = system;
      m_layout->bodyChunks = bodies;
      m_layout->materialChunks = m_materials;
    }
    // The system's handle is passed as the root, from which the rest of the graph is reached.
    return m_out.Write(system, packfileLayout);
  }

 private:
  int WriteMaterial(const PhysicsMaterialDesc& m) {
    const int c = m_out.AddObject(P::kKZMaterial);
    m_out.PutInt32(c, P::kz_material::kMaterialType, m.materialType);
    m_out.PutInt32(c, P::kz_material::kMaterialFlags, m.materialFlags);
    m_out.PutUint32(c, P::kz_material::kCollisionFilterInfo, m.collisionFilterInfo);
    m_out.PutReal(c, P::kz_material::kFriction, m.friction);
    m_out.PutReal(c, P::kz_material::kRestitution, m.restitution);
    return c;
  }

  // Maps an index of the description to the handle of the written material. Any negative index
  // means no material and gives -1. With two materials, 0 and 1 return handles and 2 aborts.
  int Material(int index) const {
    if (index < 0) return -1;
    if (static_cast<std::size_t>(index) >= m_materials.size()) Fail("a material index past the materials");
    return m_materials[static_cast<std::size_t>(index)];
  }

  // Puts an array of 4-byte pointer slots at the given offset of the chunk, then fills the slots
  // through the array's own handle. Offsets there start from zero again, so the third target goes
  // to offset 8.
  void PutPointerArray(int chunk, std::uint32_t offset, const std::vector<int>& targets) {
    const int block = m_out.PutArray(chunk, offset, static_cast<std::uint32_t>(targets.size()), 4);
    for (std::size_t i = 0; i < targets.size(); ++i) m_out.PutPointer(block, static_cast<std::uint32_t>(4 * i), targets[i]);
  }

  void PutVec(int chunk, std::uint32_t offset, const Vec3& v, float w = 0.0f) {
    m_out.PutVector4(chunk, offset, v[0], v[1], v[2], w);
  }
  void PutQuat(int chunk, std::uint32_t offset, const Quat& q) { m_out.PutVector4(chunk, offset, q[0], q[1], q[2], q[3]); }

  // Each vertex takes 16 bytes, not 12, since PutVec adds a fourth component of 0. Vertex 2
  // therefore starts at offset 32.
  void PutVertices(int chunk, std::uint32_t offset, const std::vector<Vec3>& vertices) {
    const int block = m_out.PutArray(chunk, offset, static_cast<std::uint32_t>(vertices.size()), 16);
    for (std::size_t i = 0; i < vertices.size(); ++i) PutVec(block, static_cast<std::uint32_t>(16 * i), vertices[i]);
  }

  void PutProperties(int chunk, std::uint32_t offset, const std::vector<PhysicsPropertyDesc>& properties) {
    const int block = m_out.PutArray(chunk, offset, static_cast<std::uint32_t>(properties.size()), P::property::kSize);
    for (std::size_t i = 0; i < properties.size(); ++i) {
      const auto at = static_cast<std::uint32_t>(i * P::property::kSize);
      m_out.PutUint32(block, at + P::property::kKey, properties[i].key);
      m_out.PutUint32(block, at + P::property::kValue, properties[i].value);
    }
  }

  // Writes a shape with everything below it and returns the handle the owner should point at.
  // Children are written by recursion before their parent object is added, because the parent
  // needs their handles. Nothing is shared: two equal descriptions become two separate objects.
  int WriteShape(const PhysicsShapeDesc& s) {
    int c = -1;
    switch (s.kind) {
      case PhysicsShapeDesc::Kind::Box:
        c = m_out.AddObject(P::kBoxShape);
        m_out.PutReal(c, P::box::kRadius, s.radius);
        PutVec(c, P::box::kHalfExtents, s.halfExtents);
        break;
      case PhysicsShapeDesc::Kind::Sphere:
        c = m_out.AddObject(P::kSphereShape);
        m_out.PutReal(c, P::sphere::kRadius, s.radius);
        break;
      case PhysicsShapeDesc::Kind::Capsule:
        c = m_out.AddObject(P::kCapsuleShape);
        m_out.PutReal(c, P::capsule::kRadius, s.radius);
        PutVec(c, P::capsule::kVertexA, s.vertexA);
        PutVec(c, P::capsule::kVertexB, s.vertexB);
        break;
      case PhysicsShapeDesc::Kind::ConvexVertices:
        c = m_out.AddObject(P::kConvexVerticesShape);
        m_out.PutReal(c, P::convex::kRadius, s.radius);
        PutVertices(c, P::convex::kVertices, s.vertices);
        break;
      case PhysicsShapeDesc::Kind::List: {
        std::vector<int> children;
        for (const PhysicsShapeDesc& child : s.children) children.push_back(WriteShape(child));
        c = m_out.AddObject(P::kListShape);
        const int block =
            m_out.PutArray(c, P::list_shape::kChildInfo, static_cast<std::uint32_t>(children.size()), P::list_child::kSize);
        for (std::size_t i = 0; i < children.size(); ++i) {
          const auto at = static_cast<std::uint32_t>(i * P::list_child::kSize);
          m_out.PutPointer(block, at + P::list_child::kShape, children[i]);
          // The filter words may be fewer than the children, so the index is checked before
          // reading. Three children with one word get that word, 0 and 0.
          m_out.PutUint32(block, at + P::list_child::kCollisionFilterInfo,
                          i < s.childFilterInfo.size() ? s.childFilterInfo[i] : 0u);
        }
        break;
      }
      case PhysicsShapeDesc::Kind::Transform: {
        // Checked before children[0] is read. Children after the first are not written.
        if (s.children.empty()) Fail("a transform shape without a child");
        const int child = WriteShape(s.children[0]);
        c = m_out.AddObject(P::kTransformShape);
        m_out.PutPointer(c, P::transform_shape::kChildShape, child);
        PutQuat(c, P::transform_shape::kRotation, s.rotation);
        PutVec(c, P::transform_shape::kTranslation, s.translation);
        break;
      }
      case PhysicsShapeDesc::Kind::Mesh:
        c = WriteMesh(s);
        break;
    }
    // Runs for every kind of shape. For a mesh under a tree, c is the tree, so the shape's own
    // material is put on the tree and not on the mesh; the materials of the triangles are stored
    // separately by WriteMesh.
    m_out.PutPointer(c, P::shape::kUserData, Material(s.material));
    return c;
  }

  // Writes the storage mesh and, if mopp is set, a tree object that points to it. The result is
  // the outermost object, so the owner refers to the tree when there is one, while the layout
  // records the mesh in both cases.
  int WriteMesh(const PhysicsShapeDesc& s) {
    const int mesh = m_out.AddObject(P::kStorageMeshShape);
    if (m_layout != nullptr) m_layout->meshChunks.push_back(mesh);
    m_out.PutReal(mesh, P::mesh::kRadius, s.radius);
    PutVertices(mesh, P::mesh::kVertices, s.vertices);
    const auto n = static_cast<std::uint32_t>(s.triangles.size());
    const int tris = m_out.PutArray(mesh, P::mesh::kTriangles, n, P::triangle::kSize);
    for (std::uint32_t i = 0; i < n; ++i) {
      m_out.PutUint32(tris, i * P::triangle::kSize + P::triangle::kA, s.triangles[i][0]);
      m_out.PutUint32(tris, i * P::triangle::kSize + P::triangle::kB, s.triangles[i][1]);
      m_out.PutUint32(tris, i * P::triangle::kSize + P::triangle::kC, s.triangles[i][2]);
    }
    // Material entries beyond the last triangle are dropped, and triangles beyond the last entry
    // get no element at all. Five triangles with three entries give arrays of three, three entries
    // for two triangles give arrays of two.
    const auto withMaterial = static_cast<std::uint32_t>(std::min<std::size_t>(s.triangleMaterials.size(), n));
    const int indices = m_out.PutArray(mesh, P::mesh::kMaterialIndices, withMaterial, 1);
    const int pointers = m_out.PutArray(mesh, P::storage_mesh::kMaterialPointers, withMaterial, 4);
    for (std::uint32_t i = 0; i < withMaterial; ++i) {
      const int m = s.triangleMaterials[i];
      // The same material is stored twice per triangle, as a one-byte index and as a pointer. A
      // triangle without a material has 0xFF in the first array and gets -1 from Material() for
      // the second.
      m_out.PutUint8(indices, i, static_cast<std::uint8_t>(m < 0 ? 0xFF : m));
      m_out.PutPointer(pointers, 4 * i, Material(m));
    }
    // The first vertex replaces the zeros instead of being compared with them; otherwise a mesh
    // with x from 5 to 9 would get a box reaching back to 0. With no vertices the box stays a
    // point at the origin.
    Vec3 lo{0.0f, 0.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
    for (std::size_t v = 0; v < s.vertices.size(); ++v) {
      for (int k = 0; k < 3; ++k) {
        lo[k] = v == 0 ? s.vertices[v][k] : std::min(lo[k], s.vertices[v][k]);
        hi[k] = v == 0 ? s.vertices[v][k] : std::max(hi[k], s.vertices[v][k]);
      }
    }
    // The low three bits of the corner number choose the high or low bound for x, y and z. Corner
    // 5 is binary 101 and so takes high x, low y and high z; for the sample ground below that is
    // (10, 0, 12).
    for (std::uint32_t corner = 0; corner < 8; ++corner) {
      m_out.PutVector4(mesh, P::storage_mesh::kAabbVerts + 16 * corner, (corner & 1) ? hi[0] : lo[0],
                       (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2], 0.0f);
    }
    if (!s.mopp) return mesh;
    const int tree = m_out.AddObject(P::kMoppBvTreeShape);
    m_out.PutPointer(tree, P::mopp::kChildShape, mesh);
    return tree;
  }

  // The shape is written first so that its handle is ready for the body's pointer. The centre of
  // mass and the two velocity limits have no field in the description and are the same for every
  // body.
  int WriteBody(const PhysicsBodyDesc& b) {
    const int shape = WriteShape(b.shape);
    const int c = m_out.AddObject(P::kRigidBody);
    namespace R = P::rigid_body;
    m_out.PutUint32(c, R::kUserData, b.userData);
    if (!b.name.empty()) m_out.PutString(c, R::kName, b.name);
    m_out.PutPointer(c, R::kShape, shape);
    m_out.PutUint32(c, R::kCollisionFilterInfo, b.collisionFilterInfo);
    PutProperties(c, R::kProperties, b.properties);
    m_out.PutUint32(c, R::kMotionType, b.motionType);
    m_out.PutReal(c, R::kMass, b.mass);
    m_out.PutReal(c, R::kFriction, b.friction);
    PutVec(c, R::kPosition, b.position);
    PutQuat(c, R::kRotation, b.rotation);
    PutVec(c, R::kLinearVelocity, b.linearVelocity);
    PutVec(c, R::kAngularVelocity, b.angularVelocity);
    PutVec(c, R::kInertia, b.inertia);
    PutVec(c, R::kCenterOfMass, Vec3{0.0f, 0.0f, 0.0f});
    m_out.PutReal(c, R::kRestitution, b.restitution);
    m_out.PutReal(c, R::kLinearDamping, b.linearDamping);
    m_out.PutReal(c, R::kAngularDamping, b.angularDamping);
    m_out.PutReal(c, R::kMaxLinearVelocity, 200.0f);
    m_out.PutReal(c, R::kMaxAngularVelocity, 200.0f);
    return c;
  }

  int WritePhantom(const PhysicsPhantomDesc& p) {
    int shape = -1;
    // A box phantom has no shape pointer, so its shape description is skipped entirely: it adds no
    // object and its material index is not checked.
    if (p.kind != PhysicsPhantomDesc::Kind::Aabb) shape = WriteShape(p.shape);
    const char* cls = p.kind == PhysicsPhantomDesc::Kind::Aabb          ? P::kAabbPhantom
                      : p.kind == PhysicsPhantomDesc::Kind::SimpleShape ? P::kSimpleShapePhantom
                                                                        : P::kCachingShapePhantom;
    const int c = m_out.AddObject(cls);
    m_out.PutUint32(c, P::phantom::kUserData, p.userData);
    if (!p.name.empty()) m_out.PutString(c, P::phantom::kName, p.name);
    m_out.PutUint32(c, P::phantom::kCollisionFilterInfo, p.collisionFilterInfo);
    PutProperties(c, P::phantom::kProperties, p.properties);
    if (p.kind == PhysicsPhantomDesc::Kind::Aabb) {
      PutVec(c, P::aabb_phantom::kMin, p.aabbMin);
      PutVec(c, P::aabb_phantom::kMax, p.aabbMax);
    } else {
      m_out.PutPointer(c, P::shape_phantom::kShape, shape);
      PutQuat(c, P::shape_phantom::kRotation, p.rotation);
      PutVec(c, P::shape_phantom::kTranslation, p.translation);
    }
    return c;
  }

  const PhysicsResourceDesc& m_desc;
  PhysicsResourceLayout* m_layout;
  PackfileWriter m_out;
  std::vector<int> m_materials;
};

}  // namespace

const char* PhysicsResourceTypeName(PhysicsResourceType type) {
  switch (type) {
    case PhysicsResourceType::Ordinary:
      return "HKO";
    case PhysicsResourceType::Terrain:
      return "HKT";
    case PhysicsResourceType::AddToWorld:
      return "HKA";
  }
  // Reached only by a value that is none of the enumerators; it is named like an ordinary
  // resource.
  return "HKO";
}

// The type in the description is not read here, so it has no effect on the bytes. Callers pick the
// file name to match it, as the samples do.
std::vector<std::uint8_t> WritePhysicsResource(const PhysicsResourceDesc& desc, PhysicsResourceLayout* layout) {
  // Cleared before writing because WriteMesh appends to meshChunks; a layout reused from an
  // earlier call would otherwise keep the old handles.
  if (layout != nullptr) *layout = PhysicsResourceLayout{};
  SystemWriter writer(desc, layout);
  physkit::tools::PackfileLayout packfileLayout;
  std::vector<std::uint8_t> packfile = writer.Write(&packfileLayout);
  std::vector<std::uint8_t> file;
  if (desc.prefix) {
    if (desc.prefixLength < 4) Fail("a prefix shorter than its own four bytes");
    // The length counts the whole prefix, including the three letters and the length byte. With
    // 16, byte 3 holds 16, bytes 4 to 15 stay zero and the packfile starts at byte 16.
    file.assign(desc.prefixLength, 0);
    file[0] = 'H';
    file[1] = 'k';
    file[2] = 'x';
    file[3] = desc.prefixLength;
  }
  if (layout != nullptr) {
    // The size is taken before the packfile is appended, when it equals the prefix length, or 0
    // without a prefix.
    layout->packfile = static_cast<std::uint32_t>(file.size());
    layout->packfileLayout = packfileLayout;
  }
  file.insert(file.end(), packfile.begin(), packfile.end());
  return file;
}

namespace {

PhysicsShapeDesc Box(float x, float y, float z) {
  PhysicsShapeDesc s;
  s.kind = PhysicsShapeDesc::Kind::Box;
  s.halfExtents = {x, y, z};
  return s;
}

PhysicsShapeDesc Sphere(float r) {
  PhysicsShapeDesc s;
  s.kind = PhysicsShapeDesc::Kind::Sphere;
  s.radius = r;
  return s;
}

PhysicsBodyDesc Body(const std::string& name, PhysicsShapeDesc shape, Vec3 position, float mass) {
  PhysicsBodyDesc b;
  b.name = name;
  b.shape = std::move(shape);
  b.position = position;
  b.mass = mass;
  // Mass decides the motion type: the crate's 20 gives 1, dynamic, and the ground's 0 gives 7,
  // fixed.
  b.motionType = mass > 0.0f ? 1u : 7u;
  return b;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> SamplePhysicsResources() {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;

  PhysicsResourceDesc crate;
  crate.name = "crate";
  crate.materials.push_back(PhysicsMaterialDesc{2, 0x1, 0, 0.6f, 0.1f});
  crate.bodies.push_back(Body("crate", Box(0.5f, 0.5f, 0.5f), {0.0f, 0.5f, 0.0f}, 20.0f));
  crate.bodies[0].properties.push_back({0x802, 0});
  out.emplace_back("crate.hko", WritePhysicsResource(crate));

  PhysicsResourceDesc terrain;
  terrain.type = PhysicsResourceType::Terrain;
  terrain.name = "ground";
  terrain.materials = {PhysicsMaterialDesc{1, 0x1, 0, 0.8f, 0.0f}, PhysicsMaterialDesc{3, 0x2, 0, 0.4f, 0.0f}};
  PhysicsShapeDesc ground;
  ground.kind = PhysicsShapeDesc::Kind::Mesh;
  // Four corners of a flat square and one raised point. The third triangle uses that point and the
  // second material, so both materials are referenced.
  ground.vertices = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}, {0, 2, 12}};
  ground.triangles = {{0, 2, 1}, {0, 3, 2}, {3, 4, 2}};
  ground.triangleMaterials = {0, 0, 1};
  terrain.bodies.push_back(Body("ground", ground, {0.0f, 0.0f, 0.0f}, 0.0f));
  out.emplace_back("ground.hkt", WritePhysicsResource(terrain));

  PhysicsResourceDesc shapes;
  shapes.type = PhysicsResourceType::AddToWorld;
  shapes.prefix = false;
  shapes.name = "railing";
  shapes.materials.push_back(PhysicsMaterialDesc{4, 0x4, 0, 0.5f, 0.2f});
  PhysicsShapeDesc capsule;
  capsule.kind = PhysicsShapeDesc::Kind::Capsule;
  capsule.radius = 0.1f;
  capsule.vertexA = {-1.0f, 0.0f, 0.0f};
  capsule.vertexB = {1.0f, 0.0f, 0.0f};
  PhysicsShapeDesc convex;
  convex.kind = PhysicsShapeDesc::Kind::ConvexVertices;
  convex.radius = 0.05f;
  convex.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  PhysicsShapeDesc moved;
  moved.kind = PhysicsShapeDesc::Kind::Transform;
  moved.translation = {0.0f, 1.0f, 0.0f};
  moved.children.push_back(Sphere(0.25f));
  PhysicsShapeDesc list;
  list.kind = PhysicsShapeDesc::Kind::List;
  // The three children are copied into the list, so later changes to the local shapes would not
  // reach it. The second filter word belongs to the convex child.
  list.children = {capsule, convex, moved};
  list.childFilterInfo = {0, 0x21, 0};
  list.material = 0;
  shapes.bodies.push_back(Body("rail", list, {0.0f, 1.0f, 0.0f}, 0.0f));
  shapes.bodies.push_back(Body("box_a", Box(0.25f, 0.25f, 0.25f), {0.0f, 3.0f, 0.0f}, 5.0f));
  shapes.bodies[1].properties = {{0x800, 0}, {0x801, 0x1234}, {0x802, 0}};
  shapes.boneBindings = {7, 9};
  PhysicsPhantomDesc trigger;
  trigger.name = "trigger";
  trigger.shape = Box(1.0f, 1.0f, 1.0f);
  trigger.translation = {0.0f, 1.0f, 3.0f};
  // Copies the trigger with its shape and translation, then changes only kind and name. The two
  // phantoms still get separate box objects in the file.
  PhysicsPhantomDesc cache = trigger;
  cache.kind = PhysicsPhantomDesc::Kind::CachingShape;
  cache.name = "cache";
  PhysicsPhantomDesc volume;
  volume.kind = PhysicsPhantomDesc::Kind::Aabb;
  volume.name = "volume";
  shapes.phantoms = {trigger, cache, volume};
  out.emplace_back("railing.hka", WritePhysicsResource(shapes));
  return out;
}

}  // namespace quillmoor::writers
