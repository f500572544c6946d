#pragma once
// Dialog variables and the predicates over them. A dialog variable is not a
// stored value: its number names a query of the game (read) or an action
// (write) for the two characters of a conversation, the player
// (pSentient1) and the NPC spoken to (pSentient2). Booleans carry the
// queries and actions; integers read 0 and two of them squeeze the NPC's
// submission zone; normal (float) variables read 0.0 and write nothing.
#include <cstdint>

#include "modules/dialog/dialog_tree_format.h"
#include "modules/sentient/sentient_pair.h"

namespace TULM::Modules::DialogVariables {

std::int32_t GetBooleanVariable(std::int32_t table, std::int32_t index, SentientPair* pair);
void SetBooleanVariable(std::int32_t table, std::int32_t index, SentientPair* pair, std::int32_t value);
std::int32_t GetIntegerVariable(std::int32_t table, std::int32_t index, SentientPair* pair);
void SetIntegerVariable(std::int32_t table, std::int32_t index, SentientPair* pair, std::int32_t value);
float GetNormalVariable(std::int32_t table, std::int32_t index, SentientPair* pair);
void SetNormalVariable(std::int32_t table, std::int32_t index, SentientPair* pair, float value);
// Adding to and subtracting from a variable changes nothing of any type.
inline void AddValueBooleanVariable(std::int32_t, std::int32_t, SentientPair*, std::int32_t) {}
inline void AddValueIntegerVariable(std::int32_t, std::int32_t, SentientPair*, std::int32_t) {}
inline void AddValueNormalVariable(std::int32_t, std::int32_t, SentientPair*, float) {}
inline void SubtractValueBooleanVariable(std::int32_t, std::int32_t, SentientPair*, std::int32_t) {}
inline void SubtractValueIntegerVariable(std::int32_t, std::int32_t, SentientPair*, std::int32_t) {}
inline void SubtractValueNormalVariable(std::int32_t, std::int32_t, SentientPair*, float) {}

// The connection a predicate of that kind picks over its checked record
// (the kinds over other predicates are the tree's own).
std::int32_t EvaluatePredicateRecord(DialogTreeFormat::PredicateKind kind, const unsigned char* record,
                                     SentientPair* pair);

}  // namespace TULM::Modules::DialogVariables
