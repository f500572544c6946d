/*
 * Adds texture effects to materials and an on/off switch to atomics, both as plug-in data. A
 * material carries just a pointer to an effect record, taken from a shared free list the first
 * time an effect is selected. ZpMatFXMaterialSetEffects assigns types to the record's two slots,
 * and the setters and getters then look up a slot by type, so a setter fails until a matching
 * effect is selected. The plug-in has to be attached first, as that supplies the data offsets, and
 * textures in a record are counted references.
 */
#include "engine/core/material_effects.h"

#include <cstring>

#include "engine/core/atomic.h"
#include "engine/core/engine.h"
#include "engine/core/free_list.h"
#include "engine/core/material.h"
#include "engine/core/texture.h"

namespace {

MatFXInfo MatFXInfoRecord = {0, 0, nullptr};
// Both offsets are negative until the plug-in is attached, and the public functions test for that
// before touching plug-in data.
std::int32_t MatFXMaterialDataOffset = -1;
std::int32_t MatFXAtomicDataOffset = -1;

constexpr std::int32_t kRecordsPerBlock = 128;
constexpr std::int32_t kRecordAlignment = 4;

// Returns a reference to the pointer inside the plug-in data, so that callers can install or clear
// the record as well as read it.
ZpMatFXMaterialData*& RecordOf(void* material, std::int32_t offset) {
  return *_zwPluginData<ZpMatFXMaterialData*>(material, offset);
}
// Null for a null material, for a plug-in that is not attached and for a material that never had
// an effect selected. The record lies outside the material, so setters can change it through a
// const material.
ZpMatFXMaterialData* RecordOf(const ZpMaterial* material) {
  if (material == nullptr || MatFXMaterialDataOffset < 0) return nullptr;
  return *_zwPluginData<ZpMatFXMaterialData*>(material, MatFXMaterialDataOffset);
}

// The slot of an effect type: slot 0 when it matches, else slot 1 when it does.
ZpMatFXEffectSlot* SlotOf(const ZpMaterial* material, std::int32_t type) {
  // The two slots never share a non-zero type, so the order of the tests does not affect which
  // slot is found.
  ZpMatFXMaterialData* record = RecordOf(material);
  if (record == nullptr) return nullptr;
  if (record->effect[0].effectType == type) return &record->effect[0];
  if (record->effect[1].effectType == type) return &record->effect[1];
  return nullptr;
}

void ReleaseTexture(ZwTexture*& texture) {
  if (texture != nullptr) ZwTextureDestroy(texture);
  texture = nullptr;
}

// Accepts null, so optional textures can be copied without a test at the call. The reference is
// paired with a later ReleaseTexture on the slot.
ZwTexture* AddRef(ZwTexture* texture) {
  if (texture != nullptr) ++texture->refCount;
  return texture;
}

void CleanRecord(ZpMatFXMaterialData* record) {
  for (ZpMatFXEffectSlot& slot : record->effect) {
    // The slot type tells which part of slot.data is in use, so textures must be released before
    // the type is changed or cleared.
    switch (slot.effectType) {
      case zpMATFXEFFECTBUMPMAP:
        ReleaseTexture(slot.data.bumpMap.bumpedTexture);
        ReleaseTexture(slot.data.bumpMap.bumpTexture);
        break;
      case zpMATFXEFFECTENVMAP:
        ReleaseTexture(slot.data.envMap.texture);
        break;
      case zpMATFXEFFECTDUAL:
        ReleaseTexture(slot.data.dual.texture);
        break;
      default:  // UV transforms hold matrices they do not own
        break;
    }
  }
  // Zeroes flags and slot types as well, leaving an allocated record with no effects. Callers that
  // need flags afterwards must read or set them after this step.
  std::memset(record, 0, sizeof(*record));
}

// Gives the material its record on first use and returns the same one from then on; null means
// that the allocation failed.
ZpMatFXMaterialData* ObtainRecord(void* material, std::int32_t offset) {
  ZpMatFXMaterialData*& record = RecordOf(material, offset);
  if (record == nullptr) {
    auto* fresh = static_cast<ZpMatFXMaterialData*>(
        ZwEngineInstance->freeListAllocate(MatFXInfoRecord.materialFreeList, zpMEMHINT_MATFXDATA));
    if (fresh == nullptr) return nullptr;
    // An entry may hold data from an earlier user. Zeroing it makes both slots empty and the
    // texture pointers null before anything tries to release them.
    std::memset(fresh, 0, sizeof(*fresh));
    record = fresh;
  }
  return record;
}

void* MatFXOpen(void* instance, std::int32_t, std::int32_t) {
  // Only the first open creates the free list. If that fails, the count stays 0 and the next open
  // tries again.
  if (MatFXInfoRecord.openCount == 0) {
    MatFXInfoRecord.materialFreeList =
        ZwFreeListCreateAndPreallocateSpace(static_cast<std::int32_t>(sizeof(ZpMatFXMaterialData)), kRecordsPerBlock,
                                            kRecordAlignment, 1, nullptr, zpMEMHINT_MATFXFREELIST);
    if (MatFXInfoRecord.materialFreeList == nullptr) return nullptr;
  }
  ++MatFXInfoRecord.openCount;
  return instance;
}

void* MatFXClose(void* instance, std::int32_t, std::int32_t) {
  // The tests run left to right, so the count drops only when it is above 0 and the list goes with
  // the last close: after two opens, the first close takes 2 to 1 and keeps it, the second reaches
  // 0 and destroys it.
  if (MatFXInfoRecord.openCount > 0 && --MatFXInfoRecord.openCount == 0 && MatFXInfoRecord.materialFreeList) {
    ZwFreeListDestroy(MatFXInfoRecord.materialFreeList);
    MatFXInfoRecord.materialFreeList = nullptr;
  }
  return instance;
}

void* MatFXMaterialConstructor(void* material, std::int32_t offset, std::int32_t) {
  // Null marks a material without effects; ObtainRecord and the destructor both rely on it.
  RecordOf(material, offset) = nullptr;
  return material;
}

void* MatFXMaterialDestructor(void* material, std::int32_t offset, std::int32_t) {
  ZpMatFXMaterialData*& record = RecordOf(material, offset);
  if (record != nullptr) {
    // Texture references have to be dropped before the record returns to the free list, because
    // the pointers to them are lost with it.
    CleanRecord(record);
    ZwEngineInstance->freeListRelease(MatFXInfoRecord.materialFreeList, record);
    record = nullptr;
  }
  return material;
}

void* MatFXMaterialCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  const ZpMatFXMaterialData* from = *_zwPluginData<ZpMatFXMaterialData*>(src, offset);
  // A source without effects leaves the destination as it is and allocates no record for it.
  if (from == nullptr) return dst;
  auto* to = static_cast<ZpMaterial*>(dst);
  if (ObtainRecord(dst, offset) == nullptr) return nullptr;
  // Choosing the same effects gives the destination the same slot types in the same order, so slot
  // i of the source matches slot i of the destination in the loop below, and the setters find
  // their slots.
  ZpMatFXMaterialSetEffects(to, from->flags);
  ZpMatFXMaterialData* record = RecordOf(dst, offset);
  for (std::int32_t i = 0; i < 2; ++i) {
    const ZpMatFXEffectSlot& slot = from->effect[i];
    switch (slot.effectType) {
      case zpMATFXEFFECTBUMPMAP: {
        const ZpMatFXBumpMapData& bump = slot.data.bumpMap;
        ZpMatFXMaterialSetBumpMapFrame(to, bump.frame);
        // The stored value is already negated and the setter negates again, so the sign is turned
        // first: a stored -0.5 is passed as 0.5 and stored as -0.5.
        ZpMatFXMaterialSetBumpMapCoefficient(to, -bump.coefficient);
        ZpMatFXBumpMapData& out = record->effect[i].data.bumpMap;
        // Selecting effects that the destination already had keeps its textures, so they are
        // released here before being replaced.
        ReleaseTexture(out.bumpedTexture);
        ReleaseTexture(out.bumpTexture);
        out.bumpedTexture = AddRef(bump.bumpedTexture);
        out.bumpTexture = AddRef(bump.bumpTexture);
        break;
      }
      case zpMATFXEFFECTENVMAP: {
        const ZpMatFXEnvMapData& env = slot.data.envMap;
        // The setter takes its own reference for the copy. It refuses null, hence the test.
        if (env.texture != nullptr) ZpMatFXMaterialSetEnvMapTexture(to, env.texture);
        ZpMatFXMaterialSetEnvMapFrame(to, env.frame);
        ZpMatFXMaterialSetEnvMapFrameBufferAlpha(to, env.useFrameBufferAlpha);
        ZpMatFXMaterialSetEnvMapCoefficient(to, env.coefficient);
        break;
      }
      case zpMATFXEFFECTDUAL: {
        const ZpMatFXDualData& dual = slot.data.dual;
        if (dual.texture != nullptr) ZpMatFXMaterialSetDualTexture(to, dual.texture);
        // Replaces the default blend modes that ZpMatFXMaterialSetEffects has just put in the
        // slot.
        ZpMatFXMaterialSetDualBlendModes(to, dual.srcBlendMode, dual.dstBlendMode);
        break;
      }
      case zpMATFXEFFECTUVTRANSFORM:
        // Only the pointers are copied, so both materials use the same matrices.
        ZpMatFXMaterialSetUVTransformMatrices(to, slot.data.uvTransform.baseTransform,
                                              slot.data.uvTransform.dualTransform);
        break;
      default:
        break;
    }
  }
  return dst;
}

