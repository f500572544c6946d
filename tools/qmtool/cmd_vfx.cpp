// qmtool vfx: `vfx build DESC OUT` writes the effect sequence ("VFX") of a
// text description (writers/vfx_sequence_writer.h); `vfx dump FILE` patches
// the sequence as the effects library loads it and prints the header, every
// event and every effect head field by field, with the events the patch
// disabled; a damaged sequence is refused with the reader's reason. `vfx
// seeds DIR` writes the fuzz seeds (fuzz/corpus/vfx_sequence), `vfx
// particle-seeds DIR` those of the particle block (fuzz/corpus/vfx_particles),
// `vfx shape-seeds DIR` those of shape resources (fuzz/corpus/vfx_shapes);
// `vfx render` draws a sequence (qmtool/vfx_render.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_sequence_format.h"
#include "effects/types/light_format.h"
#include "effects/shapes/shape_format.h"
#include "effects/types/particle_format.h"
#include "qmtool/command.h"
#include "qmtool/vfx_render.h"
#include "writers/light_block_writer.h"
#include "writers/particle_block_writer.h"
#include "writers/shape_resource_writer.h"
#include "writers/vfx_sequence_writer.h"
#include "writers/world_block_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace F = TULM::Fulgor::VFXSequenceFormat;
using TULM::Fulgor::TEffectType;
using TULM::Fulgor::TFXSequencer;

// Run matches the argument count and the first word and hands over to one function per subcommand.
// Dump takes a stored image apart: it lets the effects library patch one buffer, keeps an
// untouched copy, and prints stored values beside patched ones. Build goes the other way, from
// text through a VFXSequenceDesc to bytes. Seeds, ParticleSeeds and ShapeSeeds need no input file;
// they fill descriptions in memory, derive variants by copying a finished one and changing a few
// fields, and pass the encoded images to WriteSeeds. Later edits address events by position, so
// the order in which events are added matters throughout.
constexpr const char* kCmd = "vfx";

void AddAllTypesOnce() {
  // Registration is skipped once any type exists, so calling this again does not register the
  // modules twice. Dump calls it before patching because it prints the name of the type found for
  // each event.
  if (TEffectType::GetNumTypes() == 0) TEffectType::InitAllEffectModules();
}

// Spells a four-byte code as text, highest byte first: 0x2E707274 gives ".prt". A byte that is not
// printable ASCII becomes '?', so 0x2E700074 gives ".p?t" and a damaged code cannot upset the
// terminal.
std::string Code(std::uint32_t c) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char ch = static_cast<char>((c >> shift) & 0xFF);
    // A byte of 0x80 or more becomes '?' whether char is signed or not: as a negative value it
    // fails the first test, as a positive one the second.
    s += ch >= 0x20 && ch < 0x7F ? ch : '?';
  }
  return s;
}

// The particle block as stored, its parts where its offsets lead (the patch
// has checked that they lie inside the sequence).
void DumpParticleBlock(const std::vector<std::uint8_t>& image, std::size_t at) {
  namespace PF = TULM::Fulgor::ParticleFormat;
  W::ParticleBlock block;
  // The init part has to be copied first, because the two copies below read their offsets from it.
  // Both offsets count from the start of this block (at), not from the start of the image. The
  // parts are copied out rather than read in place, so their alignment in the image does not
  // matter.
  std::memcpy(static_cast<void*>(&block.init), image.data() + at, PF::kInitSize);
  std::memcpy(static_cast<void*>(&block.a), image.data() + at + block.init.pPartA.get(), PF::kPartASize);
  std::memcpy(static_cast<void*>(&block.b), image.data() + at + block.init.pPartB.get(), PF::kPartBSize);
  std::fputs(W::DescribeParticleBlock(block).c_str(), stdout);
}

