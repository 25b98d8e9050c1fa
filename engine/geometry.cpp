/*
 * Holds the engine's pure calculations on positions, headings, speeds and banks; they keep no
 * state between calls, and the repeated-text check has its memory passed in by the caller. Angles
 * are in radians, with bearings clockwise from north. Many functions fill a result with a neutral
 * answer, return it early when an input is unusable, and set ok or a code only at the end.
 * Conditions are often written as a negated comparison so that NaN fails them as well. The curve
 * functions work on a flat patch in metres about the start point and convert back to degrees last.
 */
#include "engine/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/geodesy.h"
#include "core/units.h"

namespace {

// Used both to turn degrees into metres and to turn them back, so the scale cancels and a curve
// ends on its end point.
constexpr double kMetresPerDegree = 111319.49;

bool lf_finite(double v) noexcept
{
    return std::isfinite(v);
}

// Callers may pass a heading plus or minus a quarter turn, so the bearing is normalized here. The
// distance is handed on in feet.
LatLon lf_move(const LatLon& from, double bearing, double metres) noexcept
{
    return gf_destinationPoint(from, BearingDistance{gf_normalizeAngle(bearing), metres * kFeetPerMetre});
}

bool lf_samePoint(const LatLon& a, const LatLon& b) noexcept
{
    return a.latitude == b.latitude && a.longitude == b.longitude;
}

} // namespace

// Adds or removes at most one full turn, so the result lies above -pi and up to pi only for inputs
// within three pi either way. The difference of two headings from 0 to 2 pi fits: 350 minus 10
// degrees is 340 and becomes -20.
double gf_wrapAngle(double a) noexcept
{
    if (a > kPi)
        a -= kTwoPi;
    else if (a <= -kPi)
        a += kTwoPi;
    return a;
}

// Longitude ends in the range from -180 up to but not including 180. A latitude past a pole is
// folded back and the longitude moves to the opposite meridian: 95, 10 becomes 85, -170.
void gf_normalizeLatLon(LatLon& position) noexcept
{
    const auto wrapLon = [](double lon) {
        double r = lon + 180.0;
        // Within range the remainder is r itself: no division (every tick).
        if (!(r >= 0.0 && r < 360.0))
            r = std::fmod(r, 360.0);
        if (r < 0.0)
            r += 360.0;
        return r - 180.0;
    };
    position.longitude = wrapLon(position.longitude);
    if (std::fabs(position.latitude) > 90.0) {
        position.latitude = position.latitude > 0.0 ? 180.0 - position.latitude : -180.0 - position.latitude;
        position.longitude = wrapLon(position.longitude + 180.0);
    }
}

// Splits the way from p to q into a part along the heading and a part across it, positive ahead
// and to the right. A point 100 m away and 30 degrees to the right gives 86.6 m along and 50 m
// across. Within 0.1 m a bearing means nothing, so the function returns before computing one.
RelativePosition gf_relativePosition(const LatLon& p, double heading, const LatLon& q) noexcept
{
    RelativePosition r;
    r.distanceM = gf_distanceNm(p, q) * kMetresPerNm;
    if (!(r.distanceM > 0.1))
        return r;
    r.bearing = gf_wrapAngle(gf_initialBearing(p, q) - heading);
    r.alongM = r.distanceM * std::cos(r.bearing);
    r.acrossM = r.distanceM * std::sin(r.bearing);
    return r;
}

// Compares squares to avoid a root. Circles that just touch count as within, and a sum of radii
// that is zero, negative or NaN never does.
bool gf_withinCombinedRadiusNm(const LatLon& a, double radiusANm, const LatLon& b, double radiusBNm) noexcept
{
    const double r = radiusANm + radiusBNm;
    if (!(r > 0.0))
        return false;
    return r * r >= gf_flatOffsetNm(a, b, gf_cosLatitude(a.latitude)).squared();
}

