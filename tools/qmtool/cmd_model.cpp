// qmtool model: models made from text descriptions (writers/model/
// model_builder.h) and drawn through the engine's pipelines on the
// graphics chip.
//   model render DESCRIPTION OUT.png [--optimised] [--cpu-skin]
//       draws the model's geometry (as one atomic, skinned when it has
//       bones, through the delta-morph pipeline when it has morph targets)
//       and its world sectors from the described camera into a
//       320 x 240 picture; --optimised asks for optimised instancing,
//       --cpu-skin blends a skin on the processor; --mesh-image draws the
//       clump of the model's mesh image (written and loaded) instead
//   model plugin-seeds DIR
//       writes the seeds of the material chunk and multitexture effect
//       readers (fuzz/corpus/material_data, fuzz/corpus/multitexture_effect),
//       of the light-map flags reader (fuzz/corpus/light_map)
//       and a material extension chunk (fuzz/corpus/engine_chunks)
//   model skin-seeds DIR [EXTENSION]
//       writes native skin chunks, sound and damaged (the fuzz seeds in
//       fuzz/corpus/skin_native), and the sound one of four vertices inside
//       a skin extension chunk to EXTENSION (the seed in
//       fuzz/corpus/engine_chunks/native_skin.bin)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/frame_dump.h"
#include "console/gx.h"
#include "console/host.h"
#include "console/vi.h"
#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/core/delta_morph.h"
#include "engine/core/skin.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/core/world.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_pipeline.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_morph.h"
#include "framework/core/graphics/mesh_image_loader.h"
#include "writers/model/mesh_image_model.h"
#include "engine/driver/dl_skin.h"
#include "qmtool/command.h"
#include "qmtool/model_engine.h"
#include "qmtool/model_view.h"
#include "writers/engine_chunk_writer.h"
#include "writers/model/model_builder.h"
#include "framework/core/graphics/tulm_material.h"
#include "writers/engine_plugin_writer.h"
#include "writers/material_writer.h"
#include "writers/multitexture_writer.h"
#include "writers/skin_writer.h"

