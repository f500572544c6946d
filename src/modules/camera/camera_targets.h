#pragma once
// How the descriptions find the objects their GUIDs name.
#include "foundation/guid.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class Player;

// The object the simulation manager finds under id, when it answers the
// Entity interface; null for a clear id or when nothing answers.
Framework::Entity* FindCameraTargetEntity(const Common::guid128_t& id);
// The object under id when it answers the Player interface, else null.
Player* FindCameraTargetPlayer(const Common::guid128_t& id);
// The player behind the player manager's first entry, or null.
Player* FirstCameraPlayer();

}  // namespace TULM::Modules