void* MatFXAtomicConstructor(void* atomic, std::int32_t offset, std::int32_t) {
  *_zwPluginData<std::int32_t>(atomic, offset) = 0;
  return atomic;
}

void* MatFXAtomicDestructor(void* atomic, std::int32_t, std::int32_t) { return atomic; }

void* MatFXAtomicCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  // Copying turns the switch on but never off: a source of 0 leaves the destination's own value in
  // place.
  if (*_zwPluginData<std::int32_t>(src, offset) != 0) *_zwPluginData<std::int32_t>(dst, offset) = 1;
  return dst;
}

std::int32_t MatFXAtomicStreamGetSize(const void* atomic, std::int32_t offset, std::int32_t) {
  // An atomic with the switch off needs no stream data and reports 0 bytes; otherwise it reports
  // the 4 bytes of the switch.
  return *_zwPluginData<std::int32_t>(atomic, offset) != 0 ? 4 : 0;
}

}  // namespace

// Takes the registration functions as parameters, so the same steps work for whichever material
// and atomic classes are passed in. The first step that fails ends the attachment with false.
bool _zpMatFXPluginAttachTo(const ZwClassRegistration& materials, const ZwClassRegistration& atomics) {
  if (ZwEngineRegisterPlugin(0, zpID_MATERIALEFFECTSPLUGIN, &MatFXOpen, &MatFXClose) < 0) return false;
  MatFXMaterialDataOffset =
      materials.registerPlugin(static_cast<std::int32_t>(sizeof(ZpMatFXMaterialData*)), zpID_MATERIALEFFECTSPLUGIN,
                               &MatFXMaterialConstructor, &MatFXMaterialDestructor, &MatFXMaterialCopy);
  // Handed over before the result is tested, so the offset is registered for resetting at engine
  // termination even when the next line returns.
  _zwEngineResetOffsetAtTerm(&MatFXMaterialDataOffset);
  if (MatFXMaterialDataOffset < 0) return false;
  MatFXAtomicDataOffset =
      atomics.registerPlugin(static_cast<std::int32_t>(sizeof(std::int32_t)), zpID_MATERIALEFFECTSPLUGIN,
                             &MatFXAtomicConstructor, &MatFXAtomicDestructor, &MatFXAtomicCopy);
  _zwEngineResetOffsetAtTerm(&MatFXAtomicDataOffset);
  if (MatFXAtomicDataOffset < 0) return false;
  // The null test comes first and short-circuits, so a class without stream support makes the
  // attachment fail instead of calling through null.
  if (atomics.registerPluginStream == nullptr ||
      atomics.registerPluginStream(zpID_MATERIALEFFECTSPLUGIN, nullptr, nullptr, &MatFXAtomicStreamGetSize) < 0)
    return false;
  return ZwGetDeviceDriver()->multiTexturePlatformPluginsAttach() != 0;
}

