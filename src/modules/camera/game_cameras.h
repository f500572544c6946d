#pragma once
// Every camera description kind, for code that pushes several of them, and
// the collision camera base with its process-wide switches.
#include "modules/camera/chase_camera_info.h"
#include "modules/camera/collision_camera.h"
#include "modules/camera/f2f_camera.h"
#include "modules/camera/rail_shooting_camera.h"
#include "modules/camera/shake_camera.h"
#include "modules/camera/targeting_camera.h"
#include "modules/camera/wall_cover_camera.h"