// Runs from the cheapest test to the dearest: beyond 4 NM (16 squared) gives reason 1, more than
// 1000 ft apart reason 2. A conflict sets code; otherwise reason tells which test ruled it out,
// except in mode 0, which sets none after these two. Fields computed after an early return keep
// their defaults, so headingDiff is not filled for code 1 or mode 0.
AirConflict gf_airConflictGeometry(const AirConflictInput& in) noexcept
{
    AirConflict r;
    const double d2 = gf_flatOffsetNm(in.own, in.other, in.cosOwnLat).squared();
    r.distanceNm = std::sqrt(d2);
    r.altitudeDiffFt = in.otherAltitudeFt - in.ownAltitudeFt;
    if (d2 > 16.0) {
        r.reason = 1;
        return r;
    }
    const double absAlt = std::fabs(r.altitudeDiffFt);
    if (absAlt > 1000.0) {
        r.reason = 2;
        return r;
    }
    // The sign runs opposite to a normal relative bearing, but only the cosine and the absolute
    // sine are used. A positive alongNm means the other aircraft is ahead.
    const double b = gf_wrapAngle(in.ownHeading - gf_initialBearing(in.own, in.other));
    r.alongNm = std::cos(b) * r.distanceNm;
    // The close-ahead case comes before the mode is looked at, so it is found in every mode.
    if (r.distanceNm <= 0.6 && absAlt <= 300.0 && r.alongNm > 0.05) {
        r.code = 1;
        return r;
    }
    if (in.mode == 0)
        return r;

    r.headingDiff = gf_wrapAngle(in.ownHeading - in.otherHeading);
    const double lateral = std::fabs(std::sin(b)) * r.distanceNm * kFeetPerNm;
    // Mode 1 looks only ahead, from 0.05 to 0.6 NM, for traffic heading within 25 degrees of our
    // own and at most 700 ft to the side.
    if (in.mode == 1) {
        if (r.alongNm <= 0.05) {
            r.reason = 5;
        } else if (r.alongNm > 0.6) {
            r.reason = 6;
        } else if (std::fabs(r.headingDiff) > 25.0 * kDegToRad) {
            r.reason = 3;
        } else {
            r.lateralFt = lateral;
            r.lateralLimitFt = 700.0;
            if (lateral <= 700.0)
                r.code = 4;
            else
                r.reason = 7;
        }
        return r;
    }

    // The remaining modes look 1.8 NM both ways for traffic within 20 degrees of our heading: code
    // 2 is behind us, code 3 ahead. The band within 0.05 NM of abeam belongs to neither and gives
    // reason 5.
    if (std::fabs(r.headingDiff) > 20.0 * kDegToRad) {
        r.reason = 3;
        return r;
    }
    r.lateralFt = lateral;
    if (r.alongNm < -0.05) {
        r.lateralLimitFt = 900.0;
        if (-r.alongNm > 1.8 || lateral > 900.0)
            r.reason = 4;
        else
            r.code = 2;
    } else if (std::fabs(r.alongNm) <= 0.05) {
        r.reason = 5;
    } else if (r.alongNm > 1.8) {
        r.reason = 6;
    } else {
        // The corridor ahead widens with distance: at 2 NM it is 900 + 1900 * 0.5 = 1850 ft to
        // each side.
        r.lateralLimitFt = 900.0 + 1900.0 * std::clamp(r.distanceNm / 4.0, 0.0, 1.0);
        if (lateral <= r.lateralLimitFt)
            r.code = 3;
        else
            r.reason = 7;
    }
    return r;
}

// Mode 1 starts slowly, 2 ends slowly, 3 does both, and others are linear. All run from 0 to 1; at
// t = 0.25 they give 0.0625, 0.4375, 0.15625 and 0.25.
double gf_ease(double t, uint32_t mode) noexcept
{
    t = std::clamp(t, 0.0, 1.0);
    switch (mode) {
    case 1: return t * t;
    case 2: return 1.0 - (1.0 - t) * (1.0 - t);
    case 3: return (3.0 - 2.0 * t) * t * t;
    default: return t;
    }
}

// Moves at most maxStep toward the target without passing it. An unusable current value jumps to
// the target, or to 0 without one; an unusable target or step leaves the current value as it is.
double gf_stepToward(double current, double target, double maxStep) noexcept
{
    if (!lf_finite(current))
        return lf_finite(target) ? target : 0.0;
    if (!lf_finite(target))
        return current;
    if (lf_finite(maxStep) && maxStep > 0.0)
        return current + std::clamp(target - current, -maxStep, maxStep);
    return current;
}

