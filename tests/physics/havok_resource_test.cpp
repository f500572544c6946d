/*
 * Tests the path of a physics resource from a description, through the writer, to a loaded header,
 * and from there into a world or a stream. Yard() gives most tests their scene:
 * WritePhysicsResource turns it into bytes, and Read hands these to CheckAndReadHavokData, which
 * gives a header or null. File keeps the writer's layout beside the bytes, so a damage case can
 * patch one exact field and expect the reader's message for it. The later fixtures open a
 * HavokManager and check what loading and unloading do to its world and handler. Fixture teardown
 * expects a live object count of zero, so a test must release whatever it loads or clones before
 * it ends.
 */
#include "physics/havok_resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "foundation/hash.h"
#include "framework/core/resource_test_support.h"
#include "physics/collidable_info.h"
#include "physics/filter_record_registry.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"
#include "physics/kz_storage_mesh_shape.h"
#include "physics/world_object_properties.h"
#include "physkit/packfile_layout.h"
#include "framework/core/attribute_packet.h"
#include "writers/attribute_packet_writer.h"
#include "writers/physics_resource_writer.h"

namespace {

namespace P = physkit::packfile;
namespace W = quillmoor::writers;
using Bytes = std::vector<std::uint8_t>;
using TULM::Havok::HavokResource;
using TULM::Havok::HavokResourceHeader;

// The type ids are the SDBM hashes of the three type strings, checked at compile time so that a
// changed constant or hash function stops the build.
static_assert(TULM::Common::HashString_SDBM("HKO") == HavokResource::kTypeIdOrdinary);
static_assert(TULM::Common::HashString_SDBM("HKT") == HavokResource::kTypeIdTerrain);
static_assert(TULM::Common::HashString_SDBM("HKA") == HavokResource::kTypeIdAddToWorld);

// The arguments are half extents, so Box(0.5f, 0.5f, 0.5f) is a cube with sides of 1.
W::PhysicsShapeDesc Box(float x, float y, float z) {
  W::PhysicsShapeDesc s;
  s.kind = W::PhysicsShapeDesc::Kind::Box;
  s.halfExtents = {x, y, z};
  return s;
}

// A terrain mesh (three triangles, three materials' worth), a crate with the
// resource's properties, a railing of a list with a transformed sphere, two
// of three bone bindings and a trigger phantom.
W::PhysicsResourceDesc Yard() {
  // Tests address bodies, materials and phantoms by their index here, and compare names, counts
  // and numbers literally. A change to this scene has to be carried into those expectations and
  // into the damage cases.
  W::PhysicsResourceDesc d;
  d.name = "yard";
  // The values are type, flags, collision filter word, friction and restitution, in that order.
  // The load test reads the second entry back as 2, 0x2, 0x22, 0.4 and 0.1.
  d.materials = {W::PhysicsMaterialDesc{1, 0x1, 0x11, 0.8f, 0.0f}, W::PhysicsMaterialDesc{2, 0x2, 0x22, 0.4f, 0.1f},
                 W::PhysicsMaterialDesc{3, 0x4, 0x33, 0.2f, 0.5f}};
  W::PhysicsShapeDesc ground;
  ground.kind = W::PhysicsShapeDesc::Kind::Mesh;
  // The bounding box test subtracts this radius from the tolerance, so its expected growths depend
  // on 0.05.
  ground.radius = 0.05f;
  // The corners span x -10 to 10, y 0 to 2 and z -10 to 12. Only z is uneven about the origin in
  // plan, so a turn about y that mixes up x and z shows in the box.
  ground.vertices = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}, {0, 2, 12}};
  ground.triangles = {{0, 2, 1}, {0, 3, 2}, {3, 4, 2}};
  // Indices into the materials, one per triangle. They are deliberately out of step with the
  // triangle numbers: triangle 1 has material 2, so returning the triangle's own index would fail
  // the load test.
  ground.triangleMaterials = {0, 2, 1};
  W::PhysicsBodyDesc terrain;
  // The capital letter matters: the load test expects the stored hash to equal that of "ground",
  // so the hash must ignore case.
  terrain.name = "Ground";
  terrain.shape = ground;
  d.bodies.push_back(terrain);

  W::PhysicsBodyDesc crate;
  crate.name = "crate_01";
  crate.motionType = 1;
  crate.mass = 20.0f;
  crate.position = {1.0f, 2.5f, -3.0f};
  // A quaternion holds the sine and cosine of half the angle, so this is a turn of 0.5 radians
  // about z.
  crate.rotation = {0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f)};
  crate.friction = 0.7f;
  crate.restitution = 0.2f;
  crate.collisionFilterInfo = 0x00010008;
  crate.shape = Box(0.5f, 0.5f, 0.5f);
  // Index 1 names the second material. After loading, the box's user data is expected to be the
  // address of that material.
  crate.shape.material = 1;
  // Pairs of key and value. The load test reads 0xABCD1234 back as the bone name hash and 2 as the
  // material index.
  crate.properties = {{0x800, 0}, {0x801, 0xABCD1234}, {0x802, 2}};
  d.bodies.push_back(crate);

  W::PhysicsShapeDesc moved;
  moved.kind = W::PhysicsShapeDesc::Kind::Transform;
  moved.translation = {0.0f, 1.0f, 0.0f};
  W::PhysicsShapeDesc ball;
  ball.kind = W::PhysicsShapeDesc::Kind::Sphere;
  ball.radius = 0.25f;
  moved.children.push_back(ball);
  W::PhysicsShapeDesc post;
  post.kind = W::PhysicsShapeDesc::Kind::Capsule;
  post.radius = 0.1f;
  post.vertexA = {0.0f, 0.0f, 0.0f};
  post.vertexB = {0.0f, 1.0f, 0.0f};
  W::PhysicsShapeDesc rail;
  rail.kind = W::PhysicsShapeDesc::Kind::List;
  // The order is relied on: child 0 is the capsule and child 1 the transform, both in the load
  // test and in the case that makes the transform hold itself.
  rail.children = {post, moved};
  rail.childFilterInfo = {0x21, 0x42};
  W::PhysicsBodyDesc railing;
  railing.name = "railing";
  railing.shape = rail;
  d.bodies.push_back(railing);
  // Two bindings for three bodies are accepted. The reader refuses only a longer list than there
  // are bodies, as the case with four bindings shows.
  d.boneBindings = {5, 6};

  W::PhysicsPhantomDesc trigger;
  trigger.name = "gate";
  trigger.shape = Box(1.0f, 2.0f, 1.0f);
  trigger.translation = {0.0f, 1.0f, 4.0f};
  trigger.collisionFilterInfo = 0x3;
  // The copy keeps the box, translation and filter word of the trigger; only the kind and the name
  // differ.
  W::PhysicsPhantomDesc cache = trigger;
  cache.kind = W::PhysicsPhantomDesc::Kind::CachingShape;
  cache.name = "cache";
  W::PhysicsPhantomDesc volume;
  volume.kind = W::PhysicsPhantomDesc::Kind::Aabb;
  volume.name = "volume";
  volume.aabbMin = {-1.0f, 0.0f, -1.0f};
  volume.aabbMax = {1.0f, 3.0f, 1.0f};
  // The AABB phantom must stay third, as the inside-out case reaches it through the third phantom
  // pointer.
  d.phantoms = {trigger, cache, volume};
  return d;
}

