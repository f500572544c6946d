// The game's render callbacks over a recording device: fill records and
// their commands, the quad clipper, colour bytes, layers and masks, texture
// binding by name, the unit map; and the bounds every record and command is
// read within.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/default_allocator.h"
#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "game_render_support.h"
#include "uiplayer/game/game_callbacks.h"
#include "uiplayer/game/render_fill_records.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_render_context.h"

namespace {

using namespace TULM::Vyx;
using namespace game_render;
namespace W = quillmoor::writers;

// Draws go through the global callback slots, as a movie player would make them, and the results
// are read from the recorder. A test that reinstalls the callbacks must store the new pointer in
// render_, since TearDown uninstalls that one.
class RenderCallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stage and raster have the same size, so one stage unit is one pixel and expected coordinates
    // need no scaling unless a test resizes the raster.
    VyxAuxRender::SetStageDimensions(512.0f, 448.0f);
    render_ = InstallGameCallbacks(false, nullptr);
    ASSERT_NE(nullptr, render_);
    raster_.width = 512;
    raster_.height = 448;
    camera_.frameBuffer = &raster_;
    render_->SetScreenViewport(&camera_);
    // Identity matrix and colour transform are set explicitly, so a test does not depend on values
    // left by the one before.
    SetMatrix(VyxMatrix{});
    VyxCXForm identity;
    gVyxFuncs.pfnSetColourTransform(&identity);
    // Drops anything recorded during set-up, so a test's primitive counts start from zero.
    Recorder::drawn.clear();
  }
  void TearDown() override { UninstallGameCallbacks(render_); }
  static void SetMatrix(VyxMatrix m) { gVyxFuncs.pfnSetVertexMatrix(&m); }
  static void Draw(Unit& u, VyxMaskRenderOperation op = VyxMaskRenderOperation_None) {
    gVyxFuncs.pfnDrawRenderingUnit(&u.info, op);
  }

  // Declared first, so the recording engine is in place before SetUp installs the callbacks and
  // stays until after TearDown has uninstalled them.
  RecordingEngine engine_;
  VyxAuxRender* render_ = nullptr;
  ZwRaster raster_{};
  ZwCamera camera_{};
};

TEST_F(RenderCallbacksTest, QuadsAreTwoCornersDrawnAsFourVertexStripsClampedAtMinus16) {
  Unit u(W::WriteUiFillRecords({Solid(255, 0, 0, 255, {Quad(10, 20, 30, 40)})}));
  VyxMatrix left;
  // x from 10 to 30 becomes -90 to -70, so both edges clamp to -16 and the strip has no width, yet
  // it is still drawn.
  left.tx = -100.0f;  // the quad lies left of the screen
  SetMatrix(left);
  Draw(u);
  ASSERT_EQ(1u, Recorder::drawn.size());
  const Drawn& d = Recorder::drawn[0];
  EXPECT_EQ(4, d.type);
  ASSERT_EQ(4u, d.v.size());
  for (const ZwIm2DVertex& v : d.v) EXPECT_FLOAT_EQ(-16.0f, v.x);  // not 0
  // Strip order: vertices 0 and 1 share the top edge, 2 and 3 the bottom one.
  EXPECT_FLOAT_EQ(20.0f, d.v[0].y);
  EXPECT_FLOAT_EQ(20.0f, d.v[1].y);
  EXPECT_FLOAT_EQ(40.0f, d.v[2].y);
  EXPECT_EQ(255, d.v[0].red);
  EXPECT_EQ(0, d.v[0].green);
  // Right and bottom: the screen size.
  VyxMatrix far;
  // The far corner (30, 40) moves to (1030, 1040) and is cut back to (512, 448).
  far.tx = 1000.0f, far.ty = 1000.0f;
  SetMatrix(far);
  Recorder::drawn.clear();
  Draw(u);
  ASSERT_EQ(1u, Recorder::drawn.size());
  EXPECT_FLOAT_EQ(512.0f, Recorder::drawn[0].v[3].x);
  EXPECT_FLOAT_EQ(448.0f, Recorder::drawn[0].v[3].y);
}

