#pragma once
// The engine's road to the graphics driver: the device record with its system
// handler, the 29 standard device functions, and the platform table through
// which the driver (or a test device) registers itself into the core.
#include <cstdint>

struct ZwStream;
struct ZwIm2DVertex;
struct ZxPipeline;
struct ZpAtomic;
struct ZpGeometry;
struct GXRenderModeObj;

// Device system handler: (request, output, input/output, integer) -> nonzero
// when handled.
using ZwSystemFunc = std::int32_t (*)(std::int32_t request, void* out, void* inOut, std::int32_t number);
// Standard device function: (output, input/output, integer) -> nonzero on success.
using ZwStandardFunc = std::int32_t (*)(void* out, void* inOut, std::int32_t number);

using ZwRenderStateSetFunction = std::int32_t (*)(std::int32_t state, void* value);
using ZwRenderStateGetFunction = std::int32_t (*)(std::int32_t state, void* value);
using ZwIm2DRenderLineFunction = std::int32_t (*)(ZwIm2DVertex* vertices, std::int32_t count, std::int32_t index1,
                                                  std::int32_t index2);
using ZwIm2DRenderTriangleFunction = std::int32_t (*)(ZwIm2DVertex* vertices, std::int32_t count,
                                                      std::int32_t index1, std::int32_t index2,
                                                      std::int32_t index3);
using ZwIm2DRenderPrimitiveFunction = std::int32_t (*)(std::int32_t type, ZwIm2DVertex* vertices,
                                                       std::int32_t count);
using ZwIm2DRenderIndexedPrimitiveFunction = std::int32_t (*)(std::int32_t type, ZwIm2DVertex* vertices,
                                                              std::int32_t vertexCount,
                                                              std::uint16_t* indices, std::int32_t indexCount);
using ZwDeviceSlotFunction = void (*)();

// The graphics driver's device record.
struct ZwDevice {
  float gamma;
  ZwSystemFunc systemHandler;
  float depthNear;
  float depthFar;
  ZwRenderStateSetFunction setRenderState;
  ZwRenderStateGetFunction getRenderState;
  ZwIm2DRenderLineFunction drawLine2D;
  ZwIm2DRenderTriangleFunction drawTriangle2D;
  ZwIm2DRenderPrimitiveFunction drawPrimitive2D;
  ZwIm2DRenderIndexedPrimitiveFunction drawIndexedPrimitive2D;
  ZwDeviceSlotFunction spare[4];  // left null by this driver
};

// Device system requests.
enum ZwDeviceSystemRequest : std::int32_t {
  zwDEVICESYSTEMOPEN = 0,
  zwDEVICESYSTEMCLOSE = 1,
  zwDEVICESYSTEMSTART = 2,
  zwDEVICESYSTEMSTOP = 3,
  zwDEVICESYSTEMREGISTER = 4,
  zwDEVICESYSTEMGETNUMMODES = 5,
  zwDEVICESYSTEMGETMODEINFO = 6,
  zwDEVICESYSTEMUSEMODE = 7,
  zwDEVICESYSTEMGETMODE = 10,
  zwDEVICESYSTEMSTANDARDS = 11,
  zwDEVICESYSTEMGETNUMSUBSYSTEMS = 13,
  zwDEVICESYSTEMGETSUBSYSTEMINFO = 14,
  zwDEVICESYSTEMGETCURRENTSUBSYSTEM = 15,
  zwDEVICESYSTEMSETSUBSYSTEM = 16,
  zwDEVICESYSTEMFINALIZESTART = 17,
  zwDEVICESYSTEMINITIATESTOP = 18,
  zwDEVICESYSTEMGETID = 22,
};

// Slots of the standard device functions the core calls.
enum ZwStandardFunctionSlot : std::int32_t {
  zwSTANDARDCAMERABEGINUPDATE = 1,
  zwSTANDARDRGBTOPIXEL = 2,
  zwSTANDARDPIXELTORGB = 3,
  zwSTANDARDRASTERCREATE = 4,
  zwSTANDARDRASTERDESTROY = 5,
  zwSTANDARDIMAGEGETRASTER = 6,
  zwSTANDARDRASTERSETIMAGE = 7,
  zwSTANDARDTEXTURESETRASTER = 8,
  zwSTANDARDIMAGEFINDRASTERFORMAT = 9,
  zwSTANDARDCAMERAENDUPDATE = 10,
  zwSTANDARDSETRASTERCONTEXT = 11,
  zwSTANDARDRASTERSUBRASTER = 12,
  zwSTANDARDRASTERCLEARRECT = 13,
  zwSTANDARDRASTERCLEAR = 14,
  zwSTANDARDRASTERLOCK = 15,
  zwSTANDARDRASTERUNLOCK = 16,
  zwSTANDARDRASTERRENDER = 17,
  zwSTANDARDRASTERRENDERSCALED = 18,
  zwSTANDARDRASTERRENDERFAST = 19,
  zwSTANDARDRASTERSHOWRASTER = 20,
  zwSTANDARDCAMERACLEAR = 21,
  zwSTANDARDHINTRENDERF2B = 22,
  zwSTANDARDRASTERLOCKPALETTE = 23,
  zwSTANDARDRASTERUNLOCKPALETTE = 24,
  zwSTANDARDNATIVETEXTUREGETSIZE = 25,
  zwSTANDARDNATIVETEXTUREREAD = 26,
  zwSTANDARDNATIVETEXTUREWRITE = 27,
  zwSTANDARDRASTERGETMIPLEVELS = 28,
  zwSTANDARDNUMOFSTANDARD = 29,
};

