/*
 * Keeps the table of plug-in attach functions and runs it at start-up. AttachFrameworkPlugins
 * passes the table to AttachPluginsInOrder, which calls the entries from index 0 upwards and folds
 * their results into one bool. The table and the runner are also reachable separately, so the
 * runner works on whatever table and count it is given.
 */
#include "framework/core/graphics/framework_plugins.h"

#include "effects/glue/fulgor_plugin.h"
#include "engine/core/delta_morph.h"
#include "engine/core/hanim.h"
#include "engine/core/material_effects.h"
#include "engine/core/random.h"
#include "engine/core/skin.h"
#include "engine/core/user_data.h"
#include "engine/core/uv_anim.h"
#include "engine/core/world.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/instanced_plugin.h"
#include "framework/core/graphics/light_ref.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/morph_target.h"
#include "framework/core/graphics/partial_instance.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/shader_parameter_clump_plugin.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/graphics/zone_plugin.h"
#include "framework/core/tex_dictionary_manager.h"
#include "framework/modules/lights/lightmap_plugin.h"

namespace PXD::StartUp {

namespace {

// Captureless lambdas convert to the plain function pointer type and bring the differing attach
// results to bool. The trailing numbers are the array indexes, which are also the call order. The
// bound is kFrameworkPluginCount: an extra entry does not compile, but a missing one leaves a null
// pointer at the end that the loop would call, so change the count and the table together.
constexpr FrameworkPluginAttach kAttachFunctions[kFrameworkPluginCount] = {
    [] { return TULM_ZpWorldPluginAttach(); },                                  // 0
    [] { return TULM_ZpDMorphPluginAttach(); },                                 // 1
    [] { return ZpSkinPluginAttach() != 0; },                                   // 2
    [] { return ZpHAnimPluginAttach(); },                                       // 3
    [] { return ZpMatFXPluginAttach(); },                                       // 4
    [] { return TULM::Framework::MeshPlugin_Attach(); },                        // 5
    [] { return TULM::Framework::InstancedPlugin_Attach(); },                   // 6
    [] { return TULM::Framework::MorphTargetDataPlugin_Attach(); },             // 7
    [] { return TULM::Modules::ZonePlugin_Attach(); },                          // 8
    [] { return TULM::ZpTULMPluginAttach(); },                                  // 9
    [] { return TULM::TULMLightingPlugin_Attach(); },                           // 10
    [] { return TULM::ZpDisplayListPluginAttach() != 0; },                      // 11
    [] { return TULM::ZpShaderPluginAttach(); },                                // 12
    [] { return TULM::ZpFulgorPluginAttach(); },                                // 13
    [] { return TULM::Framework::TULMAtomicPlugin_Attach(); },                  // 14
    [] { return TULM::ZpLtMap2PluginAttach(); },                                // 15
    [] { return ZpUVAnimPluginAttach(); },                                      // 16
    [] { return ZpRandomPluginAttach() != 0; },                                 // 17
    [] { return ZpUserDataPluginAttach(); },                                    // 18
    [] { return TULM::PartialInstance::ZpPartialInstancePluginAttach(); },      // 19
    [] { return TULM::Framework::TULMTexturePlugin_Attach(); },                 // 20
    [] { return TULM::Framework::ZpLightRefPlugin_Attach(); },                  // 21
    [] { return TULM::ShaderParams::Runtime::ShaderParameterClumpPlugin_Attach(); },  // 22
};

}  // namespace

// The pointer carries no length; pair it with kFrameworkPluginCount.
const FrameworkPluginAttach* FrameworkPluginAttachTable() { return kAttachFunctions; }

// The table must hold at least count callable entries. A count of 0 calls nothing and gives true.
bool AttachPluginsInOrder(const FrameworkPluginAttach* table, int count) {
  bool ok = true;
  // The call stands to the left of && so that it is made even when ok is already false; swapped,
  // the first failure would skip the rest. Results of true, false, true leave ok as true, false,
  // false, with three calls made.
  for (int i = 0; i < count; ++i) ok = table[i]() && ok;
  return ok;
}

// The single bool does not tell which entry failed.
bool AttachFrameworkPlugins() { return AttachPluginsInOrder(kAttachFunctions, kFrameworkPluginCount); }

}  // namespace PXD::StartUp
