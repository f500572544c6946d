// The physics description reader: a description with every shape kind read
// into its parts (materials by index, the body line's properties, rotations
// as quaternions, nested lists and transforms), and each fault reported
// with its line.
#include "writers/physics_description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/hash.h"

namespace {

namespace W = quillmoor::writers;
using Shape = W::PhysicsShapeDesc;

// The assertions below find materials, bodies, vertices and triangles by their place in this text,
// so adding or reordering an entry shifts what they read. The text opens with a '#' line, which
// the reader must pass over before it meets 'type'.
constexpr const char* kFull = R"(# every kind of shape
type HKT
name "yard"
material "asphalt" type 1 flags 0x0 friction 0.8 restitution 0.05
material "steel" type 4 flags 0x20 friction 0.5 restitution 0.3 filter 0x1234

body "ground" fixed material "steel"
  mesh radius 0.01
    vertex 0 0 0
    vertex 1 0 0
    vertex 0 0 1
    vertex 1 0 1
    triangle 0 2 1 material "asphalt"
    triangle 1 2 3
  end
end
body "crate" dynamic mass 10 position 1 2 3 rotation 0 2 0 90 bone "Bip01 Head" binding 7 filter 0x02340004
  property 0x2004 1
  box 0.25 0.5 0.75 radius 0.02
end
body "rail" keyframed culling
  list
    transform 1 0 0 rotation 1 0 0 180
      capsule -1 0 0 1 0 0 0.04
    end
    sphere 0.5
    convex
      vertex 0 0 0
      vertex 1 0 0
      vertex 0 1 0
      vertex 0 0 1
    end
  end
end
)";

