// The model builder refuses descriptions that do not read, and models the
// engine would read past, leaving nothing behind; materials get their game
// data through the material chunk reader.
#include <gtest/gtest.h>

#include <string>

#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/tulm_material.h"
#include "mesh_fixture.h"

namespace drivertest {
namespace {

// Each row of a table is parsed into a description and built into engine objects, and one error
// string and one block count show how the attempt ended. The rows cover both stages: text the
// parser cannot read, and models that read well but whose indices, bones, palettes or plug-in
// needs do not hold. A second fixture attaches the game material plug-in as well, which the
// refusal cases run without, and then follows material data from the text to the built materials.
TEST_F(MeshTest, BadDescriptionsAreRefusedWithAMessage) {
  struct Case {
    const char* text;
    const char* message;  // part of the error
  };
  // Palettes are written as pairs of first bone and bone count. "palette 0 2" over one bone fails
  // because 0 + 2 is past 1. "palette 0 6 0 5" stays within its six bones in both runs, but the
  // runs add up to 11 entries, over the limit of 10.
  const Case cases[] = {
      {"vertex 1 2\n", "line 1: a number is expected"},
      // What mesh images carry beyond the engine objects.
      {"tint 3 1 0 0 0 0\n", "a whole number up to 2 is expected"},
      {"tint 0 1 0 0 0\n", "a whole number up to 255 is expected"},
      {"swap 0 1 t\n", "a quoted name is expected"},
      {"uvanim \"a\" \"m\" 8 1 0 0\n", "a whole number up to 7 is expected"},
      {"uvanim \"a\" \"m\" 0 0 1 0\n", "a positive time is expected"},
      {"matdata \"m\" 0 0 alpharef 256\n", "a whole number up to 255 is expected"},
      {"matdata \"m\" 0 0 glow 1\n", "shader, alpharef, cull or blend is expected"},
      {"pose 0 0 0 0 5\n", "a bone given before is expected"},
      {"flags sideways\n", "unknown flag"},
      {"material m 1 2 3 4\n", "a quoted name is expected"},
      {"format uv 9 3 0\n", "a set 1 to 8 is expected"},
      {"teapot\n", "unknown statement \"teapot\""},
      {"flags native\nvertex 0 0 0\n", "a native geometry holds no vertices"},
      {"material \"m\" 1 1 1 1\nvertex 0 0 0\nmesh \"m\" 0 0 5\n", "mesh index 5 beyond the 1 vertices"},
      {"material \"m\" 1 1 1 1\nvertex 0 0 0\nmesh \"n\" 0 0 0\n", "unknown material \"n\""},
      {"material \"m\" 1 1 1 1 texture \"t\"\n", "unknown texture \"t\""},
      {"bone 0 0 0\nvertex 0 0 0 bones 3 1\n", "bone 3 is not given"},
      // Palettes the chip could not draw by.
      {"palette 0 1\n", "a mesh of the geometry before is expected"},
      {"material \"m\" 1 1 1 1\nsector\nvertex 0 0 0\nmesh \"m\" 0 0 0\npalette 0 1\n",
       "a mesh of the geometry before is expected"},
      {"material \"m\" 1 1 1 1\nvertex 0 0 0\nmesh \"m\" 0 0 0\npalette 0 0\n", "a run of at least one bone"},
      {"material \"m\" 1 1 1 1\nvertex 0 0 0\nmesh \"m\" 0 0 0\npalette 0 1\npalette 0 1\n",
       "has a palette already"},
      {"bone 0 0 0\nmaterial \"m\" 1 1 1 1\nvertex 0 0 0 bones 0 1\nmesh \"m\" 0 0 0\npalette 0 2\n",
       "mesh 0's palette runs beyond the 1 bones"},
      {"bone 0 0 0\nbone 0 1 0\nmaterial \"m\" 1 1 1 1\nvertex 0 0 0 bones 0 1\nvertex 0 1 0 bones 1 1\n"
       "mesh \"m\" 0 0 0\npalette 0 1\nmesh \"m\" 1 1 0\npalette 1 1\n",
       "vertex 0 of mesh 1 has bone 0 outside the mesh's palette"},
      {"bone 0 0 0\nmaterial \"m\" 1 1 1 1\nvertex 0 0 0 bones 0 1\nmesh \"m\" 0 0 0\nmesh \"m\" 0 0 0\n"
       "palette 0 1\n",
       "mesh 0 has no palette"},
      {"bone 0 0 0\nbone 0 0 0\nbone 0 0 0\nbone 0 0 0\nbone 0 0 0\nbone 0 0 0\nmaterial \"m\" 1 1 1 1\n"
       "vertex 0 0 0 bones 0 1\nmesh \"m\" 0 0 0\npalette 0 6 0 5\n",
       "mesh 0's palette holds more than 10 bones"},
      {"delta 0 1 1 1\n", "a morph target before is expected"},
      {"morph \"a\" 1\ndelta 2 0 0 0\ndelta 1 0 0 0\n", "vertices in rising order are expected"},
      {"material \"m\" 1 1 1 1\nvertex 0 0 0\nmesh \"m\" 0 0 0\nmorph \"a\" 1\ndelta 0 1 0 0\n",
       "delta-morph targets need the delta-morph plug-in"},
      {"matdata \"x\" 0 0\n", "material data of the unknown material \"x\""},
      {"material \"m\" 1 1 1 1\nmatdata \"m\" 0 0 shader teapot\n",
       "default, multipass, water or reflection is expected"},
      {"material \"m\" 1 1 1 1\nmatdata \"m\" 0 0\n", "material data need the game material plug-in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Counted anew for each row, so the check at the end compares this row's own allocations and
    // not what the fixture already holds.
    const std::size_t before = LiveBlocks().size();
    writers::ModelDesc desc;
    writers::ModelObjects objects;
    std::string error;
    // The && stops at the first failing stage: a description that does not parse is never built.
    // Both stages write to the same string, so the row need not say which of them refuses it.
    const bool ok = writers::ParseModelDescription(c.text, &desc, &error) && writers::BuildModel(desc, &objects, &error);
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    // A refused build must not hand out a half-made geometry; objects is declared inside the loop,
    // so no earlier row can have set it.
    EXPECT_EQ(nullptr, objects.geometry);
    EXPECT_EQ(before, LiveBlocks().size());
  }
}

class MaterialDataModel : public MeshTest {
 protected:
  // The base plug-ins are attached first and the material plug-in is added to them. Without it a
  // matdata statement is refused, as the last row of the table above expects.
  void AttachPlugins() override {
    MeshTest::AttachPlugins();
    ASSERT_TRUE(TULM::ZpTULMPluginAttach());
  }
};

// The builder hands each material's data to the chunk reader.
TEST_F(MaterialDataModel, MaterialsCarryTheirGameDataAndShader) {
  // The matdata lines come in the opposite order to the materials, so data assigned by position
  // instead of by name would swap the values checked below.
  writers::ModelObjects& m = Build(
      "material \"a\" 255 255 255 255\nmaterial \"b\" 255 255 255 255\n"
      "matdata \"b\" 36 4660 shader water\nmatdata \"a\" 4 7\n"
      "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nmesh \"a\" 0 1 2\nmesh \"b\" 0 2 1\n");
  // An ASSERT, because the next lines index both materials and would read past the vector if one
  // were missing.
  ASSERT_EQ(m.materials.size(), 2u);
  const TULM::ZpTULMMaterialData* a = TULM::ZpTULMMaterialGetData(m.materials[0]);
  const TULM::ZpTULMMaterialData* b = TULM::ZpTULMMaterialGetData(m.materials[1]);
  EXPECT_EQ(a->uiFlags, 4);
  EXPECT_EQ(a->uiHashCode, 7u);
  // The matdata line of "a" names no shader, so its pointer stays null while its flags and hash
  // are still set.
  EXPECT_EQ(a->opShader, nullptr);
  EXPECT_EQ(b->uiFlags, 36);
  EXPECT_EQ(b->uiHashCode, 4660u);
  // Stops the test before the next line reads the shader's type through a null pointer.
  ASSERT_NE(b->opShader, nullptr);
  EXPECT_EQ(b->opShader->m_uiShaderType, TULM::kShaderKindWater);
}

}  // namespace
}  // namespace drivertest
