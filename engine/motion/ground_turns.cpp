#include "engine/motion/ground_turns.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/geodesy.h"
#include "core/log.h"
#include "core/units.h"
#include "engine/geometry.h"
#include "engine/motion/ground_tuning.h"
#include "engine/motion/rolling_turns.h"
#include "engine/sample_stream.h"
#include "runways/runway_matching.h"

namespace {

// The longest leg of a bend that is turned as one corner (m).
constexpr double kBendLegMaxM = 80.0;
// A curve's first metres further off the heading than this would be a slide (deg).
constexpr double kCurveStartOffDeg = 30.0;
// A turn planned where it begins can be braked for only along its own
// first seconds; where they ask the aircraft to roll slower than it does by
// more than it brakes in a second, its speed would snap down (both s).
constexpr double kTurnStartSeconds = 2.0;
constexpr double kLateTurnSeconds = 1.0;
// Such a turn's corner is tried this far apart along the nose's line (m);
// the turn is looked at in this many points for how far aside of the way's
// line it swings, and swings no further than this (m).
constexpr double kWideCornerStepM = 5.0;
constexpr int kAsideChecks = 24;
constexpr double kWideTurnMostAsideM = 15.0;

LatLon lf_pos(const TrafficSample& s)
{
    return {s.lat, s.lon};
}
LatLon lf_here(const LiveAircraft& ac)
{
    return {ac.motion.lat, ac.motion.lon};
}
bool lf_same(const LatLon& a, const LatLon& b)
{
    return std::fabs(a.latitude - b.latitude) < 1e-8 && std::fabs(a.longitude - b.longitude) < 1e-8;
}
bool lf_same(const TrafficSample& a, const TrafficSample& b)
{
    return lf_same(lf_pos(a), lf_pos(b));
}
double lf_metres(const LatLon& a, const LatLon& b)
{
    return gf_distanceNm(a, b) * kMetresPerNm;
}
double lf_bearing(const LatLon& a, const LatLon& b)
{
    return gf_initialBearing(a, b);
}
// |a - b| wrapped, in degrees.
double lf_diffDeg(double a, double b)
{
    return std::fabs(gf_wrapAngle(a - b)) * kRadToDeg;
}
double lf_signedDiffDeg(double a, double b)
{
    return gf_wrapAngle(a - b) * kRadToDeg;
}
double lf_max(double a, double b)
{
    return std::isnan(b) ? a : std::max(a, b);
}
// The largest of the aircraft's own speed and the given sample speeds.
double lf_largestSpeed(const LiveAircraft& ac, std::initializer_list<const TrafficSample*> samples)
{
    double v = std::isfinite(ac.motion.tasKt) ? ac.motion.tasKt : 0.0;
    for (const TrafficSample* s : samples)
        v = lf_max(v, s->speedKt);
    return v;
}
// Either s0 or s1 is where s2 is: no corner to turn round.
bool lf_endRepeats(const SampleStream& st)
{
    return lf_same(st[0], st[2]) || lf_same(st[1], st[2]);
}

// A sample made from `from` at `fraction` of the way to `to` (linear in
// degrees), timed between the two.
TrafficSample lf_sampleBetween(const TrafficSample& copyOf, const LatLon& from, int32_t fromTime,
                               const TrafficSample& to, double fraction)
{
    TrafficSample s = copyOf;
    LatLon at{from.latitude + (to.lat - from.latitude) * fraction,
              from.longitude + gf_longitudeDelta(to.lon, from.longitude) * fraction};
    gf_normalizeLatLon(at);
    s.lat = at.latitude;
    s.lon = at.longitude;
    s.stationary = 0;
    s.inserted = 1;
    const int64_t dt = static_cast<int64_t>(to.playTime) - fromTime;
    const int64_t t = fromTime + static_cast<int64_t>(std::trunc(static_cast<double>(dt) * fraction));
    s.playTime = static_cast<int32_t>(std::clamp<int64_t>(t, fromTime + 1, to.playTime - 1));
    return s;
}

GroundTurnParams lf_firstParams(const LiveAircraft& ac)
{
    const SampleStream& st = ac.stream.samples;
    GroundTurnParams p;
    p.p0 = lf_here(ac);
    p.p1 = lf_pos(st[1]);
    p.p2 = lf_pos(st[2]);
    p.startHeading = gf_normalizeAngle(ac.motion.heading);
    gf_tuneGroundTurn(p, ac.identity.category);
    // Turning onto the runway it holds for: end the turn on the runway heading.
    const bool lineUpPhase = ac.phases.phase == FlightPhase::takeoff_roll ||
                             (ac.phases.phase == FlightPhase::taxi && ac.phases.previousPhase != FlightPhase::landing_roll);
    if (ac.phases.groundMode && lineUpPhase && ac.holds.runwayHeading) {
        for (size_t i = 1; i < st.size(); ++i) {
            if (!st[i].stationary)
                continue;
            if (lf_metres(lf_pos(st[i]), lf_pos(st[2])) <= 1.0) {
                p.endHeading = gf_normalizeAngle(*ac.holds.runwayHeading);
                p.hasEndHeading = 1;
            }
            break;
        }
    }
    return p;
}

// The sample index at which a long approach to a turned-away track ends, or 0.
size_t lf_longApproachEnd(const LiveAircraft& ac, double searchM)
{
    const SampleStream& st = ac.stream.samples;
    const double leg = lf_bearing(lf_pos(st[1]), lf_pos(st[2]));
    for (size_t k = 2; k < st.size(); ++k) {
        const TrafficSample& s = st[k];
        const TrafficSample& before = st[k - 1];
        if (s.stationary || s.airborne || lf_same(s, before) || s.playTime <= before.playTime)
            return 0;
        if (lf_diffDeg(lf_bearing(lf_pos(before), lf_pos(s)), leg) > 12.0)
            return 0;
        const double d = lf_metres(lf_here(ac), lf_pos(s));
        if (d > 250.0)
            return 0;
        if (d >= searchM)
            return k;
    }
    return 0;
}

// The turn `turn` (over no bend, its start far off the way) is rolled into
// slower than the aircraft rolls: a turn from where it is over a corner put
// on its nose's line, onto the way to the report after next, that it rolls
// into at its speed, replaces it. The nearest such corner that leaves the
// way beyond it at least as long, and brings the aircraft to that report no
// further off the way on from it than it rolls along its nose onto, nor
// swings it far aside of the way.
bool lf_turnWideOntoWay(const LiveAircraft& ac, const GroundTurnParams& first, GroundTurn& turn)
{
    const double rolledKt = ac.ground.groundStepKt >= 0.0 ? ac.ground.groundStepKt : ac.motion.tasKt;
    // The fastest the turn may be rolled into, as far as its first seconds
    // ask (braking along them).
    const auto startKt = [&](const GroundTurn& t) {
        const double share = std::min(1.0, rolledKt * kKnotsToMetresPerSecond * kTurnStartSeconds / t.length);
        return gf_pathCapMs([&](double x) { return gf_groundTurnAt(t, x); }, 0.0, share,
                            gf_groundBrakeKtPerS(ac) * kKnotsToMetresPerSecond) /
               kKnotsToMetresPerSecond;
    };
    const double leastKt = rolledKt - gf_groundBrakeKtPerS(ac) * kLateTurnSeconds;
    if (!(turn.length > 0.0) || !(startKt(turn) < leastKt))
        return false;
    const LatLon here = lf_here(ac);
    const double toEndM = lf_metres(here, first.p2);
    const double way = lf_bearing(first.p1, first.p2);
    for (double aheadM = kWideCornerStepM; aheadM <= 0.5 * toEndM; aheadM += kWideCornerStepM) {
        GroundTurnParams p = first;
        p.p1 = gf_destinationPoint(here, {ac.motion.heading, aheadM * kFeetPerMetre});
        GroundTurn wide;
        if (lf_diffDeg(lf_bearing(p.p1, p.p2), way) > ground_tuning::kCreepOffDeg)
            break;
        if (gf_buildGroundTurn(wide, p) && wide.active() && !wide.cornerMode && wide.length > 0.0 &&
            !(startKt(wide) < leastKt)) {
            // The nearest corner it rolls into swings it least: swung
            // further aside of the way than a taxiway's shoulders even so,
            // it would be seen off the paving, and no such turn is taken.
            double asideM = 0.0;
            for (int i = 1; i <= kAsideChecks; ++i) {
                const GroundPose at = gf_groundTurnAt(wide, static_cast<double>(i) / kAsideChecks);
                if (at.valid)
                    asideM = std::max(asideM, std::fabs(gf_relativePosition(here, way, {at.lat, at.lon}).acrossM));
            }
            if (asideM > kWideTurnMostAsideM)
                return false;
            turn = wide;
            return true;
        }
    }
    return false;
}

} // namespace