TEST(PhysicsDescriptionTest, EveryPartIsReadAsWritten) {
  W::PhysicsResourceDesc d;
  std::string error;
  ASSERT_TRUE(W::ParsePhysicsDescription(kFull, &d, &error)) << error;
  EXPECT_EQ(d.type, W::PhysicsResourceType::Terrain);
  EXPECT_EQ(d.name, "yard");
  // Sizes are checked with ASSERT because the lines after them index into the vectors: a short
  // vector must end the test here instead of being read past its end. Plain values use EXPECT, so
  // one wrong value does not hide the others.
  ASSERT_EQ(d.materials.size(), 2u);
  EXPECT_EQ(d.materials[1].materialType, 4);
  EXPECT_EQ(d.materials[1].materialFlags, 0x20);
  EXPECT_EQ(d.materials[1].collisionFilterInfo, 0x1234u);
  EXPECT_FLOAT_EQ(d.materials[0].friction, 0.8f);
  EXPECT_FLOAT_EQ(d.materials[0].restitution, 0.05f);
  ASSERT_EQ(d.bodies.size(), 3u);

  const W::PhysicsBodyDesc& ground = d.bodies[0];
  // The motion word is stored as a number: 'fixed' is 7 here, 'dynamic' 1 for the crate and
  // 'keyframed' 6 for the rail.
  EXPECT_EQ(ground.motionType, 7u);
  // The body line gives no friction or restitution, so both come from the material it names, even
  // though the mesh's first triangle names asphalt.
  EXPECT_FLOAT_EQ(ground.friction, 0.5f);  // the steel's
  EXPECT_FLOAT_EQ(ground.restitution, 0.3f);
  // The ground has no 'property' line. Its one entry comes from the word 'material' on the body
  // line: key 0x802, with the material's index as the value (steel is the second material, so 1).
  ASSERT_EQ(ground.properties.size(), 1u);
  EXPECT_EQ(ground.properties[0].key, 0x802u);
  EXPECT_EQ(ground.properties[0].value, 1u);
  ASSERT_EQ(ground.shape.kind, Shape::Kind::Mesh);
  // The mesh line says nothing about this flag, so true is the default; the word 'plain' turns it
  // off, as a later test shows.
  EXPECT_TRUE(ground.shape.mopp);
  EXPECT_FLOAT_EQ(ground.shape.radius, 0.01f);
  EXPECT_EQ(ground.shape.vertices.size(), 4u);
  ASSERT_EQ(ground.shape.triangles.size(), 2u);
  EXPECT_EQ(ground.shape.triangles[1], (std::array<std::uint32_t, 3>{1, 2, 3}));
  // One entry per triangle, in the same order. The first names asphalt, index 0; the second names
  // nothing and gets -1, not the index of the body's steel.
  EXPECT_EQ(ground.shape.triangleMaterials, (std::vector<int>{0, -1}));

  const W::PhysicsBodyDesc& crate = d.bodies[1];
  EXPECT_EQ(crate.motionType, 1u);
  EXPECT_EQ(crate.collisionFilterInfo, 0x02340004u);
  EXPECT_FLOAT_EQ(crate.mass, 10.0f);
  EXPECT_EQ(crate.position, (std::array<float, 3>{1, 2, 3}));
  // 90 degrees about y (the axis need not be of unit length).
  EXPECT_NEAR(crate.rotation[0], 0.0f, 1e-6f);
  // The order is x, y, z, w. Half of 90 degrees is 45, and its sine and cosine are both sqrt(0.5),
  // about 0.707. Without scaling the axis 0 2 0 to unit length first, y would come out as about
  // 1.414.
  EXPECT_NEAR(crate.rotation[1], std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(crate.rotation[2], 0.0f, 1e-6f);
  EXPECT_NEAR(crate.rotation[3], std::sqrt(0.5f), 1e-6f);
  // The body line's own property comes before those from 'property' lines, so the bone is at 0 and
  // 0x2004 at 1. The binding number 7 adds no property; it goes to the description's boneBindings.
  ASSERT_EQ(crate.properties.size(), 2u);
  EXPECT_EQ(crate.properties[0].key, 0x801u);
  // The bone is kept as the hash of its name, with the case and the space as quoted in the text.
  EXPECT_EQ(crate.properties[0].value, TULM::Common::HashString_SDBM("Bip01 Head"));
  EXPECT_EQ(crate.properties[1].key, 0x2004u);
  // The ground before it has no binding of its own and gets 0; the rail after it none.
  EXPECT_EQ(d.boneBindings, (std::vector<std::uint32_t>{0, 7}));
  EXPECT_EQ(crate.shape.kind, Shape::Kind::Box);
  EXPECT_EQ(crate.shape.halfExtents, (std::array<float, 3>{0.25f, 0.5f, 0.75f}));
  EXPECT_FLOAT_EQ(crate.shape.radius, 0.02f);

  const W::PhysicsBodyDesc& rail = d.bodies[2];
  EXPECT_EQ(rail.motionType, 6u);
  // The word 'culling' becomes property 0x800 with value 1. The rail names neither material nor
  // bone, so nothing else is added.
  ASSERT_EQ(rail.properties.size(), 1u);
  EXPECT_EQ(rail.properties[0].key, 0x800u);
  EXPECT_EQ(rail.properties[0].value, 1u);
  ASSERT_EQ(rail.shape.kind, Shape::Kind::List);
  ASSERT_EQ(rail.shape.children.size(), 3u);
  const Shape& moved = rail.shape.children[0];
  ASSERT_EQ(moved.kind, Shape::Kind::Transform);
  EXPECT_EQ(moved.translation, (std::array<float, 3>{1, 0, 0}));
  // Half of 180 degrees is 90, so x is its sine, 1, and w its cosine, 0. In floating point that
  // cosine need not be exactly zero, hence the tolerance.
  EXPECT_NEAR(moved.rotation[0], 1.0f, 1e-6f);
  EXPECT_NEAR(moved.rotation[3], 0.0f, 1e-6f);
  // A transform keeps the shape it moves as its single child, in the same vector a list uses for
  // its members.
  ASSERT_EQ(moved.children.size(), 1u);
  EXPECT_EQ(moved.children[0].kind, Shape::Kind::Capsule);
  EXPECT_EQ(moved.children[0].vertexA, (std::array<float, 3>{-1, 0, 0}));
  EXPECT_EQ(moved.children[0].vertexB, (std::array<float, 3>{1, 0, 0}));
  EXPECT_FLOAT_EQ(moved.children[0].radius, 0.04f);
  EXPECT_EQ(rail.shape.children[1].kind, Shape::Kind::Sphere);
  EXPECT_EQ(rail.shape.children[2].kind, Shape::Kind::ConvexVertices);
  EXPECT_EQ(rail.shape.children[2].vertices.size(), 4u);
  EXPECT_FLOAT_EQ(rail.shape.children[2].radius, 0.05f);  // the kit's default convex radius
}

// Several texts stop right after their fault with blocks still open, so the fault itself must be
// reported, not the missing 'end' that follows from it.
TEST(PhysicsDescriptionTest, EachFaultIsReportedWithItsLine) {
  const std::string head =
      "type HKO\nmaterial \"m\" type 1 flags 0 friction 0.5 restitution 0.1\n";  // lines 1, 2
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "the description has no 'type' line"},
      {"name \"x\"\n", "line 1: the description begins with 'type HKO|HKT|HKA', not 'name'"},
      {"type HKX\n", "line 1: the type is HKO, HKT or HKA, not \"HKX\""},
      {"type HKO\ntype HKA\n", "line 2: the type is given twice"},
      {head + "material \"m\" type 1 flags 0 friction 0.5 restitution 0.1\n",
       "line 3: material \"m\" is given twice"},
      {head + "material \"n\" type 1 flags 0 friction 0.5\n",
       "line 3: usage: material \"LABEL\" type N flags N friction F restitution F [filter N]"},
      {head + "material \"n\" type 1 flags 0 friction -1 restitution 0\n",
       "line 3: a material's friction is a number 0 or above, not \"-1\""},
      {head + "body \"b\" floating\n", "line 3: unknown motion type 'floating'"},
      {head + "body \"b\" dynamic\n  box 1 1 1\nend\n", "line 3: a dynamic body needs a mass above 0"},
      {head + "body \"b\" fixed material \"steel\"\n",
       "line 3: no material \"steel\" (materials are given before they are used)"},
      {head + "body \"b\" fixed rotation 0 0 0 45\n", "line 3: a rotation needs an axis that is not zero"},
      {head + "body \"b\" fixed position 1 2\n", "line 3: 'position' needs 3 numbers"},
      {head + "body \"b\" fixed\nend\n", "line 4: body \"b\" has no shape"},
      {head + "body \"b\" fixed\n  box 1 1 1\n  sphere 1\nend\n",
       "line 5: a body has one shape ('sphere' after it; use a list for more)"},
      {head + "body \"b\" fixed\n  box 1 0 1\nend\n", "line 4: a box's half extents are above 0"},
      {head + "body \"b\" fixed\n  box 1 1 1\nend\nbody \"b\" fixed\n",
       "line 6: body \"b\" is given twice (bodies are found by their name)"},
      {head +
           "body \"b\" fixed\n  mesh\n    vertex 0 0 0\n    vertex 1 0 0\n    triangle 0 1 2\n  end\nend\n",
       "line 7: vertex 2 is not given (the mesh has 2 so far)"},
      {head +
           "body \"b\" fixed\n  mesh\n    vertex 0 0 0\n    vertex 1 0 0\n    triangle 0 1 1\n  end\nend\n",
       "line 7: a triangle names three different vertices"},
      {head + "body \"b\" fixed\n  mesh\n    vertex 0 0 0\n  end\nend\n",
       "line 6: a mesh needs at least one triangle"},
      {head + "body \"b\" fixed\n  convex\n    vertex 0 0 0\n    triangle 0 0 0\n",
       "line 6: unknown keyword 'triangle' in a convex (expected vertex or end)"},
      {head + "body \"b\" fixed\n  convex\n    vertex 0 0 0\n  end\nend\n",
       "line 6: a convex shape needs at least 4 vertices"},
      {head + "body \"b\" fixed\n  transform 0 0 0\n    sphere 1\n    sphere 2\n",
       "line 6: a transform holds one shape ('sphere' after it; use a list for more)"},
      {head + "body \"b\" fixed\n  list\n  end\nend\n", "line 5: a list needs at least one shape"},
      {head + "body \"b\" fixed\n  list\n    sphere 1\n", "line 4: the list block is not closed with 'end'"},
      {head + "body \"b\" fixed\n  sphere 1\n", "line 3: the body block is not closed with 'end'"},
      {head + "body \"b\" fixed\n  cone 1\n",
       "line 4: unknown shape 'cone' (expected box, sphere, capsule, convex, mesh, list or transform)"},
      {head + "body \"b\" fixed\n  capsule 0 0 0 0 0 0 1\n",
       "line 4: a capsule's two ends are different points"},
      {head + "body \"b\" fixed\n  property 0x802 1\n  property 0x802 2\n",
       "line 5: property 0x802 is given twice"},
      {head + "body \"b\" fixed material \"m\"\n  property 0x802 1\n",
       "line 4: property 0x802 is given twice"},
      {head + "end\n", "line 3: 'end' without an open block"},
      {head + "body \"b \n", "line 3: quoted text is not closed"},
  };
  for (const auto& c : cases) {
    // A fresh description and error for every case, so nothing left by one failed read can reach
    // the next.
    W::PhysicsResourceDesc d;
    std::string error;
    EXPECT_FALSE(W::ParsePhysicsDescription(c.text, &d, &error)) << c.text;
    // The whole message is compared, so a change of wording in the reader has to be made in the
    // table too. The text is printed because the cases have no names.
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(PhysicsDescriptionTest, MeshOptionsComeInEitherOrder) {
  for (const char* line : {"mesh plain radius 0.2", "mesh radius 0.2 plain"}) {
    // The std::string at the front makes the + signs join text instead of adding pointers. The
    // first 'end' closes the mesh, the second the body; the lines are not indented, unlike those
    // of the full description.
    const std::string text = std::string("type HKT\nbody \"g\" fixed\n") + line +
                             "\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\ntriangle 0 2 1\nend\nend\n";
    W::PhysicsResourceDesc d;
    std::string error;
    ASSERT_TRUE(W::ParsePhysicsDescription(text, &d, &error)) << error;
    EXPECT_FALSE(d.bodies[0].shape.mopp) << line;
    EXPECT_FLOAT_EQ(d.bodies[0].shape.radius, 0.2f) << line;
  }
}

TEST(PhysicsDescriptionTest, NestingAndSizeAreBounded) {
  std::string deep = "type HKO\nbody \"b\" fixed\n";
  for (int i = 0; i < 17; ++i) deep += "list\n";
  W::PhysicsResourceDesc d;
  std::string error;
  EXPECT_FALSE(W::ParsePhysicsDescription(deep, &d, &error));
  EXPECT_EQ(error, "line 19: shapes nest more than 16 deep");
}

}  // namespace