int Dump(const char* path) {
  std::vector<std::uint8_t> data;
  if (!qmtool::ReadFile(kCmd, path, &data)) return 1;
  AddAllTypesOnce();
  // The image is patched on a copy aligned as the loader aligns it.
  std::vector<std::uint8_t> original = data;
  // Starts as an empty string, so the message below always has something valid to print.
  char error[128] = "";
  TULM::Fulgor::TSFXSequencerInit* init =
      TFXSequencer::PatchInit(data.data(), static_cast<std::uint32_t>(data.size()), error, sizeof error);
  if (init == nullptr) return qmtool::Fail(kCmd, "%s: %s", path, error);
  // The patch has worked on data by now, so the header is read from original, which still holds
  // the file's own values. Flags and minLOD are printed from both sides to show what the patch
  // changed.
  const auto& h = *reinterpret_cast<const F::Header*>(original.data());
  char name[24];
  init->nameID.Unpack(name);
  std::printf("nameID \"%s\"\nversion %u\nbFlags 0x%08X (after patch 0x%08X)\nfLifetime %g\niNumEvents %u\n"
              "location %u\nlayer %d\nmaxRadius %g\nproximity %g\nminLOD %g (after patch %g)\nboneNameHash 0x%08X\n",
              name, h.version.get(), h.bFlags.get(), init->Flags(), static_cast<double>(h.fLifetime.get()),
              unsigned{h.iNumEvents.get()}, unsigned{h.location.get()}, int{h.layer.get()},
              static_cast<double>(h.maxRadius.get()), static_cast<double>(h.proximity.get()),
              static_cast<double>(h.minLOD.get()), static_cast<double>(init->MinLOD()), h.boneNameHash.get());
  // The stored event table and the patched one share their index: stored event i lies at
  // kHeaderSize + i * kEventSize, its patched counterpart is pEvents[i].
  for (int i = 0; i < init->iNumEvents; ++i) {
    const auto& e = *reinterpret_cast<const F::Event*>(original.data() + F::kHeaderSize + i * F::kEventSize);
    const TULM::Fulgor::TSFXEventPatch& p = init->pEvents[i];
    std::printf("event %d: pEffectInit 0x%X fTime %g flags 0x%08X pool %d pool_pop %d ZOffset %g lod_fade %g "
                "lod_end %g%s\n",
                i, e.pEffectInit.get(), static_cast<double>(e.fTime.get()), e.flags.get(), int{e.pool.get()},
                int{e.pool_pop.get()}, static_cast<double>(e.ZOffset.get()), static_cast<double>(e.lod_fade.get()),
                static_cast<double>(e.lod_end.get()), p.pHead == nullptr ? " disabled" : "");
    // A null pHead marks an event the patch disabled. Only its table row is printed then, since
    // everything that follows reads through the head.
    if (p.pHead != nullptr) {
      std::printf("event %d head: type '%s' (0x%08X, %s) version %u flags 0x%08X params %u bytes\n", i,
                  Code(p.pHead->type).c_str(), p.pHead->type.get(), p.pType->name, p.pHead->version.get(),
                  p.pHead->flags.get(), p.paramBytes);
      // pEffectInit is an offset from the start of the image to the effect head, and the type's
      // own block begins right behind that head.
      if (p.pHead->type == F::TypeCode(".prt")) DumpParticleBlock(original, e.pEffectInit + F::kEffectHeadSize);
    }
    if (p.pHead != nullptr) {
      // The light and screen blocks field by field (the patch has placed the head inside the image).
      const std::size_t at = e.pEffectInit.get() + F::kEffectHeadSize;
      // An offset equal to the image size is allowed and passes a length of zero; anything larger
      // would make the subtraction wrap round to a huge length. Both describers are called
      // whatever the type is and get the type code to decide by.
      if (at <= original.size())
        std::fputs(W::DescribeLightBlock(p.pHead->type, original.data() + at, original.size() - at).c_str(), stdout);
      if (at <= original.size())
        std::fputs(W::DescribeWorldBlock(p.pHead->type, original.data() + at, original.size() - at).c_str(), stdout);
    }
  }
  // This is the only place that releases init. The returns above happen before it exists, but an
  // early return added inside the loop would have to free it as well.
  TFXSequencer::FreeInit(init);
  return 0;
}

