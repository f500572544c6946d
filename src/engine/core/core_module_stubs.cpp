// Placeholders for core modules that are not built yet: each records its
// offset, counts its instances and keeps no data. Every function here moves
// to its module when that module is built.
#include "engine/core/core_modules.h"

namespace {

struct PlaceholderModule {
  std::int32_t globalsOffset = 0;
  std::int32_t numInstances = 0;
};

PlaceholderModule pipeModule, im3DModule;

void* Open(PlaceholderModule& m, void* instance, std::int32_t offset) {
  m.globalsOffset = offset;
  ++m.numInstances;
  return instance;
}

void* Close(PlaceholderModule& m, void* instance) {
  --m.numInstances;
  return instance;
}

}  // namespace

void* _zwRenderPipelineOpen(void* i, std::int32_t o, std::int32_t) { return Open(pipeModule, i, o); }
void* _zwRenderPipelineClose(void* i, std::int32_t, std::int32_t) { return Close(pipeModule, i); }
void* _zwIm3DOpen(void* i, std::int32_t o, std::int32_t) { return Open(im3DModule, i, o); }
void* _zwIm3DClose(void* i, std::int32_t, std::int32_t) { return Close(im3DModule, i); }

std::int32_t _zwPipeAttach() { return 1; }
void _zwPipeInitForCamera() {}
