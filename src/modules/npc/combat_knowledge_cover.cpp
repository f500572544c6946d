// The combat knowledge's cover, strafe and position steps. They come with
// the cover behaviour; until then no cover flag is set and no node chosen.
#include "modules/npc/combat_knowledge.h"

namespace TULM::Modules {

void CombatKnowledge::ProcessSituationCover() {}
void CombatKnowledge::ProcessAmbushCover() {}
void CombatKnowledge::SetFailedCoverNode() {}

}  // namespace TULM::Modules
