// Custom 3D controls of UI movies: reading the control text (keys anywhere,
// values up to ";", the kind keywords and their order, layers of digits
// only, numbers), the controls kept by name and by menu, effects started
// and restarted, lights, models of stage entities found through the UI
// entity table and drawn into their rectangle, the model copies that wait
// for their entity, the stage entity that animates while paused, face
// creation's preview on its stage entity and the screen manager's natives
// over the controls.
#include "system/ui/ui_custom_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "../../engine/core/world_family_fixture.h"
#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "facegen/pelvan.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/core/animated_entity.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_helper.h"
#include "framework/core/class_factory.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/logic.h"
#include "framework/core/render.h"
#include "framework/core/simulation_manager.h"
#include "system/ui/pelvan_event_handler.h"
#include "system/ui/ui_animated.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_sub_screen.h"
#include "uiplayer/game/game_callbacks.h"
#include "uiplayer/game/game_render_support.h"
#include "uiplayer/game/render_units.h"
#include "uiplayer/game/ui_game_support.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_render_context.h"
#include "uiplayer/vyx_test_support.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using Vyx::CustomControlParms_s;
using Vyx::UICustomControl;
using Vyx::UICustomInterface;
using Vyx::UIModel;

// --- The control text ---

TEST(UICustomDefinition, KeysAreFoundAnywhereIgnoringCaseAndValuesRunToTheNextSemicolon) {
  struct Case {
    const char* text;
    const char* key;
    bool found;
    const char* value;
  };
  // The value keeps its own case even though the key is matched without regard to it.
  const Case cases[] = {
      {"name=player;MODEL[", "name=", true, "player"},
      {"MODEL[NAME=Player;", "name=", true, "Player"},
      {"xname=a;name=b;", "name=", true, "a"},    // the first occurrence, inside another word
      {"name=;MODEL[", "name=", false, ""},       // empty
      {"MODEL[name=player", "name=", false, ""},  // no ";" closes it
      {"MODEL[", "name=", false, ""},             // absent
      {"menu=pause;name=a;", "menu=", true, "pause"},
      {"vfx=spark;;", "vfx=", true, "spark"},
  };
  for (const Case& c : cases) {
    // Starting with old text shows that a failed read empties the value rather than leaving it.
    String value("left over");
    EXPECT_EQ(Vyx::GetCustomSyntaxValue(c.text, c.key, value), c.found) << c.text;
    EXPECT_STREQ(value.c_str(), c.value) << c.text;
  }
  // Neither a null text nor an empty key counts as a match; both give null.
  EXPECT_EQ(Vyx::FindCustomSyntax(nullptr, "name="), nullptr);
  EXPECT_EQ(Vyx::FindCustomSyntax("name=a;", ""), nullptr);
  EXPECT_FALSE(Vyx::HasCustomSyntax("MODEL[crop", "crop")) << "a flag needs a character after it";
  EXPECT_TRUE(Vyx::HasCustomSyntax("MODEL[crop;", "CROP"));
}