// Limits how much steeper than the recent descent the new one may be: 1200 fpm beyond the mean,
// and never past the category's floor. With recent values of -1000 and -1400 the mean is -1200, so
// -3000 becomes -2400. Climbs become 0. Only the first two entries of recentFpm are read, and
// non-finite ones are skipped.
LimitedVs gf_limitDescentVs(double verticalSpeedFpm, std::span<const double> recentFpm, Category category) noexcept
{
    const double floor = category == Category::HighPerf     ? -3600.0
                         : category == Category::Rotorcraft ? -1800.0
                                                            : -3000.0;
    double sum = 0.0;
    int n = 0;
    for (size_t i = 0; i < std::min<size_t>(recentFpm.size(), 2); ++i) {
        if (lf_finite(recentFpm[i])) {
            sum += recentFpm[i];
            ++n;
        }
    }
    const double mean = std::clamp(n > 0 ? sum / n : 0.0, floor, 0.0);
    const double lower = std::max(mean - 1200.0, floor);
    const double given = lf_finite(verticalSpeedFpm) ? verticalSpeedFpm : mean;
    LimitedVs r;
    r.value = std::clamp(given, lower, 0.0);
    // Written as not equal so that a NaN input, replaced by the mean, is also reported as clamped.
    r.clamped = !(r.value == verticalSpeedFpm);
    return r;
}

// Asks whether a position jump fits in the time, allowing twice the faster speed but staying
// within the category's limits. At 150 and 170 kt in the default group, 340 is raised to 360 kt,
// so 10000 m needs about 54 s and a jump in 30 s is implausible. Unusable inputs count as 0, which
// for the speeds leaves the lower limit. Jumps of up to 1 m always pass.
JumpPlausibility gf_jumpPlausibility(double distanceM, double timeS, double speedAKt, double speedBKt,
                                     Category category) noexcept
{
    const auto positive = [](double v) { return lf_finite(v) && v > 0.0 ? v : 0.0; };
    const double d = positive(distanceM);
    const double t = positive(timeS);
    double low = 360.0;
    double high = 700.0;
    switch (category) {
    case Category::Light: low = 180.0, high = 350.0; break;
    case Category::TwoProps: low = 250.0, high = 500.0; break;
    case Category::HighPerf: low = 900.0, high = 1500.0; break;
    case Category::Rotorcraft: low = 120.0, high = 220.0; break;
    default: break;
    }
    const double allowed = std::clamp(2.0 * std::max(positive(speedAKt), positive(speedBKt)), low, high);
    JumpPlausibility r;
    r.neededTimeS = d == 0.0 ? 0.0 : d * kMetresPerSecondToKnots / allowed;
    if (t == 0.0)
        r.impliedSpeedKt = d > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
    else
        r.impliedSpeedKt = d / t * kMetresPerSecondToKnots;
    r.implausible = d > 1.0 && r.neededTimeS > t + 1e-9;
    return r;
}

// Accepts a changed text only when it has come three times in a row. After "A", the run B, B, B
// gives true on the third, while B, C, B starts counting anew each time. An empty text or a return
// to the previous one clears the memory, as does acceptance.
bool gf_repeatedText(const std::string& previous, const std::string& text, RepeatedTextMemory& memory)
{
    if (text.empty() || text == previous) {
        memory = {};
        return false;
    }
    if (memory.text == text) {
        ++memory.count;
    } else {
        memory.text = text;
        memory.count = 1;
    }
    if (memory.count >= 3) {
        memory = {};
        return true;
    }
    return false;
}

// True when the positions moved much more slowly than the reported speed says. For an aircraft
// that is not light, 400 m in 10 s is about 78 kt; with 130 kt reported that is under both 100 and
// 0.65 * 130 = 84.5, so it lags. Less than 5 s or a low reported speed gives no verdict.
bool gf_takeoffLagCheck(const TakeoffLagInput& in) noexcept
{
    const double minSpeed = in.light ? 55.0 : 120.0;
    const double maxImplied = in.light ? 35.0 : 100.0;
    if (!lf_finite(in.distanceM) || !lf_finite(in.timeS) || !lf_finite(in.speedKt))
        return false;
    if (!(in.distanceM > 1.0) || !(in.timeS >= 5.0) || !(in.speedKt >= minSpeed))
        return false;
    const double implied = in.distanceM / in.timeS * kMetresPerSecondToKnots;
    return implied < maxImplied && implied < 0.65 * in.speedKt;
}

// Judges the climb itself and reads no runway length: airborne, both vertical speeds at 400 fpm or
// more, and at least 50 ft gained. A non-finite value fails.
bool gf_longEnoughRunway(const ClimbCheckInput& in) noexcept
{
    constexpr double kLeastClimbVsFpm = 400.0;
    constexpr double kLeastClimbFt = 50.0;
    return in.airborne && lf_finite(in.firstVsFpm) && lf_finite(in.secondVsFpm) && lf_finite(in.climbFt) &&
           in.firstVsFpm >= kLeastClimbVsFpm && in.secondVsFpm >= kLeastClimbVsFpm && in.climbFt >= kLeastClimbFt;
}

