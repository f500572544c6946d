#pragma once
// The game's drawing slots of the player's callback table: the player's
// vertex matrix and colour transform become engine state, rendering units
// are drawn as immediate 2-D triangle strips on the engine's device, masks
// work through the depth buffer and a layer counter, custom controls go to
// the custom-control handler, and the UI pass brackets the player's render
// with the 2-D device set-up. The stage (512 x 448 unless set) is scaled to
// the camera's raster. Main thread only, inside the render phase.
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/singleton.h"
#include "framework/toolkits/font_manager.h"
#include "uiplayer/vyx_callbacks.h"

struct ZwCamera;
namespace TULM {
struct ZpDisplayList;
}

namespace TULM::Vyx {

struct VyxRuInfo;
struct VyxRuTable;
struct VyxMatrix;
struct VyxCXForm;

using zwGameCube2DVertex = TULM::Framework::zwGameCube2DVertex;

class VyxAuxRender : public Singleton<VyxAuxRender> {
 public:
  static constexpr int kVertexBufferSize = 256;
  static constexpr float kClipTopLeft = -16.0f;

  // The units of the movie whose user data the player hands back.
  using UnitsOfFn = const VyxRuTable* (*)(void* userData);

  // Installs the drawing slots and registers nothing else (the service
  // registers the video commands with its command manager).
  VyxAuxRender(bool textRenderFlow, UnitsOfFn unitsOf);
  ~VyxAuxRender() override;

  static void SetStageDimensions(float width, float height);
  void SetScreenViewport(ZwCamera* camera);
  // The UI pass: the player's render between the 2-D device set-up and its restoring.
  void Render(ZwCamera* camera);
  // Queues the UI pass for the camera into layer 15 of its draw list (or of
  // the list given); false when there is no list or the layer refuses it.
  static constexpr unsigned int kDrawLayer = 15;
  static bool QueueRender(ZwCamera* camera);
  static bool QueueRender(TULM::ZpDisplayList* list, ZwCamera* camera);
  void SetRenderWithGrid(bool flag) { m_RenderGrid = flag ? 1 : 0; }

  static void DrawMask(std::int32_t layer);
  static void UpdateRenderLayer(std::int32_t delta);
  static void ResetRenderLayer();
  static float GetRenderLayerZ();
  static void DrawRenderingUnit(VyxRuInfo* unit);

  // Player slots.
  static void VyxCallback_SetColourTransform(VyxCXForm* cx);
  static void VyxCallback_SetVertexMatrix(VyxMatrix* m);
  static void* VyxCallback_LoadRenderingUnit(void* userData, int characterIndex);
  static void VyxCallback_DrawRenderingUnit(void* unit, VyxMaskRenderOperation op);
  static void VyxCallback_CustomControlRender(char* type, char* target, void* unit, const char* parameters);
  static void VyxCallback_CustomControlUpdate(void* unit);
  static float GetStageWidth() { return m_StageWidth; }
  static float GetStageHeight() { return m_StageHeight; }

  // The commands "VideoPlay" (any parameters) and "VideoEnd" (none).
  static void* VyxCommandVideoPlay(const char* parameters);
  static void* VyxCommandVideoEnd(const char* parameters);

  // The byte a colour channel becomes under the current colour transform:
  // channel x scale + 255 x translate, truncated and wrapped to 8 bits
  // (channel 0 alpha, 1 red, 2 green, 3 blue).
  static std::uint8_t TransformColourByte(int channel, std::uint8_t value);
  // A point of the stage through the current vertex matrix, in screen pixels.
  static ZwV3d TransformPoint(float x, float y, float z);

  bool GetTextRenderFlowFlag() const { return m_bTextRenderFlowFlag; }
  static std::int32_t GetRenderLayer() { return m_RenderLayer; }
  static std::int32_t GetActiveMaskCount() { return m_ActiveMaskCount; }
  static std::int32_t GetScreenWidth() { return m_ScreenWidth; }
  static std::int32_t GetScreenHeight() { return m_ScreenHeight; }
  static float GetStageWidthScale() { return m_StageWidthScale; }
  static float GetStageHeightScale() { return m_StageHeightScale; }

 private:
  static void DrawStrip(const unsigned char* coords, int count, float divisor, bool textured);
  static void DrawQuad(const unsigned char* coords, float divisor, bool textured);
  static void Emit(zwGameCube2DVertex* vertices, int count);

  ZwMatrix m_Im3DMatrix;
  bool m_bTextRenderFlowFlag;
  UnitsOfFn m_unitsOf;
  ZwV2d m_savedViewWindow{1.0f, 1.0f};

  static inline ZwMatrix m_pVertexMatrix;
  static inline ZwMatrix m_pTextureMapMatrix;
  static inline float m_StageWidth = 512.0f;
  static inline float m_StageHeight = 448.0f;
  static inline float m_StageWidthScale = 1.0f;
  static inline float m_StageHeightScale = 1.0f;
  static inline std::int32_t m_ScreenWidth = 0;
  static inline std::int32_t m_ScreenHeight = 0;
  static inline float m_ColourScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  static inline float m_ColourTranslate[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  static inline std::int32_t m_RenderLayer = 0;
  static inline std::int32_t m_ActiveMaskCount = 0;
  static inline std::uint8_t m_RenderGrid = 0;
  static inline zwGameCube2DVertex m_FullScreenT1[3]{};
  static inline zwGameCube2DVertex m_FullScreenT2[3]{};
  static inline zwGameCube2DVertex m_FullScreenT1U[3]{};
  static inline zwGameCube2DVertex m_FullScreenT2U[3]{};
  static inline std::uint8_t m_FillColour[4] = {255, 255, 255, 255};  // red, green, blue, alpha
  static inline zwGameCube2DVertex m_VertexBuffer[kVertexBufferSize]{};
  // The quad clipper's right and bottom edges: the screen size seen at its
  // first call after the renderer was made.
  static inline bool m_ClipSet = false;
  static inline float m_ClipRight = 0.0f;
  static inline float m_ClipBottom = 0.0f;
  static inline float m_TextureWidth = 1.0f;
  static inline float m_TextureHeight = 1.0f;
};

}  // namespace TULM::Vyx