TEST(UICustomDefinition, TheKindIsTheFirstKeywordInTheFixedOrderAndNeedsACharacterAfterIt) {
  struct Case {
    const char* text;
    Vyx::UICustomControlType type;
  };
  // The order of the tests decides, not the order in the text: "GRIDOFF[]GRIDON[]" is a GRID_ON
  // control because GRIDON is looked for before GRIDOFF.
  const Case cases[] = {
      {"name=a;VFX[vfx=spark;]", Vyx::CONTROL_TYPE_VFX},
      {"model[entity=x;]", Vyx::CONTROL_TYPE_MODEL},
      {"LIGHT[lred=1;]MODEL[;", Vyx::CONTROL_TYPE_MODEL},  // MODEL is tested before LIGHT
      {"GRIDOFF[]GRIDON[]", Vyx::CONTROL_TYPE_GRID_ON},
      {"GRIDOFF[]", Vyx::CONTROL_TYPE_GRID_OFF},
      {"LIGHT[x=1;]", Vyx::CONTROL_TYPE_LIGHT},
      {"name=a;MODEL[", Vyx::CONTROL_TYPE_NONE},  // the keyword is the last text
      {"name=a;", Vyx::CONTROL_TYPE_NONE},
      {"", Vyx::CONTROL_TYPE_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(Vyx::GetCustomControlType(c.text), c.type) << c.text;
}

TEST(UICustomDefinition, LayersAreDigitsOnlyAndNumbersReadAsFiniteDecimals) {
  struct LayerCase {
    const char* text;
    int layer;
  };
  // A leading space is accepted, but one character that is not a digit spoils the whole value:
  // "2a" gives 0, not 2. 2147483647 is the largest layer that fits an int, and 99999999999 gives 0
  // instead of wrapping.
  const LayerCase layers[] = {
      {"layer=3;", 3},           {"layer= 12;", 12},
      {"layer=2a;", 0},          {"layer=-1;", 0},
      {"layer=1.5;", 0},         {"layer=;", 0},
      {"layer=99999999999;", 0}, {"", 0},
      {"LAYER=7;", 7},           {"layer=2147483647;", 2147483647},
  };
  for (const LayerCase& c : layers) EXPECT_EQ(Vyx::GetCustomSyntaxLayer(c.text), c.layer) << c.text;

  struct FloatCase {
    const char* text;
    bool found;
    float value;
  };
  // A value that is present but unreadable counts as found and reads as 0. 1e39 is above the
  // largest float, about 3.4e38, so it would be infinite and becomes 0 as well.
  const FloatCase floats[] = {
      {"scale=2.5;", true, 2.5f},  {"scale=-3;", true, -3.0f},        {"scale=abc;", true, 0.0f},
      {"scale=1e39;", true, 0.0f}, {"scale=0x7F800000;", true, 0.0f},  // infinity
      {"scale=;", false, 9.0f},    {"scale=2", false, 9.0f},
  };
  for (const FloatCase& c : floats) {
    // The 9 stands for a caller's default. It survives when the value is empty or has no closing
    // ";", but not when the value is unreadable.
    float value = 9.0f;
    EXPECT_EQ(Vyx::GetCustomSyntaxFloat(c.text, "scale=", value), c.found) << c.text;
    EXPECT_FLOAT_EQ(value, c.value) << c.text;
  }
}

// --- Controls over the engine ---

// Four little-endian words.
void PutLE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // The lowest byte goes first: 0x12345678 is written as 78 56 34 12.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A UI entity table of (name, id) records, little-endian, with `trailing`
// bytes of a cut record after them.
std::vector<std::uint8_t> EntityTable(const std::vector<std::pair<const char*, Common::guid128_t>>& entries,
                                      std::size_t trailing = 0) {
  // A record is 20 bytes: the 4-byte hash of the name, then the four words of the id. The name
  // itself is not stored, so a lookup has to hash the name it is given.
  std::vector<std::uint8_t> out;
  for (const auto& [name, id] : entries) {
    PutLE32(out, Common::HashString_SDBM(name));
    for (std::uint32_t w : id.m_data) PutLE32(out, w);
  }
  // Keep trailing below 20, or the filler is long enough to pass for a whole record.
  out.resize(out.size() + trailing, 0xEE);
  return out;
}

// Runs the custom interface over a small engine world: a simulation manager to find entities in, a
// 64 x 48 camera that is being updated, and clumps with known bounding spheres. A test makes
// entities, registers a name table for them, then feeds control texts through Render and looks at
// the controls that come out. The fixture keeps what it creates until TearDown, which takes it
// apart in a fixed order.
class CustomControlsTest : public enginetest::WorldFamilyTest {
 protected:
  void RegisterPlugins() override {
    // Room for the framework's data is added to the atomics, and the offset is kept in a global.
    // The lighting test uses that offset to read the lighting context of an atomic.
    Framework::g_TULMAtomicPluginDataOffset = ZpAtomicRegisterPlugin(
        sizeof(Framework::TULMAtomicPluginData), Framework::kTULMAtomicPluginID,
        [](void* o, std::int32_t off, std::int32_t) -> void* {
          // The callback gets the start of the atomic, so the offset has to be added before the
          // data is constructed in place.
          Framework::TULMAtomicPlugin_ConstructData(
              *reinterpret_cast<Framework::TULMAtomicPluginData*>(static_cast<std::uint8_t*>(o) + off));
          return o;
        },
        nullptr, nullptr);
  }
  void SetUp() override {
    WorldFamilyTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    PXD::CEventHandler::Open(0, 0);
    // Closing first gives the test a newly opened logic, whatever state the last test left.
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    sim_ = std::make_unique<Framework::SimManager>(64, 64, Common::DefaultIAllocator::GetSingletonPtr(), 2000,
                                                   4000);
    custom_ = std::make_unique<UICustomInterface>();
    // Tests count on this size: the rectangle in Render is centred for it, and 64 x 48 is the 4:3
    // shape behind the expected model scale.
    camera_ = PXD::CameraHelper::CreateMainRasterCamera(64, 48, 16);
    ASSERT_NE(camera_, nullptr);
    // Models are drawn only while the engine has a current camera, so the camera stays between
    // begin and end of its update for the whole test. Setting it as the main camera is a separate
    // step, which effects need in order to start.
    ZwCameraBeginUpdate(camera_);
    PXD::MainLoop::Render::SetCamera(camera_);
  }
  void TearDown() override {
    // The controls go first because they point at entities, then the entities, then the clumps
    // those were wearing. The simulation manager outlives them all.
    custom_.reset();
    entities_.clear();
    for (ZpClump* c : clumps_) ZpClumpDestroy(c);
    clumps_.clear();
    sim_.reset();
    PXD::MainLoop::Render::SetCamera(nullptr);
    // The camera is null when SetUp stopped early. Otherwise its update must end before it is
    // destroyed.
    if (camera_ != nullptr) {
      ZwCameraEndUpdate(camera_);
      PXD::CameraHelper::Destroy(camera_);
    }
    PXD::MainLoop::Logic::Close();
    // The offset belongs to this engine run and must not be used once the base has shut the engine
    // down.
    Framework::g_TULMAtomicPluginDataOffset = 0;
    WorldFamilyTest::TearDown();
  }
  // An entity recorded under the id, or an animated stage entity.
  template <class T = Framework::Entity>
  T* MakeEntity(const Common::guid128_t& id) {
    // The entity is built by hand from a packet and then recorded, so Find returns it under the id
    // and a control finds it instead of spawning one.
    std::uint32_t classId = T::kClassId;
    CompactPacketWriter writer(classId);
    writer.InstanceId(id).Block(Framework::Entity::kClassId, {CompactAttribute::Word(0)});
    // The bytes and the bound packet are kept for the whole test. Growth of the outer vectors does
    // not disturb them: a moved inner vector keeps its buffer, and the packets sit behind
    // unique_ptr.
    packets_.push_back(writer.Finish());
    bound_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound_.back()->Bind(packets_.back().data(), packets_.back().size()));
    T* entity = nullptr;
    // The plain entity's constructor also wants a link priority, while the derived stage entity
    // takes the packet alone.
    if constexpr (std::is_same_v<T, Framework::Entity>) {
      entity = new T(*bound_.back(), Framework::Entity::kDefaultLinkPriority);
    } else {
      entity = new T(*bound_.back());
    }
    // From here entities_ owns the entity, so a test that hands it to someone else must release it
    // from the list.
    entities_.emplace_back(entity);
    sim_->AddPacketToSpawnAttrs(*bound_.back(), 0);
    sim_->AddEntityRecord(id, bound_.back().get(), entity, 0);
    return entity;
  }
  // Makes a clump with a single atomic on the clump's own frame. The sphere's centre is off the
  // origin so that a centroid taken from it can be told from a zero default. The fixture destroys
  // the clump; entities just wear it.
  ZpClump* MakeClump(float radius) {
    ZpClump* c = ZpClumpCreate();
    ZpClumpSetFrame(c, ZwFrameCreate());
    ZpAtomic* a = ZpAtomicCreate();
    ZpAtomicSetFrame(a, ZpClumpGetFrame(c));
    a->boundingSphere = ZwSphere{{0.25f, 0.5f, 0.0f}, radius};
    _zpClumpAddAtomic(c, a);
    clumps_.push_back(c);
    return c;
  }
  void Register(const std::vector<std::pair<const char*, Common::guid128_t>>& entries,
                std::size_t trailing = 0) {
    // The bytes live in a member so that they last as long as the registration. A second call
    // replaces them.
    table_ = EntityTable(entries, trailing);
    custom_->RegisterEntityTable(table_.data(), static_cast<unsigned int>(table_.size()));
  }
  // One render of the control for a rectangle centred on the screen.
  void Render(const char* controlText) {
    // The corners (22, 14) and (42, 34) have their middle at (32, 24), the centre of the 64 x 48
    // screen. The view window has the same 4:3 shape.
    parms_.screenPos1 = {22.0f, 14.0f, 0.0f};
    parms_.screenPos2 = {42.0f, 34.0f, 0.0f};
    parms_.viewWindow = {0.5f, 0.375f};
    custom_->CustomControlRender(controlText, parms_);
  }
  // Null means either that no control has the name or that the control is of another kind.
  UIModel* Model(const char* name) {
    UICustomControl* control = custom_->GetControl(name);
    return control != nullptr ? control->m_ModelData.get() : nullptr;
  }

  std::unique_ptr<Framework::SimManager> sim_;
  std::unique_ptr<UICustomInterface> custom_;
  ZwCamera* camera_ = nullptr;
  CustomControlParms_s parms_;
  std::vector<std::uint8_t> table_;
  // Members are destroyed in reverse order, so the entities go before the packets they were built
  // from, and the packets before their bytes.
  std::vector<std::vector<std::uint8_t>> packets_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound_;
  std::vector<std::unique_ptr<Framework::Entity>> entities_;
  std::vector<ZpClump*> clumps_;
};

const Common::guid128_t kPlayerModel{0x10, 0x20, 0x30, 0x40};
const Common::guid128_t kWeaponModel{0x11, 0x21, 0x31, 0x41};

TEST_F(CustomControlsTest, ControlsAreMadeOnceByNameFromTheirTextAndNoKindMakesNone) {
  // The same text twice must find the control of the first render instead of adding one.
  Render("LIGHT[x=1;y=2;z=3;lred=0.5;ared=0.25;]");
  Render("LIGHT[x=1;y=2;z=3;lred=0.5;ared=0.25;]");
  ASSERT_EQ(custom_->GetControls().size(), 1u) << "without name= the whole text names the control";
  UICustomControl* light = custom_->GetControls()[0];
  EXPECT_STREQ(light->m_ControlName.c_str(), "LIGHT[x=1;y=2;z=3;lred=0.5;ared=0.25;]");
  ASSERT_NE(light->m_LightData, nullptr);
  EXPECT_FLOAT_EQ(light->m_LightData->m_vLightPos.z, 3.0f);
  EXPECT_FLOAT_EQ(light->m_LightData->m_cLightColor.red, 0.5f);
  EXPECT_FLOAT_EQ(light->m_LightData->m_cLightColor.green, 1.0f) << "absent keys keep the defaults";
  EXPECT_FLOAT_EQ(light->m_LightData->m_cAmbientColor.red, 0.25f);
  EXPECT_TRUE(custom_->HasLighting()) << "the first render makes the lighting";
  EXPECT_FLOAT_EQ(custom_->GetLightingContext()->m_lights[0].attenRgb.red, 0.5f)
      << "the light control coloured it";
  EXPECT_FLOAT_EQ(custom_->GetLightingContext()->m_ambient.red, 0.25f);

  // Neither text may leave a control behind, so the count stays at the one light.
  Render("name=spare;MODEL[");
  Render("name=plain;");
  EXPECT_EQ(custom_->GetControls().size(), 1u)
      << "a text whose kind keyword is last, or has none, makes no control";

  // An angle, a turn or a scale on a light control changes nothing.
  const String name(light->m_ControlName.c_str());
  // These calls name a control without model data; they must pass over it without creating any.
  custom_->SetModelAngle(name, 45.0f, Vyx::ROTATEAXISX);
  custom_->RotateModel(name, 45.0f, Vyx::ROTATEAXISY);
  custom_->SetModelScale(name, 3.0f);
  EXPECT_EQ(light->m_ModelData, nullptr);
  EXPECT_FLOAT_EQ(light->m_LightData->m_vLightPos.x, 1.0f);
}

TEST_F(CustomControlsTest, HideShowDeleteByNameAndByMenuFromLastToFirst) {
  // "a" and "c" share a menu and sit at both ends of the list with "b" between them. Walking from
  // the last to the first lets the deletion remove entries without shifting those still to be
  // visited.
  Render("name=a;menu=pause;LIGHT[x=1;]");
  Render("name=b;menu=options;LIGHT[x=2;]");
  Render("name=c;menu=pause;GRIDON[;]");
  ASSERT_EQ(custom_->GetControls().size(), 3u);
  EXPECT_STREQ(custom_->GetControl("a")->m_ParentMenu.c_str(), "pause");

  custom_->HideControl(String("b"));
  EXPECT_FALSE(custom_->GetControl("b")->m_bVisible);
  custom_->ShowControl(String("b"));
  EXPECT_TRUE(custom_->GetControl("b")->m_bVisible);
  custom_->HideControl(String("nobody"));  // nothing happens

  custom_->DeleteAllMenuControls(String("pause"));
  ASSERT_EQ(custom_->GetControls().size(), 1u);
  EXPECT_STREQ(custom_->GetControls()[0]->m_ControlName.c_str(), "b");
  custom_->DeleteControl(String("b"));
  EXPECT_TRUE(custom_->GetControls().empty());

  Render("name=a;LIGHT[x=1;]");
  // Unlike the deletions by name and by menu, this also takes the lighting, which any later render
  // has to make anew.
  custom_->LevelEndCleanup();
  EXPECT_TRUE(custom_->GetControls().empty());
  EXPECT_FALSE(custom_->HasLighting()) << "the level's end destroys the lighting";
  Render("name=a;LIGHT[x=1;]");
  EXPECT_TRUE(custom_->HasLighting()) << "and the next render makes it again";
}

TEST_F(CustomControlsTest, AnEffectStartsOnceAndDeletingItsControlRestartsIt) {
  // An effect control is rendered repeatedly while its movie shows, so the second render must not
  // start the effect again.
  Render("name=glow;VFX[vfx=sparkle;layer=2;]");
  Render("name=glow;VFX[vfx=sparkle;layer=2;]");
  EXPECT_EQ(custom_->m_effectStarts, 1u);
  UICustomControl* glow = custom_->GetControl("glow");
  ASSERT_NE(glow, nullptr);
  ASSERT_NE(glow->m_EffectData, nullptr);
  EXPECT_STREQ(glow->m_EffectData->m_VFXName.c_str(), "sparkle");
  EXPECT_EQ(glow->m_EffectData->m_iLayer, 2);
  ASSERT_NE(glow->m_EffectData->m_VFXContext, nullptr);
  EXPECT_EQ(glow->m_EffectData->m_VFXContext->GetUILayer(), 2);

  // A start is remembered by the control, so removing the control is what lets the next render
  // start the effect. The pointer glow is dead after this.
  custom_->DeleteControl(String("glow"));
  Render("name=glow;VFX[vfx=sparkle;layer=2;]");
  EXPECT_EQ(custom_->m_effectStarts, 2u) << "the effect starts again";

  // The layer is read after "VFX[": one before it does not count.
  Render("name=other;layer=5;VFX[vfx=sparkle;layer=x1;]");
  // "x1" is not all digits, so the layer is 0, and the 5 before the keyword is not used in its
  // place.
  EXPECT_EQ(custom_->GetControl("other")->m_EffectData->m_iLayer, 0);

  // Without a main camera nothing starts, but the control exists.
  PXD::MainLoop::Render::SetCamera(nullptr);
  Render("name=dark;VFX[vfx=sparkle;]");
  // Two starts of "glow" and one of "other" make three; "dark" adds none.
  EXPECT_EQ(custom_->m_effectStarts, 3u);
  EXPECT_NE(custom_->GetControl("dark"), nullptr);
}

TEST_F(CustomControlsTest, ModelsFindTheirStageEntityAndReadScaleRotationsAndFlags) {
  Framework::Entity* player = MakeEntity(kPlayerModel);
  player->AttachModel(MakeClump(2.0f));
  // Two records of 20 bytes and 7 more make 47 bytes, which hold two whole records. The wanted
  // entity is the second, so the lookup has to pass the first.
  Register({{"weapon_model", kWeaponModel}, {"player_model", kPlayerModel}}, 7);
  EXPECT_EQ(custom_->GetNumEntityTableEntries(), 2u) << "the cut record after the whole ones is ignored";

  struct Case {
    const char* controlText;
    float scale, rotateX, rotateY, radius;
    std::uint32_t flags;
  };
  // The clump's radius is 2, but a model uses 1 unless boundingsphere is given. The scale of -2 is
  // raised to 0, while negative angles are kept.
  const Case cases[] = {
      {"name=m1;MODEL[entity=player_model;]", 1.0f, 0.0f, 0.0f, 1.0f, 0},
      {"name=m2;MODEL[entity=player_model;scale=-2;rotatex=30;rotatey=-15;]", 0.0f, 30.0f, -15.0f, 1.0f, 0},
      {"name=m3;MODEL[entity=player_model;scale=3;centerspin;crop;boundingsphere;]", 3.0f, 0.0f, 0.0f, 2.0f,
       UIModel::kFlagCenterSpin | UIModel::kFlagCrop | UIModel::kFlagBoundingSphere},
  };
  for (const Case& c : cases) {
    Render(c.controlText);
    // The name is read with the same function the controls use, so the test looks up exactly the
    // name that was given.
    String name;
    Vyx::GetCustomSyntaxValue(c.controlText, "name=", name);
    UIModel* model = Model(name.c_str());
    ASSERT_NE(model, nullptr) << c.controlText;
    EXPECT_EQ(model->m_pEntity.Get(), player) << c.controlText;
    EXPECT_FLOAT_EQ(model->m_fScale, c.scale) << c.controlText;
    EXPECT_FLOAT_EQ(model->m_fRotateX, c.rotateX) << c.controlText;
    EXPECT_FLOAT_EQ(model->m_fRotateY, c.rotateY) << c.controlText;
    EXPECT_FLOAT_EQ(model->m_fRadius, c.radius) << c.controlText;
    EXPECT_EQ(model->m_Flags, c.flags) << c.controlText;
  }

  // The setter limits the scale at 0 just as the control text does.
  custom_->SetModelScale(String("m1"), -4.0f);
  EXPECT_FLOAT_EQ(Model("m1")->m_fScale, 0.0f);
  // RotateModel adds to the angle, 0 + 10 + 5 = 15, whereas SetModelAngle replaces it.
  custom_->RotateModel(String("m1"), 10.0f, Vyx::ROTATEAXISY);
  custom_->RotateModel(String("m1"), 5.0f, Vyx::ROTATEAXISY);
  custom_->SetModelAngle(String("m1"), -45.0f, Vyx::ROTATEAXISX);
  EXPECT_FLOAT_EQ(Model("m1")->m_fRotateY, 15.0f);
  EXPECT_FLOAT_EQ(Model("m1")->m_fRotateX, -45.0f);

  // A name missing from the table, and an object of another kind under the id.
  Render("name=lost;MODEL[entity=nobody;scale=5;]");
  // A control is still made when its entity cannot be found. The model data exists, with defaults
  // and no entity.
  ASSERT_NE(Model("lost"), nullptr);
  EXPECT_EQ(Model("lost")->m_pEntity.Get(), nullptr);
  EXPECT_FLOAT_EQ(Model("lost")->m_fScale, 1.0f) << "nothing more is read for a model without entity";
  packets_.push_back(CompactPacketWriter(Framework::Base::kClassId).InstanceId(kWeaponModel).Finish());
  bound_.push_back(std::make_unique<PXD::CAttributePacket>());
  ASSERT_TRUE(bound_.back()->Bind(packets_.back().data(), packets_.back().size()));
  // An object of the base class stands under the weapon's id. Finding something by id is not
  // enough: it has to be an entity before the model may hold it.
  auto notEntity = std::make_unique<Framework::Base>(*bound_.back());
  sim_->AddPacketToSpawnAttrs(*bound_.back(), 0);
  sim_->AddEntityRecord(kWeaponModel, bound_.back().get(), notEntity.get(), 0);
  Render("name=weapon;MODEL[entity=weapon_model;]");
  ASSERT_NE(Model("weapon"), nullptr);
  EXPECT_EQ(Model("weapon")->m_pEntity.Get(), nullptr) << "a non-entity under the id is not shown";
  // The controls go while the object under the weapon's id is still alive, so none can reach it
  // later.
  custom_->DeleteAllControls();
  notEntity.reset();
}

TEST_F(CustomControlsTest, AStageEntityNotInTheWorldIsSpawnedForItsControlAndDeletedWithIt) {
  // Spawning goes through the class factory, so the class must be registered before the render
  // that needs it.
  PXD::CClassFactory::RegisterClass(UI::UIAnimated::kClassId, "UIAnimated", &UI::UIAnimated::MakeNew,
                                    sizeof(UI::UIAnimated));
  packets_.push_back(CompactPacketWriter(UI::UIAnimated::kClassId)
                         .InstanceId(kPlayerModel)
                         .Block(Framework::Entity::kClassId, {CompactAttribute::Word(0)})
                         .Finish());
  bound_.push_back(std::make_unique<PXD::CAttributePacket>());
  ASSERT_TRUE(bound_.back()->Bind(packets_.back().data(), packets_.back().size()));
  // Only the packet is known to the simulation manager. No entity is recorded, which is what makes
  // the control spawn one.
  sim_->AddPacketToSpawnAttrs(*bound_.back(), 0);
  Register({{"player_model", kPlayerModel}});
  ASSERT_EQ(sim_->Find(kPlayerModel), nullptr);

  Render("name=rap;MODEL[entity=player_model;]");
  UIModel* model = Model("rap");
  ASSERT_NE(model, nullptr);
  // The flag marks the entity as the control's own. An entity that was found already in the world
  // does not get it and is hidden, not deleted, when the control goes.
  EXPECT_EQ(model->m_Flags & UIModel::kFlagSpawned, UIModel::kFlagSpawned);
  Framework::Entity* spawned = model->m_pEntity.Get();
  ASSERT_NE(spawned, nullptr);
  EXPECT_EQ(sim_->Find(kPlayerModel), spawned);
  void* out = nullptr;
  EXPECT_TRUE(spawned->QueryInterface(UI::UIAnimated::kClassId, out)) << "made by its class";

  custom_->DeleteControl(String("rap"));
  // Deleting the control only asks for the entity's deletion; this call carries out the deletions
  // that are waiting.
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(sim_->Find(kPlayerModel), nullptr) << "the spawned entity went with its control";
  // The factory is shared between tests, so the class must not stay registered.
  PXD::CClassFactory::UnRegisterClass(UI::UIAnimated::kClassId);
}

TEST_F(CustomControlsTest, AModelIsPlacedScaledAndDrawnInItsRectangleOnlyWhileModelDrawingIsOn) {
  Framework::Entity* player = MakeEntity(kPlayerModel);
  player->AttachModel(MakeClump(2.0f));
  Register({{"player_model", kPlayerModel}});
  // Without boundingsphere the radius is 1, although the clump's is 2, so the matrix is scaled by
  // 0.01 x 2 / 1 = 0.02. Turned 90 degrees about Y, right points along -z and at along +x, while
  // up keeps its direction.
  const char* controlText = "name=rap;MODEL[entity=player_model;scale=2;rotatey=90;]";
  Render(controlText);
  UIModel* model = Model("rap");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->m_drawCount, 1u);
  // 4:3: 0.01 x scale / radius, turned a quarter about Y.
  const ZwMatrix* m = player->GetMatrix();
  ASSERT_NE(m, nullptr);
  EXPECT_NEAR(m->right.z, -0.02f, 1e-5f);
  EXPECT_NEAR(m->at.x, 0.02f, 1e-5f);
  EXPECT_NEAR(m->up.y, 0.02f, 1e-5f);
  // The rectangle is centred on the screen: the model sits on the view axis.
  const ZwV3d at = player->GetPosition();
  EXPECT_NEAR(at.x, 0.0f, 1e-4f);
  EXPECT_NEAR(at.y, 0.0f, 1e-4f);
  EXPECT_GT(at.z, 0.0f) << "in front of the camera";
  EXPECT_EQ(custom_->m_ScreenWidth, 64);
  EXPECT_EQ(custom_->m_ScreenHeight, 48);
  EXPECT_EQ(ZwFrameGetParent(custom_->GetLightFrame()), ZwCameraGetFrame(camera_))
      << "the light follows the camera";

  // Three separate conditions stop the drawing: the switch for all models, the control's own
  // visibility and a missing current camera. The count staying at 1 through all of them shows that
  // none lets a draw slip by.
  custom_->m_renderModel = false;
  Render(controlText);
  EXPECT_EQ(model->m_drawCount, 1u) << "model drawing is off";
  custom_->m_renderModel = true;
  custom_->HideControl(String("rap"));
  Render(controlText);
  EXPECT_EQ(model->m_drawCount, 1u) << "hidden";
  custom_->ShowControl(String("rap"));
  // The camera must be put back, both for the last draw and because TearDown ends its update.
  ZwCamera* saved = static_cast<ZwCamera*>(ZwEngineInstance->currentCamera);
  ZwEngineInstance->currentCamera = nullptr;
  Render(controlText);
  EXPECT_EQ(model->m_drawCount, 1u) << "no current camera";
  ZwEngineInstance->currentCamera = saved;
  Render(controlText);
  EXPECT_EQ(model->m_drawCount, 2u);

  // The stage entity goes while its control still shows it.
  entities_.clear();
  Render(controlText);
  EXPECT_EQ(model->m_pEntity.Get(), nullptr);
  EXPECT_EQ(model->m_drawCount, 2u);
}