// Finds the first point at least 10 above the threshold that also rose by 15 or more from some
// earlier point of at least 40, no more than 2000 time units before. With threshold 80, the values
// 60 and 91 give index 1. A point without such a partner is passed over and the search goes on.
SpeedRise gf_findSpeedRise(std::span<const SpeedPoint> points, double threshold) noexcept
{
    if (!lf_finite(threshold) || !(threshold > 0.0))
        return {};
    for (size_t k = 1; k < points.size(); ++k) {
        const double vk = points[k].value;
        if (!(vk >= threshold + 10.0))
            continue;
        for (size_t j = 0; j < k; ++j) {
            const double vj = points[j].value;
            // Widened and signed before subtracting, so points out of time order give a negative
            // dt and are refused.
            const int64_t dt = static_cast<int64_t>(points[k].time) - static_cast<int64_t>(points[j].time);
            if (lf_finite(vj) && vj >= 40.0 && vk - vj >= 15.0 && dt >= 1 && dt <= 2000)
                return {k, true};
        }
    }
    return {};
}

// Steepens the descent when the present one would touch down too far along the runway; it never
// makes it shallower. Until the last step the result is the given vertical speed, unchanged. It
// works only from 1 to 250 ft of height above the gear and before the runway's end.
GlidePlan gf_glidePlanner(const GlideInput& in) noexcept
{
    GlidePlan out{in.verticalSpeedFpm, in.alongPastThresholdM, false};
    const double r = in.verticalSpeedFpm;
    const double a = in.alongPastThresholdM;
    const double D = in.runwayDistanceM;
    if (!lf_finite(r) || !lf_finite(in.heightFt) || !lf_finite(in.gearHeightFt) || !lf_finite(a) || !lf_finite(D) ||
        !lf_finite(in.speedKt) || !(D > 0.0) || !(in.speedKt > 0.0))
        return out;
    const double h = in.heightFt - in.gearHeightFt;
    if (!(h > 1.0 && h <= 250.0) || !(a < D))
        return out;
    if (in.nextSampleAirborne && in.frontSampleVsFpm >= 50.0 && in.nextSampleVsFpm >= 400.0 &&
        in.firstSamplesAltDiffFt >= 400.0)
        return out;
    const double v = std::clamp(in.speedKt, 40.0, 200.0) * kKnotsToMetresPerSecond;
    // The touchdown window is the first third of the runway, at most 1000 m. If the present
    // descent reaches the ground inside it, nothing changes.
    const double window = std::min(D / 3.0, 1000.0);
    if (r < 0.0 && v * h * kSecondsPerMinute / -r + a <= window)
        return out;
    // Aims up to 600 m past the threshold, but at least 100 m ahead of the aircraft and 100 m
    // before the end. On a 3000 m runway, 1000 m short at 140 kt and 200 ft up, the aim is 600 m:
    // 1600 m take about 22 s, which needs about -540 fpm.
    const double aim = std::min(std::max(a + 100.0, std::min(window, 600.0)), D - 100.0);
    if (aim <= a)
        return out;
    const double vs = std::max(-h * kSecondsPerMinute / ((aim - a) / v), -1200.0);
    if (vs < r)
        out = {vs, aim, true};
    return out;
}

bool gf_descentWindow(const DescentWindowInput& in) noexcept
{
    return lf_finite(in.a) && lf_finite(in.b) && in.c[0] > 1000.0 && in.c[1] >= in.c[2] && in.d > 0.0 &&
           in.b > in.a && in.b >= -in.d;
}