// A written file with the places a damage needs.
struct File {
  // Two kinds of offset are in use. Get and Put take file offsets, while Chunk, System, Body, Mesh
  // and Target give data offsets, which must go through Data() before they are read or patched.
  // Relocation and Retarget take data offsets.
  Bytes bytes;
  W::PhysicsResourceLayout layout;

  // The writer fills the layout through the pointer. Calling it in the constructor body ensures
  // that layout is already constructed; as an initializer of bytes it would run before that, since
  // bytes is declared first.
  explicit File(const W::PhysicsResourceDesc& d) { bytes = W::WritePhysicsResource(d, &layout); }
  // Words are read most significant byte first, whatever the host's byte order. There is no bounds
  // check, so at + 3 must lie inside bytes.
  std::uint32_t Get(std::uint32_t at) const {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
  }
  void Put(std::uint32_t at, std::uint32_t v) {
    // The shift falls by 8 for each byte: 0x10C0C011 is stored as 10, C0, C0, 11.
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  std::uint32_t Packfile() const { return layout.packfile; }
  std::uint32_t Header(std::uint32_t field) const { return Get(Packfile() + field); }
  // File offset of a data offset.
  std::uint32_t Data(std::uint32_t at) const { return Packfile() + layout.packfileLayout.data + at; }
  std::uint32_t Chunk(int chunk) const { return layout.packfileLayout.chunks[static_cast<std::size_t>(chunk)]; }
  std::uint32_t DataSize() const { return Header(P::header::kDataSize); }
  // File offset of the relocation entry of a pointer field (by data offset).
  std::uint32_t Relocation(std::uint32_t field) const {
    // The table offset in the header counts from the start of the packfile, not of the file, so
    // the prefix length is added through Packfile().
    const std::uint32_t table = Packfile() + Header(P::header::kRelocations);
    for (std::uint32_t i = 0; i < Header(P::header::kNumRelocations); ++i) {
      // An entry is two words, the data offset of the pointer field and then that of its target.
      // Target and Retarget therefore work on the word 4 bytes in.
      if (Get(table + 8 * i) == field) return table + 8 * i;
    }
    // ADD_FAILURE marks the test failed without stopping it, so a value still has to be returned.
    ADD_FAILURE() << "no relocation at " << field;
    return table;
  }
  std::uint32_t Target(std::uint32_t field) const { return Get(Relocation(field) + 4); }
  // Redirects a pointer by changing its relocation entry; the field in the data is left as it is.
  void Retarget(std::uint32_t field, std::uint32_t target) { Put(Relocation(field) + 4, target); }
  std::uint32_t ClassRecord(const char* name) const {
    for (std::uint32_t i = 0; i < P::NumClasses(); ++i) {
      // The position of a class in P::Classes() is also its position in the file's class records,
      // so the index found here gives the record's offset.
      if (std::strcmp(P::Classes()[i].name, name) == 0)
        return Packfile() + Header(P::header::kClasses) + i * P::kClassRecordSize;
    }
    ADD_FAILURE() << "no class " << name;
    return 0;
  }
  std::uint32_t System() const { return Chunk(layout.systemChunk); }
  std::uint32_t Body(int i) const { return Chunk(layout.bodyChunks[static_cast<std::size_t>(i)]); }
  std::uint32_t Mesh() const { return Chunk(layout.meshChunks[0]); }
};

// Runs the packfile reader alone on the bytes after the prefix, since Read gives only null on
// refusal and no reason.
std::string PackfileError(const File& f) {
  hkBinaryPackfileReader reader;
  const hkResult result = reader.loadEntireFileInplace(f.bytes.data() + f.Packfile(),
                                                       static_cast<hkUint32>(f.bytes.size() - f.Packfile()));
  // Success and an empty message must go together, so a failure without a text, or a text left by
  // a success, is caught for each file passed in.
  EXPECT_EQ(result == HK_SUCCESS, reader.getError()[0] == '\0');
  // The text is copied into the returned string before the reader is destroyed.
  return reader.getError();
}

// The header belongs to the caller, and deleting it is what frees the loaded objects. A refused
// file gives null.
std::unique_ptr<HavokResourceHeader> Read(const Bytes& bytes) {
  return std::unique_ptr<HavokResourceHeader>(
      HavokResource::CheckAndReadHavokData(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

class PhysicsResource : public ::testing::Test {
 protected:
  // The game's own classes are registered before any test body runs, because the files name them
  // and the reader refuses a class it does not know.
  void SetUp() override { KZPhysicsSystem::RegisterTypes(); }
  // Runs after the test body's locals are gone, so headers held in a unique_ptr have already been
  // deleted. A count above zero is an object that was never released.
  void TearDown() override { EXPECT_EQ(0, physkit::LiveObjectCount()); }
};

TEST_F(PhysicsResource, WrittenResourceLoadsWithEveryPart) {
  const std::unique_ptr<HavokResourceHeader> header = Read(W::WritePhysicsResource(Yard()));
  ASSERT_NE(nullptr, header);
  const KZPhysicsSystem* system = header->GetPhysicsSystem();
  ASSERT_NE(nullptr, system);
  EXPECT_STREQ("yard", system->getName());
  ASSERT_EQ(3, system->GetNumRigidBodies());
  EXPECT_STREQ("crate_01", system->getRigidBodyName(1));
  ASSERT_EQ(3u, system->m_hashValues.size());
  EXPECT_EQ(TULM::Common::HashString_SDBM("ground"), system->m_hashValues[0]);
  EXPECT_EQ((std::vector<std::uint32_t>{5, 6}), system->m_boneBindings);

  ASSERT_EQ(3u, system->m_materials.size());
  const KZMaterial* second = system->m_materials[1];
  EXPECT_EQ(2, second->m_materialType);
  EXPECT_EQ(0x2, second->m_materialFlags);
  EXPECT_EQ(0x22u, second->m_collisionFilterInfo);
  EXPECT_FLOAT_EQ(0.4f, second->m_friction);
  EXPECT_FLOAT_EQ(0.1f, second->m_restitution);

  // Terrain: a MOPP tree over the game's storage mesh with a material per triangle.
  const hkShape* terrain = system->GetRigidBody(0)->getCollidable()->getShape();
  // The type is asserted first because the static_cast below does no checking of its own.
  ASSERT_EQ(HK_SHAPE_MOPP, terrain->getType());
  const auto* mesh = dynamic_cast<const KZStorageMeshShape*>(
      static_cast<const hkMoppBvTreeShape*>(terrain)->getShapeCollection());
  ASSERT_NE(nullptr, mesh);
  EXPECT_EQ(3, mesh->getNumTriangles());
  EXPECT_EQ(5, mesh->getNumVertices());
  EXPECT_EQ(system->m_materials[2], mesh->GetMaterial(1));
  // The filter word of a triangle is a handle that leads back to its material, so both ways of
  // asking must agree on material 2.
  EXPECT_EQ(system->m_materials[2], TULM::Havok::CollisionFilter::QueryMaterial(mesh->getCollisionFilterInfo(1)));
  // Three triangles have indices 0 to 2. Index 3 must give null and a zero word, not a read past
  // the arrays.
  EXPECT_EQ(nullptr, mesh->GetMaterial(3));
  EXPECT_EQ(0u, mesh->getCollisionFilterInfo(3));

  // The crate: motion, mass, placement, material, filter word, properties.
  hkRigidBody* crate = system->GetRigidBody(1);
  EXPECT_EQ(hkMotion::MOTION_DYNAMIC, crate->getMotionType());
  EXPECT_FLOAT_EQ(20.0f, crate->getMass());
  EXPECT_FLOAT_EQ(2.5f, crate->getPosition().m_y);
  hkQuaternion q;
  crate->getRotation(q);
  EXPECT_NEAR(std::sin(0.25f), q.m_vec.m_z, 1e-6f);
  EXPECT_EQ(0x00010008u, crate->getCollidable()->getCollisionFilterInfo());
  EXPECT_EQ(0xABCD1234u, crate->getProperty(TULM::Havok::kPropertyBoneNameHash).getInt());
  EXPECT_EQ(2u, crate->getProperty(TULM::Havok::kPropertyMaterialIndex).getInt());
  const hkShape* box = crate->getCollidable()->getShape();
  EXPECT_EQ(HK_SHAPE_BOX, box->getType());
  // The user data holds the material's address as an integer. The index 1 from the description has
  // become a pointer by the time the resource is loaded.
  EXPECT_EQ(reinterpret_cast<hkUlong>(system->m_materials[1]), box->getUserData());

  // The railing: a list of a capsule and a transformed sphere, with child words.
  const hkShape* rail = system->GetRigidBody(2)->getCollidable()->getShape();
  ASSERT_EQ(HK_SHAPE_LIST, rail->getType());
  const auto* list = static_cast<const hkListShape*>(rail);
  ASSERT_EQ(2, list->getNumChildShapes());
  EXPECT_EQ(HK_SHAPE_CAPSULE, list->getChildShape(0)->getType());
  // The second child's word comes from the list's own child filter words, 0x21 and 0x42, not from
  // the child shape.
  EXPECT_EQ(0x42u, list->getCollisionFilterInfo(1));
  const auto* moved = static_cast<const hkTransformShape*>(list->getChildShape(1));
  ASSERT_EQ(HK_SHAPE_TRANSFORM, moved->getType());
  EXPECT_FLOAT_EQ(1.0f, moved->getTransform().getTranslation().m_y);
  EXPECT_EQ(HK_SHAPE_SPHERE, moved->getChildShape()->getType());

  ASSERT_EQ(3, system->getNumPhantoms());
  EXPECT_STREQ("gate", system->getPhantomName(0));
  EXPECT_EQ(0x3u, system->getPhantom(0)->getCollidable()->getCollisionFilterInfo());
  const auto* gate = dynamic_cast<const hkSimpleShapePhantom*>(system->getPhantom(0));
  ASSERT_NE(nullptr, gate);
  EXPECT_FLOAT_EQ(4.0f, gate->getTransform().getTranslation().m_z);
  EXPECT_EQ(HK_SHAPE_BOX, gate->getCollidable()->getShape()->getType());
  EXPECT_NE(nullptr, dynamic_cast<const hkCachingShapePhantom*>(system->getPhantom(1)));
  const auto* volume = dynamic_cast<const hkAabbPhantom*>(system->getPhantom(2));
  ASSERT_NE(nullptr, volume);
  EXPECT_FLOAT_EQ(3.0f, volume->getAabb().m_max.m_y);
}

TEST_F(PhysicsResource, BodiesAreFoundAndClonedByNameHash) {
  std::unique_ptr<HavokResourceHeader> header = Read(W::WritePhysicsResource(Yard()));
  ASSERT_NE(nullptr, header);
  // Upper case on purpose: the lookup must find the body written as "crate_01".
  hkRigidBody* crate = header->GetOriginalObject(TULM::Common::HashString_SDBM("CRATE_01"));
  ASSERT_EQ(header->GetPhysicsSystem()->GetRigidBody(1), crate);
  EXPECT_EQ(TULM::Common::HashString_SDBM("crate_01"), header->GetHashOfObject(crate));
  EXPECT_EQ(nullptr, header->GetOriginalObject(TULM::Common::HashString_SDBM("crate_02")));
  EXPECT_EQ(nullptr, header->GetCloneOfObject(TULM::Common::HashString_SDBM("crate_02")));

  hkRigidBody* clone = header->GetCloneOfObject(TULM::Common::HashString_SDBM("crate_01"));
  ASSERT_NE(nullptr, clone);
  EXPECT_NE(crate, clone);
  // The clone shares the original's shape; only the body is new. The shape must therefore be kept
  // alive by the clone as well, which the check after header.reset() relies on.
  EXPECT_EQ(crate->getCollidable()->getShape(), clone->getCollidable()->getShape());
  EXPECT_FLOAT_EQ(20.0f, clone->getMass());
  // The clone is the caller's: it outlives the resource.
  header.reset();
  EXPECT_EQ(HK_SHAPE_BOX, clone->getCollidable()->getShape()->getType());
  // Gives up the caller's reference; without this the clone and its shape would still be counted
  // at teardown.
  clone->removeReference();
}

TEST_F(PhysicsResource, PrefixLengthSetsWhereThePackfileStarts) {
  struct Case {
    bool prefix;
    std::uint8_t length;
  };
  // 4 is the shortest prefix here, just the three letters and the length byte, and 255 is the
  // largest value that byte can hold.
  for (const Case c : {Case{false, 0}, Case{true, 4}, Case{true, 16}, Case{true, 255}}) {
    W::PhysicsResourceDesc d = Yard();
    d.prefix = c.prefix;
    d.prefixLength = c.length;
    const Bytes bytes = W::WritePhysicsResource(d);
    W::PhysicsResourceDesc bare = d;
    bare.prefix = false;
    // The length counts the whole prefix, its own four bytes included: with 16 the file grows by
    // 16, not by 20.
    EXPECT_EQ(c.prefix ? c.length : 0u, bytes.size() - W::WritePhysicsResource(bare).size());
    if (c.prefix) {
      EXPECT_EQ((Bytes{'H', 'k', 'x', c.length}), Bytes(bytes.begin(), bytes.begin() + 4));
    }
    // Widened to int because a stream would print the 8-bit value as a character.
    EXPECT_NE(nullptr, Read(bytes)) << "prefix " << int{c.length};
  }
}

TEST_F(PhysicsResource, MaterialsHoldRegistryHandlesWhileLoaded) {
  TULM::Havok::FilterRecordRegistry& registry = TULM::Havok::FilterRecordRegistry::Get();
  // The registry is shared across the process, so the test compares against the size it finds
  // instead of assuming it is empty.
  const unsigned int before = registry.Size();
  std::unique_ptr<HavokResourceHeader> header = Read(W::WritePhysicsResource(Yard()));
  ASSERT_NE(nullptr, header);
  EXPECT_EQ(before + 3, registry.Size());
  const KZMaterial* first = header->GetPhysicsSystem()->m_materials[0];
  // The word is kept past the header's life, to check below that a handle to a deleted material
  // resolves to null.
  const unsigned int word = TULM::Havok::AsFilterInfo(first);
  EXPECT_EQ(first, TULM::Havok::CollisionFilter::QueryMaterial(word));
  // A material index past the materials names none.
  EXPECT_EQ(nullptr, header->GetPhysicsSystem()->GetMaterial(3));
  // The largest unsigned value would be -1 in a signed comparison and pass a check made only
  // against the upper bound.
  EXPECT_EQ(nullptr, header->GetPhysicsSystem()->GetMaterial(0xFFFFFFFFu));
  header.reset();
  EXPECT_EQ(before, registry.Size());
  EXPECT_EQ(nullptr, TULM::Havok::CollisionFilter::QueryMaterial(word));  // stale: reported, reads as nothing
}

TEST_F(PhysicsResource, StorageMeshBoxIsTheTransformedCornersGrownByToleranceOverRadius) {
  const std::unique_ptr<HavokResourceHeader> header = Read(W::WritePhysicsResource(Yard()));
  ASSERT_NE(nullptr, header);
  const auto* tree = static_cast<const hkMoppBvTreeShape*>(header->GetPhysicsSystem()->GetRigidBody(0)->getCollidable()->getShape());
  const auto* mesh = static_cast<const KZStorageMeshShape*>(tree->getShapeCollection());
  // A quarter turn about y and a shift: x' = z, z' = -x.
  hkTransform t(hkQuaternion(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)), hkVector4(100, 0, 0));
  struct Case {
    float tolerance;
    float grow;
  };
  // Growth is the tolerance minus the mesh radius of 0.05: 0.05 gives 0, 0.55 gives 0.5, and 0
  // gives -0.05, which makes the box smaller than the corners.
  for (const Case c : {Case{0.05f, 0.0f}, Case{0.55f, 0.5f}, Case{0.0f, -0.05f}}) {
    hkAabb box;
    mesh->getAabb(t, c.tolerance, box);
    EXPECT_NEAR(100.0f - 10.0f - c.grow, box.m_min.m_x, 1e-4f) << c.tolerance;
    EXPECT_NEAR(100.0f + 12.0f + c.grow, box.m_max.m_x, 1e-4f);
    EXPECT_NEAR(0.0f - c.grow, box.m_min.m_y, 1e-4f);
    EXPECT_NEAR(2.0f + c.grow, box.m_max.m_y, 1e-4f);
    EXPECT_NEAR(-10.0f - c.grow, box.m_min.m_z, 1e-4f);
    EXPECT_NEAR(10.0f + c.grow, box.m_max.m_z, 1e-4f);
  }
}

// Damaged files: each is refused with the reader's message and gives no header.
TEST_F(PhysicsResource, DamagedFilesAreRefusedWithAMessage) {
  struct Case {
    const char* name;
    // Changes the bytes of a freshly written file. The message is searched for as part of the
    // reader's text, so it need not be the whole of it.
    std::function<void(File&)> damage;
    const char* message;
  };
  // In a class record the first word is the name's offset, the word at 8 the object size and the
  // word at 12 the index of its first member. Bounds are tested at their first bad value: vertex 5
  // where five vertices allow 0 to 4, and a root index equal to the number of objects.
  const Case cases[] = {
      {"wrong magic", [](File& f) { f.Put(f.Packfile() + 4, 0x10C0C011u); }, "wrong magic"},
      {"other version", [](File& f) { f.Put(f.Packfile() + P::header::kVersion, 2); }, "version 2"},
      {"material record of 24 bytes", [](File& f) { f.Put(f.ClassRecord(P::kKZMaterial) + 8, 24); },
       "class KZMaterial: object size 24, expected 20"},
      {"system record of 100 bytes", [](File& f) { f.Put(f.ClassRecord(P::kKZPhysicsSystem) + 8, 100); },
       "class KZPhysicsSystem: object size 100, expected 104"},
      {"storage mesh record of 224 bytes", [](File& f) { f.Put(f.ClassRecord(P::kStorageMeshShape) + 8, 224); },
       "class KZStorageMeshShape: object size 224, expected 208"},
      {"member moved",
       [](File& f) {
         // The record holds the index of the class's first member, so the member's own record is
         // found by scaling that index. The word at 8 in it is then set to 72, and the reader no
         // longer accepts member 0 as hashValues.
         const std::uint32_t first = f.Get(f.ClassRecord(P::kKZPhysicsSystem) + 12);
         f.Put(f.Packfile() + f.Header(P::header::kMembers) + first * P::kMemberRecordSize + 8, 72);
       },
       "member 0 is not hashValues"},
      {"class records past the file", [](File& f) { f.Put(f.Packfile() + P::header::kNumClasses, 0x01000000); },
       "the class records"},
      {"relocation field outside the data",
       [](File& f) {
         // Finds the last relocation entry and sets its field to the data size, the first offset
         // that is no longer inside the data.
         const std::uint32_t last = f.Packfile() + f.Header(P::header::kRelocations) +
                                    (f.Header(P::header::kNumRelocations) - 1) * P::kRelocationSize;
         f.Put(last, f.DataSize());
       },
       "outside the"},
      {"relocation target outside the data",
       [](File& f) { f.Put(f.Packfile() + f.Header(P::header::kRelocations) + 4, f.DataSize() + 64); },
       "target"},
      {"body array past the data",
       [](File& f) { f.Put(f.Data(f.System() + P::physics_system::kRigidBodies + 4), 0x10000000); },
       "runs past"},
      {"bone bindings longer than the bodies",
       [](File& f) {
         // An array's count lies 4 bytes after its pointer. With the count alone raised to 4, the
         // array might be refused for running past its storage, so it is also pointed at the
         // longer vertex array and the comparison with the three bodies is what fails.
         const std::uint32_t field = f.System() + P::kz_physics_system::kBoneBindings;
         f.Put(f.Data(field + 4), 4);
         f.Retarget(field, f.Target(f.Mesh() + P::mesh::kVertices));  // room for four
       },
       "4 bone bindings for 3 rigid bodies"},
      {"hash values longer than the bodies",
       [](File& f) {
         // Same approach as for the bone bindings: the vertex storage has room for four words, so
         // only the comparison with the body count can refuse them.
         const std::uint32_t field = f.System() + P::kz_physics_system::kHashValues;
         f.Put(f.Data(field + 4), 4);
         f.Retarget(field, f.Target(f.Mesh() + P::mesh::kVertices));
       },
       "4 hash values for 3 rigid bodies"},
      {"material pointers longer than the triangles",
       [](File& f) {
         // Three triangles of three indices make nine words, enough for the four entries claimed,
         // so the refusal comes from the count and not from the array's extent.
         const std::uint32_t field = f.Mesh() + P::storage_mesh::kMaterialPointers;
         f.Put(f.Data(field + 4), 4);
         f.Retarget(field, f.Target(f.Mesh() + P::mesh::kTriangles));  // nine words, no pointers among them
       },
       "4 material pointers for 3 triangles"},
      {"material indices longer than the triangles",
       [](File& f) { f.Put(f.Data(f.Mesh() + P::mesh::kMaterialIndices + 4), 4); },
       "4 material indices for 3 triangles"},
      {"triangle index past the vertices",
       [](File& f) { f.Put(f.Data(f.Target(f.Mesh() + P::mesh::kTriangles) + 4), 5); },
       "names vertex 5 of 5"},
      {"shape pointing at a material",
       [](File& f) { f.Retarget(f.Body(1) + P::rigid_body::kShape, f.Chunk(f.layout.materialChunks[0])); },
       "points at a KZMaterial, not a hkShape"},
      {"pointer into the middle of an object",
       [](File& f) { f.Retarget(f.Body(1) + P::rigid_body::kShape, f.Body(1) + 16); }, "where no object starts"},
      {"transform holding itself",
       [](File& f) {
         // Follows the body's shape to the list, then the child array to its second element, one
         // kSize in, whose shape is the transform. Pointing the transform's child at itself makes
         // a cycle that a reader following children without a check would never leave.
         const std::uint32_t list = f.Target(f.Body(2) + P::rigid_body::kShape);
         const std::uint32_t transform =
             f.Target(f.Target(list + P::list_shape::kChildInfo) + P::list_child::kSize + P::list_child::kShape);
         f.Retarget(transform + P::transform_shape::kChildShape, transform);
       },
       "refers back to itself"},
      {"root past the objects",
       [](File& f) { f.Put(f.Packfile() + P::header::kRootObject, f.Header(P::header::kNumObjects)); }, "root object"},
      {"root of another class",
       [](File& f) { f.Put(f.Packfile() + P::header::kRootObject, 0); }, "not a physics system"},
      {"unknown class",
       [](File& f) {
         const std::uint32_t names = f.Packfile() + f.Header(P::header::kNames);
         const std::uint32_t at = f.Get(f.ClassRecord(P::kSimpleShapePhantom));
         // Changes the third letter of the class name in the name table, so the record is
         // otherwise intact but names a class that is not registered.
         f.bytes[names + at + 2] = 'Q';
       },
       "does not know"},
      {"body name past the data",
       [](File& f) {
         // The old target is read before Retarget replaces it. With everything from there on
         // filled, the last four data bytes hold no terminating zero, and the name would run on
         // past the data.
         const std::uint32_t name = f.Target(f.Body(1) + P::rigid_body::kName);
         for (std::uint32_t i = f.Data(name); i < f.bytes.size(); ++i) f.bytes[i] = 'x';
         f.Retarget(f.Body(1) + P::rigid_body::kName, f.DataSize() - 4);
       },
       ""},
      {"AABB phantom turned inside out",
       [](File& f) {
         // The phantom array holds 4-byte pointers, so adding 8 selects the third phantom, the
         // AABB one. The y component lies 4 bytes into its minimum.
         const std::uint32_t phantoms = f.Target(f.System() + P::physics_system::kPhantoms);
         f.Put(f.Data(f.Target(phantoms + 8) + P::aabb_phantom::kMin + 4), 0x40800000u);  // min y 4 above max y 3
       },
       "minimum above maximum"},
      {"constraints", [](File& f) { f.Put(f.Data(f.System() + P::physics_system::kConstraints + 4), 1); }, "constraints"},
      {"not a finite mass",
       [](File& f) { f.Put(f.Data(f.Body(1) + P::rigid_body::kMass), 0x7FC00000u); }, "mass is not a finite number"},
      {"cut short", [](File& f) { f.bytes.resize(f.bytes.size() - 100); }, "outside the"},
  };
  for (const Case& c : cases) {
    // A new file for each case, so one damage cannot carry over into the next.
    File f(Yard());
    // The undamaged file has to load first; this ties the refusal below to the damage alone.
    ASSERT_NE(nullptr, Read(f.bytes));
    c.damage(f);
    const std::string error = PackfileError(f);
    EXPECT_NE(std::string::npos, error.find(c.message)) << c.name << ": " << error;
    EXPECT_FALSE(error.empty()) << c.name;
    // The same damage must also stop the full resource path, not just the packfile reader.
    EXPECT_EQ(nullptr, Read(f.bytes)) << c.name;
  }
}

TEST_F(PhysicsResource, PrefixLongerThanTheFileIsRefused) {
  // The length byte claims 200 bytes of a file of 8. Subtracting it from the size unchecked would
  // wrap to a huge unsigned number.
  Bytes bytes = {'H', 'k', 'x', 200, 0, 0, 0, 0};
  EXPECT_EQ(nullptr, Read(bytes));
  bytes = {'H', 'k', 'x', 8, 0, 0, 0, 0};  // nothing after the prefix
  EXPECT_EQ(nullptr, Read(bytes));
  // Too short to hold the length byte at all, so the size must be checked before that byte is
  // read.
  bytes = {'H', 'k'};
  EXPECT_EQ(nullptr, Read(bytes));
}

// Every shorter copy of a sound file is refused, and reading stays inside it.
TEST_F(PhysicsResource, EveryTruncationIsRefused) {
  const Bytes whole = W::WritePhysicsResource(Yard());
  // A step of 7 shifts against the 4-byte words, so the cuts fall at each position within a word.
  // It starts with the empty file, and the full size is left out because that file would load.
  for (std::size_t n = 0; n < whole.size(); n += 7) {
    // A separate vector of just n bytes, so that a read beyond the cut leaves the buffer and does
    // not land in the rest of the sound file.
    const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(nullptr, Read(part)) << n;
  }
}

// The resource handler in the manager's world.
class PhysicsResourceInWorld : public PhysicsResource {
 protected:
  void SetUp() override {
    PhysicsResource::SetUp();
    manager = TULM::Havok::HavokManager_Open(true);
    ASSERT_NE(nullptr, manager);
    ASSERT_NE(nullptr, manager->mp_ResourceHandler);
  }
  void TearDown() override {
    // The manager is closed before the base class counts live objects, because its world must not
    // be among them. A test may have closed it already, so closing again has to be accepted.
    TULM::Havok::HavokManager_Close();
    PhysicsResource::TearDown();
  }
  // Loads through the handler as the resource system would. The stream, the info and the pointer
  // to the id last only for this call, so the handler must have finished with them when it
  // returns.
  void* Load(HavokResource& handler, Bytes& bytes, std::uint32_t typeId, const TULM::Common::guid128_t& id) {
    ZwStream stream = restest::MemoryStream(bytes);
    PXD::CResourceHandler::CResourceLoadInfo info;
    info.m_pGUID = &id;
    info.m_typeID = typeId;
    info.m_pStream = &stream;
    info.m_dataSize = static_cast<std::uint32_t>(bytes.size());
    void* header = handler.LoadResource(info);
    EXPECT_FALSE(info.HoldsData());
    return header;
  }
  // The type id must be the one used for loading, since it tells the handler whether the resource
  // has to be taken out of the world.
  void Unload(HavokResource& handler, void* data, std::uint32_t typeId, const TULM::Common::guid128_t& id) {
    PXD::CResourceHandler::CResourceUnloadInfo info;
    info.m_pGUID = &id;
    info.m_typeID = typeId;
    info.m_pData = data;
    handler.UnloadResource(info);
  }
  TULM::Havok::HavokManager* manager = nullptr;
};

TEST_F(PhysicsResourceInWorld, AddToWorldResourceIsInTheWorldExactlyWhileLoaded) {
  HavokResource& handler = *manager->mp_ResourceHandler;
  hkWorld* world = manager->mp_World;
  Bytes bytes = W::WritePhysicsResource(Yard());
  // The first word is distinctive because it is expected again on each body as the stream id
  // property.
  const TULM::Common::guid128_t id{0x5EED0001u, 2, 3, 4};

  void* ordinary = Load(handler, bytes, HavokResource::kTypeIdOrdinary, id);
  ASSERT_NE(nullptr, ordinary);
  EXPECT_EQ(0, world->getNumEntities());  // "HKO" stays out of the world

  void* added = Load(handler, bytes, HavokResource::kTypeIdAddToWorld, id);
  ASSERT_NE(nullptr, added);
  const KZPhysicsSystem* system = static_cast<HavokResourceHeader*>(added)->GetPhysicsSystem();
  EXPECT_EQ(3, world->getNumEntities());
  EXPECT_EQ(3, world->getNumPhantoms());
  // One record for each rigid body; the three phantoms add none.
  ASSERT_EQ(3u, handler.m_collidableInfoArr.size());
  for (int i = 0; i < 3; ++i) {
    hkRigidBody* body = system->GetRigidBody(i);
    EXPECT_EQ(world, body->getWorld());
    EXPECT_EQ(0x5EED0001u, body->getProperty(TULM::Havok::kPropertyStreamId).getInt());
    const TULM::Havok::CollidableInfo* record = handler.m_collidableInfoArr[static_cast<std::size_t>(i)];
    EXPECT_EQ(body, record->m_havokObject);
    // In the world a body's filter word is a handle to its record. The crate's 0x00010008 from the
    // file is therefore no longer what its collidable reports.
    EXPECT_EQ(TULM::Havok::AsFilterInfo(record), body->getCollidable()->getCollisionFilterInfo());
    EXPECT_EQ(TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 31, 0),
              record->m_detailedFilterInfo.m_simpleFilterInfo);
  }

  // The add-to-world resource goes first while the ordinary one stays loaded, so the world must
  // empty through this unload alone.
  Unload(handler, added, HavokResource::kTypeIdAddToWorld, id);
  EXPECT_EQ(0, world->getNumEntities());
  EXPECT_EQ(0, world->getNumPhantoms());
  EXPECT_TRUE(handler.m_collidableInfoArr.empty());
  Unload(handler, ordinary, HavokResource::kTypeIdOrdinary, id);
}

TEST_F(PhysicsResourceInWorld, DamagedResourceOfEachTypeGivesNoHeader) {
  HavokResource& handler = *manager->mp_ResourceHandler;
  Bytes bytes = W::WritePhysicsResource(Yard());
  bytes[16] ^= 0xFF;  // the first magic word after the 16-byte prefix
  const TULM::Common::guid128_t id{1, 2, 3, 4};
  // Refusal must come before anything is added to the world or recorded, so the two checks after
  // the loop hold for the add-to-world type too.
  for (std::uint32_t type : {HavokResource::kTypeIdOrdinary, HavokResource::kTypeIdTerrain, HavokResource::kTypeIdAddToWorld})
    EXPECT_EQ(nullptr, Load(handler, bytes, type, id));
  EXPECT_EQ(0, manager->mp_World->getNumEntities());
  EXPECT_TRUE(handler.m_collidableInfoArr.empty());
}

// The manager closes while an "HKA" resource is still loaded: its records go
// with the handler, and the header is deleted afterwards without a world.
TEST_F(PhysicsResourceInWorld, ManagerClosedBeforeTheResourceUnloads) {
  Bytes bytes = W::WritePhysicsResource(Yard());
  const TULM::Common::guid128_t id{7, 0, 0, 0};
  void* added = Load(*manager->mp_ResourceHandler, bytes, HavokResource::kTypeIdAddToWorld, id);
  ASSERT_NE(nullptr, added);
  TULM::Havok::HavokManager_Close();
  // The handler went with the manager, so the header can no longer be unloaded through it and is
  // deleted directly. The teardown's object count then shows whether the bodies were fully
  // released.
  delete static_cast<HavokResourceHeader*>(added);
}

// An "HKA" load while no world exists makes the header and adds nothing;
// unloading it without a world is harmless.
TEST_F(PhysicsResource, AddToWorldWithoutAWorldOnlyReads) {
  // This fixture opens no manager, and the handler is given none, so there is no world to add to.
  HavokResource handler(nullptr);
  Bytes bytes = W::WritePhysicsResource(Yard());
  const TULM::Common::guid128_t id{9, 0, 0, 0};
  ZwStream stream = restest::MemoryStream(bytes);
  PXD::CResourceHandler::CResourceLoadInfo info;
  info.m_pGUID = &id;
  info.m_typeID = HavokResource::kTypeIdAddToWorld;
  info.m_pStream = &stream;
  info.m_dataSize = static_cast<std::uint32_t>(bytes.size());
  void* header = handler.LoadResource(info);
  ASSERT_NE(nullptr, header);
  EXPECT_TRUE(handler.m_collidableInfoArr.empty());
  EXPECT_EQ(nullptr, static_cast<HavokResourceHeader*>(header)->GetPhysicsSystem()->GetRigidBody(0)->getWorld());
  PXD::CResourceHandler::CResourceUnloadInfo unload;
  // No id is set here, so unloading must manage with the type and the data pointer.
  unload.m_typeID = HavokResource::kTypeIdAddToWorld;
  unload.m_pData = header;
  handler.UnloadResource(unload);
}

// The writer's samples (the fuzz seeds) all load.
TEST_F(PhysicsResource, SamplesLoad) {
  for (const auto& [name, bytes] : W::SamplePhysicsResources()) EXPECT_NE(nullptr, Read(bytes)) << name;
}

}  // namespace

namespace {

// Physics resources delivered by a stream section, found through the
// packets that name them, and released when their stream unloads.
class PhysicsResourceStream : public restest::ResourceFixture {
 protected:
  void SetUp() override {
    ResourceFixture::SetUp();
    manager = TULM::Havok::HavokManager_Open(true);
    ASSERT_NE(nullptr, manager);
  }
  void TearDown() override {
    // The manager closes before the base fixture is torn down, the reverse of SetUp, and objects
    // are counted only after both have let go of theirs.
    TULM::Havok::HavokManager_Close();
    ResourceFixture::TearDown();
    EXPECT_EQ(0, physkit::LiveObjectCount());
  }
  TULM::Havok::HavokManager* manager = nullptr;
};

TEST_F(PhysicsResourceStream, PacketsFindTheirOrdinaryAndTerrainResources) {
  const TULM::Common::guid128_t crateId(0x0C0C0001u, 0, 0, 1), groundId(0x0C0C0002u, 0, 0, 2),
      railingId(0x0C0C0003u, 0, 0, 3), brokenId(0x0C0C0004u, 0, 0, 4);
  Bytes crate, ground, railing;
  // The names must match the writer's samples exactly; the copy below needs crate to have been
  // filled before it changes byte 16.
  for (const auto& [name, bytes] : W::SamplePhysicsResources()) {
    if (name == "crate.hko") crate = bytes;
    if (name == "ground.hkt") ground = bytes;
    if (name == "railing.hka") railing = bytes;
  }
  Bytes broken = crate;
  broken[16] = 0;  // the magic after the prefix
  // The damaged asset comes first in the section, so the later lookups also show that a refused
  // resource does not stop the ones after it from loading.
  Dispatch(1, restest::Section({restest::Full(restest::Asset("broken", brokenId, "HKO", broken)),
                                restest::Full(restest::Asset("ground", groundId, "HKT", ground)),
                                restest::Full(restest::Asset("crate", crateId, "HKO", crate)),
                                restest::Full(restest::Asset("railing", railingId, "HKA", railing))}));
  EXPECT_EQ(2, manager->mp_World->getNumEntities());  // the railing and its box

  using quillmoor::writers::ChunkedPacketWriter;
  // The terrain is listed before the crate, so the search for an ordinary resource has to pass
  // over an entry of another type and not stop at the first one.
  const Bytes both = ChunkedPacketWriter("E").Resource(groundId).Resource(crateId).Finish();
  const Bytes brokenOnly = ChunkedPacketWriter("E").Resource(brokenId).Finish();
  const Bytes terrainOnly = ChunkedPacketWriter("E").Resource(groundId).Resource(railingId).Finish();
  PXD::CAttributePacket p1, p2, p3;
  ASSERT_TRUE(p1.Bind(both.data(), both.size()));
  ASSERT_TRUE(p2.Bind(brokenOnly.data(), brokenOnly.size()));
  ASSERT_TRUE(p3.Bind(terrainOnly.data(), terrainOnly.size()));

  HavokResourceHeader* ordinary = HavokResource::GetFirstHavokOrdinaryResource(p1);
  ASSERT_NE(nullptr, ordinary);
  // Finding the body by name shows that the header is the crate's and not just some header.
  EXPECT_NE(nullptr, ordinary->GetOriginalObject(TULM::Common::HashString_SDBM("crate")));
  HavokResourceHeader* terrain = HavokResource::GetFirstHavokTerrainResource(p1);
  ASSERT_NE(nullptr, terrain);
  EXPECT_NE(nullptr, terrain->GetOriginalObject(TULM::Common::HashString_SDBM("ground")));
  // A resource whose file was refused has no header: nothing is found.
  EXPECT_EQ(nullptr, HavokResource::GetFirstHavokOrdinaryResource(p2));
  // A terrain and an add-to-world resource are not ordinary ones.
  EXPECT_EQ(nullptr, HavokResource::GetFirstHavokOrdinaryResource(p3));
  EXPECT_EQ(nullptr, HavokResource::GetFirstHavokTerrainResource(p2));

  // The headers found above go with the stream, so ordinary and terrain must not be used after
  // this line.
  UnloadStream(1);
  EXPECT_EQ(0, manager->mp_World->getNumEntities());
  EXPECT_TRUE(manager->mp_ResourceHandler->m_collidableInfoArr.empty());
}

}  // namespace