TEST_F(CustomControlsTest, TheMoviePlayersCustomControlSlotsReachTheHandlerWithTheUnitsRectangle) {
  Vyx::VyxManager service(Common::DefaultIAllocator::GetSingletonPtr(), Vyx::VyxManagerOptions_s{});
  Vyx::VyxAuxRender* render = Vyx::InstallGameCallbacks(false, nullptr);
  ASSERT_NE(render, nullptr);
  // The player's slots reach the interface through the service, so the handler has to be
  // registered before the first slot is called.
  service.RegisterCustomHandler(custom_.get());
  // The stage is the screen: stage pixels are screen pixels.
  Vyx::VyxAuxRender::SetStageDimensions(64.0f, 48.0f);
  render->SetScreenViewport(camera_);
  // With the identity matrix and a stage as large as the screen, the quad's corners arrive as
  // control positions unchanged.
  Vyx::VyxMatrix identity;
  Vyx::gVyxFuncs.pfnSetVertexMatrix(&identity);
  Framework::Entity* player = MakeEntity(kPlayerModel);
  player->AttachModel(MakeClump(1.0f));
  Register({{"player_model", kPlayerModel}});
  // The quad runs from (8, 6) to (24, 18), and these corners become screenPos1 and screenPos2.
  game_render::Unit unit(quillmoor::writers::WriteUiFillRecords(
      {game_render::Solid(0, 0, 0, 255, {game_render::Quad(8, 6, 24, 18)})}));
  char controlText[] = "name=rap;MODEL[entity=player_model;]";
  Vyx::gVyxFuncs.pfnCustomControlUpdate(&unit.info);
  // Rendered twice to show that the player's repeated calls share one control but draw each time.
  Vyx::gVyxFuncs.pfnCustomControlRender(controlText, nullptr, &unit.info, nullptr);
  Vyx::gVyxFuncs.pfnCustomControlRender(controlText, nullptr, &unit.info, nullptr);
  ASSERT_NE(Model("rap"), nullptr);
  EXPECT_EQ(custom_->GetControls().size(), 1u);
  EXPECT_EQ(Model("rap")->m_drawCount, 2u) << "drawn each time the player renders the control";
  EXPECT_FLOAT_EQ(unit.info.m_custom.screenPos1.x, 8.0f) << "the unit's quad is the control's rectangle";
  EXPECT_FLOAT_EQ(unit.info.m_custom.screenPos2.y, 18.0f);
  // The service is local and custom_ belongs to the fixture, so the link between them is cut
  // before either goes.
  service.RegisterCustomHandler(nullptr);
  Vyx::UninstallGameCallbacks(render);
  // The stage size is shared state, and the small one of this test must not stay behind.
  Vyx::VyxAuxRender::SetStageDimensions(512.0f, 448.0f);
}