TEST_F(RenderCallbacksTest, CoordinatesAreSixteenthsForNegativeCountsAndThirtySecondsOtherwise) {
  // A count word of -4 reads the next eight words as sixteenths of a pixel.
  Unit u(W::WriteUiFillRecords(
      {Solid(0, 0, 255, 255, {Strip({1, 2, 3, 4, 5, 6, 7, 8}, true), Strip({1, 2, 3, 4, 5, 6}, false)})}));
  // A record's head takes 44 bytes, so its first command's count word is at 44 and its first
  // coordinate at 46. One pixel is stored as 16 sixteenths.
  ASSERT_EQ(static_cast<std::int16_t>(-4), static_cast<std::int16_t>(u.bytes[44] << 8 | u.bytes[45]));
  ASSERT_EQ(16, u.bytes[46] << 8 | u.bytes[47]);
  Draw(u);
  ASSERT_EQ(2u, Recorder::drawn.size());
  ASSERT_EQ(4u, Recorder::drawn[0].v.size());
  // The last pair, 7 and 8, is stored as 112 and 128 sixteenths. Reading it in the other unit
  // would halve it to 3.5 and 4.
  EXPECT_FLOAT_EQ(7.0f, Recorder::drawn[0].v[3].x);
  EXPECT_FLOAT_EQ(8.0f, Recorder::drawn[0].v[3].y);
  ASSERT_EQ(3u, Recorder::drawn[1].v.size());
  // The second strip has a positive count of 3, and its 5 is 160 thirty-seconds; the unit is
  // chosen per command, not per record.
  EXPECT_FLOAT_EQ(5.0f, Recorder::drawn[1].v[2].x);
}

TEST_F(RenderCallbacksTest, TheVertexMatrixIsScaledFromStageToScreen) {
  raster_.width = 1024;
  raster_.height = 224;
  // The viewport has to be set again for the new raster size to count, and the matrix is set after
  // it so that it is scaled with the new factors: 1024 / 512 = 2 across and 224 / 448 = 0.5 down.
  render_->SetScreenViewport(&camera_);
  VyxMatrix m;
  m.tx = 10.0f, m.ty = 10.0f;
  SetMatrix(m);
  Unit u(W::WriteUiFillRecords({Solid(0, 0, 0, 255, {Strip({0, 0, 4, 0, 0, 4})})}));
  Draw(u);
  ASSERT_EQ(1u, Recorder::drawn.size());
  // The translation is scaled along with the shape: (0 + 10) * 2 = 20 and (0 + 10) * 0.5 = 5. The
  // other corners give (4 + 10) * 2 = 28 and (4 + 10) * 0.5 = 7.
  EXPECT_FLOAT_EQ(20.0f, Recorder::drawn[0].v[0].x);
  EXPECT_FLOAT_EQ(5.0f, Recorder::drawn[0].v[0].y);
  EXPECT_FLOAT_EQ(28.0f, Recorder::drawn[0].v[1].x);
  EXPECT_FLOAT_EQ(7.0f, Recorder::drawn[0].v[2].y);
}

TEST_F(RenderCallbacksTest, ColourBytesAreScaledTranslatedAndWrapped) {
  // Results keep their low eight bits and do not saturate at 0 or 255. Converting NaN to an
  // integer is undefined in C++, so that row needs a definite answer from the callback.
  struct Case {
    float scale, translate;
    std::uint8_t in, out;
  } cases[] = {
      {1.0f, 1.0f, 10, 9},      // 10 + 255 = 265 wraps to 9
      {0.5f, 0.0f, 200, 100},
      {1.0f, -1.0f, 10, 11},    // -245 wraps to 11
      {2.0f, 0.0f, 200, 144},   // 400 wraps
      {NAN, 0.0f, 200, 0},      // no number: 0
  };
  for (const Case& c : cases) {
    VyxCXForm cx;
    cx.scale[1] = c.scale;  // red
    cx.translate[1] = c.translate;
    gVyxFuncs.pfnSetColourTransform(&cx);
    // Green and alpha stay at 7 in every row, which shows that the red scale and translation do
    // not leak into other components.
    Unit u(W::WriteUiFillRecords({Solid(c.in, 7, 7, 7, {Quad(0, 0, 1, 1)})}));
    Recorder::drawn.clear();
    Draw(u);
    ASSERT_EQ(1u, Recorder::drawn.size());
    EXPECT_EQ(c.out, Recorder::drawn[0].v[0].red) << c.scale << " " << c.translate << " " << int(c.in);
    EXPECT_EQ(7, Recorder::drawn[0].v[0].green);
    EXPECT_EQ(7, Recorder::drawn[0].v[0].alpha);
  }
}

