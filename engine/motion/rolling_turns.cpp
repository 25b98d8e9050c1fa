#include "engine/motion/rolling_turns.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/units.h"
#include "engine/geometry.h"
#include "engine/motion/ground_tuning.h"

namespace {

// Taxiing an aircraft brakes at about 5 kt/s; on a landing roll, with
// spoilers and reversers, up to about 8 kt/s. Planned a little under both.
constexpr double kTaxiBrakeKtPerS = 4.5;
constexpr double kRollBrakeKtPerS = 7.0;
// A path ahead is looked at in this many stretches; on each the speed is
// held under the sideways pull the step allows (which reckons with a margin
// on the speed), by a share.
constexpr int kPathStretches = 24;
constexpr double kPathSideMargin = 1.4;
constexpr double kPathSideShare = 0.9;
// A curve is followed up to just short of its end.
constexpr double kCurveEnd = 0.999999;

// The curve from `from` through `via`, passed halfway, to `to`.
GroundCurve lf_curveThrough(const LatLon& from, const LatLon& via, const LatLon& to)
{
    GroundCurveInput in;
    in.a = {from.latitude, from.longitude, 0.0};
    in.b = {via.latitude, via.longitude, 0.5};
    in.c = to;
    in.endTime = 1.0;
    GroundCurve curve;
    gf_buildGroundCurve(curve, in);
    return curve;
}

// A turn as the taxi plans it from `from` (heading `heading`, radians) over
// the corner at `via` onto the leg toward `to`.
GroundTurnParams lf_turnParams(const LiveAircraft& ac, const LatLon& from, double heading, const LatLon& via,
                               const LatLon& to)
{
    GroundTurnParams p;
    p.p0 = from;
    p.p1 = via;
    p.p2 = to;
    p.startHeading = gf_normalizeAngle(heading);
    gf_tuneGroundTurn(p, ac.identity.category);
    return p;
}

// The fastest a built turn may be rolled into, braking along it as the
// aircraft can (kt).
double lf_turnEntryKt(const LiveAircraft& ac, const GroundTurn& turn)
{
    const double brakeMps2 = gf_groundBrakeKtPerS(ac) * kKnotsToMetresPerSecond;
    return gf_pathCapMs([&](double x) { return gf_groundTurnAt(turn, x); }, 0.0, 1.0, brakeMps2) / kKnotsToMetresPerSecond;
}

} // namespace

double gf_groundBrakeKtPerS(const LiveAircraft& ac)
{
    return ac.phases.phase == FlightPhase::landing_roll ? kRollBrakeKtPerS : kTaxiBrakeKtPerS;
}

double gf_pathCapMs(const std::function<GroundPose(double)>& at, double from, double to, double brakeMps2)
{
    using ground_tuning::kFastestGroundTurnRad;
    using ground_tuning::kSideAccel;
    double cap = std::numeric_limits<double>::infinity();
    GroundPose prev = at(from);
    double ahead = 0.0;
    for (int i = 1; prev.valid && i <= kPathStretches && to > from; ++i) {
        const GroundPose p = at(from + (to - from) * i / kPathStretches);
        if (!p.valid)
            break;
        const double m = gf_distanceM({prev.lat, prev.lon}, {p.lat, p.lon});
        if (m > 0.0) {
            const double bend = std::fabs(gf_wrapAngle(p.heading - prev.heading)) / m; // rad/m
            if (bend > 0.0) {
                const double mostMs = std::min(kPathSideShare * std::sqrt(kSideAccel / (kPathSideMargin * bend)),
                                               kFastestGroundTurnRad * kTicksPerSecond / bend);
                cap = std::min(cap, std::sqrt(mostMs * mostMs + 2.0 * brakeMps2 * ahead));
            }
        }
        ahead += m;
        prev = p;
    }
    return cap;
}

double gf_curveCapMs(const GroundCurve& curve, double from, double brakeMps2)
{
    return gf_pathCapMs([&](double x) { return gf_groundCurveAt(curve, x); }, from, kCurveEnd, brakeMps2);
}

double gf_curveLengthM(const GroundCurve& curve, double from)
{
    double metres = 0.0;
    GroundPose prev = gf_groundCurveAt(curve, from);
    for (int i = 1; prev.valid && i <= kPathStretches; ++i) {
        const GroundPose p = gf_groundCurveAt(curve, from + (kCurveEnd - from) * i / kPathStretches);
        if (!p.valid)
            break;
        metres += gf_distanceM({prev.lat, prev.lon}, {p.lat, p.lon});
        prev = p;
    }
    return metres;
}

GroundCurve gf_rollOntoLegCurve(const LatLon& here, double heading, const LatLon& next)
{
    const double toNextM = gf_distanceM(here, next);
    const LatLon control = gf_destinationPoint(here, {heading, 0.5 * toNextM * kFeetPerMetre});
    return lf_curveThrough(here, control, next);
}

