#include "modules/npc/npc.h"

namespace TULM::Modules {

// The pedestrian machine's taxi test takes the offer once it is built; until
// then nobody takes it.
bool NPC::NoticeTaxi(Vehicles::AICarBehavior&) { return false; }

}  // namespace TULM::Modules
