#pragma once
// Where the remote points: the pointer camera's points of a sample become a
// two-point line (a missing point or a lost pointer bridged from the lines
// before), and the line the pointer position, smoothed and sticky, its
// roll-corrected form, the roll and the distance to the sensor bar.
#include "gesture/gesture.h"
#include "gesture/gesture_history.h"

namespace KZ::Tarvo {

// The camera frame in pixels.
extern const Math::Rect SENSOR_EXTENT;

// The remote's distance from a pair of sensor-bar points.
float ComputeDistanceFromSeparatedPointPair(const Math::Coordinate2& a, const Math::Coordinate2& b);

// The line of a sample for one form (its ring and pinned flag): `points` is
// the number of camera points (capped at 4); returns the accuracy and
// stores the line and the number of points kept (at most 2).
Observation::Accuracy ComputeLine(CircularBuffer<Math::Line2, 3>& ring, std::uint8_t& pinned,
                                  const Math::Coordinate2* points, int count, Math::Line2* line, int* kept);

// Fills the pointer values of `out`, the record being made; `previous` is
// the channel's record before it (null for the first).
void ProcessPointer(InternalData& d, const Input& input, const TarvoOutput* previous, TarvoOutput& out);

}  // namespace KZ::Tarvo
