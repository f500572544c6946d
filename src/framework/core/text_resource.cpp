/*
 * Registers a handler for "TEXT" resources and passes each load straight to BindResourceData.
 */
#include "framework/core/text_resource.h"

namespace PXD {

CTextResource::CTextResource() { AddHandledResourceType("TEXT", 0, 0); }

void* CTextResource::LoadResource(CResourceLoadInfo& info) {
  return info.BindResourceData(nullptr, KZ::TagValuePair(), 0);
}

}  // namespace PXD
