#pragma once
// The framework's texture registry: every loaded texture keyed by the name
// hash of its leaf name and of its fully qualified name, the dictionaries
// (scopes) that reference each texture, locks that keep a texture beyond its
// dictionaries, callbacks run when a texture goes, and the engine's texture
// search that prefers the dictionaries of the requesting stream and its
// parents. Main thread only.
#include <cstdint>

#include "foundation/guid.h"

struct ZwTexture;

namespace TULM::Framework {

using TULM::Common::guid128_t;
using TULM::Common::guid32_t;

inline constexpr std::uint32_t kTULMTexturePluginId = 0xC32F;
inline constexpr std::uint32_t kTextureDBBuckets = 2047;
inline constexpr std::uint32_t kNoStreamId = 0xBADBADBA;
// Most textures sharing one leaf name that a hierarchical search weighs.
inline constexpr std::uint32_t kMaxLeafCandidates = 33;
// Names of the special textures.
inline constexpr std::uint32_t kSpecialTexture0Hash = 0x03690DA0;
inline constexpr std::uint32_t kNotFoundTextureHash = 0x46FBE152;

enum SpecialTexture : std::int32_t { SPECIAL_TEXTURE_0 = 0, SPECIAL_TEXTURE_NOT_FOUND = 1 };

struct TextureDictionaryRecord;

struct TextureScope {
  TextureDictionaryRecord* pDict;
  TextureScope* pNext;  // owned
};

struct TextureRef {
  ZwTexture* pTexture;
  TextureRef* pNext;
};

using TextureDestroyFn = void (*)(ZwTexture* texture);

struct TextureDictionaryRecord {
  std::uint32_t textureDictScope;  // first word of the dictionary's id, compared with stream ids
  TextureRef* pTextureList;        // owned
  TextureDestroyFn destroyCallbackFN;
};

struct TextureUnloadFunctor {
  void (*m_callbackFN)(ZwTexture* texture, void* userData);
  void* m_pUserData;
  TextureUnloadFunctor* m_pNext;
};

// Attached to every engine texture under plug-in id 0xC32F.
struct TULMTexturePlugin {
  static constexpr std::uint16_t kFlagInPlace = 0x1;

  std::uint32_t leafNameHash;
  std::uint32_t fqNameHash;  // a new texture holds the low word of its own address here
  std::uint16_t flags;
  std::uint16_t lockCount;
  TextureScope scopeList;  // the first dictionary referencing the texture
  TextureUnloadFunctor* unloadFunctorList;
  ZwTexture* m_pLeafNext;
  ZwTexture* m_pFqNext;
};

// Registers the record with the engine's textures (before the engine opens).
bool TULMTexturePlugin_Attach();
TULMTexturePlugin* TULMTexturePlugin_Get(ZwTexture* texture);
const TULMTexturePlugin* TULMTexturePlugin_GetConst(const ZwTexture* texture);

void TexDictionaryManager_Open();
// Chooses the engine's texture search; returns the previous setting.
std::int32_t SetZwTextureResolutionEnabled(std::int32_t enable);

TextureDictionaryRecord* NewTextureDictionaryRecord(std::uint32_t id, TextureDestroyFn destroyFn);
void DestroyTextureDictionaryRecord(TextureDictionaryRecord* record);

void RegisterTexture(ZwTexture* texture, std::uint32_t leafHash, std::uint32_t fqHash, bool inPlace);
void AddTextureRefToDictionary(ZwTexture* texture, TextureDictionaryRecord* record);
void AddTextureUnloadFunctor(ZwTexture* texture, TextureUnloadFunctor* functor);
void RemoveTextureUnloadFunctor(ZwTexture* texture, TextureUnloadFunctor* functor);
void LockTexture(ZwTexture* texture);
void UnlockTexture(ZwTexture* texture);

ZwTexture* LookupTextureFromFQNameHash(std::uint32_t hash);
ZwTexture* LookupTextureFromFQNameHash_NoWarn(std::uint32_t hash);
ZwTexture* LookupSpecialTexture(std::int32_t which);

ZwTexture* LookupTextureHierarchical(guid32_t streamId, const char* name);
ZwTexture* LookupTextureHierarchical(guid32_t streamId, std::uint32_t hash);
// From the stream the stream manager is dispatching.
ZwTexture* LookupTextureHierarchical(std::uint32_t hash);
ZwTexture* LookupTextureHierarchical(std::uint32_t streamHandle, const char* name);
ZwTexture* LookupTextureHierarchical(const guid128_t& id, const char* name);
ZwTexture* LookupUnambiguousTextureHierarchical(const char* name);
ZwTexture* NullTextureResolution(const char* name);

// Bytes 1, 0 then two bytes of padding and the u32 hash mark a pre-hashed name.
std::uint32_t GetTextureNameHash(const char* name);

// Registered textures (tests and tools).
std::uint32_t TexDictionaryManager_CountTextures();

}  // namespace TULM::Framework
