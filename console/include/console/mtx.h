#pragma once
// The console's matrix helpers used with the graphics library: 3x4 matrices
// (rows right, up, at with the translation in the last column) and the 4x4
// projection matrix.
#include "console/gx.h"

void PSMTXIdentity(Mtx m);
// Orthographic projection for the chip: x from [l, r] and y from [b, t] to
// [-1, 1], view-space z from -n to -f to depth 0 to 1.
void C_MTXOrtho(Mtx44 m, float t, float b, float l, float r, float n, float f);
