#pragma once
// The game's handle on a drawable model: the clump (usually held by a mesh
// image), its UV-animation dictionary and a few flags; the per-tick advance
// of UV animations; the render callbacks through which atomics reach the
// camera's draw list, with their layer and sort key; and the compressed
// vertex formats mesh geometry is instanced with.
#include <cstdint>

#include "engine/driver/dl_vertex_format.h"
#include "foundation/safe_ptr.h"
#include "foundation/static_array.h"

struct ZpAtomic;
struct ZpClump;
struct ZpGeometry;
struct ZtDict;
struct ZwCamera;

namespace TULM {

// The three formats of compressed mesh geometry.
struct CompressVertexFormat {
  ZpGameCubeVtxFmt mStaticFmt;      // float positions, 9-bit texture coordinates
  ZpGameCubeVtxFmt mSmallSkinFmt;   // 16-bit positions with 12 fraction bits
  ZpGameCubeVtxFmt mLargeSkinFmt;   // float positions (geometry flag 0x4000)
};

extern CompressVertexFormat gCompressVertexFormat;

// Layers of the shader draw list that meshes use.
enum ZpShaderLayer : std::uint8_t {
  ZpShaderLayer_Sky = 0,
  ZpShaderLayer_Opaque = 1,
  ZpShaderLayer_Overlay = 2,
  ZpShaderLayer_OpaqueSkins = 5,
  ZpShaderLayer_Water = 6,
  ZpShaderLayer_OverlaySkins = 7,
  ZpShaderLayer_SortedAlpha = 9,
};
// Key bit of skinned atomics on the opaque-skins layer.
inline constexpr std::uint32_t kOpaqueSkinKeyBit = 0x10000000;

class Mesh : public SafeObj {
 public:
  enum : std::uint32_t {
    kFlagUVAnimated = 0x1,
    kFlagManualUpdate = 0x2,    // the owner advances it; not on the global update list
    kFlagFromImage = 0x80000000,  // the clump and dictionary belong to the image
  };

  Mesh() = default;
  // Leaves the update list (the others keep their order), then DestroyObjects.
  ~Mesh() override;
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // Without an image: destroys the clump and the dictionary. With one: only
  // notifies the clump's atomics. Then brings dirty frames up to date.
  void DestroyObjects();
  // Binds the mesh to a fixed-up image's clump and dictionary: the clump
  // is marked as living in the image, and a UV-animated mesh joins the
  // update list while it has room.
  void BindImage(ZpClump* clump, ZtDict* dict, const std::uint8_t* image);
  // Advances the UV animations by `seconds` (backwards when negative);
  // nothing unless UV-animated with a clump.
  void Update(float seconds);
  // Update for every mesh of the update list, in order.
  static void UpdateAllMeshes(float seconds);
  // The owner advances the mesh from now on.
  void EnableManualUpdate();

  // An image clump is only destroy-notified (true); any other is destroyed.
  static bool ClumpDestroy(ZpClump* clump);
  // Calls and clears the destroy notification of a skinned geometry's
  // instanced data.
  static void NotifyAtomicDestroy(ZpAtomic* atomic);

  // Fills gCompressVertexFormat, once: at start-up, or by the first
  // geometry given a compressed format before then. The table holds a
  // reference on each of its formats, so that the geometries' references
  // never free them.
  static void InitRvlCompressedFormat();
  // Gives every atomic's geometry its compressed format.
  static void SetClumpToUseCompressedFormat(ZpClump* clump);
  // The geometry's compressed format: static, or small or large skin.
  static void SetVertexFormat(ZpGeometry* geometry);

  // Queues the atomic on the current camera's draw list (drawn at once
  // without a camera or list).
  static ZpAtomic* AtomicCallbackRender(ZpAtomic* atomic);
  // Draws the atomic now (alpha test off, the clump's translucent blending);
  // whether the engine's default render callback succeeded.
  static bool AtomicCallbackExecuteDirect(ZpAtomic* atomic);

  // Rendered frames, 16 bits, wrapping.
  static std::uint16_t s_FrameCounter;

  ZpClump* m_Clump = nullptr;
  ZtDict* m_UvAnimDict = nullptr;
  std::uint32_t m_Flags = 0;
  const std::uint8_t* m_pImage = nullptr;
};

// The UV-animated meshes that the zone world advances.
inline constexpr unsigned int kMeshUpdateListSize = 8;
extern StaticArray<Mesh*, kMeshUpdateListSize> g_MeshUpdateList;

// Sort key of the sorted-alpha layer: 256 x (z + 1024) held to [0, 8388607],
// shifted up 8 bits over the priority's low byte. Larger is farther.
std::uint32_t GetSortedAlphaKey(float z, std::uint32_t priority);
// Depth of the atomic's world bounding-sphere centre along the camera's view.
float GetCameraZ(ZpAtomic* atomic, const ZwCamera* camera);
// Chooses the atomic's draw-list layer and key from its geometry flags and
// skin; `clumpId` (the clump's stable id) keeps one clump's opaque atomics
// together.
void ZpShaderSetDisplayListLayer(ZpAtomic* atomic, std::uint32_t clumpId);

// The draw-list callbacks of queued atomics.
int AtomicCallbackExecute(void* atomic);
void AtomicCallbackRelease(void* atomic);

}  // namespace TULM
