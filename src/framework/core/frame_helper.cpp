/*
 * Detaches a frame while keeping its world placement in its own matrix, and destroys a frame only
 * when its object list is empty.
 */
#include "framework/core/frame_helper.h"

#include "engine/core/link_list.h"

namespace PXD::FrameHelper {

void RemoveChildFrame(ZwFrame* frame) {
  const ZwMatrix world = *ZwFrameGetLTM(frame);
  *ZwFrameGetMatrix(frame) = world;
  ZwFrameRemoveChild(frame);
}

bool FrameDestroy(ZwFrame* frame) {
  if (!ZwLinkListEmpty(&frame->objectList)) return false;
  ZwFrameDestroy(frame);
  return true;
}

}  // namespace PXD::FrameHelper