TEST_F(CustomControlsTest, ABlackLightLeavesModelsLitByTheirOwnLighting) {
  Framework::Entity* player = MakeEntity(kPlayerModel);
  ZpClump* clump = MakeClump(1.0f);
  player->AttachModel(clump);
  // The entity gets a context of its own, so the test can tell it from the interface's.
  player->m_pLightingContext = new LightingContext(0);
  Render("name=lamp;LIGHT[lred=0;lgreen=0;lblue=0;]");
  ZpAtomic* atomic = nullptr;
  ZpClumpForAllAtomics(
      clump,
      [](ZpAtomic* a, void* data) -> ZpAtomic* {
        *static_cast<ZpAtomic**>(data) = a;
        // Returning null ends the walk at the first atomic, and the clump has just one.
        return nullptr;
      },
      &atomic);
  ASSERT_NE(atomic, nullptr);
  // The plugin data lies inside the atomic's memory, at the offset stored when the plugin was
  // registered.
  auto* data = reinterpret_cast<Framework::TULMAtomicPluginData*>(reinterpret_cast<std::uint8_t*>(atomic) +
                                                                  Framework::g_TULMAtomicPluginDataOffset);
  custom_->UpdateModelLighting(*player);
  EXPECT_EQ(data->pLightingContext, player->GetLightingContext()) << "black: the entity's own lighting";

  // Control texts are read when a control is made. Without the deletion, the second text would
  // find the old black lamp by its name and change nothing.
  custom_->DeleteControl(String("lamp"));
  // Green alone at 0.1 is enough for the light to count as not black.
  Render("name=lamp;LIGHT[lred=0;lgreen=0.1;lblue=0;]");
  custom_->UpdateModelLighting(*player);
  EXPECT_EQ(data->pLightingContext, custom_->GetLightingContext()) << "any colour: the UI light";
  // The interface and its lighting are destroyed before the clump, so the atomic must not keep
  // pointing at that context.
  data->pLightingContext = nullptr;
}

