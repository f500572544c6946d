#pragma once
// Texture lookups of the effects library: the framework's hierarchical
// lookup scoped by the first word of a sequence's resource id; and the
// meshes of mesh particles, found among the loaded mesh resources by name.
struct ZwTexture;
struct ZpClump;

namespace TULM::Fulgor {

struct TSFXSequencerInit;
class VFXName_;

// 0xBADBADBA is the scope without a sequence.
ZwTexture* SFX_GetTexture(const char* name, const TSFXSequencerInit* init);
// Null for an all-zero name; else the unpacked text looked up as above.
ZwTexture* SFX_GetTexture_FromName(const VFXName_& name, const TSFXSequencerInit* init);
// The clump of the newest loaded mesh resource named by the unpacked text;
// null for an all-zero name, an unknown one or without the mesh handler.
ZpClump* SFX_GetFXMesh(const VFXName_& name);

}  // namespace TULM::Fulgor
