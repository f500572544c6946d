#pragma once
// The clump toolkit. Clumps arrive with the world objects; until then the
// toolkit only records that it was opened.
namespace PXD::ClumpHelper {

void Open();
bool IsOpen();

}  // namespace PXD::ClumpHelper
