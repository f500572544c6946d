#pragma once
// UI containers ("UIX" resources) and the animation slots. A container holds
// one movie: its name, movie image, constant table and the rendering units
// of its shapes. The resource handler parses each resident container into
// one of 128 slots; the player's load callback finds the slot by name and
// completes the load at once. Everything stays in the resource's memory;
// only the unit tables are allocated (from the UI memory service).
#include <cstddef>
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"
#include "uiplayer/game/render_units.h"
#include "uiplayer/vyx_file.h"

namespace TULM::Vyx {

enum VyxStream : std::int32_t {
  VYXSTREAM_UNDEF = -1,
  VYXSTREAM_STARTED = 0,
  VYXSTREAM_FINISHED = 1,
};

class VyxAnimationInfo {
 public:
  enum UsageInfo : std::int32_t {
    NOT_USED = 0,
    RESERVED_NOT_LOADED = 1,
    NOT_USED_PRE_LOADING = 2,
    LOADED_NOT_USED = 3,
    LOADED_AND_USED = 4,
  };
  static constexpr int kNameSize = 64;

  // Sets the usage; NOT_USED flushes the units and gives their tables back.
  void SetUsageInfo(UsageInfo usage);
  // The reference count after one is taken off.
  int Release();
  bool IsLoaded() const { return m_IsUsed == LOADED_NOT_USED || m_IsUsed == LOADED_AND_USED; }
  // The units and the character-to-unit map, as the render callbacks take them.
  VyxRuTable Units() const {
    return {static_cast<std::int32_t>(numMappings), mapToRu, static_cast<std::int32_t>(numRuFiles), ruInfos};
  }
  // The unit of a character, or null when the character has none.
  VyxRuInfo* GetRenderingUnit(int characterIndex) const {
    const VyxRuTable units = Units();
    return VyxLookupRenderingUnit(&units, characterIndex);
  }

  char vyxFileName[kNameSize] = {};
  std::uint32_t vyxId = 0;
  char* vyxData = nullptr;
  std::size_t vyxDataSize = 0;
  char* vyxConst = nullptr;
  std::size_t vyxConstSize = 0;
  std::uint32_t numMappings = 0;
  std::int32_t* mapToRu = nullptr;  // -1: no unit
  std::uint32_t numRuFiles = 0;
  VyxRuInfo* ruInfos = nullptr;
  std::int32_t level = -1;
  VyxStream streamState = VYXSTREAM_UNDEF;
  bool isSpawner = false;
  void* pRawData = nullptr;
  std::int32_t m_RefCount = 0;
  UsageInfo m_IsUsed = NOT_USED;
};

class AnimationManager : public Singleton<AnimationManager> {
 public:
  static constexpr int kNumAnimations = 128;

  AnimationManager();
  ~AnimationManager();
  AnimationManager(const AnimationManager&) = delete;
  AnimationManager& operator=(const AnimationManager&) = delete;

  // The first unused slot, marked RESERVED_NOT_LOADED; null when all are taken.
  VyxAnimationInfo* GetUnusedAnimation();
  // The loaded slot named like the part of `name` after its last '/' or '\\'
  // (ignoring case), or null.
  VyxAnimationInfo* GetAnimation(const char* name);
  VyxAnimationInfo& Slot(int i) { return m_Animations[i]; }

  // Player slots 8-11.
  static void VyxCallback_LoadAnimation(const char* name, VyxSharedPtr<VyxFile> file);
  static void VyxCallback_FreeAnimation(void* userData);
  static void VyxCallback_FreeConstantTable(void* table);
  static void VyxCallback_LoadAnimationCompleted(const char* name, const char* target);

 private:
  VyxAnimationInfo m_Animations[kNumAnimations];
};

// Parses one container in place. Every block and sub-block size is checked
// against what is left; a fault refuses the container with one report.
class UixLoader {
 public:
  UixLoader(char* data, int length);
  // True when both movie image and constant table were found.
  bool ParseUix(VyxAnimationInfo& slot, const Common::guid128_t& resource);
  // The first fault of the last parse ("" when none).
  const char* GetError() const { return m_Error; }

  // Steps of ParseUix, each on the block at m_Index (its payload after the head).
  void LoadVyxFile();
  void LoadConstFile();
  bool LoadRuFiles();
  void BindTextures(const Common::guid128_t& resource);
  void GoToNextBlock(int blockStart);
  std::uint32_t GetNextUint32();

 private:
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool CheckFillRecords(const char* data, std::uint32_t size, std::uint32_t character);
  bool TakeTitle(int blockStart);

  char* m_Stream;
  int m_StreamLength;
  int m_Index = 0;
  int m_BlockEnd = 0;
  VyxAnimationInfo* m_VyxAnimationInfo = nullptr;
  const char* m_FileName = nullptr;
  char m_Error[160] = {};
};

// The resource handler of "UIX" containers and "UIE" entity tables.
class VyxResourceHandler : public PXD::CResourceHandler {
 public:
  VyxResourceHandler();

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;
};

}  // namespace TULM::Vyx