// Moves q sideways toward the line that leaves p along the heading, keeping its distance along
// that line. The fraction is the part of the sideways offset that stays: 40 m to the right with
// 0.25 becomes 10 m, and 0 lands on the line. When a limit refuses the move, position stays q and
// ok is not set.
LineOffset gf_offsetTowardLine(const LatLon& p, const LatLon& q, double heading, double maxRelativeAngle,
                               double maxAcrossM, double fraction) noexcept
{
    LineOffset out;
    out.position = q;
    const bool pointsUsable = gf_isValidLatLon(p) && gf_isValidLatLon(q) && !lf_samePoint(p, q);
    out.bearing = pointsUsable ? gf_initialBearing(p, q) : heading;
    if (!pointsUsable || !(heading >= 0.0 && heading < kTwoPi) || !(maxRelativeAngle > 0.0) || !(maxAcrossM > 0.0) ||
        !(fraction >= 0.0 && fraction <= 1.0))
        return out;
    const RelativePosition rel = gf_relativePosition(p, heading, q);
    out.relativeAngle = rel.bearing;
    out.acrossM = rel.acrossM;
    if (!(rel.alongM > 0.0) || !(std::fabs(rel.bearing) <= maxRelativeAngle) || !(std::fabs(rel.acrossM) <= maxAcrossM))
        return out;
    const LatLon foot = lf_move(p, heading, rel.alongM);
    // The side carries the sign of the offset, so the distance passed to lf_move can stay
    // positive.
    const double side = rel.acrossM >= 0.0 ? heading + kPi / 2.0 : heading - kPi / 2.0;
    const LatLon moved = lf_move(foot, side, std::fabs(rel.acrossM * fraction));
    if (!gf_isValidLatLon(moved))
        return out;
    out.position = moved;
    out.bearing = gf_initialBearing(p, moved);
    out.ok = true;
    return out;
}

// Replaces the given heading with the bearing to the last usable point, if the points ahead really
// form a line. The bearings to the first and last points, and the heading itself, must agree
// within maxAngle. Without ok the given heading comes back, though distanceM may already be
// filled.
LineHeading gf_lineHeadingFromPoints(const LatLon& p, std::span<const LatLon> points, double heading, double minDistanceM,
                                     double maxDistanceM, double maxAngle) noexcept
{
    LineHeading out;
    out.heading = heading;
    if (!gf_isValidLatLon(p) || !(heading >= 0.0 && heading < kTwoPi) || !(minDistanceM > 0.0) ||
        !(minDistanceM <= maxDistanceM) || !(maxAngle > 0.0))
        return out;
    const LatLon* first = nullptr;
    const LatLon* last = nullptr;
    // The points are taken in order, and the first invalid or too distant one ends the scan, so
    // later points cannot count even when they are near. Points within 1 m are skipped because
    // their bearing is unreliable.
    for (const LatLon& point : points) {
        if (!gf_isValidLatLon(point))
            break;
        const double d = gf_distanceNm(p, point) * kMetresPerNm;
        if (!(d <= maxDistanceM))
            break;
        if (d <= 1.0)
            continue;
        if (!first)
            first = &point;
        last = &point;
        out.distanceM = d;
    }
    if (!first || !last || lf_samePoint(*first, *last) || !(out.distanceM >= minDistanceM))
        return out;
    const double toLast = gf_initialBearing(p, *last);
    if (std::fabs(gf_wrapAngle(gf_initialBearing(p, *first) - toLast)) <= maxAngle &&
        std::fabs(gf_wrapAngle(heading - toLast)) <= maxAngle) {
        out.heading = toLast;
        out.ok = true;
    }
    return out;
}

// Turns a heading error into a turn rate, the bank that flies it, and the rate to roll there. A
// turn to the right gives a negative bank. If a time or limit is not positive and finite, the
// untouched default comes back.
BankCommand gf_bankForHeading(const BankInput& in) noexcept
{
    BankCommand out;
    const auto usable = [](double v) { return lf_finite(v) && v > 0.0; };
    if (!usable(in.t1) || !usable(in.t2) || !usable(in.maxTurnRate) || !usable(in.maxBank) || !usable(in.maxBankRate))
        return out;
    const double x = std::clamp(std::fabs(in.maxBank), 0.0, kPi / 2.0);
    out.currentBankLimited = lf_finite(in.currentBank) ? std::clamp(in.currentBank, -x, x) : 0.0;

    // The remainder takes the shorter way round: from 350 to 10 degrees is +20, not -340.
    const double e = lf_finite(in.targetHeading) && lf_finite(in.heading)
                         ? std::remainder(in.targetHeading - in.heading, kTwoPi)
                         : 0.0;
    const double v = lf_finite(in.speedKt) && in.speedKt > 0.0 ? in.speedKt * kKnotsToMetresPerSecond : 0.0;
    // In a level turn the rate is tan(bank) * g / speed, so the bank limit also caps the turn: 25
    // degrees at 72 m/s allows about 3.6 degrees per second. At 1 m/s or less the division would
    // blow up, and maxTurnRate alone applies.
    const double rateBound = std::min(v > 1.0 ? std::tan(x) * kGravityMps2 / v : in.maxTurnRate, in.maxTurnRate);
    const double rateLimit = rateBound / in.t2;
    out.turnRate = std::clamp(e / in.t1, -rateLimit, rateLimit);

    // A requested hold replaces the computed bank but still obeys the limit. A value that is not
    // finite or is beyond 90 degrees is refused, flagged, and the computed bank is used.
    if (in.hold && lf_finite(in.holdBank) && std::fabs(in.holdBank) <= kPi / 2.0) {
        out.hold = 1;
        out.commandedBank = std::clamp(in.holdBank, -x, x);
    } else {
        if (in.hold)
            out.holdRefused = 1;
        const double bank =
            v > 1.0 ? -std::atan(out.turnRate * in.t2 * v / kGravityMps2) : -std::clamp(e, -x, x);
        out.commandedBank = std::clamp(bank, -x, x);
    }
    out.bankRate = std::clamp((out.commandedBank - out.currentBankLimited) / in.t1, -in.maxBankRate, in.maxBankRate);
    return out;
}