TEST_F(RenderCallbacksTest, StripsLongerThanTheBufferArePiecesOverlappingByTwoInOrder) {
  std::vector<float> coords;
  // x equals the vertex index, so a piece's first and last x tell which part of the strip it
  // holds.
  for (int i = 0; i < 300; ++i) coords.insert(coords.end(), {static_cast<float>(i), static_cast<float>(i % 2)});
  Unit u(W::WriteUiFillRecords({Solid(1, 2, 3, 4, {Strip(coords)})}));
  Draw(u);
  ASSERT_EQ(2u, Recorder::drawn.size());
  // A piece holds at most 256 vertices. The second starts again at vertex 254, so the triangle
  // 254, 255, 256 across the cut is not lost; 300 - 254 leaves 46. Starting on an even vertex also
  // keeps the winding order of the strip.
  EXPECT_EQ(256u, Recorder::drawn[0].v.size());
  ASSERT_EQ(46u, Recorder::drawn[1].v.size());
  EXPECT_FLOAT_EQ(254.0f, Recorder::drawn[1].v[0].x);
  EXPECT_FLOAT_EQ(299.0f, Recorder::drawn[1].v[45].x);
}

TEST_F(RenderCallbacksTest, RecordsAndCommandsAreReadOnlyInsideTheirBounds) {
  const std::vector<std::uint8_t> good = W::WriteUiFillRecords(
      {Solid(1, 1, 1, 255, {Quad(0, 0, 2, 2)}), Solid(2, 2, 2, 255, {Strip({0, 0, 1, 0, 0, 1})})});
  // Both helpers take the bytes by value and return the altered copy, so good stays intact for the
  // following rows. They write big-endian, as the records are stored.
  auto with32 = [](std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    return b;
  };
  auto with16 = [](std::vector<std::uint8_t> b, std::size_t at, std::int16_t v) {
    b[at] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
    return b;
  };
  // Reads just the low byte of the length word, which holds the whole length while the first
  // record stays under 256 bytes.
  const std::uint32_t first = static_cast<std::uint32_t>(good[3]);  // length of the first record
  // Validity covers the whole unit, while drawing goes as far as the data allows. A bad record
  // length ends the walk, since the next record can't be found; a bad strip count loses that
  // command, and a neighbouring record with a sound length is still drawn.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool valid;
    std::size_t drawn;  // primitives drawn
  } cases[] = {
      {"both records", good, true, 2},
      {"length below the head", with32(good, 0, 43), false, 0},
      {"length 0", with32(good, 0, 0), false, 0},
      {"negative length", with32(good, 0, 0xFFFFFFF0u), false, 0},
      {"length past the unit", with32(good, 0, static_cast<std::uint32_t>(good.size()) + 2), false, 0},
      {"second record past the unit", with32(good, first, 0x7FFFFFFFu), false, 1},
      {"strip count past its record", with16(good, first + 44, 200), false, 1},
      {"strip count past the first record", with16(good, 44, 5), false, 1},
      {"cut inside the first head", std::vector<std::uint8_t>(good.begin(), good.begin() + 20), false, 0},
      {"no records", {}, true, 0},
  };
  for (Case& c : cases) {
    int records = -1;
    EXPECT_EQ(c.valid, VyxValidateFillStyles(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), &records))
        << c.what;
    // The bytes go to the draw slot whatever the validator said, so drawing has to keep within
    // bounds by itself.
    Unit u(c.bytes);
    Recorder::drawn.clear();
    Draw(u);
    EXPECT_EQ(c.drawn, Recorder::drawn.size()) << c.what;
  }
}

