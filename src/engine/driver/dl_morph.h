#pragma once
// Delta morph on the graphics chip: an all-in-one atomic pipeline whose
// reinstance step writes base + weighted deltas into destination arrays the
// chip draws in place of the instanced base arrays.
#include <cstdint>

#include "engine/driver/dl_vertex_buffer.h"

struct ZpGeometry;
struct ZpInterpolator;
struct ZwResEntry;
struct ZxPipeline;

// The delta-morph pipeline, null while it does not exist.
extern ZxPipeline* _zwDMorphPipelines;

// Creates the pipeline (plug-in id 0x122, `pluginData`); 0 when creation fails.
std::int32_t _zpDMorphPipelinesCreate(std::uint32_t pluginData);
std::int32_t _zpDMorphPipelinesDestroy();

// Instances one array element per vertex (never the optimised method).
void* _zwDlDMorphInstanceCallback(void* atomic, ZxGameCubePipeData* pipeData);
// Applies the atomic's weights; fails when no destination can be had.
void* _zwDlDMorphReinstanceCallback(void* atomic, ZxGameCubePipeData* pipeData);

// Destroy notifications: of a delta-morphed object's instanced data (gives
// the saved base arrays back) and of the destination arrays (token wait).
void zpDlMainResEntryCB(ZwResEntry* entry);
void zpDlResEntryWaitDone(ZwResEntry* entry);

// The morph-target (key-frame) update of the default atomic reinstance, for a
// dirty interpolator of a geometry with several morph targets. The
// interpolation between the start and end targets is empty in this system,
// so the arrays keep their contents; they are handed back to the chip
// (written back from the processor cache, the vertex cache invalidated).
void _zxGCInstanceMorphUpdate(ZpGeometry* geometry, ZxGameCubeVertexBuffer* vb,
                              const ZpInterpolator& interpolator);