namespace {

// Draws models described in text into a picture, and writes seed files for the readers of skin,
// material, multitexture and light-map data. Render works in a fixed order: parse, start the
// engine, build the model, open the view, set up one atomic, draw the world sectors and then the
// atomic or the mesh image's clump, write the picture, tear down. The seed functions start no
// engine: they fill description structs, have the writers turn them into bytes and, for some
// seeds, cut or alter the result.
constexpr const char* kCmd = "model";

bool ReadText(const char* path, std::string* out) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

int Render(int argc, char** argv) {
  if (argc < 4) return qmtool::Fail(kCmd, "usage: qmtool model render DESCRIPTION OUT.png [--optimised] [--cpu-skin] [--mesh-image]");
  bool optimised = false, cpuSkin = false, meshImage = false;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--optimised") == 0) optimised = true;
    else if (std::strcmp(argv[i], "--cpu-skin") == 0) cpuSkin = true;
    else if (std::strcmp(argv[i], "--mesh-image") == 0) meshImage = true;
    else return qmtool::Fail(kCmd, "unknown option %s", argv[i]);
  }
  std::string text, error;
  if (!ReadText(argv[2], &text)) return 1;
  writers::ModelDesc desc;
  if (!writers::ParseModelDescription(text, &desc, &error)) return qmtool::Fail(kCmd, "%s: %s", argv[2], error.c_str());
  // The flag goes into the description, so it has to be set before BuildModel makes the geometry
  // from it.
  if (optimised) desc.flags |= zpGEOMETRYNATIVEINSTANCEREQUEST;
  qmtool::Engine engine;
  if (!engine.Start()) return qmtool::Fail(kCmd, "the engine does not start");
  writers::ModelObjects model;
  if (!writers::BuildModel(desc, &model, &error)) return qmtool::Fail(kCmd, "%s: %s", argv[2], error.c_str());
  qmtool::ModelView view;
  if (!view.Open(desc.camera, desc.cameraTowards)) return qmtool::Fail(kCmd, "the engine refuses the camera");
  ZpAtomic* atomic = nullptr;
  ZwFrame* atomicFrame = nullptr;
  bool ok = true;
  if (model.geometry != nullptr) {
    atomic = ZpAtomicCreate();
    atomicFrame = ZwFrameCreate();
    ZpAtomicSetFrame(atomic, atomicFrame);
    ZpAtomicSetGeometry(atomic, model.geometry, 0);
    if (model.world != nullptr) ok = model.TieAtomic(atomic);
    if (ZpSkin* skin = ZpSkinGeometryGetSkin(model.geometry); skin != nullptr) {
      ZpSkinAtomicSetHAnimHierarchy(atomic, model.hierarchy);
      _zpSkinPipelinesAttach(atomic, 1);
      // Written after the attach call, so that with --cpu-skin this is the last value the skin
      // type gets here before drawing.
      if (cpuSkin) skin->platformData.skinType = 3;
    }
    if (!model.morphWeights.empty()) {
      // The setter stands to the left of &&, so it runs for each target even when ok is already
      // false. With ok on the left, the first failure would skip the remaining weights.
      for (std::size_t t = 0; t < model.morphWeights.size(); ++t)
        ok = ZpDMorphAtomicSetWeight(atomic, static_cast<std::uint32_t>(t), model.morphWeights[t]) != nullptr && ok;
      ZpAtomicSetPipeline(atomic, _zwDMorphPipelines);
    }
  }
  // The mesh image's clump stands in for the built atomic; its textures are
  // found among the model's by name hash.
  std::vector<std::uint8_t> imageBytes;
  // Stays empty unless --mesh-image is given and the model has geometry; a model of world sectors
  // alone is drawn the same with or without the option. The drawing step tests loaded.clump to
  // choose between clump and atomic. imageBytes is declared outside the block as well, so the
  // bytes live until after the unload.
  TULM::MeshImageObjects loaded;
  if (meshImage && atomic != nullptr) {
    if (!writers::WriteModelMeshImage(model, &imageBytes, &error) ||
        !TULM::LoadMeshImage(
            imageBytes.data(), imageBytes.size(),
            [](std::uint32_t hash, void* context) -> ZwTexture* {
              // The image names textures by hash, so the hash of each model texture's name is
              // worked out until one agrees. If two names share a hash the first wins, and null
              // means that none matched. The model arrives through context because the lambda
              // captures nothing.
              for (ZwTexture* t : static_cast<writers::ModelObjects*>(context)->textures)
                if (writers::MeshImageTextureHash(t->name) == hash) return t;
              return nullptr;
            },
            &model, &loaded, &error))
      return qmtool::Fail(kCmd, "%s: %s", argv[2], error.c_str());
    ZpClumpForAllAtomics(
        loaded.clump,
        [](ZpAtomic* a, void* context) -> ZpAtomic* {
          auto* m = static_cast<writers::ModelObjects*>(context);
          // The || binds tighter than the ?:, so the atomic is returned when there is no world or
          // when tying succeeds, and null otherwise. The earlier TieAtomic call was for the built
          // atomic, so the loaded one needs its own.
          return m->world == nullptr || m->TieAtomic(a) ? a : nullptr;
        },
        &model);
    // One geometry was put in one atomic, so the clump has to come back with exactly one; with
    // another count no picture is written.
    ok = ZpClumpGetNumAtomics(loaded.clump) == 1;
  }
  if (model.world != nullptr) ZpWorldAddCamera(model.world, view.camera);
  view.Begin();
  // Sectors without vertices are skipped and don't count as failures. A sector that fails clears
  // ok but doesn't keep the later ones from being drawn.
  for (ZpWorldSector* sector : model.sectors)
    if (sector->numVertices > 0) ok = ZxPipelineExecute(ZpWorldGetDefaultSectorPipeline(), sector, 1) != nullptr && ok;
  if (loaded.clump != nullptr) ok = ZpClumpRender(loaded.clump) != nullptr && ok;
  else if (atomic != nullptr) ok = AtomicDefaultRenderCallBack(atomic) != nullptr && ok;
  // End runs only when everything was drawn. The teardown below runs either way, and the two flags
  // are told apart after it: ok false gives the message about the pipelines, written false alone
  // just returns 1.
  const bool written = ok && view.End(kCmd, argv[3]);
  // Comes before model.Destroy, while the world the camera was added to still exists; view lives
  // until the function returns.
  ZpWorldAddCamera(nullptr, view.camera);
  model.Destroy();
  TULM::UnloadMeshImage(&loaded);
  if (atomic != nullptr) ZpAtomicDestroy(atomic);
  if (atomicFrame != nullptr) ZwFrameDestroy(atomicFrame);
  if (!ok) return qmtool::Fail(kCmd, "%s: the pipelines did not draw everything", argv[2]);
  return written ? 0 : 1;
}