double gf_rollOntoLegEntryKt(const LiveAircraft& ac, const LatLon& at, double heading, const LatLon& next)
{
    const double none = std::numeric_limits<double>::infinity();
    const double off = std::fabs(gf_wrapAngle(gf_initialBearing(at, next) - heading)) / kDegToRad;
    if (!(gf_distanceM(at, next) >= ground_tuning::kRollingTurnMinM) || off < ground_tuning::kSlideDeg ||
        off > ground_tuning::kRollingTurnMaxDeg)
        return none;
    const GroundCurve curve = gf_rollOntoLegCurve(at, heading, next);
    if (!curve.valid())
        return none;
    const double capMs = gf_curveCapMs(curve, 0.0, gf_groundBrakeKtPerS(ac) * kKnotsToMetresPerSecond);
    return std::max(capMs / kKnotsToMetresPerSecond, ground_tuning::kRollingTurnSlowestKt);
}

double gf_curveThroughCornerEntryKt(const LiveAircraft& ac, const LatLon& from, const LatLon& via, const LatLon& to)
{
    const GroundCurve curve = lf_curveThrough(from, via, gf_turnOutEnd(from, via, to));
    if (!curve.valid())
        return std::numeric_limits<double>::infinity();
    return gf_curveCapMs(curve, 0.0, gf_groundBrakeKtPerS(ac) * kKnotsToMetresPerSecond) / kKnotsToMetresPerSecond;
}

void gf_tuneGroundTurn(GroundTurnParams& p, Category category)
{
    switch (category) {
    case Category::Light:
    case Category::HighPerf:
        p.tuning[kTuneMinLeg] = 10.0;
        p.tuning[kTuneMinLegSum] = 35.0;
        p.tuning[kTuneCurvature] = 5.0;
        break;
    case Category::TwoProps:
    case Category::Bizjet:
        p.tuning[kTuneMinLeg] = 12.0;
        p.tuning[kTuneMinLegSum] = 40.0;
        p.tuning[kTuneCurvature] = 4.0;
        break;
    default:
        break;
    }
}

void gf_tuneTightTurn(GroundTurnParams& p, double startMismatchDeg)
{
    p.tuning[kTuneMinLeg] = 7.0;
    p.tuning[kTuneMinLegSum] = 14.0;
    p.tuning[kTuneMaxTurn] = 105.0;
    p.tuning[kTuneMaxMismatch] = 105.0;
    p.tuning[kTuneCornerFrac] = 0.5;
    p.tuning[kTuneCurvature] = 50.0;
    p.tuning[kTuneStartTangent] = startMismatchDeg > 90.0 ? 2.5 : 1.25;
}

double gf_tightTurnEntryKt(const LiveAircraft& ac, const LatLon& from, double heading, const LatLon& to)
{
    const double none = std::numeric_limits<double>::infinity();
    const double legM = gf_distanceM(from, to);
    const double off = std::fabs(gf_wrapAngle(gf_initialBearing(from, to) - heading)) / kDegToRad;
    // A leg under twice the shortest a rolling turn takes is rolled onto
    // whole, not split.
    if (!(legM >= 2.0 * ground_tuning::kRollingTurnMinM) || legM > ground_tuning::kTightTurnLegsM ||
        off < ground_tuning::kTightTurnLeastOffDeg || off > ground_tuning::kRollingTurnMaxDeg)
        return none;
    const LatLon middle = gf_destinationPoint(from, {gf_initialBearing(from, to), 0.5 * legM * kFeetPerMetre});
    GroundTurnParams p = lf_turnParams(ac, from, heading, middle, to);
    GroundTurn turn;
    gf_buildGroundTurn(turn, p);
    if (turn.active() || !turn.cornerMode)
        return none; // rounded by a plain turn
    gf_tuneTightTurn(p, off);
    if (!gf_buildGroundTurn(turn, p) || !turn.active() || turn.chordDeviation > ground_tuning::kTightTurnMostChordM)
        return none;
    return lf_turnEntryKt(ac, turn);
}

LatLon gf_turnOutEnd(const LatLon& from, const LatLon& via, const LatLon& to)
{
    const double toCornerM = gf_distanceM(from, via);
    if (!(toCornerM > 0.0) || !(gf_distanceM(via, to) > ground_tuning::kTurnOutLegs * toCornerM))
        return to;
    return gf_destinationPoint(via, {gf_initialBearing(via, to), toCornerM * kFeetPerMetre});
}

double gf_groundTurnEntryKt(const LiveAircraft& ac, const LatLon& from, double heading, const LatLon& via, const LatLon& to)
{
    GroundTurnParams p = lf_turnParams(ac, from, heading, via, to);
    GroundTurn turn;
    if (!gf_buildGroundTurn(turn, p) || !turn.active())
        return std::numeric_limits<double>::infinity();
    if (turn.cornerMode)
        return lf_turnEntryKt(ac, turn);
    // A plain turn onto a far longer leg ends where the planner ends it.
    const LatLon end = gf_turnOutEnd(from, via, to);
    if (end.latitude == to.latitude && end.longitude == to.longitude)
        return lf_turnEntryKt(ac, turn);
    GroundTurn turnedOut;
    p.p2 = end;
    if (gf_buildGroundTurn(turnedOut, p) && !turnedOut.cornerMode)
        return lf_turnEntryKt(ac, turnedOut);
    return lf_turnEntryKt(ac, turn);
}