// OUT is written only after the whole description has been parsed, so a mistake in the text leaves
// an existing output file as it was.
int Build(const char* descPath, const char* outPath) {
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, descPath, &text)) return 1;
  W::VFXSequenceDesc desc;
  std::string error;
  // The length is passed explicitly because the file's bytes carry no terminating zero.
  if (!W::ParseVFXSequenceDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                      &desc, &error))
    return qmtool::Fail(kCmd, "%s: %s", descPath, error.c_str());
  const std::vector<std::uint8_t> image = W::WriteVFXSequence(desc);
  if (!qmtool::WriteFile(kCmd, outPath, image.data(), image.size())) return 1;
  std::printf("%s: %zu events, %zu bytes\n", outPath, desc.events.size(), image.size());
  return 0;
}

// Sets the three values that the seeds vary most; flags, parameters and the rest keep the defaults
// of VFXEventDesc until the caller changes them.
W::VFXEventDesc Event(const char* code, std::uint32_t version, float time) {
  W::VFXEventDesc e;
  e.typeCode = W::VFXTypeCode(code);
  e.version = version;
  e.time = time;
  return e;
}

// Nine seeds come from five descriptions built from scratch (fire, empty, lamp, screens, world),
// three damaged copies of them and one truncated image. A copy takes over what its base holds at
// that point, so moving an edit across a copy changes which seeds contain it.
int Seeds(const char* dir) {
  W::VFXSequenceDesc fire;
  fire.name = "fire_small";
  fire.flags = 0x2;
  fire.lifetime = 2.0f;
  fire.maxRadius = 3.0f;
  fire.events = {Event(".prt", 15, 0.0f), Event(".lit", 2, 0.1f), Event(".snd", 2, 0.0f)};
  fire.events[0].headFlags = 0x10;
  W::VFXSequenceDesc bad = fire;
  bad.name = "damaged_events";
  // Event 1 gets a head offset just under 2 GiB, far beyond so small an image, and event 2 a
  // version of 99 in place of 2. Event 0 stays as in fire, so the file mixes an intact event with
  // damaged ones.
  bad.events[1].headOffset = 0x7FFFFFF0;
  bad.events[2].version = 99;
  W::VFXSequenceDesc empty;
  empty.name = "no_events";
  std::vector<std::uint8_t> cut = W::WriteVFXSequence(fire);
  // The cut is made on the encoded bytes, so the header that remains still describes the full
  // sequence with its three events.
  cut.resize(60);
  // A lamp's corona with flare elements, a screen flare element and its
  // light; the fourteen screen kinds and one past them; a block cut short.
  W::VFXSequenceDesc lamp;
  lamp.name = "city_lamp";
  namespace LF = TULM::Fulgor::LightFormat;
  // The edits below rely on this order: 0 is .flc, 1 and 2 are .flr, 3 is .scr and 4 is .lit, the
  // one that shortBlock truncates.
  const struct {
    const char* code;
    std::uint32_t version;
  } lampEvents[] = {{".flc", LF::kCoronaVersion}, {".flr", LF::kFlareVersion}, {".flr", LF::kFlareVersion},
                    {".scr", LF::kScreenVersion}, {".lit", LF::kLightVersion}};
  for (const auto& le : lampEvents) {
    W::VFXEventDesc e = Event(le.code, le.version, 0.0f);
    // The block has to be filled with its defaults before the SetLightField calls below change
    // single fields in it.
    e.params = W::DefaultLightBlock(W::VFXTypeCode(le.code));
    lamp.events.push_back(e);
  }
  std::string err;
  W::SetLightField(W::VFXTypeCode(".flc"), lamp.events[0].params, "flags", {"0x10101"}, &err);
  W::SetLightField(W::VFXTypeCode(".flr"), lamp.events[1].params, "type", {"1"}, &err);
  W::SetLightField(W::VFXTypeCode(".flr"), lamp.events[2].params, "resolution", {"200"}, &err);
  W::SetLightField(W::VFXTypeCode(".scr"), lamp.events[3].params, "flags", {"0x10"}, &err);
  W::VFXSequenceDesc screens;
  screens.name = "screen_kinds";
  // Both ends are included, which gives fifteen events; kind 14 is the one past the known kinds.
  for (std::uint32_t kind = 0; kind <= 14; ++kind) {
    // The starts are staggered by 0.1, so kind 0 begins at 0 and kind 14 at about 1.4.
    W::VFXEventDesc e = Event(".scr", 3, 0.1f * static_cast<float>(kind));
    e.params = W::DefaultLightBlock(W::VFXTypeCode(".scr"));
    W::SetLightField(W::VFXTypeCode(".scr"), e.params, "type", {std::to_string(kind)}, &err);
    // The blend types cycle through 0 to 4 as the kinds advance: kind 4 gets 4, kind 5 gets 0
    // again and kind 13 gets 3.
    W::SetLightField(W::VFXTypeCode(".scr"), e.params, "blendtype", {std::to_string(kind % 5)}, &err);
    if (kind == 6 || kind == 11) W::SetLightField(W::VFXTypeCode(".scr"), e.params, "textureName", {"lut_warm"}, &err);
    screens.events.push_back(e);
  }
  // Every world effect kind with its defaults; the same with the values
  // the patch refuses or bounds.
  W::VFXSequenceDesc world;
  world.name = "world_kinds";
  world.flags = F::kSeqAlwaysActive;
  world.lifetime = 2.0f;
  // Positions in this list are used as indexes below: trl is 0, bem 1, ltg 2, lbm 3, imp 5 and shp
  // 6. A new key belongs at the end, or the edits would pair one kind's code with another kind's
  // block.
  for (const char* key : {"trl", "bem", "ltg", "lbm", "efe", "imp", "shp", "snd", "vfe", "dst", "fnc", "mot", "tmp"}) {
    const std::uint32_t code = W::WorldBlockCode(key);
    // Filled by hand instead of through Event, because the code and the version both come from the
    // key's world block rather than from a dotted type string.
    W::VFXEventDesc e;
    e.typeCode = code;
    e.version = W::WorldBlockVersion(code);
    e.params = W::DefaultWorldBlock(code);
    world.events.push_back(e);
  }
  W::SetWorldField(W::WorldBlockCode("ltg"), world.events[2].params, "destinationName", {"ltg"}, &err);
  W::SetWorldField(W::WorldBlockCode("ltg"), world.events[2].params, "sourceName", {"ltg"}, &err);
  W::SetWorldField(W::WorldBlockCode("ltg"), world.events[2].params, "maxBolts", {"3"}, &err);
  W::SetWorldField(W::WorldBlockCode("shp"), world.events[6].params, "ShapeResource", {"res_square"}, &err);
  // This ShapeName and the ShapeTargetNameID of the lbm event below hold the same string; changing
  // one alone would leave the two different.
  W::SetWorldField(W::WorldBlockCode("shp"), world.events[6].params, "ShapeName", {"lbm"}, &err);
  W::SetWorldField(W::WorldBlockCode("lbm"), world.events[3].params, "ShapeTargetNameID", {"lbm"}, &err);
  // Taken after the edits above, so the copy keeps the names and the three bolts, and differs from
  // world only in its own name and the values set below.
  W::VFXSequenceDesc worldBad = world;
  worldBad.name = "world_bounds";
  W::SetWorldField(W::WorldBlockCode("trl"), worldBad.events[0].params, "trailRes", {"1"}, &err);
  W::SetWorldField(W::WorldBlockCode("bem"), worldBad.events[1].params, "axis", {"5"}, &err);
  W::SetWorldField(W::WorldBlockCode("ltg"), worldBad.events[2].params, "maxSegmentsPerBolt", {"1000"}, &err);
  W::SetWorldField(W::WorldBlockCode("ltg"), worldBad.events[2].params, "nbFramesU", {"0"}, &err);
  W::SetWorldField(W::WorldBlockCode("imp"), worldBad.events[5].params, "axis", {"7"}, &err);
  W::SetWorldField(W::WorldBlockCode("ltg"), worldBad.events[2].params, "textureName", {"abcdefghijklmnop"}, &err);
  W::VFXSequenceDesc shortBlock = lamp;
  shortBlock.name = "short_block";
  // Shortened before encoding, unlike cut: the writer lays out the image around a .lit block of 40
  // bytes, so the file itself is complete and only the block is too small.
  shortBlock.events[4].params.resize(40);
  const qmtool::Seed seeds[] = {{"fire.vfx", W::WriteVFXSequence(fire)},
                                {"damaged_events.vfx", W::WriteVFXSequence(bad)},
                                {"no_events.vfx", W::WriteVFXSequence(empty)},
                                {"cut_table.vfx", cut},
                                {"city_lamp.vfx", W::WriteVFXSequence(lamp)},
                                {"screen_kinds.vfx", W::WriteVFXSequence(screens)},
                                {"short_block.vfx", W::WriteVFXSequence(shortBlock)},
                                {"world_kinds.vfx", W::WriteVFXSequence(world)},
                                {"world_bounds.vfx", W::WriteVFXSequence(worldBad)}};
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

// Seeds of the particle-block target (fuzz/corpus/vfx_particles): one
// sequence per particle kind the reader keeps, a burst master with its
// slave, and blocks whose parts or indexes the patch refuses.
int ParticleSeeds(const char* dir) {
  namespace PF = TULM::Fulgor::ParticleFormat;
  // Encodes one .prt event per block, all starting at time 0. Event flags are matched by position
  // and may be fewer than the blocks; a block without an entry gets 0, so only the master and
  // slave pair has to pass a list.
  auto sequence = [](const char* name, std::vector<W::ParticleBlock> blocks, std::vector<std::uint32_t> flags = {}) {
    W::VFXSequenceDesc d;
    d.name = name;
    d.flags = F::kSeqAlwaysActive | F::kSeqLooping;
    d.lifetime = 3.0f;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      W::VFXEventDesc e = Event(".prt", PF::kVersion, 0.0f);
      e.flags = i < flags.size() ? flags[i] : 0;
      e.params = W::ParticleBlockBytes(blocks[i]);
      d.events.push_back(e);
    }
    return W::WriteVFXSequence(d);
  };
  // Every block below starts as a copy of this one. A value changed here therefore changes in all
  // the seeds, except where a variant sets that field again.
  W::ParticleBlock analytic = W::DefaultParticleBlock();
  analytic.a.particleType = PF::kAnalytic;
  analytic.a.burstPeriod = 0.05f;
  analytic.a.burstParticleCount = 4;
  // Equal to six bursts of the four particles set above.
  analytic.a.maxParticles = 24;
  analytic.a.flags = PF::kRandomSpeed | PF::kRandomAngle | PF::kVolume | PF::kEllipsoid | PF::kRandomFirstFrame;
  analytic.a.flags2 = PF::kDieOnLastFrame | PF::kLattice;
  analytic.a.particleFlags = PF::kCulled;
  analytic.b.Drag = 1.5f;
  // The reciprocal is stored beside the drag itself, so both have to change together: 1.5 goes
  // with about 0.667.
  analytic.b.oneOverDrag = 1.0f / 1.5f;
  W::ParticleBlock prewarm = analytic;
  // This replaces the flags instead of adding to them: of the analytic set only kVolume remains,
  // while flags2 and particleFlags are still those of the copy.
  prewarm.a.flags = PF::kPreWarm | PF::kVolume | PF::kBurstInterpolation;
  prewarm.a.particleReservoir = 30;
  W::ParticleBlock child = analytic;
  child.a.particleType = PF::kChildSequence;
  {
    // Each particle runs the sequence again, two at most per system.
    TULM::Fulgor::VFXName_ self;
    // For this kind textureName carries a packed sequence name. It has to equal the name given to
    // sequence() for this seed below, or the particles would not refer back to their own sequence.
    self.Pack("child");
    std::memcpy(child.a.textureName, self.m_bytes, 16);
    child.a.particleReservoir = 2;
    child.a.burstParticleCount = 1;
  }
  W::ParticleBlock simulated = analytic;
  simulated.a.particleType = PF::kSimulatedBillboard;
  simulated.a.particleBounce = 4;
  simulated.a.particleFriction = 4;
  W::ParticleBlock master = analytic;
  // The assignment drops kDieOnLastFrame and kLattice from the master. The slave is the plain
  // analytic block and keeps them.
  master.a.flags2 = PF::kMasterOnDeath;
  master.a.particleLifetime = 0.1f;
  W::ParticleBlock badIndex = analytic;
  badIndex.a.rotationAxis = 3;
  W::ParticleBlock badPart = analytic;
  // Taken as unsigned, this offset is close to 4 GiB; added in 32-bit arithmetic it wraps and
  // lands 256 bytes before the block. The seed thus covers a sum that overflows as well as one
  // that is out of range.
  badPart.init.pPartB = 0xFFFFFF00u;
  W::ParticleBlock none = analytic;
  none.a.maxParticles = 0;
  const qmtool::Seed seeds[] = {
      {"analytic.vfx", sequence("analytic", {analytic})},
      {"prewarm.vfx", sequence("prewarm", {prewarm})},
      {"child.vfx", sequence("child", {child})},
      {"simulated.vfx", sequence("simulated", {simulated})},
      {"master_slave.vfx", sequence("master_slave", {master, analytic}, {F::kEvBurstMaster, F::kEvBurstSlave})},
      {"refused.vfx", sequence("refused", {badIndex, badPart, none})},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

// Seeds of the shape-resource target (fuzz/corpus/vfx_shapes): one resource
// of each kind the reader builds, and ones whose counts it refuses.
int ShapeSeeds(const char* dir) {
  namespace SF = TULM::Fulgor::ShapeFormat;
  // The first point is repeated as the last to close the outline, so the square takes five points
  // for its four sides.
  const std::vector<std::uint8_t> window =
      W::WriteLineStripShape("window", {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}});
  const std::vector<std::uint8_t> cross = W::WriteLineStripShape("cross", {{{-1, 0, 0}, {1, 0, 0}}, {{0, 0, -1}, {0, 0, 1}}});
  const std::vector<std::uint8_t> arms = W::WriteSkeletonShape("arms", {{"l_up", "l_fore", "l_hand"}, {"r_up", "r_fore"}});
  std::vector<std::uint8_t> longCount = window;
  // The damaged shapes are valid images changed in place after encoding, so their length still
  // fits the old values. This count is the largest signed 32-bit number, and multiplied by any
  // record size above one byte it no longer fits in 32 bits.
  reinterpret_cast<SF::LineStrip*>(longCount.data())->m_iNumNodes = 0x7FFFFFFF;
  std::vector<std::uint8_t> badSegment = window;
  // The nodes follow directly behind the LineStrip record. The first one now links to node 40,
  // although the window was written from five points.
  reinterpret_cast<SF::Node*>(badSegment.data() + SF::kLineStripSize)[0].m_ConnectNodeIndex = 40;
  std::vector<std::uint8_t> badStrips = arms;
  // The two strips name five bones in all, so a count of nine no longer agrees with them.
  reinterpret_cast<SF::Skeleton*>(badStrips.data())->m_iNumBones = 9;
  const qmtool::Seed seeds[] = {{"window.shape", window},
                                {"cross.shape", cross},
                                {"wave.shape", W::WriteWaveShape("wave", -2, 2, 3.14159f, 0.5f)},
                                {"ring.shape", W::WritePolarShape("ring", 1, 0.5f)},
                                {"arms.shape", arms},
                                {"long_count.shape", longCount},
                                {"bad_segment.shape", badSegment},
                                {"bad_strips.shape", badStrips}};
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

// Each form must match in argument count as well as in its word, so "vfx dump" without a file
// falls through to the usage text.
int Run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "particle-seeds") == 0) return ParticleSeeds(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "shape-seeds") == 0) return ShapeSeeds(argv[2]);
  // Without FRAMES the count is 30. MESH and its file only come as a pair: giving just one of them
  // makes argc 6, which neither render test accepts.
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "render") == 0)
    return qmtool::RenderEffectSequence(kCmd, argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 30);
  if (argc == 7 && std::strcmp(argv[1], "render") == 0)
    return qmtool::RenderEffectSequence(kCmd, argv[2], argv[3], std::atoi(argv[4]), argv[5], argv[6]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: qmtool vfx build DESCRIPTION OUT | dump FILE | seeds DIR | particle-seeds DIR | shape-seeds DIR | render DESCRIPTION OUT.png [FRAMES [MESH FILE.mesh]]");
}

// Run is local to this file and is named nowhere else in it, so this object is the only way to
// reach the subcommands.
qmtool::Command command{kCmd, "build DESCRIPTION OUT | dump FILE | seeds DIR | particle-seeds DIR | shape-seeds DIR | render DESCRIPTION OUT.png [FRAMES [MESH FILE.mesh]]",
                        "write, check and print effect sequences (\"VFX\")", &Run};

}  // namespace