bool ZpMatFXPluginAttach() {
  return _zpMatFXPluginAttachTo({&ZpMaterialRegisterPlugin, &ZpMaterialRegisterPluginStream},
                                {&ZpAtomicRegisterPlugin, &ZpAtomicRegisterPluginStream});
}

// Must come before the other setters, which look for the slot types assigned here. Returns null
// when the plug-in is not attached or no record can be allocated.
ZpMaterial* ZpMatFXMaterialSetEffects(ZpMaterial* material, std::int32_t effects) {
  if (MatFXMaterialDataOffset < 0) return nullptr;
  ZpMatFXMaterialData* record = ObtainRecord(material, MatFXMaterialDataOffset);
  if (record == nullptr) return nullptr;
  // Cleans when effects are switched off or replaced by different ones, while the old slot types
  // still say which textures to release. Going from 1 to 2 drops the bump textures; selecting 1
  // again keeps them. Cleaning also zeroes flags, so flags is set afterwards.
  if (effects == zpMATFXEFFECTNULL || (record->flags != 0 && record->flags != effects)) CleanRecord(record);
  record->flags = effects;
  // One row per effects value, giving the types of slot 0 and slot 1. Value 3 yields types 1 and
  // 2, and value 6 yields 5 and 4, so each half of a combined effect is found by its own type.
  static constexpr std::int32_t kSlotTypes[7][2] = {
      {0, 0}, {1, 0}, {2, 0}, {1, 2}, {4, 0}, {5, 0}, {5, 4},
  };
  // Keeps the index inside the table; other values are recorded in flags without filling a slot.
  if (effects >= 0 && effects <= zpMATFXEFFECTDUALUVTRANSFORM) {
    record->effect[0].effectType = kSlotTypes[effects][0];
    record->effect[1].effectType = kSlotTypes[effects][1];
    // Runs after the slot types are written, since the setter finds the dual slot by type.
    // Selecting a dual effect again keeps its texture but puts these blend modes back.
    if (effects == zpMATFXEFFECTDUAL || effects == zpMATFXEFFECTDUALUVTRANSFORM)
      ZpMatFXMaterialSetDualBlendModes(material, zwBLENDSRCALPHA, zwBLENDINVSRCALPHA);
  }
  return material;
}

