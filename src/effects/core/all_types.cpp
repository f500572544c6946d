// The library's 18 effect types in registration order.
#include "effects/core/effect_type.h"
#include "effects/types/beam.h"
#include "effects/types/child_sequence.h"
#include "effects/types/corona.h"
#include "effects/types/distortion.h"
#include "effects/types/explosion_force.h"
#include "effects/types/function_effect.h"
#include "effects/types/impact.h"
#include "effects/types/light_beam.h"
#include "effects/types/light_effect.h"
#include "effects/types/lightning.h"
#include "effects/types/motion.h"
#include "effects/types/particle_system.h"
#include "effects/types/screen_effect.h"
#include "effects/types/shape_effect.h"
#include "effects/types/sound_effect.h"
#include "effects/types/template_effect.h"
#include "effects/types/trail.h"

namespace TULM::Fulgor {
namespace {

TEffectType& gParticleSystem = TEffectParticleSystem::s_type;
TEffectType& gCorona = TEffectCorona::s_type;
TEffectType& gFlare = TEffectFlare::s_type;
TEffectType& gShape = TEffectShape::s_type;
TEffectType& gTrail = TEffectTrail::s_type;
TEffectType& gMotion = TEffectMotion::s_type;
TEffectType& gFunction = TEffectFunction::s_type;
TEffectType& gSound = TEffectSound::s_type;
TEffectType& gLight = TEffectLight::s_type;
TEffectType& gLightning = TEffectLightning::s_type;
TEffectType& gLightBeam = TEffectLightBeam::s_type;
TEffectType& gEFE = TEffectEFE::s_type;
TEffectType& gVFE = TEffectVFE::s_type;
TEffectType& gImpact = TEffectImpact::s_type;
TEffectType& gBeam = TEffectBeam::s_type;
TEffectType& gScreen = TEffectScreen::s_type;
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