int SkinSeeds(int argc, char** argv) {
  if (argc != 3 && argc != 4) return qmtool::Fail(kCmd, "usage: qmtool model skin-seeds DIR [EXTENSION]");
  // The fuzz target's first byte is the geometry's vertex count.
  writers::SkinNativeDesc sound;
  // Four vertices with two weights each, stored in pairs: vertex 0 has bones 0 and 2 with weights
  // 96 and 32. Each pair of weights adds up to 128, the bone numbers are those in usedBones, and
  // there is a matrix for each of the 3 bones, the unused one too.
  sound.numBones = 3;
  sound.usedBones = {0, 2};
  sound.maxWeights = 2;
  sound.boneBytes = {0, 2, 2, 0, 0, 2, 2, 0};
  sound.weightBytes = {96, 32, 128, 0, 64, 64, 100, 28};
  sound.matrices = {writers::SkinIdentity(), writers::SkinIdentity(), writers::SkinIdentity()};
  // The variants are copies of sound with one setting changed in each, so a difference in how they
  // are read comes from that setting.
  writers::SkinNativeDesc one = sound;
  one.maxWeights = 1;
  writers::SkinNativeDesc split = sound;
  split.split = {4, 2, 2, {0, 1, 2, 0, 1, 1, 1, 0, 1, 2, 1}};
  writers::SkinNativeDesc badBone = sound;
  // Byte 3 is the second bone of vertex 1. Bone 9 lies past the 3 bones, yet its weight is 0, so
  // the bad index stands where it has no influence.
  badBone.boneBytes[3] = 9;
  writers::SkinNativeDesc oldVersion = sound;
  oldVersion.version = 0x34000;
  struct Seed {
    const char* name;
    std::vector<std::uint8_t> chunk;
  };
  const Seed seeds[] = {
      {"two_weights.bin", writers::WriteSkinNativeChunk(sound)},
      {"one_weight.bin", writers::WriteSkinNativeChunk(one)},
      {"split.bin", writers::WriteSkinNativeChunk(split)},
      {"bad_bone.bin", writers::WriteSkinNativeChunk(badBone)},
      {"old_version.bin", writers::WriteSkinNativeChunk(oldVersion)},
  };
  for (const Seed& s : seeds) {
    // Filling with 4 sets the leading vertex count, and the copy then overwrites all but that
    // byte. The count must agree with sound: 8 bone bytes at 2 a vertex.
    std::vector<std::uint8_t> bytes(1 + s.chunk.size(), 4);
    std::copy(s.chunk.begin(), s.chunk.end(), bytes.begin() + 1);
    const std::string path = std::string(argv[2]) + "/" + s.name;
    if (!writers::WriteFileBytes(path.c_str(), bytes)) return qmtool::Fail(kCmd, "cannot write %s", path.c_str());
  }
  if (argc == 4) {
    writers::EngineChunkWriter w;
    w.Chunk(zpID_SKINPLUGIN, writers::WriteSkinNativeChunk(split), zpSKINNATIVEVERSION, zpSKINNATIVEBUILD);
    if (!writers::WriteFileBytes(argv[3], w.Data())) return qmtool::Fail(kCmd, "cannot write %s", argv[3]);
  }
  return 0;
}

