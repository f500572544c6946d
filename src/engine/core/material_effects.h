#pragma once
// Material effects: up to two extra rendering effects per material (bump
// map, environment map, dual texture pass, UV transforms) in an effect
// record taken from the plug-in's free list, and a per-atomic switch marking
// atomics that use effects.
#include <cstdint>

#include "engine/core/class_registration.h"
#include "engine/core/vector.h"

struct ZwFrame;
struct ZwTexture;
struct ZwFreeList;

struct ZpMaterial;
struct ZpAtomic;

enum : std::uint32_t {
  zpID_MATERIALEFFECTSPLUGIN = 0x120,
  zpMEMHINT_MATFXFREELIST = 0x40120,
  zpMEMHINT_MATFXDATA = 0x30120,
};

enum ZpMatFXMaterialFlags : std::int32_t {
  zpMATFXEFFECTNULL = 0,
  zpMATFXEFFECTBUMPMAP = 1,
  zpMATFXEFFECTENVMAP = 2,
  zpMATFXEFFECTBUMPENVMAP = 3,
  zpMATFXEFFECTDUAL = 4,
  zpMATFXEFFECTUVTRANSFORM = 5,
  zpMATFXEFFECTDUALUVTRANSFORM = 6,
};

// Blend functions shared with the render states.
enum ZwBlendFunction : std::int32_t {
  zwBLENDNABLEND = 0,
  zwBLENDZERO = 1,
  zwBLENDONE = 2,
  zwBLENDSRCCOLOR = 3,
  zwBLENDINVSRCCOLOR = 4,
  zwBLENDSRCALPHA = 5,
  zwBLENDINVSRCALPHA = 6,
  zwBLENDDESTALPHA = 7,
  zwBLENDINVDESTALPHA = 8,
  zwBLENDDESTCOLOR = 9,
  zwBLENDINVDESTCOLOR = 10,
  zwBLENDSRCALPHASAT = 11,
};

struct ZpMatFXBumpMapData {
  ZwFrame* frame;
  ZwTexture* bumpedTexture;
  ZwTexture* bumpTexture;
  float coefficient;  // stored negated
};

struct ZpMatFXEnvMapData {
  ZwFrame* frame;
  ZwTexture* texture;
  float coefficient;
  std::int32_t useFrameBufferAlpha;
};

struct ZpMatFXDualData {
  ZwTexture* texture;
  std::int32_t srcBlendMode;
  std::int32_t dstBlendMode;
};

struct ZpMatFXUVTransformData {
  ZwMatrix* baseTransform;  // not owned
  ZwMatrix* dualTransform;  // not owned
};

// One effect slot: five data words (here typed by effect) and the slot's type.
struct ZpMatFXEffectSlot {
  union {
    ZpMatFXBumpMapData bumpMap;
    ZpMatFXEnvMapData envMap;
    ZpMatFXDualData dual;
    ZpMatFXUVTransformData uvTransform;
    void* words[5];
  } data;
  std::int32_t effectType;
};

struct ZpMatFXMaterialData {
  ZpMatFXEffectSlot effect[2];
  std::int32_t flags;  // ZpMatFXMaterialFlags
};

struct MatFXInfo {
  std::int32_t word;
  std::int32_t openCount;
  ZwFreeList* materialFreeList;
};

// Attaches the plug-in through the material and atomic classes'
// registrations, then the platform's multitexture plug-ins; false on the
// first failure.
bool _zpMatFXPluginAttachTo(const ZwClassRegistration& materials, const ZwClassRegistration& atomics);
// The same over the engine's materials and atomics.
bool ZpMatFXPluginAttach();

ZpMaterial* ZpMatFXMaterialSetEffects(ZpMaterial* material, std::int32_t effects);
std::int32_t ZpMatFXMaterialGetEffects(const ZpMaterial* material);

ZpMaterial* ZpMatFXMaterialSetBumpMapFrame(ZpMaterial* material, ZwFrame* frame);
ZpMaterial* ZpMatFXMaterialSetBumpMapCoefficient(ZpMaterial* material, float coefficient);
ZwFrame* ZpMatFXMaterialGetBumpMapFrame(const ZpMaterial* material);
float ZpMatFXMaterialGetBumpMapCoefficient(const ZpMaterial* material);

// The texture must not be null (refused with null).
ZpMaterial* ZpMatFXMaterialSetEnvMapTexture(ZpMaterial* material, ZwTexture* texture);
ZpMaterial* ZpMatFXMaterialSetEnvMapFrame(ZpMaterial* material, ZwFrame* frame);
ZpMaterial* ZpMatFXMaterialSetEnvMapFrameBufferAlpha(ZpMaterial* material, std::int32_t useFrameBufferAlpha);
ZpMaterial* ZpMatFXMaterialSetEnvMapCoefficient(ZpMaterial* material, float coefficient);
ZwTexture* ZpMatFXMaterialGetEnvMapTexture(const ZpMaterial* material);
ZwFrame* ZpMatFXMaterialGetEnvMapFrame(const ZpMaterial* material);
std::int32_t ZpMatFXMaterialGetEnvMapFrameBufferAlpha(const ZpMaterial* material);
float ZpMatFXMaterialGetEnvMapCoefficient(const ZpMaterial* material);

ZpMaterial* ZpMatFXMaterialSetDualTexture(ZpMaterial* material, ZwTexture* texture);
ZpMaterial* ZpMatFXMaterialSetDualBlendModes(ZpMaterial* material, std::int32_t srcBlendMode,
                                             std::int32_t dstBlendMode);
ZwTexture* ZpMatFXMaterialGetDualTexture(const ZpMaterial* material);
const ZpMaterial* ZpMatFXMaterialGetDualBlendModes(const ZpMaterial* material, std::int32_t* srcBlendMode,
                                                   std::int32_t* dstBlendMode);

ZpMaterial* ZpMatFXMaterialSetUVTransformMatrices(ZpMaterial* material, ZwMatrix* baseTransform,
                                                  ZwMatrix* dualTransform);
const ZpMaterial* ZpMatFXMaterialGetUVTransformMatrices(const ZpMaterial* material, ZwMatrix** baseTransform,
                                                        ZwMatrix** dualTransform);

std::int32_t _zpMatFXSetupDualRenderState(ZpMatFXDualData* dual, std::int32_t state);

// The material's effect record (null without one) and the atomic's switch.
const ZpMatFXMaterialData* _zpMatFXMaterialData(const ZpMaterial* material);
std::int32_t* _zpMatFXAtomicEffectsSwitch(ZpAtomic* atomic);
