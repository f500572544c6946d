#pragma once
// Frame operations with the game's conventions.
#include "engine/core/frame.h"

namespace PXD::FrameHelper {

// Detaches the frame from its parent, first making its world matrix its
// local matrix so that it stays where it was in the world.
void RemoveChildFrame(ZwFrame* frame);

// Destroys the frame when no object is attached to it; whether it did.
bool FrameDestroy(ZwFrame* frame);

}  // namespace PXD::FrameHelper
