#pragma once
// The face-creation controller. It binds the face-creation database (the
// "PNDB" resource, fixed up in place), one texture-rule file per composite
// texture, and the face model; the face-creation screen drives it by name:
// sliders move blend shapes within their mutual limits, swappable parts
// switch name-tagged geometry.
//
// It loads its two streams from the root folder ("Pelvan.str" with the
// database and head, "PelvanTextures.str" with the source textures) and is
// stepped by the main loop: the database, the head mesh and every source
// texture the current choices need, then the defaults spread over frames,
// until it is Ready. Every 'DFLT' texture of the face model gets a working
// texture whose raster the material sets and composite textures refill; the
// finished face is baked into a clone of its own.
#include <cstdint>

#include "facegen/pelvan_db.h"
#include "facegen/pn_configuration.h"
#include "facegen/texture_cache.h"
#include "facegen/texturefx/texture_rules.h"
#include "facegen/working_texture.h"
#include "foundation/hash_table.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"
#include "framework/core/resource_handler.h"
#include "platform/allocator/allocator.h"

struct ZpClump;

namespace TULM::Pelvan {

class PelvanCharacter;
class PelvanWiiMemoryManager;

class Pelvan : public Singleton<Pelvan>, public PXD::CResourceHandler, public PXD::CEventHandler {
 public:
  enum State : std::int32_t {
    Movie = 0,
    PreInitialize = 1,
    Initializing = 2,
    ResetingDefaults = 3,
    Ready = 4,
    Unloading = 5,
    Unloaded = 6,
  };

  // `allocator` serves every array and copy (the default allocator when
  // null); the root folder names the face-creation streams' folder.
  explicit Pelvan(KZ::Allocator::IAllocator* allocator = nullptr, const char* rootFolder = nullptr,
                  const void* ignored = nullptr);
  ~Pelvan() override;
  Pelvan(const Pelvan&) = delete;
  Pelvan& operator=(const Pelvan&) = delete;

  // One step by state. Movie and Unloaded do nothing; Initializing and
  // ResetingDefaults wait while the database, the mesh or a source texture
  // is missing.
  void Process();
  // True when the last step waited for data that has not arrived.
  bool IsWaiting() const { return m_bWaiting; }
  // Steps towards Ready (from Movie too), ticking and dispatching the
  // streams while the controller waits. False at once for a controller that
  // is not loading; false with face creation unloading (and the failure
  // recorded) when the load failed (a stream cancelled or failed) or the
  // streams are idle while data is still missing: nothing more will arrive.
  bool StepUntilReady();
  // Unloading: lets go of both streams; Process then reaches Unloaded once
  // they are gone and the texture cache is empty.
  void UnloadAssets();
  static void UnloadTextureStream();
  // Relinks the main stream's messages with priority 0x8000.
  void Reset();

  // "PNDB" resources.
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;
  // The main stream's messages.
  void HandleEvents(PXD::CMsg& msg) override;
  std::uint32_t GetMainStream() const { return m_mainStream; }
  static std::uint32_t GetTextureStream() { return s_textureStream; }

  std::int32_t GetState() const { return m_eState; }
  void SetState(std::int32_t state) { m_eState = static_cast<State>(state); }

  // The "PNDB" resource bound in place: fixes the database up and reads one
  // texture-rule file per rule of it (centre U from the database). False,
  // with one report, when the database is refused; the controller then
  // keeps no database.
  bool BindDatabase(void* data, std::size_t size);
  void UnbindDatabase();
  const PelvanDB* GetDB() const { return m_pDB; }
  int GetNumTxrFiles() const { return m_numTxrFiles; }
  KZ::TextureFX::TXRFile* GetTxrFile(int i) const { return i >= 0 && i < m_numTxrFiles ? m_paTxrFiles[i] : nullptr; }
  // The face model whose atomics are morphed and whose parts are shown.
  void SetClump(ZpClump* clump) { m_pClump = clump; }
  ZpClump* GetClump() const { return m_pClump; }

  // Sliders and blend shapes.
  int GetNumSliders() const;
  std::uint32_t GetSliderHash(int i) const;
  std::uint32_t GetBlendHash(int i) const;
  int GetSliderIndex(const char* name) const;
  int GetSliderPairIndex(const char* name) const;
  float GetSliderMin(const char* name) const;
  float GetSliderMax(const char* name) const;
  bool SetSliderVisualPosition(const char* name, float visual, bool morph);
  float GetSliderVisualPosition(const char* name) const;
  bool SetSliderPosition(const char* name, float position);
  bool SetBlendPosition(const char* name, float position, float delta);
  void SetAffectedSlider(const char* name);
  void SetAffectedSliders(const char* name);
  void CheckBounds(int index);
  void SetStartingSliderValues();
  void SetStartingBlendValues();
  bool SetRandomSliderPosition(const char* name);
  // The three slider arrays, allocated and zeroed (the first default step).
  bool AllocateSliderArrays();
  const float* CurrentSliderPositions() const { return m_pCurrentSliderPosition; }
  float GetBlendValue(int i) const;