double gf_groundSpeedFactor(double v) noexcept
{
    if (v <= 8.0)
        return 1.2;
    if (v <= 15.0)
        return 1.2 - (v - 8.0) / 7.0 * 0.2;
    if (v <= 20.0)
        return 1.0;
    if (v <= 30.0)
        return 1.0 - (v - 20.0) / 10.0 * 0.4;
    return 0.6;
}

double gf_groundTurnRateDegS(const LiveAircraft& ac) noexcept
{
    const double v = ac.stream.samples.empty() ? 0.0 : ac.stream.samples[0].speedKt;
    return gf_groundSpeedFactor(v) * ac.identity.baseTurnRate * kRadToDeg * 100.0;
}

double gf_turnLookAheadM(double v) noexcept
{
    if (!std::isfinite(v) || !(v > 0.0))
        return 100.0;
    return std::clamp(v * kKnotsToMetresPerSecond * 7.0, 100.0, 160.0);
}

double gf_turnLeadM(double angleDeg, double v, double rateDegS) noexcept
{
    const double lead = v * kKnotsToMetresPerSecond * std::clamp(angleDeg / rateDegS, 1.5, 6.0);
    return std::isnan(lead) ? 12.0 : std::clamp(lead, 12.0, 90.0);
}

bool lf_insertSampleBeforeCorner(LiveAircraft& ac, double d, bool fromCurrent)
{
    SampleStream& st = ac.stream.samples;
    if (st.size() < 2)
        return false;
    const LatLon start = fromCurrent ? lf_here(ac) : lf_pos(st[0]);
    const int32_t startTime = fromCurrent ? engineClock.load() : st[0].playTime;
    const double l = lf_metres(start, lf_pos(st[1]));
    if (!std::isfinite(d) || !(d > 0.0) || !(d < l) || st[1].playTime - startTime < 2)
        return false;
    const double f = std::clamp((l - d) / l, 0.0, 1.0);
    TrafficSample s = lf_sampleBetween(st[0], start, startTime, st[1], f);
    s.insertedFromCurrent = fromCurrent ? 1 : 0;
    // A point on a leg driven off straight ahead from a stand, before a
    // corner rolled round, is passed rolling: reading the stand's standstill,
    // it would be stopped at and driven off from again. (Where the aircraft
    // turns on the spot first, or for the corner, or taxis at a line-up's
    // pace onto its runway, it is where it stops.)
    const bool rolledRound =
        st.size() >= 3 && !ac.holds.rollAfterLineUp &&
        lf_diffDeg(lf_bearing(start, lf_pos(st[1])), ac.motion.heading) < ground_tuning::kSlideDeg &&
        lf_diffDeg(lf_bearing(lf_pos(st[1]), lf_pos(st[2])), lf_bearing(start, lf_pos(st[1]))) <=
            ground_tuning::kRollingTurnMaxDeg;
    if (fromCurrent || (!(st[0].speedKt > ground_tuning::kStandingKt) && rolledRound))
        s.speedKt = st[0].speedKt + (st[1].speedKt - st[0].speedKt) * f;
    st.insert(st.begin() + 1, s);
    return true;
}

