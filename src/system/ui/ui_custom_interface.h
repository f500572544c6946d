#pragma once
// The game's custom-control handler of the UI movie player: each frame the
// player asks it to render the custom control of a movie rectangle for the
// control text the movie gave it. The handler makes a control of that text
// on its first render and keeps it by name: effects are drawn through the
// effects library's UI layers, models show a stage entity of the UI scene
// lit by the handler's own light inside the rectangle, light controls move
// and colour that light, grid controls switch the player's layout grid.
// Copies of the player's and weapons' models onto stage entities wait in a
// queue until their entity exists. Main thread, inside the 2-D pass.
#include <cstdint>
#include <vector>

#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "system/ui/ui_custom_control.h"
#include "system/ui/ui_entity_table.h"
#include "uiplayer/vyx_handlers.h"

struct ZpClump;
struct ZpLight;
struct ZwCamera;
struct ZwFrame;

namespace TULM {
class LightingContext;
class SceneObj;
struct ZpDisplayList;
}  // namespace TULM

#include "framework/core/animated_entity.h"

namespace TULM::Vyx {

struct CustomControlParms_s;

enum UIRotateAxis : std::int32_t {
  ROTATEAXISX = 0,
  ROTATEAXISY = 1,
};

// A copy waiting for its stage entity. The animation source is held
// safely: a request whose source went meanwhile is dropped.
struct UIClumpCopyQueEntry {
  ZpClump* m_pClumpCopySource = nullptr;
  String m_stringClumpCopyTarget;
  SafePtr<Framework::Animated> m_pRCBCopySource;
  bool m_bHasRCBCopySource = false;
};

class UICustomInterface : public ICustomHandler, public Singleton<UICustomInterface> {
 public:
  UICustomInterface();
  ~UICustomInterface() override;
  UICustomInterface(const UICustomInterface&) = delete;
  UICustomInterface& operator=(const UICustomInterface&) = delete;

  // The table is kept, not copied; its records are the byte size / 20.
  void RegisterEntityTable(const void* data, unsigned int size) override;
  void DeRegisterEntityTable() override;
  void CustomControlRender(const char* controlText, CustomControlParms_s& parms) override;
  // Retries the queued model copies; always asks for the parameters again.
  int CustomControlUpdate(CustomControlParms_s& parms) override;

  UICustomControl* GetControl(const String& name) const;
  UICustomControl* GetControl(const char* name) const;
  // Makes the control the text describes (null when it names no kind) and
  // adds it to the list.
  UICustomControl* CreateNewControl(const String& name, const char* controlText, CustomControlParms_s& parms);
  void HideControl(const String& name);
  void ShowControl(const String& name);
  // The first control of the name; made again from its text at the next
  // render (which restarts an effect).
  void DeleteControl(const String& name);
  void DeleteAllMenuControls(const String& menu);
  void DeleteAllControls();
  void ClearEffectsList() { DeleteAllControls(); }
  // End of the front end or a level: the controls, the lighting, the region
  // camera and the copy queue go.
  void LevelEndCleanup();

  void RotateModel(const String& name, float degrees, UIRotateAxis axis);
  void SetModelAngle(const String& name, float degrees, UIRotateAxis axis);
  // Negative scales give 0.
  void SetModelScale(const String& name, float scale);

  // The instance id of the stage entity of that name in the registered
  // table; false when the table has no such name.
  bool FindEntityGuidByName(const char* name, Common::guid128_t& out) const;
  // Copies the model onto the stage entity's control (following the
  // source's animation when given); true when the copy was made, else
  // queued when `queue` is set.
  bool SetClumpToEntity(const String& name, ZpClump* clump, Framework::Animated* source, bool queue);
  void AddClumpCopyToQue(const String& name, ZpClump* clump, Framework::Animated* source);
  void ProcessClumpCopyQue();

  const void* GetEntityTable() const { return m_pEntityTable; }
  unsigned int GetEntityTableSize() const {
    return m_EntityTable.GetNumRecords() * static_cast<unsigned int>(Vyx::UIEntityTableFormat::kRecordSize);
  }
  unsigned int GetNumEntityTableEntries() const { return m_EntityTable.GetNumRecords(); }
  const std::vector<UICustomControl*>& GetControls() const { return m_ControlList; }
  const std::vector<UIClumpCopyQueEntry>& GetClumpCopyQue() const { return m_ClumpCopyQue; }
  int GetLevelEndCleanups() const { return m_levelEndCleanups; }
  bool HasLighting() const { return m_pLight != nullptr; }
  LightingContext* GetLightingContext() const { return m_plightingContext; }
  ZpLight* GetLight() const { return m_pLight; }
  ZwFrame* GetLightFrame() const { return m_pLightFrame; }

  const void* m_pEntityTable = nullptr;
  Vyx::UIEntityTable m_EntityTable;
  int m_ScreenWidth = 0;
  int m_ScreenHeight = 0;
  std::vector<UICustomControl*> m_ControlList;
  std::vector<UIClumpCopyQueEntry> m_ClumpCopyQue;
  LightingContext* m_plightingContext = nullptr;
  ZpLight* m_pLight = nullptr;
  ZwFrame* m_pLightFrame = nullptr;
  SceneObj* m_pSceneObj = nullptr;
  ZpDisplayList* m_DisplayList = nullptr;
  ZwCamera* m_pRegionCamera = nullptr;
  bool m_renderModel = true;
  // Effects started for controls (a restart counts again).
  std::uint32_t m_effectStarts = 0;

  // Points the UI scene object at the entity and lights each of its atomics
  // with the UI lighting context, or with the entity's own when the UI light
  // is black; then the entity updates its lighting.
  void UpdateModelLighting(Framework::Entity& entity);

 private:
  void LoadEffect(UICustomControl& control, const UICustomDefinition& definition);
  void LoadModel(UICustomControl& control, const UICustomDefinition& definition);
  static void LoadLight(UICustomControl& control, const UICustomDefinition& definition);
  void CreateEffect(UIEffect& effect);
  bool FindModelEntity(UIModel& model, const String& name);
  void DrawEffect(UIEffect& effect);
  void DrawModel(UIModel& model, const CustomControlParms_s& parms);
  void DrawLight(const UILight& light);
  void CreateLighting();
  void DestroyLighting();
  void DestroyControlAt(std::size_t index);
  UIModel* ModelOf(const String& name) const;
  static float MeasureModelRadius(const Framework::Entity& entity);
  static void ResetRenderStates();

  int m_levelEndCleanups = 0;
};

}  // namespace TULM::Vyx
