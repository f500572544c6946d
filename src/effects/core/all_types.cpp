// The library's 18 effect types in registration order. A type whose
// concrete class has not come yet is registered with its code and version
// and the "makes no effects" flag, so sequences naming it load and patch,
// and their events make nothing.
#include "effects/core/effect_type.h"
#include "effects/core/vfx_sequence_format.h"
#include "effects/types/beam.h"
#include "effects/types/child_sequence.h"
#include "effects/types/distortion.h"
#include "effects/types/explosion_force.h"
#include "effects/types/function_effect.h"
#include "effects/types/impact.h"
#include "effects/types/light_beam.h"
#include "effects/types/lightning.h"
#include "effects/types/motion.h"
#include "effects/types/particle_system.h"
#include "effects/types/shape_effect.h"
#include "effects/types/sound_effect.h"
#include "effects/types/template_effect.h"
#include "effects/types/trail.h"

namespace TULM::Fulgor {
namespace {

using VFXSequenceFormat::TypeCode;

class PendingType : public TEffectType {
 public:
  PendingType(const char* n, std::uint32_t code, int f, std::uint32_t v)
      : TEffectType(n, code, f | kMakesNoEffects, v) {}
  // Its parameter block is not known yet: only the head must fit.
  std::uint32_t GetParamSize() override { return 0; }
};

TEffectType& gParticleSystem = TEffectParticleSystem::s_type;
PendingType gCorona("Corona", TypeCode(".flc"), 0, 2);
PendingType gFlare("Flare", TypeCode(".flr"), 1, 3);
TEffectType& gShape = TEffectShape::s_type;
TEffectType& gTrail = TEffectTrail::s_type;
TEffectType& gMotion = TEffectMotion::s_type;
TEffectType& gFunction = TEffectFunction::s_type;
TEffectType& gSound = TEffectSound::s_type;
PendingType gLight("Light", TypeCode(".lit"), 0, 2);
TEffectType& gLightning = TEffectLightning::s_type;
TEffectType& gLightBeam = TEffectLightBeam::s_type;
TEffectType& gEFE = TEffectEFE::s_type;
TEffectType& gVFE = TEffectVFE::s_type;
TEffectType& gImpact = TEffectImpact::s_type;
TEffectType& gBeam = TEffectBeam::s_type;
PendingType gScreen("Screen", TypeCode(".scr"), 0, 3);
TEffectType& gDistortion = TEffectDistortion::s_type;
TEffectType& gTemplate = TEffectTemplate::s_type;

}  // namespace

void AddAllTypes() {
  TEffectType* const types[] = {&gParticleSystem, &gCorona, &gFlare,  &gShape, &gTrail,  &gMotion,
                                &gFunction,       &gSound,  &gLight,  &gLightning, &gLightBeam, &gEFE,
                                &gVFE,            &gImpact, &gBeam,   &gScreen, &gDistortion, &gTemplate};
  for (TEffectType* t : types) TEffectType::AddType(t);
}

}  // namespace TULM::Fulgor