TEST_F(RenderCallbacksTest, AMaskedShapeStaysOnTheMasksLayerAndTheNextUnmaskedShapeMovesNearer) {
  Unit shape(W::WriteUiFillRecords({Solid(9, 9, 9, 255, {Quad(0, 0, 4, 4)})}));
  Unit mask(W::WriteUiFillRecords({Solid(0, 0, 0, 255, {Quad(0, 0, 2, 2)})}));
  // Expected depth of a layer; a higher layer has a smaller z. Layer 0 is at 0.5, layer 1 at
  // 0.499, layer 3 at 0.497 and layer 4 at 0.496.
  auto zOf = [](std::int32_t layer) { return (0.5f - 0.001f * static_cast<float>(layer)) * 1.0f; };
  Draw(shape);  // layer 1
  EXPECT_EQ(1, VyxAuxRender::GetRenderLayer());
  Recorder::drawn.clear();
  Draw(mask, VyxMaskRenderOperation_Add);
  // The full-screen pass at w + 2, then the mask shape at w - 1, colour writes off.
  ASSERT_EQ(3u, Recorder::drawn.size());
  // The full screen takes two triangle calls, so the mask shape is entry 2. With w = 1 the screen
  // gets layer 3, in front of the content on layer 1, and the mask shape gets layer 0, behind it.
  // Content can therefore pass the depth test just where the mask shape was drawn.
  EXPECT_EQ(100, Recorder::drawn[0].type);
  EXPECT_FLOAT_EQ(zOf(3), Recorder::drawn[0].v[0].z);
  EXPECT_FLOAT_EQ(zOf(0), Recorder::drawn[2].v[0].z);
  EXPECT_EQ(1, VyxAuxRender::GetRenderLayer());
  EXPECT_EQ(1, VyxAuxRender::GetActiveMaskCount());
  EXPECT_EQ(1, Recorder::states[6]);  // depth test back on for the content
  Recorder::drawn.clear();
  // Two draws in a row show that the layer is frozen while a mask is active; a step forward would
  // bring content nearer to the blocking depth on layer 3.
  Draw(shape);
  Draw(shape);
  ASSERT_EQ(2u, Recorder::drawn.size());
  EXPECT_FLOAT_EQ(zOf(1), Recorder::drawn[0].v[0].z);  // masked content stays on the layer
  EXPECT_FLOAT_EQ(zOf(1), Recorder::drawn[1].v[0].z);
  Recorder::drawn.clear();
  // Removing the mask reverses the depths: the full screen goes back to layer 0, which lifts the
  // block, and the mask shape takes layer 3.
  Draw(mask, VyxMaskRenderOperation_Subtract);
  ASSERT_EQ(3u, Recorder::drawn.size());
  EXPECT_FLOAT_EQ(zOf(0), Recorder::drawn[0].v[0].z);  // full screen at w - 1
  EXPECT_FLOAT_EQ(zOf(3), Recorder::drawn[2].v[0].z);  // the mask shape at w + 2, kept
  EXPECT_EQ(0, VyxAuxRender::GetActiveMaskCount());
  Recorder::drawn.clear();
  Draw(shape);
  ASSERT_EQ(1u, Recorder::drawn.size());
  // The mask shape's depth remains at layer 3, so the next unmasked shape has to use layer 4 to be
  // in front of it.
  EXPECT_FLOAT_EQ(zOf(4), Recorder::drawn[0].v[0].z);
}