// On final the bank is at most 5 degrees. Otherwise the limit is 10 degrees up to 100 ft and grows
// evenly to the full value at 1000 ft; a limit of 30 gives 20 at 550 ft. A smaller bankLimit wins
// throughout, and without a usable altitude it applies in full.
double gf_maxBankNearGround(double bankLimit, bool useAltitude, double altitudeFt, bool final) noexcept
{
    if (!lf_finite(bankLimit) || bankLimit <= 0.0)
        return 0.0;
    const double b = std::clamp(bankLimit, 0.0, kPi / 2.0);
    if (!useAltitude || !lf_finite(altitudeFt))
        return b;
    if (final)
        return std::min(b, 5.0 * kDegToRad);
    const double low = std::min(b, 10.0 * kDegToRad);
    const double f = std::clamp((altitudeFt - 100.0) / 900.0, 0.0, 1.0);
    return low + (b - low) * f;
}

// Gives the point and heading at t on a curve that leaves p0 near heading h0 and arrives at p1
// along the straight line between them. Legs under 10 m are plain interpolation and set no
// heading.
FlightCurvePoint gf_flightCurvePoint(const LatLon& p0, const LatLon& p1, double h0, double maxStartDeviation,
                                     double t) noexcept
{
    FlightCurvePoint out;
    if (!gf_isValidLatLon(p0) || !gf_isValidLatLon(p1))
        return out;
    const double eastScale = kMetresPerDegree * gf_cosLatitude((p0.latitude + p1.latitude) / 2.0);
    // Close to a pole the east scale nears zero, and dividing by it later would throw the
    // longitude far off.
    if (!(eastScale >= 1.0))
        return out;
    // The short way round, also across the date line.
    const double dLon = gf_longitudeDelta(p1.longitude, p0.longitude);
    const double dLat = p1.latitude - p0.latitude;
    const double e = dLon * eastScale;
    const double n = dLat * kMetresPerDegree;
    const double D = std::hypot(e, n);
    const double tc = lf_finite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
    if (D < 10.0) {
        out.position = {p0.latitude + dLat * tc, p0.longitude + dLon * tc};
        gf_normalizeLatLon(out.position);
        out.ok = true;
        return out;
    }

    const double theta = std::atan2(e, n);
    const double beta = gf_initialBearing(p0, p1);
    double delta = lf_finite(h0) ? std::remainder(h0 - beta, kTwoPi) : 0.0;
    const double a = lf_finite(maxStartDeviation) ? std::clamp(std::fabs(maxStartDeviation), 0.0, kPi / 2.0) : 0.0;
    const double halfDegree = 0.5 * kDegToRad;
    // The start may deviate by at most maxStartDeviation: 60 degrees off with a limit of 30 starts
    // at 30. A heading more than 90 degrees off is ignored and the leg is flown straight, as it is
    // when under half a degree remains.
    if (std::fabs(delta) <= kPi / 2.0 && a >= halfDegree) {
        delta = std::clamp(delta, -a, a);
        out.curved = std::fabs(delta) >= halfDegree;
    }
    // Without a curve both tangents equal the chord, and the cubic then reduces to even motion
    // along the straight line.
    const double start = out.curved ? beta + delta : theta;

    // Cubic Hermite from (0, 0) to (e, n) with tangents of length D.
    const double t2 = tc * tc;
    const double t3 = t2 * tc;
    const double h10 = t3 - 2.0 * t2 + tc;
    const double h01 = -2.0 * t3 + 3.0 * t2;
    const double h11 = t3 - t2;
    const double d10 = 3.0 * t2 - 4.0 * tc + 1.0;
    const double d01 = -6.0 * t2 + 6.0 * tc;
    const double d11 = 3.0 * t2 - 2.0 * tc;
    const double m0e = D * std::sin(start), m0n = D * std::cos(start);
    const double m1e = D * std::sin(theta), m1n = D * std::cos(theta);
    const double pe = h10 * m0e + h01 * e + h11 * m1e;
    const double pn = h10 * m0n + h01 * n + h11 * m1n;
    const double de = d10 * m0e + d01 * e + d11 * m1e;
    const double dn = d10 * m0n + d01 * n + d11 * m1n;
    if (!lf_finite(pe) || !lf_finite(pn) || !lf_finite(de) || !lf_finite(dn) || std::hypot(de, dn) < 1e-6) {
        out.curved = false;
        return out;
    }
    out.position = {pn / kMetresPerDegree + p0.latitude, pe / eastScale + p0.longitude};
    gf_normalizeLatLon(out.position);
    out.heading = out.curved ? gf_normalizeAngle(std::atan2(de, dn)) : beta;
    out.ok = true;
    return out;
}

