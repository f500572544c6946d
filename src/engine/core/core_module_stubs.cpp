// Placeholders for core modules that are not built yet: each records its
// offset, counts its instances and keeps no data. Every function here moves
// to its module when that module is built.
#include "engine/core/core_modules.h"

namespace {

struct PlaceholderModule {
  std::int32_t globalsOffset = 0;
  std::int32_t numInstances = 0;
};

PlaceholderModule vectorModule, matrixModule, frameModule, cameraModule, imageModule, rasterModule,
    textureModule, pipeModule, im3DModule;

float imageGamma = 1.0f;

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

void* _zwVectorOpen(void* i, std::int32_t o, std::int32_t) { return Open(vectorModule, i, o); }
void* _zwVectorClose(void* i, std::int32_t, std::int32_t) { return Close(vectorModule, i); }
void* _zwMatrixOpen(void* i, std::int32_t o, std::int32_t) { return Open(matrixModule, i, o); }
void* _zwMatrixClose(void* i, std::int32_t, std::int32_t) { return Close(matrixModule, i); }
void* _zwFrameOpen(void* i, std::int32_t o, std::int32_t) { return Open(frameModule, i, o); }
void* _zwFrameClose(void* i, std::int32_t, std::int32_t) { return Close(frameModule, i); }
void* _zwCameraOpen(void* i, std::int32_t o, std::int32_t) { return Open(cameraModule, i, o); }
void* _zwCameraClose(void* i, std::int32_t, std::int32_t) { return Close(cameraModule, i); }
void* _zwImageOpen(void* i, std::int32_t o, std::int32_t) {
  ZwImageSetGamma(1.0f);
  return Open(imageModule, i, o);
}
void* _zwImageClose(void* i, std::int32_t, std::int32_t) { return Close(imageModule, i); }
void* _zwRasterOpen(void* i, std::int32_t o, std::int32_t) { return Open(rasterModule, i, o); }
void* _zwRasterClose(void* i, std::int32_t, std::int32_t) { return Close(rasterModule, i); }
void* _zwTextureOpen(void* i, std::int32_t o, std::int32_t) { return Open(textureModule, i, o); }
void* _zwTextureClose(void* i, std::int32_t, std::int32_t) { return Close(textureModule, i); }
void* _zwRenderPipelineOpen(void* i, std::int32_t o, std::int32_t) { return Open(pipeModule, i, o); }
void* _zwRenderPipelineClose(void* i, std::int32_t, std::int32_t) { return Close(pipeModule, i); }
void* _zwIm3DOpen(void* i, std::int32_t o, std::int32_t) { return Open(im3DModule, i, o); }
void* _zwIm3DClose(void* i, std::int32_t, std::int32_t) { return Close(im3DModule, i); }

std::int32_t _zwPipeAttach() { return 1; }

std::int32_t ZwImageSetGamma(float gamma) {
  imageGamma = gamma;
  return 1;
}

float ZwImageGetGamma() { return imageGamma; }