TEST_F(CustomControlsTest, ModelCopiesWaitForTheirStageEntityAndDropWhenTheirSourceGoes) {
  Register({{"player_model", kPlayerModel}, {"weapon_model", kWeaponModel}});
  ZpClump* source = MakeClump(1.5f);
  // The last argument asks for the request to be queued when the entity is not there yet. The
  // result is false in both cases, so it tells whether a copy was made, not whether one is
  // waiting.
  EXPECT_FALSE(custom_->SetClumpToEntity(String("player_model"), source, nullptr, false))
      << "no entity: no copy";
  EXPECT_TRUE(custom_->GetClumpCopyQue().empty()) << "and not queued when not asked";
  EXPECT_FALSE(custom_->SetClumpToEntity(String("player_model"), source, nullptr, true));
  ASSERT_EQ(custom_->GetClumpCopyQue().size(), 1u);
  CustomControlParms_s parms;
  // An update that finds no entity keeps the request for the next one.
  EXPECT_EQ(custom_->CustomControlUpdate(parms), 1);
  EXPECT_EQ(custom_->GetClumpCopyQue().size(), 1u) << "still waiting";

  // The stage entity starts with a clump of radius 1, so the 1.5 checked below must come from the
  // source.
  Framework::Entity* stage = MakeEntity(kPlayerModel);
  stage->AttachModel(MakeClump(1.0f));
  // The render ties the model to the new entity; the update after it then serves the waiting
  // request.
  Render("name=rap;MODEL[entity=player_model;boundingsphere;]");
  custom_->CustomControlUpdate(parms);
  EXPECT_TRUE(custom_->GetClumpCopyQue().empty()) << "the copy was made";
  UIModel* model = Model("rap");
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->m_pClump, nullptr);
  EXPECT_NE(model->m_pClump, source) << "a copy, not the source";
  EXPECT_EQ(stage->GetClump(), model->m_pClump) << "the entity shows the copy";
  EXPECT_FLOAT_EQ(model->m_fRadius, 1.5f) << "bounding sphere: the source's radius";
  EXPECT_FLOAT_EQ(model->m_vCentroid.y, 0.5f);

  // A second copy replaces the first.
  EXPECT_TRUE(custom_->SetClumpToEntity(String("player_model"), source, nullptr, false));
  EXPECT_EQ(stage->GetClump(), model->m_pClump);

  // A request following an animated source that goes before its entity comes.
  auto* mover = MakeEntity<UI::UIAnimated>(Common::guid128_t(7, 7, 7, 7));
  // No entity stands under the weapon's id, so this request has to wait, this time tied to an
  // animated source.
  EXPECT_FALSE(custom_->SetClumpToEntity(String("weapon_model"), source, mover, true));
  ASSERT_EQ(custom_->GetClumpCopyQue().size(), 1u);
  // Erasing the unique_ptr deletes the source while the request still refers to it.
  std::erase_if(entities_, [mover](const auto& e) { return e.get() == mover; });
  custom_->CustomControlUpdate(parms);
  EXPECT_TRUE(custom_->GetClumpCopyQue().empty()) << "its source went: the request is dropped";

  // Deleting the control gives the copy back and hides the found entity.
  custom_->DeleteControl(String("rap"));
  EXPECT_EQ(stage->GetClump(), nullptr);
  EXPECT_GT(stage->GetHideCount(), 0);
}

