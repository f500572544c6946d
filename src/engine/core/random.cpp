/*
 * Draws numbers by adding one word of a shared 31-word table into another through two moving
 * pointers. RandomOpen allocates the table and seeds it, which must happen before ZpRandom or
 * ZpRandomSeed is called, and RandomClose frees it. The state is reached through ZwEngineInstance
 * plus GlobalOffset, so the engine instance must exist.
 */
#include "engine/core/random.h"

#include "engine/core/engine.h"

namespace {

// Offset of the plug-in's data in the engine instance.
std::int32_t GlobalOffset = -1;

ZpRandomGlobals* Globals() {
  return reinterpret_cast<ZpRandomGlobals*>(reinterpret_cast<char*>(ZwEngineInstance) + GlobalOffset);
}

constexpr std::uint32_t kSeedMultiplier = 1103515245u;
constexpr std::uint32_t kSeedIncrement = 12345u;
constexpr std::int32_t kLag = 3;
constexpr std::int32_t kWarmUpDraws = 310;

void* RandomOpen(void* instance, std::int32_t offset, std::int32_t) {
  GlobalOffset = offset;
  _zwEngineResetOffsetAtTerm(&GlobalOffset);
  auto* g = Globals();
  g->state = static_cast<std::uint32_t*>(ZwEngineInstance->memoryFunctions.zwmalloc(
      sizeof(std::uint32_t) * zpRANDOMSTATEWORDS, zpMEMHINT_RANDOMSTATE));
  if (g->state == nullptr) return nullptr;
  g->front = g->state + kLag;
  g->rear = g->state;
  g->end = g->state + zpRANDOMSTATEWORDS;
  ZpRandomSeed(zpRANDOMDEFAULTSEED);
  return instance;
}

void* RandomClose(void* instance, std::int32_t offset, std::int32_t) {
  GlobalOffset = offset;
  auto* g = Globals();
  if (g->state != nullptr) ZwEngineInstance->memoryFunctions.zwfree(g->state);
  g->state = nullptr;
  return instance;
}

}  // namespace

std::int32_t ZpRandomPluginAttach() {
  GlobalOffset = ZwEngineRegisterPlugin(static_cast<std::int32_t>(sizeof(ZpRandomGlobals)), zpID_RANDOMPLUGIN,
                                        &RandomOpen, &RandomClose);
  return GlobalOffset >= 0 ? 1 : 0;
}

void ZpRandomSeed(std::uint32_t seed) {
  auto* g = Globals();
  std::uint32_t* state = g->state;
  state[0] = seed;
  for (std::int32_t i = 1; i < zpRANDOMSTATEWORDS; ++i) state[i] = state[i - 1] * kSeedMultiplier + kSeedIncrement;
  g->front = state + kLag;
  g->rear = state;
  // Ten full passes over the 31 words mix the simple seed sequence before a caller sees a value.
  for (std::int32_t i = 0; i < kWarmUpDraws; ++i) ZpRandom();
}

std::uint32_t ZpRandom() {
  auto* g = Globals();
  *g->front += *g->rear;
  const std::uint32_t result = *g->front >> 1;
  // The pointers wrap on different draws. From a fresh seed front starts at 3 and rear at 0, so
  // draw 28 sends front back to word 0 while rear moves on to 28.
  if (++g->front >= g->end) {
    g->front = g->state;
    ++g->rear;
  } else if (++g->rear >= g->end) {
    g->rear = g->state;
  }
  return result;
}