// Seeds of the material chunk, multitexture effect and light-map flags readers.
int PluginSeeds(int argc, char** argv) {
  if (argc != 3) return qmtool::Fail(kCmd, "usage: qmtool model plugin-seeds DIR");
  writers::MaterialDataDesc v1;
  v1.version = 1;
  v1.flags = 0x24;
  v1.hash = 0x1234;
  writers::DefaultShaderDesc dflt;
  dflt.texture = {std::string("crate"), 0};
  v1.shader = dflt;
  writers::MaterialDataDesc multipass;
  multipass.extraBlock.emplace();
  writers::MultipassShaderDesc mp;
  mp.passes.resize(2);
  mp.passes[0].texture = {std::string("base"), 0};
  mp.passes[1].texture = {std::nullopt, 0xABCD};
  multipass.shader = mp;
  writers::MaterialDataDesc water;
  writers::WaterShaderDesc wt;
  wt.passes[1].texture = {std::string("foam"), 0};
  water.shader = wt;
  writers::MaterialDataDesc reflection;
  writers::ReflectionShaderDesc rf;
  rf.passCount = 3;
  rf.scrollTexture = {std::string("clouds"), 0};
  reflection.shader = rf;
  writers::MaterialDataDesc unknown;
  unknown.kindOverride = 0x4E4F5045;
  std::vector<std::uint8_t> cut = writers::WriteMaterialDataPayload(multipass);
  cut.resize(cut.size() - 20);
  writers::MultiTextureEffectDesc effect;
  effect.value1 = 3;
  effect.a.resize(1);
  effect.b.resize(1);
  // 0x105 is 261, more than a byte holds; code that kept only the low byte would turn it into 5.
  effect.b[0].values17[4] = 0x105;
  effect.c.resize(1);
  effect.d.resize(2);
  effect.d[1].signedValue = -2;
  effect.e.resize(1);
  const std::vector<std::uint8_t> stream = writers::WriteMultiTextureEffectStream(effect);
  // The writer returns a whole chunk, but the seeds hold only its payload, so the header is left
  // out. The cut seed is this payload without its last 9 bytes.
  std::vector<std::uint8_t> effectPayload(stream.begin() + zwCHUNKHEADERSIZE, stream.end());
  std::vector<std::uint8_t> effectCut(effectPayload.begin(), effectPayload.end() - 9);
  const std::vector<std::uint8_t> emptyStream = writers::WriteMultiTextureEffectStream({});
  std::vector<std::uint8_t> lightMapBeside = writers::WriteLightMapPayload(0x08);
  const std::vector<std::uint8_t> other = writers::WriteLightMapPayload(0x10);
  // The 0x10 payload goes in front, so bytes 0 and 1 below belong to it and the 0x08 payload
  // behind stays intact. Changed before the insert, they would have been the 0x08 payload's own.
  lightMapBeside.insert(lightMapBeside.begin(), other.begin(), other.end());
  lightMapBeside[0] = 0x2D;  // the first nested chunk another one's
  lightMapBeside[1] = 0xC4;
  std::vector<std::uint8_t> lightMapCut = writers::WriteLightMapPayload(0x12);
  lightMapCut.resize(lightMapCut.size() - 2);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } seeds[] = {
      {"material_data/default_v1.bin", writers::WriteMaterialDataPayload(v1)},
      {"material_data/multipass_extra_block.bin", writers::WriteMaterialDataPayload(multipass)},
      {"material_data/water.bin", writers::WriteMaterialDataPayload(water)},
      {"material_data/reflection.bin", writers::WriteMaterialDataPayload(reflection)},
      {"material_data/unknown_kind.bin", writers::WriteMaterialDataPayload(unknown)},
      {"material_data/cut_short.bin", cut},
      {"multitexture_effect/every_kind.bin", effectPayload},
      {"multitexture_effect/no_records.bin",
       std::vector<std::uint8_t>(emptyStream.begin() + zwCHUNKHEADERSIZE, emptyStream.end())},
      {"multitexture_effect/cut_short.bin", effectCut},
      {"light_map/flags.bin", writers::WriteLightMapPayload(0x12)},
      {"light_map/no_flags.bin", writers::WriteLightMapPayload(0)},
      {"light_map/beside_another_chunk.bin", lightMapBeside},
      {"light_map/cut_short.bin", lightMapCut},
      {"engine_chunks/material_extension.bin",
       writers::WriteExtensionChunk({{writers::kMaterialDataChunk, writers::WriteMaterialDataPayload(multipass)},
                                     {writers::kLightMapChunk, writers::WriteLightMapPayload(0x12)},
                                     {writers::kInstancedMarkerChunk, writers::WriteInstancedMarkerPayload()}})},
  };
  // The names carry a subfolder, so DIR is the folder above material_data, light_map and the
  // others, whereas skin-seeds writes straight into its DIR.
  for (const auto& seed : seeds) {
    const std::string path = std::string(argv[2]) + "/" + seed.name;
    if (!writers::WriteFileBytes(path.c_str(), seed.bytes)) return qmtool::Fail(kCmd, "cannot write %s", path.c_str());
  }
  return 0;
}

// The handlers get argv whole and check their own counts, so operands begin at argv[2] in each of
// them.
int Run(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return Render(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "skin-seeds") == 0) return SkinSeeds(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "plugin-seeds") == 0) return PluginSeeds(argc, argv);
  return qmtool::Fail(kCmd, "usage: qmtool model render DESCRIPTION OUT.png [--optimised] [--cpu-skin] | "
                            "qmtool model skin-seeds DIR [EXTENSION] | qmtool model plugin-seeds DIR");
}

const qmtool::Command command{kCmd, "render DESCRIPTION OUT.png [--optimised] [--cpu-skin] | skin-seeds DIR [EXTENSION] | plugin-seeds DIR",
                              "draw a described model through the engine's pipelines; write skin and plug-in seeds", &Run};

}  // namespace
