#pragma once
// UV animation: animations of the animation toolkit whose key frames hold 2D
// texture transforms, in two schemes: linear (a 2 x 2 matrix and a
// translation, interpolated value by value) and parametrised (angle, two
// scales, skew and translation, the angle interpolated the short way round).
// Each material plays up to eight animations through interpolators whose
// results land in up to two UV transform matrices. This file holds the
// plug-in (module, material extension and its chunk 0x135, the dictionary
// schema of named animations), the key-frame records and mathematics of both
// schemes and their key-frame stream.
#include <cstdint>

#include "engine/core/anim_toolkit.h"
#include "engine/core/class_registration.h"
#include "engine/core/dictionary_toolkit.h"
#include "engine/core/matrix.h"
#include "engine/core/vector.h"

struct ZwStream;
struct ZwFreeList;
struct ZpMaterial;
class ZwChunkPayloadReader;

enum : std::uint32_t {
  zpID_UVANIMPLUGIN = 0x135,
  zpUVANIMLINEARKEYFRAME = 0x1C0,
  zpUVANIMPARAMKEYFRAME = 0x1C1,
  zpMEMHINT_UVANIMFREELIST = 0x40135,
  zpMEMHINT_UVANIMCUSTOMDATA = 0x30135,
  zpUVANIMDICTCHUNK = 0x2B,
  zpUVANIMDICTCOMPATIBILITYVERSION = 0x36000,
};

// Types given to ZpUVAnimCreate.
enum ZpUVAnimType : std::int32_t {
  zpUVANIMLINEAR = 0,
  zpUVANIMPARAM = 1,
};

inline constexpr std::int32_t zpUVANIMNAMELENGTH = 32;
inline constexpr std::int32_t zpUVANIMMAXNODES = 8;
inline constexpr std::int32_t zpUVANIMMAXSLOTS = 8;

struct ZpUVAnimLinearKeyFrameData {
  float uv[6];  // right.x, right.y, up.x, up.y, pos.x, pos.y
};

struct ZpUVAnimParamKeyFrameData {
  float theta;  // radians
  float s0;     // scale along u
  float s1;     // scale along v
  float skew;
  float x;
  float y;
};

union ZpUVAnimKeyFrameData {
  ZpUVAnimLinearKeyFrameData linear;
  ZpUVAnimParamKeyFrameData param;
};

struct ZpUVAnimKeyFrame {
  ZpUVAnimKeyFrame* prevFrame;  // the node's previous key frame; null for its first
  float time;                   // seconds
  ZpUVAnimKeyFrameData data;
};

struct ZpUVAnimInterpFrame {
  ZpUVAnimKeyFrame* keyFrame1;
  ZpUVAnimKeyFrame* keyFrame2;
  ZpUVAnimKeyFrameData data;
};

struct ZpUVAnimCustomData {
  char name[zpUVANIMNAMELENGTH];                    // zero-terminated within the 32 bytes
  std::uint32_t uvChannelOfNode[zpUVANIMMAXNODES];  // the UV transform (0 or 1) each node drives
  std::int32_t refCount;
};

// A material's extension: the UV transforms (made on demand) and one
// interpolator per playing animation.
struct ZpUVAnimMaterialExtension {
  ZwMatrix* uv[2];
  ZtAnimInterpolator* interp[zpUVANIMMAXSLOTS];
};

struct ZpUVAnimMaterialGlobalVars {
  std::int32_t engineOffset;  // the extension's offset in a material; -1 before attach
};
extern ZpUVAnimMaterialGlobalVars ZpUVAnimMaterialGlobals;

// The module: the free list of custom data and the open count.
struct ZpUVAnimModuleInfo {
  ZwFreeList* customDataFreeList;
  std::int32_t openCount;
};
const ZpUVAnimModuleInfo* _zpUVAnimModule();

// The two schemes' descriptors. Loaded mesh data points its animations at
// these records; the module registers copies with the animation toolkit.
extern ZtAnimInterpolatorInfo _zpUVAnimLinearInterpolatorInfo;
extern ZtAnimInterpolatorInfo _zpUVAnimParamInterpolatorInfo;

// The dictionary schema of named UV animations ("UVAnim").
ZtDictSchema* ZpUVAnimGetDictSchema();

// Attaches the plug-in through a material class's registration (engine
// plug-in, material extension and its stream callbacks); false when the
// extension or the stream registration fails.
bool _zpUVAnimPluginAttachTo(const ZwClassRegistration& materials);
// The same over the engine's materials.
bool ZpUVAnimPluginAttach();

// An animation of `numFrames` key frames (type 0 linear, 1 parametrised;
// other types give null) with its custom data: the name (at most 31
// characters kept), the UV transform of each of the first `numNodes` nodes
// (at most 8) and one reference.
ZtAnimAnimation* ZpUVAnimCreate(const char* name, std::int32_t numNodes, std::int32_t numFrames,
                                const std::uint32_t* uvChannelOfNode, std::int32_t type, float duration);
// Drops one reference; the last returns the custom data and destroys the
// animation. Always 1.
std::int32_t ZpUVAnimDestroy(ZtAnimAnimation* animation);
ZtAnimAnimation* ZpUVAnimAddRef(ZtAnimAnimation* animation);
// The name; "" for an animation without custom data.
const char* ZpUVAnimGetName(const ZtAnimAnimation* animation);
// Sets the key frame's previous frame and time and fills its data from the
// matrix in the animation's scheme (another scheme leaves the data alone).
void ZpUVAnimKeyFrameInit(const ZtAnimAnimation* animation, ZpUVAnimKeyFrame* keyFrame, ZpUVAnimKeyFrame* prevFrame,
                          const ZwMatrix* matrix, float time);