  // Swappable parts.
  int GetNumParts() const;
  int GetPartIndex(const char* name) const;
  int GetNumPartStates(int part) const;
  int GetNumPartStates(const char* name) const { return GetNumPartStates(GetPartIndex(name)); }
  int GetPartState(int part) const;
  int GetPartState(const char* name) const { return GetPartState(GetPartIndex(name)); }
  bool SetPartState(int part, int state);
  bool SetPartState(const char* name, int state) { return SetPartState(GetPartIndex(name), state); }
  bool SetRandomPartState(const char* name);
  void ShowNameTag(const char* name, bool show);
  void ShowNameTag(int part, int state, int objectList, bool show);
  void HideAllParts();
  void ShowFirstStatePerPart();

  // Material sets (by name without regard to case, the first match).
  int GetNumMaterialSets() const;
  KZ::Murrin::SwappableMaterialSet* GetMaterialSet(const char* name) const;
  int GetNumMaterialSetSelections(const char* set) const;
  int GetMaterialSetSelection(const char* set) const;
  bool SetMaterialSetSelection(const char* set, int selection);
  bool SetRandomMaterialSetSelection(const char* set);
  int GetNumTints(const char* set, int selection) const;
  int GetTint(const char* set) const;
  bool SetTint(const char* set, int tint);
  bool SetRandomTint(const char* set);
  void SetStartingMaterialSetSelectionValues(int set);
  // True when every material of the selection has a cached source texture.
  bool SelectionTexturesCached(const KZ::Murrin::SwappableMaterialSelection& selection) const;
  // The current selection's sources into the working textures named by
  // selection 0's materials (tinted when the selection has tints); with
  // `bakedOnly`, only into working textures that have a baked raster.
  void ApplySwappableMaterials(bool bakedOnly);
  void ApplySwappableMaterialsSet(KZ::Murrin::SwappableMaterialSet* set, bool bakedOnly);
  bool ApplySwappableMaterialsTexture(WorkingTexture* texture, const KZ::TextureFX::TextureDesc& description,
                                      const char* name, const KZ::Murrin::SwappableMaterialSelection& selection);

  // Working textures, by the (case-insensitive) name of their texture.
  WorkingTexture* GetWorkingTexture(const char* name) const;
  std::uint32_t NumWorkingTextures() const { return m_workingTexturesHash.Size(); }
  static TextureCache* GetTextureCache() { return s_pTextureCache; }

  // Composite textures: one texture-rule file per composite texture, named
  // like the working texture it produces.
  int GetCompositeTextureNum(const char* name) const;
  KZ::TextureFX::TXRFile* GetCompositeTextureTXR(const char* name) const;
  bool IsTxrTexture(const char* name) const { return GetCompositeTextureNum(name) >= 0; }
  // File `file` run into the working texture of its name; false when there
  // is none (or, with `bakedOnly`, it is not baked) or a source is missing.
  bool ApplyCompositeTexture(int file, bool bakedOnly);
  bool CheckForCompositeTexture(int file, bool bakedOnly) const;
  void ApplyCompositeTextures(bool bakedOnly);
  // The file's current source textures (all must be cached; up to n raw
  // textures into `out` when given); false when one is missing.
  bool GetTxrTextures(int file, int n, KZ::TextureFX::RawTexture** out, int* count) const;
  // Composites file `file` into a new 32-bit workspace as large as its
  // largest source (alpha 255 throughout), the pixels row by row into
  // `pixels` (width x height entries, resized); false when a source is missing.
  bool CompositeTexture(int file, KZ::TextureFX::RawTexture_PixelValue** pixels, int* width, int* height,
                        KZ::Allocator::IAllocator* allocator);
  float GetCompositeTextureSliderValue(const char* texture, const char* slider) const;
  bool SetCompositeTextureSliderValue(const char* texture, const char* slider, float value, bool apply);
  bool SetRandomCompositeTextureSliderValue(const char* texture, const char* slider);
  int GetCompositeTextureSwapTexNumChoices(const char* texture, const char* variable) const;
  int GetCompositeTextureSwapTexChoice(const char* texture, const char* variable) const;
  bool SetCompositeTextureSwapTexChoice(const char* texture, const char* variable, int choice, bool apply);
  bool SetRandomCompositeTextureSwapTexChoice(const char* texture, const char* variable);
  void CueCompositeTextureSwapTexChoices(const char*, const char*) {}