double gf_distanceM(const LatLon& a, const LatLon& b)
{
    return gf_distanceNm(a, b) * kMetresPerNm;
}

namespace {

// The turning path over a flat patch about its start: east and north metres
// of the end, and the tangents' directions.
struct FlatTurn {
    double e = 0.0, n = 0.0, d = 0.0, h0 = 0.0, h1 = 0.0, eastScale = 0.0, tangentM = 0.0;
    LatLon start;
    bool ok = false;
};
// Measuring the path and finding a point on it use the same pieces, so their lengths agree.
constexpr int kTurningPathSteps = 48;

FlatTurn lf_flatTurn(const LatLon& p0, const LatLon& p1, double h0, double h1) noexcept
{
    FlatTurn f;
    if (!gf_isValidLatLon(p0) || !gf_isValidLatLon(p1) || !lf_finite(h0) || !lf_finite(h1))
        return f;
    f.eastScale = kMetresPerDegree * gf_cosLatitude((p0.latitude + p1.latitude) / 2.0);
    if (!(f.eastScale >= 1.0))
        return f;
    f.e = gf_longitudeDelta(p1.longitude, p0.longitude) * f.eastScale;
    f.n = (p1.latitude - p0.latitude) * kMetresPerDegree;
    f.d = std::hypot(f.e, f.n);
    f.h0 = h0;
    f.h1 = h1;
    f.start = p0;
    // Tangents that make a turn of up to a half circle a circle's arc, not a
    // straight run with a kink at each end.
    const double chord = std::atan2(f.e, f.n);
    // Adds the angles between the chord and each end's heading, capped at a half circle. The
    // tangent length then grows with the turn: the chord itself when nearly straight, about 1.17
    // times it for a quarter circle and 2 times for a half. Below 1e-6 the formula would become 0
    // / 0, so the chord is used.
    const double turn = std::min(std::fabs(std::remainder(h0 - chord, kTwoPi)) + std::fabs(std::remainder(h1 - chord, kTwoPi)), kPi);
    f.tangentM = turn > 1e-6 ? f.d * 2.0 * std::tan(turn / 4.0) / std::sin(turn / 2.0) : f.d;
    f.ok = f.d >= 1.0 && lf_finite(f.tangentM);
    return f;
}

// Position and velocity (per unit of t) at t.
void lf_flatTurnAt(const FlatTurn& f, double t, double& pe, double& pn, double& de, double& dn) noexcept
{
    const double t2 = t * t, t3 = t2 * t;
    const double h10 = t3 - 2.0 * t2 + t, h01 = -2.0 * t3 + 3.0 * t2, h11 = t3 - t2;
    const double d10 = 3.0 * t2 - 4.0 * t + 1.0, d01 = -6.0 * t2 + 6.0 * t, d11 = 3.0 * t2 - 2.0 * t;
    const double m0e = f.tangentM * std::sin(f.h0), m0n = f.tangentM * std::cos(f.h0);
    const double m1e = f.tangentM * std::sin(f.h1), m1n = f.tangentM * std::cos(f.h1);
    pe = h10 * m0e + h01 * f.e + h11 * m1e;
    pn = h10 * m0n + h01 * f.n + h11 * m1n;
    de = d10 * m0e + d01 * f.e + d11 * m1e;
    dn = d10 * m0n + d01 * f.n + d11 * m1n;
}

} // namespace