bool lf_insertSampleAfterCorner(StreamState& ac, double d)
{
    SampleStream& st = ac.samples;
    if (st.size() < 3)
        return false;
    const double l = lf_metres(lf_pos(st[1]), lf_pos(st[2]));
    if (!(d > 0.0) || !(d < l) || st[2].playTime - st[1].playTime < 2)
        return false;
    const double f = d / l;
    TrafficSample s = lf_sampleBetween(st[1], lf_pos(st[1]), st[1].playTime, st[2], f);
    s.insertedFromCurrent = 1;
    s.speedKt = st[1].speedKt + (st[2].speedKt - st[1].speedKt) * f;
    st.insert(st.begin() + 2, s);
    return true;
}

bool lf_mergeStraightRun(LiveAircraft& ac, size_t k)
{
    SampleStream& st = ac.stream.samples;
    if (k < 2 || st.size() <= k || lf_same(lf_pos(st[k]), lf_here(ac)))
        return false;
    for (size_t j = 1; j <= k; ++j) {
        const TrafficSample& s = st[j];
        if (s.stationary || s.airborne || lf_same(s, st[j - 1]) || s.playTime <= st[j - 1].playTime)
            return false;
    }
    const LatLon here = lf_here(ac);
    const double b01 = lf_bearing(here, lf_pos(st[1]));
    const double b12 = lf_bearing(lf_pos(st[1]), lf_pos(st[2]));
    const double bk = lf_bearing(lf_pos(st[k - 1]), lf_pos(st[k]));
    const double b = lf_bearing(here, lf_pos(st[k]));
    if (lf_metres(here, lf_pos(st[k])) > 180.0)
        return false;
    double along = 0.0, across = 0.0;
    for (size_t j = 1; j < k; ++j) {
        const RelativePosition r = gf_relativePosition(here, b, lf_pos(st[j]));
        if (!(r.alongM > along))
            return false;
        along = r.alongM;
        across = std::max(across, std::fabs(r.acrossM));
    }
    const double bend1 = lf_signedDiffDeg(b12, b01);
    const double bend2 = lf_signedDiffDeg(bk, b12);
    if (!(std::fabs(bend1) <= 12.0 && std::fabs(bend2) <= 15.0 && bend1 * bend2 < 0.0 &&
          lf_diffDeg(b, b01) <= 3.0 && lf_diffDeg(bk, b) <= 3.0 && across <= 3.0))
        return false;
    ac.leg.targetTrack = b;
    st.erase(st.begin() + 1, st.begin() + static_cast<std::ptrdiff_t>(k));
    return true;
}