// The key-frame stream callbacks of both schemes. The read takes its custom
// data from the module's free list (ZpUVAnimDestroy returns it there).
ZtAnimAnimation* ZpUVAnimKeyFrameStreamRead(ZwStream* stream, ZtAnimAnimation* animation);
std::int32_t ZpUVAnimKeyFrameStreamWrite(const ZtAnimAnimation* animation, ZwStream* stream);
std::int32_t ZpUVAnimKeyFrameStreamGetSize(const ZtAnimAnimation* animation);

// The material's animations: time moved on every interpolator present.
ZpMaterial* ZpMaterialUVAnimAddAnimTime(ZpMaterial* material, float deltaTime);
ZpMaterial* ZpMaterialUVAnimSubAnimTime(ZpMaterial* material, float deltaTime);
// 1 when any slot holds an interpolator.
std::int32_t ZpMaterialUVAnimExists(const ZpMaterial* material);

// The material's extension; null before the plug-in is attached.
ZpUVAnimMaterialExtension* _zpUVAnimMaterialExtension(ZpMaterial* material);
// Creates the UV matrices that some playing node drives and destroys the
// others, then hands them to the material's UV-transform effect when it has
// one. False when a matrix cannot be made.
bool _zpMaterialUVAnimMakeUVMatricesConsistent(ZpMaterial* material);

// Rotations of the parametrised scheme turn about the texture's centre.
extern const ZwV3d zpUVAnimPivot;     // (-0.5, -0.5, 0)
extern const ZwV3d zpUVAnimInvPivot;  // (0.5, 0.5, 0)

// Key-frame callbacks of the two schemes. Frames are ZpUVAnimInterpFrame or
// ZpUVAnimKeyFrame records (both end with the data); apply writes a matrix.
void ZpUVAnimLinearKeyFrameApply(void* matrix, void* frame);
void ZpUVAnimLinearKeyFrameBlend(void* out, void* in1, void* in2, float alpha);
void ZpUVAnimLinearKeyFrameInterpolate(void* out, void* in1, void* in2, float time, void* customData);
void ZpUVAnimLinearKeyFrameAdd(void* out, void* in1, void* in2);
void ZpUVAnimLinearKeyFrameMulRecip(void* frame, void* start);
void ZpUVAnimParamKeyFrameApply(void* matrix, void* frame);
void ZpUVAnimParamKeyFrameBlend(void* out, void* in1, void* in2, float alpha);
void ZpUVAnimParamKeyFrameInterpolate(void* out, void* in1, void* in2, float time, void* customData);
void ZpUVAnimParamKeyFrameAdd(void* out, void* in1, void* in2);
void ZpUVAnimParamKeyFrameMulRecip(void* frame, void* start);

// Key-frame data from a 2D transform matrix, for each scheme.
void _zpUVAnimLinearKeyFrameDataFromMatrix(ZpUVAnimLinearKeyFrameData* data, const ZwMatrix* matrix);
void _zpUVAnimParamKeyFrameDataFromMatrix(ZpUVAnimParamKeyFrameData* data, const ZwMatrix* matrix);
// Fills a key frame from a matrix in the scheme of `typeID`; other schemes
// leave the data alone.
void _zpUVAnimKeyFrameInitFromMatrix(std::uint32_t typeID, ZpUVAnimKeyFrame* keyFrame, ZpUVAnimKeyFrame* prevFrame,
                                     const ZwMatrix* matrix, float time);

// The key-frame stream of one animation (both schemes): a word (0), the
// custom data's 32 name bytes and eight map entries, then per key frame the
// time, six values and the index of its previous key frame. Stored bytes.
inline constexpr std::uint32_t zpUVANIMSTREAMHEADERBYTES = 4 + 64;
inline constexpr std::uint32_t zpUVANIMSTREAMKEYFRAMEBYTES = 32;
std::uint32_t _zpUVAnimKeyFramesStreamGetSize(std::int32_t numFrames);
// Reads `numFrames` key frames; the custom data's reference count reads as 1
// and its name stays terminated. A previous-frame index that names no earlier
// key frame gives no previous frame. False when the stream ends early.
bool _zpUVAnimKeyFramesStreamRead(ZwStream* stream, ZpUVAnimCustomData* customData, ZpUVAnimKeyFrame* frames,
                                  std::int32_t numFrames);
ZwStream* _zpUVAnimKeyFramesStreamWrite(ZwStream* stream, const ZpUVAnimCustomData* customData,
                                        const ZpUVAnimKeyFrame* frames, std::int32_t numFrames);

// The material chunk 0x135: a struct chunk holding the mask of slots in use
// and each used slot's animation name. Names come back terminated within
// their 32 bytes; false when the payload does not hold the struct chunk, the
// mask and every name.
struct ZpUVAnimMaterialChunk {
  std::uint32_t mask;  // bits 0-7
  char names[zpUVANIMMAXSLOTS][zpUVANIMNAMELENGTH];
};
bool _zpUVAnimReadMaterialChunk(ZwChunkPayloadReader& in, ZpUVAnimMaterialChunk* chunk);
// Bytes the chunk takes for a slot mask (0 without slots), and its writer.
std::int32_t _zpUVAnimMaterialChunkSize(std::uint32_t mask);
ZwStream* _zpUVAnimWriteMaterialChunk(ZwStream* stream, const ZpUVAnimMaterialChunk* chunk);
