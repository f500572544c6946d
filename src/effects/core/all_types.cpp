// The library's 18 effect types in registration order. The concrete types
// arrive with their own files; until then each is registered with its code
// and version and the "makes no effects" flag, so sequences naming it load
// and patch, and their events make nothing.
#include "effects/core/effect_type.h"
#include "effects/core/vfx_sequence_format.h"
#include "effects/types/corona.h"
#include "effects/types/light_effect.h"
#include "effects/types/particle_system.h"
#include "effects/types/screen_effect.h"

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
TEffectType& gCorona = TEffectCorona::s_type;
TEffectType& gFlare = TEffectFlare::s_type;
PendingType gShape("Shape", TypeCode(".shp"), 0, 0);
PendingType gTrail("Trail", TypeCode(".trl"), 0, 6);
PendingType gMotion("Motion", TypeCode(".mot"), 0, 0);
PendingType gFunction("Function", TypeCode(".fnc"), 0, 0);
PendingType gSound("Sound", TypeCode(".snd"), 1, 2);
TEffectType& gLight = TEffectLight::s_type;
PendingType gLightning("Lightning", TypeCode(".ltg"), 0, 0);
PendingType gLightBeam("LightBeam", TypeCode(".lbm"), 0, 0);
PendingType gEFE("EFE", TypeCode(".efe"), 0, 4);
PendingType gVFE("VFE", TypeCode(".vfe"), 1, 0);
PendingType gImpact("Impact", TypeCode(".imp"), 0, 9);
PendingType gBeam("Beam", TypeCode(".bem"), 0, 2);
TEffectType& gScreen = TEffectScreen::s_type;
PendingType gDistortion("Distortion", TypeCode(".dst"), 0, 2);
PendingType gTemplate("Template", TypeCode(".tmp"), 0, 0);

}  // namespace

void AddAllTypes() {
  TEffectType* const types[] = {&gParticleSystem, &gCorona, &gFlare,  &gShape, &gTrail,  &gMotion,
                                &gFunction,       &gSound,  &gLight,  &gLightning, &gLightBeam, &gEFE,
                                &gVFE,            &gImpact, &gBeam,   &gScreen, &gDistortion, &gTemplate};
  for (TEffectType* t : types) TEffectType::AddType(t);
}

}  // namespace TULM::Fulgor