bool lf_mergeSampledBend(LiveAircraft& ac)
{
    SampleStream& st = ac.stream.samples;
    if (st.size() < 5)
        return false;
    // The line in is the reported leg into s1: the aircraft itself may still
    // be off it after the last turn.
    const double entry =
        lf_metres(lf_pos(st[0]), lf_pos(st[1])) >= 10.0 ? lf_bearing(lf_pos(st[0]), lf_pos(st[1])) : ac.motion.heading;
    // Walk the bend from s1 on while every leg turns the same way, until the
    // leg after sk runs on as the one before it.
    double before = entry, turned = 0.0;
    size_t k = 0;
    for (size_t j = 1; j + 1 < st.size(); ++j) {
        for (const size_t i : {j, j + 1}) {
            const TrafficSample& s = st[i];
            if (s.stationary || s.airborne || lf_same(s, st[i - 1]) || s.playTime <= st[i - 1].playTime)
                return false;
        }
        const double leg = lf_bearing(lf_pos(st[j]), lf_pos(st[j + 1]));
        const double bend = lf_signedDiffDeg(leg, before);
        if (lf_metres(lf_pos(st[j]), lf_pos(st[j + 1])) > kBendLegMaxM)
            return false;
        if (j >= 2 && std::fabs(bend) <= 3.0) {
            k = j;
            break;
        }
        if (std::fabs(bend) <= 3.0 || (j >= 2 && (bend > 0.0) != (turned > 0.0)))
            return false;
        turned += bend;
        before = leg;
    }
    if (k < 3 || std::fabs(turned) < 30.0 || std::fabs(turned) > 150.0)
        return false;
    // The corner: where the line in meets the line out through sk.
    const double exit = lf_bearing(lf_pos(st[k]), lf_pos(st[k + 1]));
    const double span = lf_metres(lf_pos(st[1]), lf_pos(st[k]));
    const double toEnd = lf_bearing(lf_pos(st[1]), lf_pos(st[k]));
    const double dx = span * std::sin(toEnd), dy = span * std::cos(toEnd);
    const double ix = std::sin(entry), iy = std::cos(entry), ox = std::sin(exit), oy = std::cos(exit);
    const double det = ix * oy - iy * ox;
    if (!(std::fabs(det) >= std::sin(20.0 * kDegToRad)))
        return false;
    const double in = (dx * oy - dy * ox) / det;  // from s1 on along the line in
    const double out = (ix * dy - iy * dx) / det; // from the corner on to sk
    if (!(in >= 0.0 && out >= 2.0 && in <= kBendLegMaxM * 2.0 && out <= kBendLegMaxM * 2.0))
        return false;
    TrafficSample corner = st[1];
    const LatLon at = gf_destinationPoint(lf_pos(st[1]), {entry, in / kMetresPerFoot});
    corner.lat = at.latitude;
    corner.lon = at.longitude;
    corner.stationary = 0;
    const int64_t t1 = st[1].playTime, tk = st[k].playTime;
    corner.playTime = static_cast<int32_t>(
        std::clamp<int64_t>(t1 + std::llround(static_cast<double>(tk - t1) * in / (in + out)), t1, tk - 1));
    st.erase(st.begin() + 2, st.begin() + static_cast<std::ptrdiff_t>(k));
    st[1] = corner;
    ac.leg.targetTrack = entry;
    return true;
}