TEST_F(CustomControlsTest, TheStageEntityAnimatesOnThePausedTickUnlessSuspended) {
  auto* stage = MakeEntity<UI::UIAnimated>(kPlayerModel);
  void* out = nullptr;
  // The entity answers for its own class and for the animated base, so code that asks for either
  // finds it.
  EXPECT_TRUE(stage->QueryInterface(UI::UIAnimated::kClassId, out));
  EXPECT_EQ(out, stage);
  EXPECT_TRUE(stage->QueryInterface(Framework::Animated::kClassId, out));
  EXPECT_EQ(stage->GetLinkPriority(), 0x4000);
  PXD::SendMsg(PXD::iMsgPausedTick);
  EXPECT_EQ(stage->m_pausedAdvances, 1u);
  // With updates suspended, the second paused tick must leave the count at 1.
  stage->m_animatedFlags |= Framework::Animated::kUpdatesSuspended;
  PXD::SendMsg(PXD::iMsgPausedTick);
  EXPECT_EQ(stage->m_pausedAdvances, 1u);
}

// Face creation's preview is the stage entity of the movie's
// "pelvan_player" control: when the face is ready it wears the face's clump
// and is shown; hiding hides it, and the end takes the clump off (the face
// keeps it) and deletes the entity.
TEST_F(CustomControlsTest, FaceCreationsPreviewIsThePelvanPlayerStageEntity) {
  // The movie service registers the UI tick; without one the test does.
  const bool ownTick = Vyx::iMsgVyxTick.IsNull();
  // Registered here only when nobody else has done it, and unregistered at the end under the same
  // condition, so the message is left as it was found.
  if (ownTick) PXD::CEventHandler::RegisterMsg(Vyx::iMsgVyxTick, "iMsgVyxTick");
  auto* stage = MakeEntity<UI::UIAnimated>(kPlayerModel);
  // Without the release the entity would be deleted twice, once by face creation and once by the
  // fixture.
  entities_.back().release();  // face creation deletes its preview
  entities_.pop_back();
  // Hidden beforehand, so that a hide count of 0 later proves that face creation showed it.
  stage->HideModel();
  Register({{"weapon_model", kWeaponModel}, {UI::PelvanEventHandler::kPreviewEntityName, kPlayerModel}});
  // The face's model (no atomics for the ready face to morph).
  ZpClump* face = ZpClumpCreate();
  ZpClumpSetFrame(face, ZwFrameCreate());
  // The fixture keeps the clump and destroys it in TearDown, after both the entity and the face
  // are gone.
  clumps_.push_back(face);
  auto* pelvan = new Pelvan::Pelvan(nullptr, UI::PelvanEventHandler::kDataStreamName);
  pelvan->SetClump(face);
  // The flag is static, so it is changed before the handler is made and put back at the end of the
  // test.
  UI::PelvanEventHandler::s_bMissingStreamFailsLoad = false;
  auto* handler = new UI::PelvanEventHandler;
  // The tick is sent in a state other than Ready first, to show that the handler waits for the
  // state and not just for a tick.
  pelvan->SetState(Pelvan::Pelvan::ResetingDefaults);
  PXD::SendMsg(Vyx::iMsgVyxTick);
  EXPECT_EQ(handler->GetPelvanEntity(), nullptr) << "not before the face is ready";
  pelvan->SetState(Pelvan::Pelvan::Ready);
  PXD::SendMsg(Vyx::iMsgVyxTick);
  ASSERT_EQ(handler->GetPelvanEntity(), stage);
  EXPECT_EQ(stage->GetClump(), face);
  EXPECT_EQ(stage->GetHideCount(), 0u) << "shown";
  handler->HidePelvanEntity();
  EXPECT_EQ(stage->GetHideCount(), 1u);
  // The preview lets go of the clump at once, but the entity can still be found until the waiting
  // deletions are carried out below.
  handler->EndPelvan();
  EXPECT_EQ(handler->GetPelvanEntity(), nullptr);
  EXPECT_EQ(stage->GetClump(), nullptr) << "the clump stays the face's";
  EXPECT_EQ(sim_->Find(kPlayerModel), stage) << "deleted after the tick";
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(sim_->Find(kPlayerModel), nullptr);
  // The handler is deleted before the face it worked with.
  delete handler;
  delete pelvan;
  UI::PelvanEventHandler::s_bMissingStreamFailsLoad = true;
  if (ownTick) PXD::CEventHandler::UnRegisterMsg(Vyx::iMsgVyxTick);
}