enum ZwVideoModeFlag : std::int32_t {
  zwVIDEOMODEEXCLUSIVE = 1,
  zwVIDEOMODEINTERLACE = 2,
  zwVIDEOMODEFFINTERLACE = 4,
  zwVIDEOMODE_WIDESCREEN = 0x400,
};

struct ZwVideoMode {
  std::int32_t width;
  std::int32_t height;
  std::int32_t depth;
  std::int32_t flags;  // ZwVideoModeFlag bits
  std::int32_t refRate;
  std::int32_t format;
};

struct ZwSubSystemInfo {
  char name[80];
};

struct ZwEngineOpenParams {
  void* displayID;  // handed unchanged to the driver's open request
};

// What the driver supplies to the core. Members left null answer "nothing
// here": no device, nothing to register, creations fail (the immediate-mode
// defaults are simply absent), destructions do nothing. Pointer members give
// the driver's variables.
struct ZwDeviceDriver {
  ZwDevice* (*deviceGetHandle)();
  std::int32_t (*deviceRegisterPlugin)();

  // Immediate-mode pipelines.
  std::int32_t (*im3DCreatePlatformTransformPipeline)(ZxPipeline** slot);
  void (*im3DDestroyPlatformTransformPipeline)(ZxPipeline** slot);
  std::int32_t (*im3DCreatePlatformRenderPipelines)(ZxPipeline** slots);
  void (*im3DDestroyPlatformRenderPipelines)(ZxPipeline** slots);

  // World pipelines.
  std::int32_t (*createPlatformMaterialPipelines)();
  std::int32_t (*createPlatformAtomicPipelines)();
  std::int32_t (*createPlatformWorldSectorPipelines)();
  void (*destroyPlatformWorldSectorPipelines)();
  void (*destroyPlatformAtomicPipelines)();
  void (*destroyPlatformMaterialPipelines)();

  // Skin.
  std::int32_t (*skinPipelinesCreate)(std::uint32_t flags);
  std::int32_t (*skinPipelinesDestroy)();
  ZpAtomic* (*skinPipelinesAttach)(ZpAtomic* atomic, std::int32_t type);
  ZpGeometry* (*skinInitialize)(ZpGeometry* geometry);
  ZpGeometry* (*skinDeinitialize)(ZpGeometry* geometry);
  std::int32_t (*skinGeometryNativeSize)(const ZpGeometry* geometry);
  ZwStream* (*skinGeometryNativeWrite)(ZwStream* stream, const ZpGeometry* geometry);
  ZwStream* (*skinGeometryNativeRead)(ZwStream* stream, ZpGeometry* geometry);
  std::int32_t (*skinAtomicNativeSize)(ZpAtomic* atomic);

  // Delta morph.
  std::int32_t (*dmorphPipelinesCreate)(std::uint32_t flags);
  std::int32_t (*dmorphPipelinesDestroy)();

  // Multitexture.
  std::int32_t (*multiTexturePlatformPluginsAttach)();

  // Rasters, textures and the 2-D set-up.
  void (*textureRasterFlush)();
  const std::int32_t* rasterExtOffset;        // the driver's raster-extension offset variable
  const void* currentTexture;                 // first word nonzero while a texture is bound
  GXRenderModeObj* const* renderMode;         // the driver's render-mode pointer

  // The driver's part of the world plug-in attach; nonzero on success.
  std::int32_t (*worldDeviceAttach)();
};

// Installs the driver's table (copied; null members keep the "nothing here"
// answers). A null table removes the driver.
void ZwRegisterDeviceDriver(const ZwDeviceDriver* driver);

// The table in force; never null.
const ZwDeviceDriver* ZwGetDeviceDriver();

// The raster-extension offset the driver registered, or -1 without a driver.
std::int32_t _zwDeviceRasterExtOffset();

// Sends a request to the device's system handler; for requests the driver does
// not answer the core answers the sub-system queries (13 to 16) and 17 and 18
// itself. A request still failing records plug-in value 1, code 0x18.
std::int32_t _zwDeviceSystemRequest(ZwDevice* device, std::int32_t request, void* out, void* inOut,
                                     std::int32_t number);