void lf_checkSpeedChangeSplit(LiveAircraft& ac, bool afterPushBack)
{
    SampleStream& st = ac.stream.samples;
    if (st.size() < 2)
        return;
    const double v0 = st[0].speedKt, v1 = st[1].speedKt;
    if ((v0 <= 0.0 && v1 <= 0.0) || ac.phases.phase == FlightPhase::takeoff_roll || ac.phases.phase == FlightPhase::landing_roll)
        return;
    double threshold = 0.0;
    if (afterPushBack) {
        threshold = ac.phases.previousPhase == FlightPhase::landing_roll ? 40.0 : 50.0;
    } else {
        if (!(std::fabs(v0 - v1) > 5.0))
            return;
        const double f = std::clamp(std::max(v0, v1) / 25.0, 0.0, 1.0);
        threshold = 60.0 + (120.0 - 60.0) * f;
    }
    const LatLon from{st[0].lat, st[0].lon};
    if (gf_flatOffsetNm(from, {st[1].lat, st[1].lon}, gf_cosLatitude(st[0].lat)).length() * kMetresPerNm >= threshold)
        insertMidSample(ac.stream);
}

namespace {
// Where the leg beyond the corner is far the longer, a point is put in on it
// as far past the corner as the aircraft is short of it: the turn or curve
// over the corner ends there.
bool lf_insertTurnOutEnd(LiveAircraft& ac)
{
    const SampleStream& st = ac.stream.samples;
    const LatLon end = gf_turnOutEnd(lf_here(ac), lf_pos(st[1]), lf_pos(st[2]));
    return !lf_same(end, lf_pos(st[2])) && lf_insertSampleAfterCorner(ac.stream, lf_metres(lf_pos(st[1]), end));
}

// A turn ends short of the report beyond its corner where the way bends
// hard again there, or where a sharp turn leads onto a long leg far longer
// than the leg to it, so that what lies beyond is turned in its own time.
bool lf_turnEndsShort(double turnAngleDeg, double toCornerM, double legM, double nextBendDeg)
{
    constexpr double kHardNextBendDeg = 45.0, kSharpTurnDeg = 75.0, kLongLegM = 100.0;
    return nextBendDeg >= kHardNextBendDeg ||
           (turnAngleDeg >= kSharpTurnDeg && legM > kLongLegM && legM >= 2.0 * toCornerM);
}

// Such a turn ends at a point put in on that leg, as far past the corner as
// it begins before it and at most halfway along, where it can: true with
// `turn` rebuilt to end there.
bool lf_endTurnShort(LiveAircraft& ac, const GroundTurnParams& first, GroundTurn& turn)
{
    SampleStream& st = ac.stream.samples;
    const double pastM = std::min(lf_metres(lf_here(ac), lf_pos(st[1])), 0.5 * lf_metres(lf_pos(st[1]), lf_pos(st[2])));
    if (!lf_insertSampleAfterCorner(ac.stream, pastM))
        return false;
    GroundTurnParams p = first;
    p.p2 = lf_pos(st[2]);
    GroundTurn shortTurn;
    if (gf_buildGroundTurn(shortTurn, p) && shortTurn.active() && !shortTurn.cornerMode) {
        turn = shortTurn;
        return true;
    }
    st.erase(st.begin() + 2);
    return false;
}
} // namespace

bool lf_makeTurnNow(LiveAircraft& ac, double angleDeg)
{
    if (ac.stream.samples.size() < 3 || lf_endRepeats(ac.stream.samples))
        return false;
    if (!makeTurnGnd(ac, angleDeg))
        return false;
    ac.ground.lastTurnAngleDeg = angleDeg;
    return true;
}