// --- The screen manager's natives ---

class CustomNativesTest : public uigame::ServiceFixture {
 protected:
  // The interface exists before the screen manager starts, and the two movies are loaded before it
  // as well.
  void SetUp() override {
    ServiceFixture::SetUp();
    custom_ = std::make_unique<UICustomInterface>();
    ASSERT_NE(Res().LoadMovie("base"), nullptr);
    ASSERT_NE(Res().LoadMovie("popup"), nullptr);
    UI::UIScreenManager::StartService();
    ASSERT_NE(UI::UIScreenManager::GetSingletonPtr(), nullptr);
  }
  void TearDown() override {
    // The controls go while the service of the base fixture is still up.
    custom_.reset();
    ServiceFixture::TearDown();
  }
  // Calls a native the way a movie would: the name is looked up in the screen manager's table and
  // the function found there gets the screen manager as its object.
  static Vyx::VyxValue* Call(const char* name, std::initializer_list<Vyx::VyxValue*> args) {
    UI::UIScreenManager* screen = UI::UIScreenManager::GetSingletonPtr();
    const Vyx::KZStringC key(name);
    Vyx::VyxValue* member = screen->GetNativeHashVirtual()->Lookup(&key);
    // A function that returns a value cannot use ASSERT, so the missing native is reported here
    // and the null is caught by hand.
    EXPECT_NE(member, nullptr) << name;
    if (member == nullptr) return nullptr;
    return vyx_test::CallNative(static_cast<Vyx::VyxNativeFunction*>(member)->pFunc, screen, args);
  }
  static void UITick(int n) {
    // Screens move through their states on this message, so a number of ticks stands for time
    // passing.
    for (int i = 0; i < n; ++i) PXD::SendMsg(Vyx::iMsgVyxTick);
  }
  static Vyx::VyxValue* Text(const char* text) { return Vyx::VyxString::Create(text); }
  static Vyx::VyxValue* Number(double v) { return Vyx::VyxFloat::Create(static_cast<float>(v)); }

