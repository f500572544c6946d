/*
 * Asks an entity for one interface by its id, after a null test that spares callers their own;
 * AsPlayer casts const away first, so a const entity yields a player that can be changed.
 */
#include "modules/npc/npc_casts.h"

#include "modules/npc/npc.h"
#include "modules/player/player.h"

namespace TULM::Modules {

Sentient* AsSentient(Framework::Entity* entity) {
  return entity != nullptr ? Framework::_QueryInterface<Sentient>(entity, Sentient::kInterfaceId) : nullptr;
}

NPC* AsNPC(Framework::Entity* entity) {
  return entity != nullptr ? Framework::_QueryInterface<NPC>(entity, NPC::kInterfaceId) : nullptr;
}

Player* AsPlayer(const Framework::Entity* entity) {
  auto* e = const_cast<Framework::Entity*>(entity);
  return e != nullptr ? Framework::_QueryInterface<Player>(e, Player::kInterfaceId) : nullptr;
}

}  // namespace TULM::Modules