std::int32_t ZpMatFXMaterialGetEffects(const ZpMaterial* material) {
  const ZpMatFXMaterialData* record = RecordOf(material);
  return record != nullptr ? record->flags : zpMATFXEFFECTNULL;
}

ZpMaterial* ZpMatFXMaterialSetBumpMapFrame(ZpMaterial* material, ZwFrame* frame) {
  ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTBUMPMAP);
  if (slot == nullptr) return nullptr;
  // The frame is kept as a plain pointer with no reference taken.
  slot->data.bumpMap.frame = frame;
  return material;
}

ZpMaterial* ZpMatFXMaterialSetBumpMapCoefficient(ZpMaterial* material, float coefficient) {
  ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTBUMPMAP);
  if (slot == nullptr) return nullptr;
  // Stored with the sign turned and turned back by the getter: setting 0.5 stores -0.5 and reads
  // as 0.5. Code that reads the record directly sees the negated value.
  slot->data.bumpMap.coefficient = -coefficient;
  return material;
}

ZwFrame* ZpMatFXMaterialGetBumpMapFrame(const ZpMaterial* material) {
  const ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTBUMPMAP);
  return slot != nullptr ? slot->data.bumpMap.frame : nullptr;
}

float ZpMatFXMaterialGetBumpMapCoefficient(const ZpMaterial* material) {
  const ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTBUMPMAP);
  return slot != nullptr ? -slot->data.bumpMap.coefficient : 0.0f;
}

ZpMaterial* ZpMatFXMaterialSetEnvMapTexture(ZpMaterial* material, ZwTexture* texture) {
  ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTENVMAP);
  if (slot == nullptr || texture == nullptr) return nullptr;
  // Taken before the old texture is released, so setting the texture already in the slot cannot
  // destroy it. A null texture is refused above; clearing goes through ZpMatFXMaterialSetEffects.
  AddRef(texture);
  ReleaseTexture(slot->data.envMap.texture);
  slot->data.envMap.texture = texture;
  return material;
}

ZpMaterial* ZpMatFXMaterialSetEnvMapFrame(ZpMaterial* material, ZwFrame* frame) {
  ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTENVMAP);
  if (slot == nullptr) return nullptr;
  slot->data.envMap.frame = frame;
  return material;
}

ZpMaterial* ZpMatFXMaterialSetEnvMapFrameBufferAlpha(ZpMaterial* material, std::int32_t useFrameBufferAlpha) {
  ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTENVMAP);
  if (slot == nullptr) return nullptr;
  slot->data.envMap.useFrameBufferAlpha = useFrameBufferAlpha;
  return material;
}

ZpMaterial* ZpMatFXMaterialSetEnvMapCoefficient(ZpMaterial* material, float coefficient) {
  ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTENVMAP);
  if (slot == nullptr) return nullptr;
  slot->data.envMap.coefficient = coefficient;
  return material;
}

ZwTexture* ZpMatFXMaterialGetEnvMapTexture(const ZpMaterial* material) {
  const ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTENVMAP);
  return slot != nullptr ? slot->data.envMap.texture : nullptr;
}

