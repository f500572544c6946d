// qmtool tod: `tod sky PACKET HH:MM` makes the time-of-day manager of an
// attribute packet image (the level's "TimeOfDayManager" object) and prints
// what the sky update and the time-of-day rendering update give at that
// hour: the light-scattering block, the shadow-casting and night lights, and
// the final values of the three fog sets and the building-ring light over a
// zone world with the default per-time tables. `tod sample FILE` writes
// such a packet: four presets told apart by their values, the clock at 18:56.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/graphics/light_scatter.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/zone_world.h"
#include "framework/core/logic.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/timeofday/time_of_day_rendering.h"
#include "qmtool/command.h"
#include "writers/attribute_packet_writer.h"

namespace {

using TULM::Modules::TimeOfDayManager;

// Runs the time-of-day code outside a level and prints its results, or writes a packet to feed it.
// Sky takes the packet from a file into a TimeOfDayManager, moves its clock to the asked hour and
// runs two updates. The results are then read back from three places: the LightScatter object, the
// manager's own light members and the zone world's fog settings. Those objects must therefore
// exist before the updates run and must be gone before Logic closes. Sample stands apart and
// builds its packet from constant tables.
constexpr const char* kCmd = "tod";

// Adds nothing of its own, so the values it holds at the start are those ZoneWorld sets up.
class DefaultZoneWorld : public TULM::Modules::ZoneWorld {};

// Prints n values from consecutive floats; despite the name, callers pass 2, 3 or 4.
void Print4(const char* name, const float* v, int n) {
  std::printf("%s", name);
  for (int i = 0; i < n; ++i) std::printf(" %.4f", static_cast<double>(v[i]));
  std::printf("\n");
}

int Sky(const char* path, const char* when) {
  int hour = -1, minute = -1;
  char extra = 0;
  // The trailing %c is there to catch leftovers: "18:56" converts two items and passes, "18:56x"
  // converts three and "18" only one. The range test then refuses times such as 24:00.
  if (std::sscanf(when, "%d:%d%c", &hour, &minute, &extra) != 2 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
    return qmtool::Fail(kCmd, "\"%s\" is not a time HH:MM", when);
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  // Rounds up to whole words in zero-filled, word-aligned storage: 10 bytes give (10 + 3) / 4 = 3
  // words, the last two bytes staying zero. Bind still gets the real byte count.
  std::vector<std::uint32_t> words((bytes.size() + 3) / 4);
  if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
  PXD::CAttributePacket packet;
  // Checked before anything is opened, so this early return has nothing to close.
  if (!packet.Bind(words.data(), bytes.size())) return qmtool::Fail(kCmd, "%s is not a valid attribute packet", path);
  PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
  PXD::MainLoop::Logic::Open();
  // None of these three is passed to the update calls below, yet results are read out of scatter
  // and world afterwards, so they are made before the clock.
  auto lighting = std::make_unique<TULM::LightingManager>();
  auto scatter = std::make_unique<TULM::LightScatter>();
  auto world = std::make_unique<DefaultZoneWorld>();
  // The cast is not checked at run time and relies on MakeNew giving a TimeOfDayManager; the
  // unique_ptr then owns it.
  std::unique_ptr<TimeOfDayManager> clock(static_cast<TimeOfDayManager*>(TimeOfDayManager::MakeNew(packet)));
  clock->HandleAttributes(packet);
  TimeOfDayManager::GameTime start;
  // Read before SetGameTime, so the first printed line shows the packet's own clock. The year and
  // day are kept for the new time.
  clock->GetGameTime(&start);
  std::printf("%s: clock starts on day %d at %02d:%02d:%02d, time scale %.4f\n", path, start.iDay, start.iHour,
              start.iMin, start.iSec, static_cast<double>(clock->m_fTimeScale));
  clock->SetGameTime(start.iYear, start.iDay, hour, minute, 0);
  // Gets the same time as SetGameTime just did; the two must agree, or the sky would belong to
  // another hour than the clock.
  clock->TimeOfDayUpdateSkyColor(TimeOfDayManager::GameTime{start.iYear, start.iDay, hour, minute, 0},
                                 TimeOfDayManager::kChangedAny);
  TULM::Modules::TimeOfDayRendering_Update(clock.get());
  std::printf("at %02d:%02d\n", hour, minute);
  const TULM::LightScatterParams& p = scatter->GetParams();
  Print4("AmbientScale", p.AmbientScale, 3);
  Print4("FogSkyColor", p.FogSkyColor, 3);
  Print4("FogHazeColor", p.FogHazeColor, 3);
  Print4("SunColor", p.SunColor, 4);
  Print4("SunDir", p.SunDir, 3);
  Print4("cloudIntensity", p.cloudIntensity, 2);
  std::printf("fog_g %.4f inScatter %.4f skyColorScale %.4f hazeColorScale %.4f\n", static_cast<double>(p.fog_g),
              static_cast<double>(p.inScatter), static_cast<double>(p.skyColorScale),
              static_cast<double>(p.hazeColorScale));
  // Copied into arrays because Print4 walks consecutive floats, not named members.
  const float shadowDir[3] = {clock->m_shadowLightDir.x, clock->m_shadowLightDir.y, clock->m_shadowLightDir.z};
  const ZwRGBAReal& s = clock->m_shadowLightColor;
  const ZwRGBAReal& n = clock->m_nightLightColor;
  const float shadow[4] = {s.red, s.green, s.blue, s.alpha};
  const float night[4] = {n.red, n.green, n.blue, n.alpha};
  Print4("shadowLightDir", shadowDir, 3);
  Print4("shadowLightColor", shadow, 4);
  Print4("nightLightColor", night, 4);
  const char* names[] = {"world", "sky", "pano"};
  // Indexes names up to eFogSet_MaxNumber, so a new fog set needs a name in that array too.
  for (int i = 0; i < TULM::Modules::eFogSet_MaxNumber; ++i) {
    ZwRGBA c;
    float fogStart, fogStop, density;
    world->mFogSettings[i].GetFinalFogValues(c, fogStart, fogStop, density);
    std::printf("fog %s: colour %u %u %u %u start %.4f stop %.4f density %.4f\n", names[i], c.red, c.green, c.blue,
                c.alpha, static_cast<double>(fogStart), static_cast<double>(fogStop), static_cast<double>(density));
  }
  std::printf("ring light %d\n", world->m_fpBuildingRingLightIntensity);
  // Explicit resets, in reverse order of creation, because the unique_ptrs would otherwise destroy
  // their objects only after Logic::Close has run.
  clock.reset();
  world.reset();
  scatter.reset();
  lighting.reset();
  PXD::MainLoop::Logic::Close();
  return 0;
}

int Sample(const char* path) {
  quillmoor::writers::ChunkedPacketWriter w("TimeOfDayManager");
  w.InstanceId({0x70D, 0, 0, 1}).Section("timeofdaymanager");
  w.Float(1, 120.0f).Word(4, 18).Word(5, 56);
  // Presets dawn, noon, dusk, night: ambient, sky, haze and sun colours, then
  // sun intensity, fog_g, in-scatter, colour scales and clouds.
  const std::uint32_t ambient[4] = {0x5A5A6EFF, 0x737373FF, 0x6E5A5AFF, 0x40404FFF};
  const std::uint32_t colours[4][3] = {{0x9FB4D2FF, 0xD2B496FF, 0xFFC896FF},
                                       {0x80B4FFFF, 0xC8DCF0FF, 0xFFFFF0FF},
                                       {0xB48CA0FF, 0xDC9678FF, 0xFF9650FF},
                                       {0x141E3CFF, 0x283250FF, 0x6478A0FF}};
  const float values[4][7] = {{0.8f, 0.6f, 0.3f, 1.0f, 1.0f, 0.8f, 0.1f},
                              {1.0f, 0.7f, 0.25f, 1.0f, 1.0f, 1.0f, 0.1f},
                              {0.7f, 0.6f, 0.35f, 1.0f, 1.0f, 0.85f, 0.15f},
                              {0.2f, 0.5f, 0.2f, 0.6f, 0.6f, 0.6f, 0.2f}};
  // Three rows only: the night preset has no angles.
  const float angles[3][2] = {{10.0f, 90.0f}, {70.0f, 160.0f}, {12.0f, 270.0f}};
  for (std::uint32_t p = 0; p < 4; ++p) {
    // Each preset takes a run of 12 attribute ids, starting at 27, 39, 51 and 63, while the
    // ambient colours sit together at 23 to 26. For noon (p = 1) the colours are 39 to 41, the
    // values 42 to 48 and the angles 49 and 50.
    const std::uint32_t first = 27 + 12 * p;
    w.Word(23 + p, ambient[p]);
    for (std::uint32_t c = 0; c < 3; ++c) w.Word(first + c, colours[p][c]);
    for (std::uint32_t v = 0; v < 7; ++v) w.Float(first + 3 + v, values[p][v]);
    // The test keeps the loop inside the three rows of angles; for night, ids 73 and 74 are not
    // written.
    if (p < 3) w.Float(first + 10, angles[p][0]).Float(first + 11, angles[p][1]);
  }
  const std::vector<std::uint8_t> bytes = w.Finish();
  if (!qmtool::WriteFile(kCmd, path, bytes.data(), bytes.size())) return 1;
  std::printf("%s (%zu bytes)\n", path, bytes.size());
  return 0;
}

int Run(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "sky") return Sky(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "sample") return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: tod sky PACKET HH:MM | sample FILE");
}

}  // namespace

// Built during static initialisation; it carries the address of Run, which nothing else here
// calls.
static qmtool::Command tod{"tod", "sky PACKET HH:MM | sample FILE",
                           "print the sky, lights and fog a time-of-day packet gives at an hour", &Run};
