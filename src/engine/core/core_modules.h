#pragma once
// The core modules attached as engine plug-ins by CorePluginAttach, in the
// order of attachment.
#include <cstdint>

// Module ids.
enum : std::uint32_t {
  zwID_ERRORMODULE = 0x40F,
  zwID_VECTORMODULE = 0x401,
  zwID_COLORMODULE = 0x40D,
  zwID_MATRIXMODULE = 0x402,
  zwID_FRAMEMODULE = 0x403,
  zwID_STREAMMODULE = 0x404,
  zwID_CAMERAMODULE = 0x405,
  zwID_IMAGEMODULE = 0x406,
  zwID_RASTERMODULE = 0x407,
  zwID_TEXTUREMODULE = 0x408,
  zwID_PIPEMODULE = 0x409,
  zwID_CHUNKGROUPMODULE = 0x412,
  zwID_IM3DMODULE = 0x40A,
  zwID_RESOURCESMODULE = 0x40B,
};

// Instance bytes of each module: the size of its record.
extern const std::int32_t zwVECTORMODULEBYTES;
extern const std::int32_t zwMATRIXMODULEBYTES;
extern const std::int32_t zwFRAMEMODULEBYTES;
extern const std::int32_t zwCAMERAMODULEBYTES;
extern const std::int32_t zwIMAGEMODULEBYTES;
extern const std::int32_t zwRASTERMODULEBYTES;
extern const std::int32_t zwTEXTUREMODULEBYTES;
extern const std::int32_t zwPIPEMODULEBYTES;
extern const std::int32_t zwIM3DMODULEBYTES;

void* _zwVectorOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwVectorClose(void* instance, std::int32_t offset, std::int32_t size);
void* _zwMatrixOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwMatrixClose(void* instance, std::int32_t offset, std::int32_t size);
void* _zwFrameOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwFrameClose(void* instance, std::int32_t offset, std::int32_t size);
void* _zwCameraOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwCameraClose(void* instance, std::int32_t offset, std::int32_t size);
void* _zwImageOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwImageClose(void* instance, std::int32_t offset, std::int32_t size);
void* _zwRasterOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwRasterClose(void* instance, std::int32_t offset, std::int32_t size);
void* _zwTextureOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwTextureClose(void* instance, std::int32_t offset, std::int32_t size);
void* _zwRenderPipelineOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwRenderPipelineClose(void* instance, std::int32_t offset, std::int32_t size);
void* _zwIm3DOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwIm3DClose(void* instance, std::int32_t offset, std::int32_t size);

// The pipeline system's attach: nothing to register; 1.
std::int32_t _zwPipeAttach();
// The pipeline system's preparation for a camera's update: nothing to do.
void _zwPipeInitForCamera();

// Stores the gamma the engine start hands over; 1.
std::int32_t ZwImageSetGamma(float gamma);
float ZwImageGetGamma();
