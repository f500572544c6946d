/*
 * Gives the callback table its storage, empty until slots are assigned.
 */
#include "uiplayer/vyx_callbacks.h"

namespace TULM::Vyx {

VyxUserFunctions gVyxFuncs = {};

}  // namespace TULM::Vyx