TEST_F(RenderCallbacksTest, TexturedRecordsBindByNameIntoTheSideVectorNotTheData) {
  ZwRaster raster{};
  raster.width = 8;
  raster.height = 4;
  ZwTexture texture{};
  texture.raster = &raster;
  W::UiFillRecordDesc textured = Solid(255, 255, 255, 255, {Quad(0, 0, 16, 8)});
  textured.textureId = 12;
  // The matrix takes stage units to texels, and the raster size then brings texels to the 0 to 1
  // range.
  textured.a = 0.5f, textured.d = 0.5f;  // two stage pixels a texel
  Unit u(W::WriteUiFillRecords({Solid(1, 1, 1, 1, {Quad(0, 0, 1, 1)}), textured}));
  const std::vector<std::uint8_t> before = u.bytes;
  struct Lookup {
    ZwTexture* texture;
    std::vector<std::string> asked;
    static ZwTexture* Find(void* self, const char* name) {
      auto* l = static_cast<Lookup*>(self);
      l->asked.push_back(name);
      return std::string(name) == "12_frontend" ? l->texture : nullptr;
    }
  } lookup{&texture, {}};
  VyxBindRenderingUnitTextures(u.info, "frontend", &Lookup::Find, &lookup);
  // The name is the texture id, an underscore and the given suffix. The untextured first record
  // causes no lookup.
  EXPECT_EQ(std::vector<std::string>{"12_frontend"}, lookup.asked);
  // One entry per record, null for an untextured one, so record and texture share an index.
  ASSERT_EQ(2u, u.info.m_Textures.size());
  EXPECT_EQ(nullptr, u.info.m_Textures[0]);
  EXPECT_EQ(&texture, u.info.m_Textures[1]);
  EXPECT_EQ(before, u.bytes);  // the texture word stays 0
  Draw(u);
  ASSERT_EQ(2u, Recorder::drawn.size());
  // The untextured record is drawn with no raster set, so it can't pick up one from an earlier
  // draw.
  EXPECT_EQ(0, Recorder::drawn[0].raster);
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(&raster), Recorder::drawn[1].raster);
  // (16, 8) is texel (8, 4): the far corner of the 8 x 4 raster.
  EXPECT_FLOAT_EQ(1.0f, Recorder::drawn[1].v[3].u);
  // Down the 4-texel height: 8 * 0.5 = 4 texels, and 4 / 4 = 1.
  EXPECT_FLOAT_EQ(1.0f, Recorder::drawn[1].v[3].v);
  EXPECT_FLOAT_EQ(0.0f, Recorder::drawn[1].v[0].u);
  // A clamped textured corner moves its texture coordinate along the edge.
  VyxMatrix left;
  // The left edge moves 8 of the quad's 16 units inward, so u there is 8 * 0.5 / 8 = 0.5. Without
  // that shift the visible part would show a squeezed texture.
  left.tx = -24.0f;  // x from -24 to -8: the left corners clamp at -16
  SetMatrix(left);
  Recorder::drawn.clear();
  Draw(u);
  ASSERT_EQ(2u, Recorder::drawn.size());
  EXPECT_FLOAT_EQ(-16.0f, Recorder::drawn[1].v[0].x);
  EXPECT_FLOAT_EQ(0.5f, Recorder::drawn[1].v[0].u);
  // Damaged data binds nothing.
  Unit bad(std::vector<std::uint8_t>(u.bytes.begin(), u.bytes.end() - 2));
  lookup.asked.clear();
  VyxBindRenderingUnitTextures(bad.info, "frontend", &Lookup::Find, &lookup);
  // The missing two bytes damage just the second record, yet no entry is made for the first
  // either: binding takes a whole unit or nothing.
  EXPECT_TRUE(bad.info.m_Textures.empty());
  EXPECT_TRUE(lookup.asked.empty());
}

TEST_F(RenderCallbacksTest, TheUnitMapIsBoundedAndIndicesWithoutUnitGiveNull) {
  // Units for characters 3 and 7: a map of 8 entries.
  VyxRuInfo units[2];
  // Indexed by character number; the value is an index into units, and -1 means the character has
  // none.
  const std::int32_t map[8] = {-1, -1, -1, 0, -1, -1, -1, 1};
  VyxRuTable table{8, map, 2, units};
  struct Movie {
    VyxRuTable* table;
  } movie{&table};
  // The fixture installed the callbacks without a table getter, so they are installed again with
  // one. The getter receives the pointer given to pfnLoadRenderingUnit, here the movie.
  UninstallGameCallbacks(render_);
  render_ = InstallGameCallbacks(false, [](void* user) -> const VyxRuTable* { return static_cast<Movie*>(user)->table; });
  struct Case {
    int index;
    VyxRuInfo* unit;
  } cases[] = {{3, &units[0]}, {7, &units[1]}, {0, nullptr}, {5, nullptr}, {8, nullptr}, {-1, nullptr},
               {0x7FFFFFFF, nullptr}};
  // Index 8 is one past the map, and -1 and 0x7FFFFFFF lie far outside on either side; none of
  // them may reach the array.
  for (const Case& c : cases) EXPECT_EQ(c.unit, gVyxFuncs.pfnLoadRenderingUnit(&movie, c.index)) << c.index;
  // An entry naming a unit that is not there.
  const std::int32_t wrong[2] = {5, -7};
  VyxRuTable bad{2, wrong, 2, units};
  movie.table = &bad;
  // The map's values are checked too: 5 is beyond the two units and -7 is below zero.
  EXPECT_EQ(nullptr, gVyxFuncs.pfnLoadRenderingUnit(&movie, 0));
  EXPECT_EQ(nullptr, gVyxFuncs.pfnLoadRenderingUnit(&movie, 1));
  movie.table = nullptr;
  EXPECT_EQ(nullptr, gVyxFuncs.pfnLoadRenderingUnit(&movie, 3));
}

