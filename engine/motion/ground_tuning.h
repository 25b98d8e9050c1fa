// The tuning numbers of ground motion, with their units and reasons. One
// table per topic; the motion rooms take them from here.
#pragma once

#include "core/units.h"

namespace ground_tuning {

// ---- What a ground turn may ask of the tyres ----
// Sideways acceleration (m/s²), and the fastest the heading turns however
// slowly it rolls (per tick).
inline constexpr double kSideAccel = 2.5;
inline constexpr double kFastestGroundTurnRad = 0.27 * kDegToRad;

// ---- Standing, sliding and turning on the spot ----
// Heading and motion further apart than this on the ground look like a slide (deg).
inline constexpr double kSlideDeg = 30.0;
// A report this slow is a standing aircraft (kt).
inline constexpr double kStandingKt = 2.0;
// The fastest an aircraft turns on the spot from (kt): faster, it is rolling
// for its take-off. At taxi speeds the turn on the spot keeps a leg off the
// heading from being driven sideways.
inline constexpr double kTurnOnTheSpotKt = 30.0;

// ---- Turning over a corner of the reports ----
// A taxi reported faster than this has no turn planned over a corner (kt):
// it is rolling for its take-off or off its landing.
inline constexpr double kMostTurnPlannedKt = 43.0;

// ---- Turning onto a leg while rolling ----
// Faster than this in `taxi` is a take-off roll: it steers as it rolls (kt).
inline constexpr double kFastestTaxiKt = 40.0;
// Taxiing with the heading more than the first and at most the second off a
// straight leg, the aircraft rolls along its nose onto it; further off it
// crawls until the heading catches up (deg).
inline constexpr double kAlongNoseMinDeg = 3.0;
inline constexpr double kCreepOffDeg = 25.0;
// A shorter leg leaves no room to turn as it rolls (m).
inline constexpr double kRollingTurnMinM = 20.0;
// Rolling at taxi speed onto a leg this far off the heading or less, the
// aircraft turns onto it as it rolls; further off it stops and turns on the
// spot (deg).
inline constexpr double kRollingTurnMaxDeg = 100.0;
// A leg further off the heading than this (deg) that is the last, or that
// driving straight would slide along, is split at its middle where it is at
// least `gf_shortestSplitLegM` long, so that the turn onto it is planned
// there: 45 m just over this, down to 10 m at a right angle.
inline constexpr double kSplitLeastOffDeg = 15.0;
inline constexpr double gf_shortestSplitLegM(double offDeg)
{
    const double f = offDeg <= kSplitLeastOffDeg ? 0.0 : offDeg >= 90.0 ? 1.0 : (offDeg - kSplitLeastOffDeg) / 75.0;
    return 45.0 - 35.0 * f * f;
}
// The mean sideways acceleration a rolling turn onto a leg is taken with
// (m/s²): its sharpest part asks about twice that.
inline constexpr double kRollingTurnSideMps2 = 1.0;
// No rolling turn is taken slower than this (kt): slower is a creep.
inline constexpr double kRollingTurnSlowestKt = 8.0;
// Where the two legs a corner joins add up to no more than this, a taxi far
// off them may swing onto them by a tight turn that begins at once (m).
inline constexpr double kTightTurnLegsM = 60.0;
// A taxi this far or further off such legs is swung onto them by a tight
// turn (deg); one that strays further than this from the line between its
// ends is not taken (m).
inline constexpr double kTightTurnLeastOffDeg = 60.0;
inline constexpr double kTightTurnMostChordM = 5.0;
// Nor by a taxi, or reports, faster than this (kt).
inline constexpr double kTightTurnFastestKt = 25.0;
// A turn over a corner whose leg beyond is more than this many times the
// leg to it ends as far past the corner as it begins before it.
inline constexpr double kTurnOutLegs = 2.0;

// ---- Rolling round and driving off ----
// A leg further than this off the heading is driven after a U-turn rolled at
// walking pace (deg): turned on the spot, the aircraft would drive straight
// back the way it came.
inline constexpr double kRollRoundDeg = 120.0;
// Driving off from rest, an aircraft speeds up no harder than on its own
// thrust (m/s²).
inline constexpr double kDriveOffMps2 = 1.0;
// A creep may end its leg at up to walking pace (kt): held to a 1 kt report
// it would take twice the report's own time.
inline constexpr double kCreepEndKt = 5.0;

} // namespace ground_tuning
