// How fast a ground path may be followed (the bends of a turn or curve ahead
// asked no more of the tyres than they take, braked into as an aircraft
// brakes), and the curve an aircraft rolls onto a leg well off its heading
// along. Main task only.
#pragma once

#include <functional>

#include "core/geodesy.h"
#include "engine/aircraft.h"
#include "engine/ground_curves.h"

// The hardest an aircraft on the ground slows (kt/s): a landing roll brakes
// harder than a taxi.
double gf_groundBrakeKtPerS(const LiveAircraft& aircraft);
// The fastest a path may be followed from share `from` of it on to `to`
// (m/s), braking at `brakeMps2` into each stretch of it ahead so that there
// it bends no harder than the tyres take nor the nose turns; `at` gives its
// pose at a share of it. Infinity where it does not bend.
double gf_pathCapMs(const std::function<GroundPose(double)>& at, double from, double to, double brakeMps2);
// The same for a curve from `from` on to just short of its end, where it is
// evaluated; and that curve's length (m).
double gf_curveCapMs(const GroundCurve& curve, double from, double brakeMps2);
double gf_curveLengthM(const GroundCurve& curve, double from);
// Rolling with its heading well off the leg ahead (a corner or an exit the
// reports cut), an aircraft curves onto it from where it is: leaving along
// its heading, bent through a point halfway along it, onto the line to
// `next`. Not valid where it cannot be built.
GroundCurve gf_rollOntoLegCurve(const LatLon& here, double heading, const LatLon& next);
// The fastest an aircraft at `at` heading `heading` (radians) may roll into
// that curve toward `next`, braking along it as it can (kt, no slower than
// the slowest such a curve is planned at); infinity where the leg is
// not curved onto (too short, nearly straight on, or too sharp).
double gf_rollOntoLegEntryKt(const LiveAircraft& aircraft, const LatLon& at, double heading, const LatLon& next);
// A corner at `via` that a short leg from `from` leads to is rounded by one
// curve from `from` through `via` onto the leg toward `to`: the fastest an
// aircraft may roll into that curve at `from`, braking along it as it can
// (kt); infinity where no such curve is built.
double gf_curveThroughCornerEntryKt(const LiveAircraft& aircraft, const LatLon& from, const LatLon& via, const LatLon& to);
// The tuning of a turn planned over a corner of the reports for an aircraft
// of this category (small ones turn on shorter legs and tighter).
void gf_tuneGroundTurn(GroundTurnParams& params, Category category);
// A turn planned from `from` (heading `heading`, radians) over the corner at
// `via` onto the leg toward `to`, as the taxi plans it where it gets to
// `from`: the fastest it may be rolled into there, braking along it as it
// can (kt); infinity where no such turn is built.
double gf_groundTurnEntryKt(const LiveAircraft& aircraft, const LatLon& from, double heading, const LatLon& via,
                            const LatLon& to);

// A turn or curve from `from` over the corner at `via` leaves along the
// heading and ends along the leg toward `to`: with that leg far the longer,
// it bends sharply in its first metres. Such a turn ends as far past the
// corner as it begins before it, and the rest of the leg is driven
// straight: that point, or `to` where the leg beyond is not so long.
LatLon gf_turnOutEnd(const LatLon& from, const LatLon& via, const LatLon& to);

// The tuning of a tight turn: a taxi far off two short legs in line swings
// onto them at once, however sharply (`startMismatchDeg` off the first).
void gf_tuneTightTurn(GroundTurnParams& params, double startMismatchDeg);
// A taxi at `from` heading `heading` (radians) far off a leg toward `to`
// short enough to be split at its middle and swung onto by a tight turn:
// the fastest it may roll into that turn, braking along it as it can (kt);
// infinity where no such turn is taken.
double gf_tightTurnEntryKt(const LiveAircraft& aircraft, const LatLon& from, double heading, const LatLon& to);