TEST_F(RenderCallbacksTest, NullUnitsAreIgnoredAndTheFixedSlotsAnswer) {
  gVyxFuncs.pfnDrawRenderingUnit(nullptr, VyxMaskRenderOperation_None);
  // A null unit must not count as an added mask, or later shapes would be held on one layer with
  // nothing to subtract it.
  gVyxFuncs.pfnDrawRenderingUnit(nullptr, VyxMaskRenderOperation_Add);
  EXPECT_TRUE(Recorder::drawn.empty());
  EXPECT_EQ(0, VyxAuxRender::GetActiveMaskCount());
  EXPECT_FLOAT_EQ(512.0f, gVyxFuncs.pfnGetStageWidth());
  EXPECT_FLOAT_EQ(448.0f, gVyxFuncs.pfnGetStageHeight());
  EXPECT_EQ(nullptr, gVyxFuncs.pfnLoadTexture(nullptr, 1));
  EXPECT_EQ(0, gVyxFuncs.pfnGetBytesTotal("_level0", VyxGetBytesEnum_MovieClip));
  EXPECT_EQ(0, gVyxFuncs.pfnGetBytesLoaded("_level0", VyxGetBytesEnum_MovieClip));
}

TEST_F(RenderCallbacksTest, UninstallingEmptiesEverySlotItFilled) {
  UninstallGameCallbacks(render_);
  render_ = nullptr;
  EXPECT_EQ(nullptr, gVyxFuncs.pfnDrawRenderingUnit);
  EXPECT_EQ(nullptr, gVyxFuncs.pfnAllocateString);
  EXPECT_EQ(nullptr, gVyxFuncs.pfnStartSound);
  EXPECT_EQ(nullptr, gVyxFuncs.pfnSetVertexMatrix);
  // Gives TearDown a live installation to uninstall.
  render_ = InstallGameCallbacks(false, nullptr);
}

TEST_F(RenderCallbacksTest, CustomControlsGetTheirQuadOnScreenAndTheHandlerIsCalled) {
  struct Handler : ICustomHandler {
    void RegisterEntityTable(const void*, unsigned int) override {}
    void DeRegisterEntityTable() override {}
    void CustomControlRender(const char* name, CustomControlParms_s& parms) override {
      // Name and parameters are copied, so they can be checked after the call returns.
      names.push_back(name);
      last = parms;
    }
    int CustomControlUpdate(CustomControlParms_s&) override {
      ++updates;
      return 0;
    }
    std::vector<std::string> names;
    CustomControlParms_s last;
    int updates = 0;
  } handler;
  // The callbacks are never handed this manager or the handler; registering with the manager is
  // what connects them.
  VyxManager service(TULM::Common::DefaultIAllocator::GetSingletonPtr(), VyxManagerOptions_s{});
  // Coordinates in sixteenths, so the unit lookup for a control has to honour the same count sign
  // as drawing does.
  Unit u(W::WriteUiFillRecords({Solid(0, 0, 0, 255, {Quad(4, 6, 40, 30, true)})}));
  gVyxFuncs.pfnCustomControlRender(const_cast<char*>("map"), nullptr, &u.info, nullptr);  // no handler: nothing
  service.RegisterCustomHandler(&handler);
  VyxMatrix m;
  m.tx = 100.0f, m.ty = 50.0f;
  SetMatrix(m);
  gVyxFuncs.pfnCustomControlUpdate(&u.info);
  gVyxFuncs.pfnCustomControlRender(const_cast<char*>("map"), nullptr, &u.info, nullptr);
  gVyxFuncs.pfnCustomControlRender(const_cast<char*>("map"), nullptr, nullptr, nullptr);  // no unit: nothing
  // One update was made. Of the three render calls, the one before registration and the one
  // without a unit must not reach the handler.
  EXPECT_EQ(1, handler.updates);
  ASSERT_EQ(std::vector<std::string>{"map"}, handler.names);
  // The quad's corners after the matrix: 4 + 100 = 104 and 6 + 50 = 56, then 40 + 100 = 140 and 30
  // + 50 = 80.
  EXPECT_FLOAT_EQ(104.0f, handler.last.screenPos1.x);
  EXPECT_FLOAT_EQ(56.0f, handler.last.screenPos1.y);
  EXPECT_FLOAT_EQ(0.001f, handler.last.screenPos1.z);
  EXPECT_FLOAT_EQ(140.0f, handler.last.screenPos2.x);
  EXPECT_FLOAT_EQ(80.0f, handler.last.screenPos2.y);
  EXPECT_TRUE(Recorder::drawn.empty());  // a custom control draws nothing itself
  // The handler is local to this test, so the manager lets go of it before both are destroyed.
  service.RegisterCustomHandler(nullptr);
}

}  // namespace