bool makeTurnGnd(LiveAircraft& ac, double angle)
{
    SampleStream& st = ac.stream.samples;
    if (st.size() < 3)
        return false;
    if (st[2].stationary) {
        gf_logError(fmt::format("{}: unexpected same at stream[2], {}", "makeTurnGnd", ac.identity.callsign));
        return false;
    }
    if (st[2].speedKt <= 0.1)
        st[2].speedKt = (st[0].speedKt + st[1].speedKt) / 2.0;
    lf_clearGroundPath(ac.ground);
    size_t endIndex = 2;
    const FlightPhase phase = ac.phases.phase;
    const LatLon here = lf_here(ac);

    const double b1 = lf_bearing(here, lf_pos(st[1]));
    const double legTurn = lf_diffDeg(lf_bearing(lf_pos(st[1]), lf_pos(st[2])), b1);
    const double mismatch = lf_diffDeg(b1, ac.motion.heading);
    const double fastest = lf_largestSpeed(ac, {&st[0], &st[1], &st[2]});
    const bool runwayExit =
        phase == FlightPhase::landing_roll && legTurn >= 15.0 && legTurn < 135.0 && mismatch <= 20.0 &&
        st[0].speedKt <= 65.0;
    const bool lineUp = !runwayExit && phase == FlightPhase::takeoff_roll && angle >= 10.0 && fastest <= 30.0 &&
                        !st[1].airborne && !st[2].airborne;
    GroundTurn& turn = ac.ground.groundTurn;

    if ((phase == FlightPhase::taxi || runwayExit || lineUp) && ac.identity.category != Category::Rotorcraft) {
        const GroundTurnParams first = lf_firstParams(ac);
        const double d1 = lf_metres(here, lf_pos(st[1]));
        const double d2 = lf_metres(lf_pos(st[1]), lf_pos(st[2]));
        const double lookAhead = gf_turnLookAheadM(lf_largestSpeed(ac, {&st[0], &st[1]}));
        gf_buildGroundTurn(turn, first);
        // The geometry of the plain corner decides what is tried next.
        const bool cornerMode = turn.cornerMode != 0;
        const double turnAngle = turn.turnAngleDeg;
        const double startMismatch = turn.startMismatchDeg;

        if (phase == FlightPhase::taxi && !turn.active() && cornerMode && startMismatch >= 60.0 && st.size() >= 4) {
            // Far off the new track: one long curve onto it.
            const size_t k = lf_longApproachEnd(ac, std::clamp(1.5 * startMismatch, 90.0, 250.0));
            if (k > 0) {
                GroundTurnParams p = first;
                p.p1 = {(here.latitude + st[k].lat) / 2.0,
                        here.longitude + gf_longitudeDelta(st[k].lon, here.longitude) / 2.0};
                gf_normalizeLatLon(p.p1);
                p.p2 = lf_pos(st[k]);
                p.tuning[kTuneMaxTurn] = 135.0;
                p.tuning[kTuneMaxMismatch] = 135.0;
                p.tuning[kTuneCornerFrac] = 1.0;
                p.tuning[kTuneCurvature] = 10.0;
                p.tuning[kTuneStartTangent] = 1.0;
                if (gf_buildGroundTurn(turn, p))
                    endIndex = k;
            }
        }

        bool tightAccepted = false;
        if ((phase == FlightPhase::taxi && !turn.active()) || phase == FlightPhase::takeoff_roll) {
            const bool roll = phase == FlightPhase::takeoff_roll;
            const double limit = roll ? 20.0 : first.hasEndHeading ? 10.0 : ground_tuning::kTightTurnLeastOffDeg;
            const double speedLimit = roll ? 30.0 : ground_tuning::kTightTurnFastestKt;
            if (cornerMode && turnAngle <= (roll ? 8.0 : 3.0) && startMismatch >= limit && startMismatch <= 105.0 &&
                d1 >= 7.0 && d1 <= 35.0 && d2 >= 7.0 && d2 <= 35.0 && d1 + d2 <= ground_tuning::kTightTurnLegsM &&
                fastest <= speedLimit) {
                if (turn.active()) {
                    tightAccepted = turn.chordDeviation <= ground_tuning::kTightTurnMostChordM;
                } else {
                    GroundTurnParams p = first;
                    gf_tuneTightTurn(p, startMismatch);
                    if (gf_buildGroundTurn(turn, p)) {
                        tightAccepted = turn.chordDeviation <= ground_tuning::kTightTurnMostChordM;
                        if (!tightAccepted)
                            gf_clearGroundTurn(turn);
                    }
                }
            }
        }

        if (phase == FlightPhase::taxi && turn.active() && !turn.cornerMode) {
            // The turn ends short of the next report when the path bends
            // hard again there, or when a sharp corner lies far from it, at
            // a point put in on the leg beyond. Where it cannot, a gentle
            // corner is not turned ahead: the aircraft drives on to it and
            // rolls onto the next leg along its nose (a turn ended at the
            // corner itself, begun straight short of it, would bend wholly
            // in its last metres); a sharper one is still turned to stop at
            // the corner.
            double nextBendDeg = 0.0;
            if (st.size() >= 4 && !st[3].stationary && !lf_same(st[1], st[2]) && !lf_same(st[2], st[3]) &&
                !lf_same(st[1], st[3]))
                nextBendDeg =
                    lf_diffDeg(lf_bearing(lf_pos(st[2]), lf_pos(st[3])), lf_bearing(lf_pos(st[1]), lf_pos(st[2])));
            if (lf_turnEndsShort(turn.turnAngleDeg, d1, d2, nextBendDeg) &&
                !(!first.hasEndHeading && endIndex == 2 && lf_endTurnShort(ac, first, turn))) {
                if (turn.turnAngleDeg < ground_tuning::kSlideDeg) {
                    gf_clearGroundTurn(turn);
                    return false;
                }
                GroundTurnParams p = first;
                p.stopAtCorner = 1;
                gf_buildGroundTurn(turn, p);
            }
        }

        // Come to a straight way off its nose faster than the turn onto it
        // may be rolled into (the report beyond came too late to brake for
        // that turn, which bends hard at once to meet the way's line), the
        // aircraft turns onto the way from its nose's line, as wide as its
        // speed asks, and comes to the line further on.
        const bool wideOntoWay = phase == FlightPhase::taxi && turn.active() && turn.cornerMode && endIndex == 2 &&
                                 turnAngle <= ground_tuning::kAlongNoseMinDeg &&
                                 lf_turnWideOntoWay(ac, first, turn);
        if (runwayExit) {
            if (turn.active() && turn.turnAngleDeg >= 15.0 && !turn.cornerMode && turn.startMismatchDeg <= 20.0 &&
                d1 <= lookAhead && d2 <= lookAhead && turn.outsideDeviation <= 5.0)
                ac.ground.turnKind = GroundTurnKind::runwayExit;
            else
                gf_clearGroundTurn(turn);
        } else if (lineUp) {
            if (turn.active() && (tightAccepted || (!turn.cornerMode && turn.startMismatchDeg <= 20.0)) &&
                turn.outsideDeviation <= 5.0)
                ac.ground.turnKind = GroundTurnKind::lineUp;
            else
                gf_clearGroundTurn(turn);
        } else if (turn.active() && ac.ground.turnKind == GroundTurnKind::none) {
            ac.ground.turnKind = GroundTurnKind::taxiTurn;
            if (phase == FlightPhase::taxi && !turn.cornerMode && !turn.stopAtCorner && !first.hasEndHeading &&
                !wideOntoWay && endIndex == 2 && lf_insertTurnOutEnd(ac)) {
                GroundTurnParams p = first;
                p.p2 = lf_pos(st[2]);
                GroundTurn turnedOut;
                if (gf_buildGroundTurn(turnedOut, p) && !turnedOut.cornerMode)
                    turn = turnedOut;
                else
                    st.erase(st.begin() + 2);
            }
        }
        if (phase == FlightPhase::taxi && !turn.active())
            ac.ground.sharpTurn = cornerMode && turn.status == GroundTurnStatus::invalidTangent && angle >= 90.0 &&
                                   turnAngle >= 30.0 && turnAngle <= 70.0 && startMismatch >= 35.0 &&
                                   startMismatch < 60.0
                               ? 1
                               : 0;
    }

    bool useCurve = false;
    if (!turn.active()) {
        if (phase == FlightPhase::takeoff_roll || phase == FlightPhase::landing_roll)
            return false;
        if (phase == FlightPhase::taxi && turn.cornerMode)
            return false;
        useCurve = true;
    }
    if (useCurve) {
        if (angle > 120.0)
            return false;
        // The curve leaves toward the next sample: with the heading far off
        // that way it would be driven sideways from its first metre. The leg
        // is planned straight instead, and turned onto as any other.
        if (lf_diffDeg(lf_bearing(here, lf_pos(st[1])), ac.motion.heading) >= kCurveStartOffDeg)
            return false;
        const bool turnedOut =
            phase == FlightPhase::taxi && ac.identity.category != Category::Rotorcraft && lf_insertTurnOutEnd(ac);
        GroundCurveInput in;
        in.a = {here.latitude, here.longitude, 0.0};
        in.b = {st[1].lat, st[1].lon, 0.5};
        in.c = lf_pos(st[2]);
        in.endTime = 1.0;
        gf_buildGroundCurve(ac.ground.groundCurve, in);
        if (!ac.ground.groundCurve.valid()) {
            if (turnedOut)
                st.erase(st.begin() + 2);
            return false;
        }
    } else if (turn.stopAtCorner) {
        return true;
    }
    st.erase(st.begin() + 1, st.begin() + static_cast<std::ptrdiff_t>(endIndex));
    return true;
}