  std::unique_ptr<UICustomInterface> custom_;
};

TEST_F(CustomNativesTest, EntityTablesComeAndGoWithTheirUIEResources) {
  // Registered before the load, so that the resource's table reaches the interface.
  Service().RegisterCustomHandler(custom_.get());
  // 19 bytes are one short of a record: 2 x 20 + 19 = 59 bytes still hold two entries.
  const std::vector<std::uint8_t> table = EntityTable(
      {{"player_model", Common::guid128_t(1, 2, 3, 4)}, {"wiiarms", Common::guid128_t(5, 6, 7, 8)}}, 19);
  void* loaded = Res().Load("UIE", table);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(custom_->GetNumEntityTableEntries(), 2u) << "the cut record at the end is not a record";
  Common::guid128_t id;
  ASSERT_TRUE(custom_->FindEntityGuidByName("WiiArms", id)) << "names are hashed without regard to case";
  EXPECT_EQ(id, Common::guid128_t(5, 6, 7, 8));
  EXPECT_FALSE(custom_->FindEntityGuidByName("weapon_model", id));
  // Unloading must also take the table away from the interface, which would otherwise read memory
  // that is gone.
  Res().Unload(loaded);
  EXPECT_EQ(custom_->GetEntityTable(), nullptr);
  EXPECT_FALSE(custom_->FindEntityGuidByName("wiiarms", id));
  Service().RegisterCustomHandler(nullptr);
}

TEST_F(CustomNativesTest, TheNativesShowHideTurnScaleAndDeleteControls) {
  CustomControlParms_s parms;
  // Created directly, without a render. No entity named "x" is registered, yet the model data is
  // there, and that is all the natives for angles and scale need.
  UICustomControl* model =
      custom_->CreateNewControl(String("gun"), "name=gun;menu=inventory;MODEL[entity=x;]", parms);
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->m_ModelData, nullptr);
  custom_->CreateNewControl(String("lamp"), "name=lamp;menu=options;LIGHT[x=1;]", parms);

  Call("HideControl", {Text("gun")});
  EXPECT_FALSE(model->m_bVisible);
  Call("ShowControl", {Text("gun")});
  EXPECT_TRUE(model->m_bVisible);
  // The two turns add up to 25.5, while the SetModelRotation natives further down replace the
  // angle.
  Call("RotateModelY", {Text("gun"), Number(20.0)});
  Call("RotateModelY", {Text("gun"), Number(5.5)});
  Call("RotateModelX", {Text("gun"), Number(-10.0)});
  EXPECT_FLOAT_EQ(model->m_ModelData->m_fRotateY, 25.5f);
  EXPECT_FLOAT_EQ(model->m_ModelData->m_fRotateX, -10.0f);
  Call("SetModelRotationX", {Text("gun"), Number(90.0)});
  Call("SetModelRotationY", {Text("gun"), Number(-45.0)});
  EXPECT_FLOAT_EQ(model->m_ModelData->m_fRotateX, 90.0f);
  EXPECT_FLOAT_EQ(model->m_ModelData->m_fRotateY, -45.0f);
  // The limit at 0 holds for scales that come from a movie too.
  Call("SetModelScale", {Text("gun"), Number(-1.0)});
  EXPECT_FLOAT_EQ(model->m_ModelData->m_fScale, 0.0f);
  Call("SetModelScale", {Text("gun"), Number(2.5)});
  EXPECT_FLOAT_EQ(model->m_ModelData->m_fScale, 2.5f);
  Call("SetModelScale", {});  // no arguments: no control of the empty name
  // A name without a control is passed over, and the native still returns a value, undefined.
  EXPECT_TRUE(Call("HideControl", {Text("nobody")})->isUndefined());

  // The pointer model is dead after this call.
  Call("DeleteAllMenuControls", {Text("inventory")});
  EXPECT_EQ(custom_->GetControl("gun"), nullptr);
  EXPECT_NE(custom_->GetControl("lamp"), nullptr);
  // Restarting works by deleting the control, so that a later render makes it anew. It does not
  // ask for the kind, which is why the light goes too.
  Call("RestartEffect", {Text("lamp")});
  EXPECT_TRUE(custom_->GetControls().empty());
}

TEST_F(CustomNativesTest, ASubScreenDrawsModelsWhileShownAndDeletesItsControlsWhenHidden) {
  CustomControlParms_s parms;
  custom_->CreateNewControl(String("gun"), "name=gun;menu=options;MODEL[entity=x;]", parms);
  custom_->CreateNewControl(String("lamp"), "name=lamp;menu=pause;LIGHT[x=1;]", parms);
  // Starts off, so that the switch being on later can only come from showing the screen.
  custom_->m_renderModel = false;
  ASSERT_NE(Res().LoadMovie("options"), nullptr);
  // The name of the screen is what its controls give as their menu.
  auto* options = Vyx::VyxExtObject::Create<UI::UISubScreen>("options", 0u, 0u, false);
  // The extra reference keeps the screen alive for the checks after it is closed, and Release at
  // the end gives it back.
  options->AddRef();
  options->Initialize();
  UI::UIScreenManager::GetSingleton().OpenChild(options, "_level2", 0);
  UITick(2);
  // Loading is reported by hand for the level the screen was opened on; the ticks after it bring
  // the screen to visible.
  Vyx::VyxScreen::OnLoadComplete("_level2");
  UITick(4);
  EXPECT_TRUE(options->IsVisible());
  EXPECT_TRUE(custom_->m_renderModel) << "shown: models draw";
  options->Close(Vyx::VyxScreen::kFlagUnload);
  // Checked before the next tick: drawing stops with the call to Close, while the controls stay
  // until the screen has become hidden.
  EXPECT_FALSE(custom_->m_renderModel) << "closing: models stop drawing";
  UITick(6);
  EXPECT_EQ(options->GetState(), Vyx::VyxScreen::STATE_HIDDEN);
  EXPECT_EQ(custom_->GetControl("gun"), nullptr) << "the screen's controls go when it is hidden";
  EXPECT_NE(custom_->GetControl("lamp"), nullptr) << "another menu's stay";
  options->Release();
}

}  // namespace
