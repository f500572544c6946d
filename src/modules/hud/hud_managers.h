#pragma once
// The HUD's managers that the level and global services create, in one
// include for their makers.
#include "modules/hud/button_anim.h"
#include "modules/hud/debug_hud.h"
#include "modules/hud/fanfares.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/mob_war_manager.h"
#include "modules/hud/objective_manager.h"
#include "modules/hud/one_time_text_manager.h"
