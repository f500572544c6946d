#pragma once
// What the NPC code makes of an entity: the character, NPC or player it is,
// or null (also for null).
namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class NPC;
class Player;
class Sentient;

Sentient* AsSentient(Framework::Entity* entity);
NPC* AsNPC(Framework::Entity* entity);
Player* AsPlayer(const Framework::Entity* entity);

}  // namespace TULM::Modules