  // Configuration blocks: the current face as one block (allocated from
  // `allocator`), and a block applied (copied, validated, then applied in
  // order; an invalid block changes nothing and gives true).
  bool GetConfiguration(KZ::Allocator::IAllocator* allocator, void** outBlock, std::uint32_t* outSize);
  bool SetConfiguration(const void* block, std::uint32_t size, bool keep);
  bool ConfigurationIsValid(const PnConfiguration& block) const;

  // Morphs every atomic of the face model that has morph targets.
  void MorphAllAtomics();

  bool m_limitRandom = true;
  // Face and apparel edited since the character was last taken.
  bool m_pelvanChanged = false;
  bool m_apparelChanged = false;

  // The character of the current face: its configuration block (allocated
  // from `allocator`) and no model until it is baked.
  PelvanCharacter* CreatePelvanCharacter(KZ::Allocator::IAllocator* allocator);
  // The character's model: a clone of the face whose geometry and textures
  // no longer depend on face-creation data (rasters halved where the
  // selections ask), stored in the character.
  ZpClump* BakePelvanCharacter(PelvanCharacter* character);
  ZpClump* GetFinalMesh();
  void DestroyFinalMesh(ZpClump* clump);
  void AssociateTexuresWithMateralSet();
  void CreateFinalTextures(ZpClump* clump);
  ZpClump* GetBakedClump() const { return m_pBakedClump; }
  // Frees a character's block, its baked model and the character (with the
  // lifetime manager's allocator).
  void DestroyPelvanCharacter(PelvanCharacter* character);
  static void FreePelvanCharacter(PelvanCharacter* character, KZ::Allocator::IAllocator* allocator);
  // Every default at once: parts, sliders, material sets, composite values.
  void SetDefaultValues();
  // One step of the defaults spread over frames: 0 zeroes the slider arrays
  // and sets parts and sliders, each step below the number of material sets
  // sets that set, the last set also the composite values, and the step
  // equal to the number of sets finishes.
  void SetDefaultValues(int step);
  bool AllDefaultValuesSet() const { return m_bAllDefaultValuesSet; }

 private:
  const KZ::Murrin::Slider* Slider(int index) const;
  PnFaceState FaceState() const;
  void FreeSliderArrays();
  void SetStartingCompositeValues();
  void InitialisingStep();
  void ResettingDefaultsStep();
  bool BindMesh();
  void CreateWorkingTextures();
  void DestroyWorkingTextures();
  WorkingTexture* SelectionZeroTexture(const KZ::Murrin::SwappableMaterialSet& set, std::uint32_t k) const;
  void CheckSourceTextures();
  bool StreamGone(std::uint32_t handle) const;
  bool StreamFailed(std::uint32_t handle) const;
  void LinkMainStream(std::uint32_t mask, std::uint16_t priority);
  void UnlinkMainStream(std::uint32_t mask);

  KZ::Allocator::IAllocator* m_pAllocator;
  PelvanDB m_db;
  PelvanDB* m_pDB = nullptr;
  const void* m_pDBData = nullptr;
  ZpClump* m_pClump = nullptr;
  ZpClump* m_pBakedClump = nullptr;
  TULM::Common::HashTable<WorkingTexture, 256, unsigned int> m_workingTexturesHash{1024, &WorkingTexture::HashFunc};
  State m_eState = Movie;
  KZ::TextureFX::TXRFile** m_paTxrFiles = nullptr;
  int m_numTxrFiles = 0;
  float* m_pCurrentSliderPosition = nullptr;
  float* m_pVisualSliderPosition = nullptr;
  float* m_pCurrentBlendValue = nullptr;
  void* m_pPrevConfiguration = nullptr;
  std::uint32_t m_prevConfigurationSize = 0;
  bool m_ownsTextureCache = false;
  bool m_ownsReInstance = false;
  // The memory manager this controller made, null when it made none.
  PelvanWiiMemoryManager* m_pMemoryManager = nullptr;
  bool m_bWorkingTexturesCreated = false;
  bool m_bSourceTexturesLoaded = false;
  bool m_bAllDefaultValuesSet = false;
  int m_allDefaultValuesSetStep = -1;
  bool m_bPelvanAssetsLoaded = false;
  bool m_bWaiting = false;
  bool m_bLoadFailed = false;
  std::uint32_t m_mainStream = 0;
  String m_StreamRootDir;
  std::int32_t m_bTextureResolveRestoreVal = 0;
  std::int32_t m_bTextureResolveLatched = 0;

  static TextureCache* s_pTextureCache;
  static std::uint32_t s_textureStream;
};

}  // namespace TULM::Pelvan
