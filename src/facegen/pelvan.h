#pragma once
// The face-creation controller. It binds the face-creation database (the
// "PNDB" resource, fixed up in place), one texture-rule file per composite
// texture, and the face model; the face-creation screen drives it by name:
// sliders move blend shapes within their mutual limits, swappable parts
// switch name-tagged geometry.
//
// Built so far: the database binding, the source-texture cache, the sliders
// and blend shapes, the swappable parts, the material-set selections and
// tints (their recolouring waits for the working textures), configuration
// blocks, and the state enumeration the main loop steps. The stepped loading
// of streams, mesh and source textures, composite textures and baking come
// with the working textures.
#include <cstdint>

#include "facegen/pelvan_db.h"
#include "facegen/pn_configuration.h"
#include "facegen/texture_cache.h"
#include "facegen/texturefx/texture_rules.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

struct ZpClump;

namespace TULM::Pelvan {

class PelvanCharacter;

class Pelvan : public Singleton<Pelvan> {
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

  // One step by state. Movie and Unloaded do nothing; without face-creation
  // data the preparing states only move on, so a caller stepping towards
  // Ready gets there.
  void Process();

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
  static TextureCache* GetTextureCache() { return s_pTextureCache; }

  // Composite textures: one texture-rule file per composite texture, named
  // like the working texture it produces.
  int GetCompositeTextureNum(const char* name) const;
  KZ::TextureFX::TXRFile* GetCompositeTextureTXR(const char* name) const;
  bool IsTxrTexture(const char* name) const { return GetCompositeTextureNum(name) >= 0; }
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
  // Frees a character's block and the character (with the lifetime
  // manager's allocator).
  void DestroyPelvanCharacter(PelvanCharacter* character);
  static void FreePelvanCharacter(PelvanCharacter* character, KZ::Allocator::IAllocator* allocator);
  // Every default at once: parts, sliders, material sets, composite values.
  void SetDefaultValues();
  bool AllDefaultValuesSet() const { return m_bAllDefaultValuesSet; }

 private:
  const KZ::Murrin::Slider* Slider(int index) const;
  PnFaceState FaceState() const;
  void FreeSliderArrays();

  KZ::Allocator::IAllocator* m_pAllocator;
  PelvanDB m_db;
  PelvanDB* m_pDB = nullptr;
  ZpClump* m_pClump = nullptr;
  State m_eState = Movie;
  KZ::TextureFX::TXRFile** m_paTxrFiles = nullptr;
  int m_numTxrFiles = 0;
  float* m_pCurrentSliderPosition = nullptr;
  float* m_pVisualSliderPosition = nullptr;
  float* m_pCurrentBlendValue = nullptr;
  void* m_pPrevConfiguration = nullptr;
  std::uint32_t m_prevConfigurationSize = 0;
  bool m_ownsTextureCache = false;
  bool m_bAllDefaultValuesSet = false;

  static TextureCache* s_pTextureCache;
};

}  // namespace TULM::Pelvan