// Measures the path before it is flown, walking it in 48 straight pieces to sum the length and
// find the sharpest turn per metre. The first piece is compared with h0, so a kink at the start
// counts too.
TurningPath gf_turningPath(const LatLon& p0, const LatLon& p1, double h0, double h1) noexcept
{
    TurningPath out;
    const FlatTurn f = lf_flatTurn(p0, p1, h0, h1);
    if (!f.ok)
        return out;
    double lastE = 0.0, lastN = 0.0, lastWay = f.h0;
    for (int i = 1; i <= kTurningPathSteps; ++i) {
        double pe, pn, de, dn;
        lf_flatTurnAt(f, static_cast<double>(i) / kTurningPathSteps, pe, pn, de, dn);
        const double m = std::hypot(pe - lastE, pn - lastN);
        if (!lf_finite(m))
            return out;
        // A cusp (the path stops and turns back) is a turn sharper than any.
        const double way = m > 1e-9 ? std::atan2(pe - lastE, pn - lastN) : lastWay;
        const double turn = std::fabs(std::remainder(way - lastWay, kTwoPi));
        // A piece without length counts as an infinite turn, which the finite check at the end
        // turns into a result without ok.
        out.mostTurnPerM = std::max(out.mostTurnPerM, m > 1e-9 ? turn / m : HUGE_VAL);
        out.lengthM += m;
        lastE = pe;
        lastN = pn;
        lastWay = way;
    }
    // The kink from the last piece into h1 is spread over the average piece length, lengthM / 48.
    out.mostTurnPerM = std::max(out.mostTurnPerM, std::fabs(std::remainder(f.h1 - lastWay, kTwoPi)) * kTurningPathSteps / out.lengthM);
    out.ok = out.lengthM > 0.0 && lf_finite(out.mostTurnPerM);
    return out;
}

// The share is one of distance, not of the curve's parameter, because equal steps of t cover
// unequal ground. An even share per tick therefore gives an even speed.
FlightCurvePoint gf_turningPathPoint(const LatLon& p0, const LatLon& p1, double h0, double h1, double share) noexcept
{
    FlightCurvePoint out;
    const FlatTurn f = lf_flatTurn(p0, p1, h0, h1);
    if (!f.ok)
        return out;
    // The length along it, piecewise, then the same share of it.
    std::array<double, kTurningPathSteps + 1> along{};
    double lastE = 0.0, lastN = 0.0;
    for (int i = 1; i <= kTurningPathSteps; ++i) {
        double pe, pn, de, dn;
        lf_flatTurnAt(f, static_cast<double>(i) / kTurningPathSteps, pe, pn, de, dn);
        along[i] = along[i - 1] + std::hypot(pe - lastE, pn - lastN);
        lastE = pe;
        lastN = pn;
    }
    if (!(along.back() > 0.0) || !lf_finite(along.back()))
        return out;
    const double want = (lf_finite(share) ? std::clamp(share, 0.0, 1.0) : 0.0) * along.back();
    // Finds the piece where the wanted length falls; starting at the second entry keeps along[i -
    // 1] valid for a share of 0. With lengths 0, 2, 5 and 3.5 wanted, i is 2 and within is 0.5.
    const auto it = std::lower_bound(along.begin() + 1, along.end(), want);
    const auto i = static_cast<int>(std::min<std::ptrdiff_t>(it - along.begin(), kTurningPathSteps));
    const double piece = along[i] - along[i - 1];
    const double within = piece > 0.0 ? std::clamp((want - along[i - 1]) / piece, 0.0, 1.0) : 1.0;
    double pe, pn, de, dn;
    lf_flatTurnAt(f, (i - 1 + within) / kTurningPathSteps, pe, pn, de, dn);
    out.position = {pn / kMetresPerDegree + f.start.latitude, pe / f.eastScale + f.start.longitude};
    gf_normalizeLatLon(out.position);
    // Where the velocity vanishes it has no direction, so the heading of the nearer end is used.
    out.heading = std::hypot(de, dn) > 1e-6 ? gf_normalizeAngle(std::atan2(de, dn)) : gf_normalizeAngle(share >= 0.5 ? f.h1 : f.h0);
    out.curved = true;
    out.ok = true;
    return out;
}
