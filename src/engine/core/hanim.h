#pragma once
// Hierarchy animation: an animation hierarchy describes a skeleton (ordered
// nodes with an id, flags and the frame each drives), one matrix per node for
// skinning, and an interpolator that plays animations on the nodes. The
// plug-in attaches a hierarchy and a node id to frames; frame copies copy
// hierarchies.
#include <cstdint>

#include "engine/core/vector.h"

struct ZwFrame;
struct ZtAnimInterpolator;

enum : std::uint32_t {
  zpID_HANIMPLUGIN = 0x11E,
  zpMEMHINT_HANIM = 0x3011E,  // matrix arrays and node tables
};

// Hierarchy flags.
enum : std::int32_t {
  zpHANIMHIERARCHYSUBHIERARCHY = 0x1,          // owns nothing
  zpHANIMHIERARCHYNOMATRICES = 0x2,
  zpHANIMHIERARCHYNOINTERPOLATOR = 0x8000,
  zpHANIMHIERARCHYSHAREDNODETABLE = 0x10000,   // the node table is another hierarchy's
  zpHANIMHIERARCHYOWNSNODETABLE = 0x20000,
};

inline constexpr std::int32_t zpHANIMNONODEID = -1;
inline constexpr std::size_t zpHANIMMATRIXALIGNMENT = 16;

struct ZpHAnimNodeInfo {
  std::int32_t nodeID;
  std::int32_t nodeIndex;  // position in the table
  std::int32_t flags;
  ZwFrame* pFrame;         // null until bound
};

struct ZpHAnimHierarchy {
  std::int32_t flags;
  std::int32_t numNodes;
  ZwMatrix* pMatrixArray;  // numNodes matrices on a 16-byte boundary, or null
  void* pMatrixArrayUnaligned;
  ZpHAnimNodeInfo* pNodeInfo;
  ZwFrame* parentFrame;    // the frame whose extension owns the hierarchy
  ZpHAnimHierarchy* parentHierarchy;
  std::int32_t rootParentOffset;
  ZtAnimInterpolator* currentAnim;
};

// The frame extension.
struct ZpHAnimFrameExt {
  std::int32_t id;  // node id, -1 for none
  ZpHAnimHierarchy* hierarchy;
};

// The module's record (the engine plug-in has no instance data).
struct ZpHAnimModule {
  std::int32_t word0;
  std::int32_t word1;
};

bool ZpHAnimPluginAttach();

// numNodes nodes; nodeFlags and nodeIDs may be null. Null when memory runs
// out (nothing stays allocated).
ZpHAnimHierarchy* ZpHAnimHierarchyCreate(std::int32_t numNodes, const std::int32_t* nodeFlags,
                                         const std::int32_t* nodeIDs, std::int32_t flags,
                                         std::int32_t maxInterpKeyFrameSize);
ZpHAnimHierarchy* ZpHAnimHierarchyDestroy(ZpHAnimHierarchy* hierarchy);
ZwMatrix* ZpHAnimHierarchyGetMatrixArray(ZpHAnimHierarchy* hierarchy);

ZpHAnimHierarchy* ZpHAnimFrameGetHierarchy(ZwFrame* frame);
std::int32_t ZpHAnimFrameGetID(ZwFrame* frame);
// Attaches a hierarchy to a frame (the frame becomes its parent frame when it
// has none) and sets a frame's node id; the frame.
ZwFrame* ZpHAnimFrameSetHierarchy(ZwFrame* frame, ZpHAnimHierarchy* hierarchy);
ZwFrame* ZpHAnimFrameSetID(ZwFrame* frame, std::int32_t id);

// A switch for the game's clone code; nothing here reads it.
void ZpHAnim_SetCopyBindingTableWhenCloning(std::int32_t value);
std::int32_t ZpHAnim_GetCopyBindingTableWhenCloning();

// The frame extension's offset, -1 before the plug-in is attached.
std::int32_t _zpHAnimFrameExtOffset();