ZwFrame* ZpMatFXMaterialGetEnvMapFrame(const ZpMaterial* material) {
  const ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTENVMAP);
  return slot != nullptr ? slot->data.envMap.frame : nullptr;
}

std::int32_t ZpMatFXMaterialGetEnvMapFrameBufferAlpha(const ZpMaterial* material) {
  const ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTENVMAP);
  return slot != nullptr ? slot->data.envMap.useFrameBufferAlpha : 0;
}

float ZpMatFXMaterialGetEnvMapCoefficient(const ZpMaterial* material) {
  const ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTENVMAP);
  return slot != nullptr ? slot->data.envMap.coefficient : 0.0f;
}

ZpMaterial* ZpMatFXMaterialSetDualTexture(ZpMaterial* material, ZwTexture* texture) {
  ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTDUAL);
  // Fails unless a dual effect is selected, alone or with a UV transform, in which case the dual
  // data sits in slot 1.
  if (slot == nullptr || texture == nullptr) return nullptr;
  AddRef(texture);
  ReleaseTexture(slot->data.dual.texture);
  slot->data.dual.texture = texture;
  _zpMatFXSetupDualRenderState(&slot->data.dual, 2);
  _zpMatFXSetupDualRenderState(&slot->data.dual, 1);
  return material;
}

ZpMaterial* ZpMatFXMaterialSetDualBlendModes(ZpMaterial* material, std::int32_t srcBlendMode,
                                             std::int32_t dstBlendMode) {
  ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTDUAL);
  if (slot == nullptr) return nullptr;
  slot->data.dual.srcBlendMode = srcBlendMode;
  slot->data.dual.dstBlendMode = dstBlendMode;
  _zpMatFXSetupDualRenderState(&slot->data.dual, 10);
  _zpMatFXSetupDualRenderState(&slot->data.dual, 11);
  return material;
}

ZwTexture* ZpMatFXMaterialGetDualTexture(const ZpMaterial* material) {
  const ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTDUAL);
  return slot != nullptr ? slot->data.dual.texture : nullptr;
}

const ZpMaterial* ZpMatFXMaterialGetDualBlendModes(const ZpMaterial* material, std::int32_t* srcBlendMode,
                                                   std::int32_t* dstBlendMode) {
  const ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTDUAL);
  // Without a dual slot the outputs are left untouched, so callers must check the result before
  // using them. Either output pointer may be null.
  if (slot == nullptr) return nullptr;
  if (srcBlendMode != nullptr) *srcBlendMode = slot->data.dual.srcBlendMode;
  if (dstBlendMode != nullptr) *dstBlendMode = slot->data.dual.dstBlendMode;
  return material;
}

ZpMaterial* ZpMatFXMaterialSetUVTransformMatrices(ZpMaterial* material, ZwMatrix* baseTransform,
                                                  ZwMatrix* dualTransform) {
  ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTUVTRANSFORM);
  if (slot == nullptr) return nullptr;
  // The matrices stay the caller's and are not copied, so they must live as long as the material
  // refers to them, and later changes to them show through.
  slot->data.uvTransform.baseTransform = baseTransform;
  slot->data.uvTransform.dualTransform = dualTransform;
  return material;
}

const ZpMaterial* ZpMatFXMaterialGetUVTransformMatrices(const ZpMaterial* material, ZwMatrix** baseTransform,
                                                        ZwMatrix** dualTransform) {
  const ZpMatFXEffectSlot* slot = SlotOf(material, zpMATFXEFFECTUVTRANSFORM);
  if (slot == nullptr) return nullptr;
  if (baseTransform != nullptr) *baseTransform = slot->data.uvTransform.baseTransform;
  if (dualTransform != nullptr) *dualTransform = slot->data.uvTransform.dualTransform;
  return material;
}

std::int32_t _zpMatFXSetupDualRenderState(ZpMatFXDualData*, std::int32_t) { return 1; }

// Direct read access to the record, null when the material has none.
const ZpMatFXMaterialData* _zpMatFXMaterialData(const ZpMaterial* material) { return RecordOf(material); }

std::int32_t* _zpMatFXAtomicEffectsSwitch(ZpAtomic* atomic) {
  // Points into the atomic's own plug-in data, so a write through it sets the switch; it must not
  // be used after the atomic is gone.
  return MatFXAtomicDataOffset < 0 ? nullptr : _zwPluginData<std::int32_t>(atomic, MatFXAtomicDataOffset);
}