bool lf_planGroundTurn(LiveAircraft& ac)
{
    SampleStream& st = ac.stream.samples;
    if (st.size() < 2)
        return false;
    // A sample inserted before a corner is where the turn is meant to begin,
    // so planning goes on when one is reached; a next sample of the
    // planning's own making is driven to as it is.
    if (st[1].inserted)
        return false;
    const double a = st.size() >= 3 ? lf_diffDeg(lf_bearing(lf_pos(st[1]), lf_pos(st[2])), ac.motion.heading) : 0.0;
    if (!(a > 3.0))
        return false;
    const FlightPhase phase = ac.phases.phase;
    if (phase == FlightPhase::taxi && a <= 12.0) {
        bool merged = lf_mergeStraightRun(ac, 3);
        merged = lf_mergeStraightRun(ac, 4) || merged;
        if (merged)
            return true;
    }
    // A corner reported as an arc of samples is planned as the one corner
    // it rounds; the planning of that corner follows at once.
    if (phase == FlightPhase::taxi && lf_mergeSampledBend(ac)) {
        lf_planGroundTurn(ac);
        return true;
    }
    if (phase == FlightPhase::takeoff_roll &&
        (a < 10.0 || ac.identity.category == Category::Rotorcraft || lf_largestSpeed(ac, {&st[0], &st[1], &st[2]}) > 30.0 || st[1].airborne ||
         st[2].airborne))
        return false;

    const LatLon here = lf_here(ac);
    const bool landingRoll = phase == FlightPhase::landing_roll;
    const double d = lf_metres(landingRoll ? here : lf_pos(st[0]), lf_pos(st[1]));
    const double toCorner = lf_bearing(here, lf_pos(st[1]));
    const double legTurn = lf_diffDeg(lf_bearing(lf_pos(st[1]), lf_pos(st[2])), toCorner);
    const double mismatch = lf_diffDeg(toCorner, ac.motion.heading);
    // No bend at the next report, the way a little off the nose: the taxi
    // rolls along its nose onto it. A turn planned over a straight line
    // would bend all its angle at its start.
    if (phase == FlightPhase::taxi && !ac.ground.pushingInTaxi && !(ac.motion.tasKt > ground_tuning::kFastestTaxiKt) &&
        legTurn <= ground_tuning::kAlongNoseMinDeg && mismatch > ground_tuning::kAlongNoseMinDeg &&
        mismatch <= ground_tuning::kCreepOffDeg)
        return false;
    const bool exitCandidate = legTurn >= 15.0 && legTurn < 135.0 && mismatch <= 20.0;
    const double lookAhead = gf_turnLookAheadM(lf_largestSpeed(ac, {&st[0], &st[1]}));
    const double rate = gf_groundTurnRateDegS(ac);
    const double v0 = st[0].speedKt, v1 = st[1].speedKt;

    if (landingRoll && exitCandidate && rate > 0.0 && std::isfinite(v1) && v1 <= 65.0) {
        // A runway exit: the turn must begin early enough for the speed.
        if (!st[0].insertedFromCurrent && d > lookAhead && std::isfinite(v0)) {
            double lead = gf_turnLeadM(a, v0, rate);
            if (v0 > 65.0 && v0 > v1)
                lead = std::min(lead, (65.0 - v1) * d / (v0 - v1));
            if (lead >= 12.0 && lf_insertSampleBeforeCorner(ac, lead, true))
                return true;
        }
        if (!st[2].insertedFromCurrent && lookAhead >= d &&
            lf_metres(lf_pos(st[1]), lf_pos(st[2])) > lookAhead &&
            lf_insertSampleAfterCorner(ac.stream, gf_turnLeadM(a, v1, rate)))
            return true;
    }

    if (phase != FlightPhase::takeoff_roll && v0 <= ground_tuning::kMostTurnPlannedKt) {
        if (!(rate > 0.0))
            return false;
        if (d >= (v0 < 10.0 ? 5.0 : 12.0)) {
            const double lead = gf_turnLeadM(a, v0, rate);
            if (lead >= 0.75 * d)
                return lf_makeTurnNow(ac, a);
            if (!(a <= 45.0 && d < 50.0))
                return lf_insertSampleBeforeCorner(ac, lead, false);
        }
    }
    if (lf_endRepeats(st))
        return false;
    if (!makeTurnGnd(ac, a))
        return false;
    ac.ground.lastTurnAngleDeg = a;
    return true;
}
