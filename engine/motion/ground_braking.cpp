#include "engine/motion/ground_braking.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/clock.h"
#include "core/units.h"
#include "engine/geometry.h"
#include "engine/ground_curves.h"
#include "engine/motion/ground_tuning.h"
#include "engine/motion/ground_turns.h"
#include "engine/motion/rolling_turns.h"
#include "engine/motion/speed_limits.h"
#include "runways/runway_table.h"

namespace {

// Reports this close together are one place: the aircraft stands there (m).
constexpr double kSamePlaceM = 1.0;
// The slowest the cap falls to short of a stop: it ends the leg, not crawls
// toward its end for ever (kt).
constexpr double kLeastKt = 1.0;
// Braked to a stop before a report it drives off toward, it stops at least
// this far short of it (m).
constexpr double kDriveOffRoomM = 5.0;
// A leg's pace this much under the speed it rolls at is braked into (kt).
constexpr double kLeastPaceDropKt = 2.0;
// No more reports than these are looked at ahead.
constexpr size_t kLookAhead = 12;
// A leg shorter than this to a corner has the corner rounded by one curve
// from the leg's start (m).
constexpr double kCurveLegM = 50.0;
// A corner that bends less than this is driven straight through (deg).
constexpr double kLeastBendDeg = 3.0;
// A curve is followed up to just short of its end (where it is evaluated).
constexpr double kCurveEnd = 0.999999;

double lf_brakeKtPerS(const LiveAircraft& ac)
{
    return gf_groundBrakeKtPerS(ac);
}

LatLon lf_at(const TrafficSample& s)
{
    return {s.lat, s.lon};
}

bool lf_positive(double kt)
{
    return std::isfinite(kt) && kt > 0.0;
}

// The pace a leg between two reports is driven at, as its timing takes it:
// their reported speeds' mean, or its length over its time.
double lf_legPaceKt(const TrafficSample& a, const TrafficSample& b)
{
    if (lf_positive(a.speedKt))
        return lf_positive(b.speedKt) ? (a.speedKt + b.speedKt) / 2.0 : a.speedKt;
    if (lf_positive(b.speedKt))
        return b.speedKt;
    const double ticks = std::max<double>(b.playTime - a.playTime, 25.0);
    return gf_distanceNm(lf_at(a), lf_at(b)) * kTicksPerHour / ticks;
}

// Its report reads a standstill and the next one a taxi: the leg is driven
// off from rest.
bool lf_drivesOffFrom(const LiveAircraft& ac, const TrafficSample& s, const TrafficSample& next)
{
    return (ac.phases.phase == FlightPhase::taxi || ac.phases.phase == FlightPhase::takeoff_roll) && s.speedKt == 0.0 &&
           next.speedKt > ground_tuning::kStandingKt;
}

// At this report a corner of the reports is rolled round, not turned on the
// spot: a taxi at taxi speed, or a roll-out.
bool lf_rollsOntoLegs(const LiveAircraft& ac, const TrafficSample& s)
{
    if (ac.phases.phase == FlightPhase::landing_roll)
        return true;
    return ac.phases.phase == FlightPhase::taxi && s.speedKt > ground_tuning::kStandingKt &&
           !(s.speedKt > ground_tuning::kTurnOnTheSpotKt);
}

// The speed a corner at `at` is rolled round at, arriving along `inbound`:
// the curve from there toward `next`, bent through a point halfway along
// the way it comes, with a mean sideways pull the tyres take.
double lf_rollingTurnKt(double inbound, const LatLon& at, const LatLon& next, double legKt)
{
    const double toNextM = gf_distanceM(at, next);
    const LatLon control = gf_destinationPoint(at, {inbound, 0.5 * toNextM * kFeetPerMetre});
    const double turn = std::fabs(gf_wrapAngle(gf_initialBearing(control, next) - inbound));
    const double turnKt =
        std::sqrt(ground_tuning::kRollingTurnSideMps2 * toNextM / std::max(turn, 1e-3)) / kKnotsToMetresPerSecond;
    return std::clamp(turnKt, ground_tuning::kRollingTurnSlowestKt, std::max(legKt, ground_tuning::kRollingTurnSlowestKt));
}

// The pace a taxi leg from report j is driven at once its next report is
// re-timed: the leg at its own pace, but ending no earlier nor later than
// the report's time allows. `arrive` is when the aircraft gets to report j
// (ticks); it becomes when it gets to the next.
double lf_timedPaceKt(const LiveAircraft& ac, size_t j, double& arrive)
{
    const SampleStream& st = ac.stream.samples;
    if (j + 1 >= st.size())
        return std::numeric_limits<double>::infinity();
    const TrafficSample& s = st[j];
    const TrafficSample& next = st[j + 1];
    const double nm = gf_distanceNm(lf_at(s), lf_at(next));
    const double ownTicks = std::max(std::round(nm * kTicksPerHour / std::max(lf_legPaceKt(s, next), 1.0)), 25.0);
    double end = std::clamp(arrive + ownTicks, static_cast<double>(next.playTime) - ac.leg.lagEarlier,
                            static_cast<double>(next.playTime) + ac.leg.lagLater);
    end = std::max(end, arrive + 1.0);
    const double paceKt = nm * kTicksPerHour / (end - arrive);
    arrive = end;
    return ac.phases.phase == FlightPhase::taxi ? paceKt : std::numeric_limits<double>::infinity();
}

// The heading the aircraft will come to report j on: the end of the turn or
// curve it follows there, or the way from the report before. None where the
// two lie in one place.
std::optional<double> lf_arrivalHeading(const LiveAircraft& ac, size_t j)
{
    const SampleStream& st = ac.stream.samples;
    if (j == 0 && ac.ground.groundTurn.active()) {
        const GroundPose end = gf_groundTurnAt(ac.ground.groundTurn, 1.0);
        if (end.valid)
            return end.heading;
    }
    if (j == 0 && ac.ground.groundCurve.valid()) {
        const GroundPose end = gf_groundCurveAt(ac.ground.groundCurve, kCurveEnd);
        if (end.valid)
            return end.heading;
    }
    const LatLon before = j > 0 ? lf_at(st[j - 1]) : LatLon{ac.motion.lat, ac.motion.lon};
    if (!(gf_distanceM(before, lf_at(st[j])) >= kSamePlaceM))
        return std::nullopt;
    return gf_initialBearing(before, lf_at(st[j]));
}

// The point a taxi coming to report j on `inbound` (radians), the leg from
// there `turnDeg` off it, curves onto that leg up to, as the leg is planned
// when it gets there: the last leg, long enough, is split at its middle;
// and where the turn over the corner at the end of the leg (or of its first
// half) begins well short of that corner (its lead short of it, on a leg of
// 50 m or more or over a corner of more than 45 degrees), a point is put in
// there, and the curve onto the leg is bent onto that point, the tighter.
// The next report where neither is so, or where that point leaves no room
// for a curve.
LatLon lf_rolledOntoUpTo(const LiveAircraft& ac, size_t j, double inbound, double turnDeg)
{
    const SampleStream& st = ac.stream.samples;
    const TrafficSample& s = st[j];
    const TrafficSample& next = st[j + 1];
    if (ac.phases.phase != FlightPhase::taxi || s.speedKt > ground_tuning::kMostTurnPlannedKt)
        return lf_at(next);
    LatLon corner = lf_at(next), beyond{};
    double legM = gf_distanceM(lf_at(s), corner);
    double legTicks = static_cast<double>(next.playTime) - s.playTime;
    if (j + 2 >= st.size() || st[j + 2].stationary) {
        // A short leg rolled onto as it comes at taxi speed is kept whole.
        const bool keptWhole = !(s.speedKt > ground_tuning::kTurnOnTheSpotKt) && legM < 2.0 * ground_tuning::kRollingTurnMinM;
        if (keptWhole || (s.inserted && next.inserted) || !(turnDeg > ground_tuning::kSplitLeastOffDeg) ||
            legM < ground_tuning::gf_shortestSplitLegM(turnDeg))
            return corner;
        beyond = corner;
        corner = gf_destinationPoint(lf_at(s), {gf_initialBearing(lf_at(s), corner), 0.5 * legM * kFeetPerMetre});
        legM *= 0.5;
        legTicks *= 0.5;
        if (s.inserted) // the middle is of the planning's own making: driven to as it is
            return corner;
    } else if (next.inserted) {
        return corner;
    } else {
        beyond = lf_at(st[j + 2]);
    }
    const double bendDeg = std::fabs(gf_wrapAngle(gf_initialBearing(corner, beyond) - inbound)) / kDegToRad;
    const double rate = gf_groundTurnRateDegS(ac);
    if (!(bendDeg > kLeastBendDeg) || !(rate > 0.0) || legM < (s.speedKt < 10.0 ? 5.0 : 12.0) || legTicks < 2.0 ||
        (bendDeg <= 45.0 && legM < kCurveLegM))
        return corner;
    const double leadM = gf_turnLeadM(bendDeg, s.speedKt, rate);
    if (!(leadM > 0.0) || !(leadM < 0.75 * legM) || legM - leadM < ground_tuning::kRollingTurnMinM)
        return corner;
    return gf_destinationPoint(lf_at(s), {gf_initialBearing(lf_at(s), corner), (legM - leadM) * kFeetPerMetre});
}

// The speed the aircraft must be down to on reaching report j, the leg from
// there driven at `timedKt`.
double lf_limitAfterKt(const LiveAircraft& ac, size_t j, bool taxiCapAhead, double timedKt)
{
    const SampleStream& st = ac.stream.samples;
    const TrafficSample& s = st[j];
    double limit = std::numeric_limits<double>::infinity();
    if (j + 1 < st.size()) {
        const TrafficSample& next = st[j + 1];
        if (next.stationary || gf_distanceM(lf_at(s), lf_at(next)) < kSamePlaceM)
            return 0.0; // its reports freeze there or it stops: it stands
        limit = std::min(lf_legPaceKt(s, next), timedKt);
        // A taxi whose report reads a standstill drives the next leg off from
        // rest: it is there at a stand.
        if (lf_drivesOffFrom(ac, s, next))
            return 0.0;
        // A leg that turns off too sharply to roll onto is turned onto where
        // it stands; one it rolls onto is taken at the turn's speed.
        if (const std::optional<double> arriving = lf_arrivalHeading(ac, j)) {
            const double inbound = *arriving;
            const double turnDeg = std::fabs(gf_wrapAngle(gf_initialBearing(lf_at(s), lf_at(next)) - inbound)) / kDegToRad;
            const double nextM = gf_distanceM(lf_at(s), lf_at(next));
            if (turnDeg > ground_tuning::kRollingTurnMaxDeg ||
                (turnDeg > ground_tuning::kSlideDeg && nextM < ground_tuning::kRollingTurnMinM))
                return 0.0;
            if (turnDeg >= ground_tuning::kSlideDeg && lf_rollsOntoLegs(ac, s))
                limit = std::min(limit, lf_rollingTurnKt(inbound, lf_at(s), lf_at(next), limit));
            // However the corner is taken, it is not entered faster than a
            // curve onto the leg from the report could be.
            if (turnDeg >= ground_tuning::kSlideDeg && ac.phases.phase == FlightPhase::taxi)
                limit = std::min(limit, gf_rollOntoLegEntryKt(ac, lf_at(s), inbound, lf_rolledOntoUpTo(ac, j, inbound, turnDeg)));
            // A short leg far off the report it drives to now (no turn over
            // that corner is planned before it gets there) is split at its
            // middle and swung onto by a tight turn that begins at the report:
            // it comes to the report at that turn's speed.
            if (j == 0 && ac.phases.phase == FlightPhase::taxi &&
                !(std::max(s.speedKt, next.speedKt) > ground_tuning::kTightTurnFastestKt))
                limit = std::min(limit, gf_tightTurnEntryKt(ac, lf_at(s), inbound, lf_at(next)));
        }
        // A corner a short leg from here leads to is rounded by one curve
        // from here through it: the curve is entered no faster than it may
        // be followed, however gently this report's own corner bends.
        if (ac.phases.phase == FlightPhase::taxi && j + 2 < st.size() && !st[j + 2].stationary &&
            gf_distanceM(lf_at(s), lf_at(next)) < kCurveLegM) {
            const TrafficSample& after = st[j + 2];
            const double bendDeg = std::fabs(gf_wrapAngle(gf_initialBearing(lf_at(next), lf_at(after)) -
                                                          gf_initialBearing(lf_at(s), lf_at(next)))) /
                                   kDegToRad;
            if (bendDeg > kLeastBendDeg && bendDeg <= ground_tuning::kRollRoundDeg)
                limit = std::min(limit, gf_curveThroughCornerEntryKt(ac, lf_at(s), lf_at(next), lf_at(after)));
        }
        // Where the turn over the corner at the next report begins here (a
        // point put in its lead short of the corner, or a report within its
        // lead of it), that turn is planned here and rolled into no faster
        // than it may be followed.
        if (ac.phases.phase == FlightPhase::taxi && !next.inserted && j + 2 < st.size() && !st[j + 2].stationary &&
            gf_distanceM(lf_at(next), lf_at(st[j + 2])) >= kSamePlaceM && !(s.speedKt > ground_tuning::kMostTurnPlannedKt)) {
            const double inbound = lf_arrivalHeading(ac, j).value_or(gf_initialBearing(lf_at(s), lf_at(next)));
            const double bendDeg =
                std::fabs(gf_wrapAngle(gf_initialBearing(lf_at(next), lf_at(st[j + 2])) - inbound)) / kDegToRad;
            const double legM = gf_distanceM(lf_at(s), lf_at(next));
            const bool turnsHere =
                s.inserted || (legM >= (s.speedKt < 10.0 ? 5.0 : 12.0) &&
                               gf_turnLeadM(bendDeg, s.speedKt, gf_groundTurnRateDegS(ac)) >= 0.75 * legM);
            if (bendDeg > kLeastBendDeg && turnsHere)
                limit = std::min(limit, gf_groundTurnEntryKt(ac, lf_at(s), inbound, lf_at(next), lf_at(st[j + 2])));
        }
    } else if (!(s.speedKt > ground_tuning::kStandingKt) || (ac.phases.phase != FlightPhase::takeoff_roll &&
                                                ac.phases.phase != FlightPhase::landing_roll)) {
        // Its last report: a taxi carried on without reports stands there
        // (a roll is carried on), and so does one whose report stands.
        return 0.0;
    }
    if (taxiCapAhead && !gf_isBesideAnyRunway(lf_at(s), kBesideRunwayM, std::nullopt))
        limit = std::min(limit, kMostTaxiKt);
    return limit;
}

// The fastest the aircraft may follow the turn or curve it is on, braking
// at `a` into each stretch of it ahead (m/s); infinity off a path.
double lf_pathCapMs(const LiveAircraft& ac, double a)
{
    const GroundCurvesAndTurns& g = ac.ground;
    if (g.groundTurn.active())
        return gf_pathCapMs([&](double x) { return gf_groundTurnAt(g.groundTurn, x); }, g.groundTurn.follower, 1.0, a);
    if (g.groundCurve.valid())
        return gf_curveCapMs(g.groundCurve, g.curveProgress, a);
    return std::numeric_limits<double>::infinity();
}

} // namespace

double gf_brakeKtPerTick(const LiveAircraft& ac)
{
    return lf_brakeKtPerS(ac) / kTicksPerSecond;
}

double gf_brakingCapKt(const LiveAircraft& ac, const LatLon& here)
{
    const double none = std::numeric_limits<double>::infinity();
    const SampleStream& st = ac.stream.samples;
    const double v = ac.ground.groundStepKt;
    if (st.empty() || st.front().stationary || !(v > 0.0))
        return none;
    const double a = lf_brakeKtPerS(ac) * kKnotsToMetresPerSecond; // m/s²
    const double vMs = v * kKnotsToMetresPerSecond;
    // Beyond where it stops from its speed now (and a margin), nothing ahead
    // can limit it yet.
    const double reachM = vMs * vMs / (2.0 * a) + 30.0;
    // Only a roll faster than a taxi has the taxi speed ahead to brake to.
    const bool taxiCapAhead = v > kMostTaxiKt && ac.phases.phase != FlightPhase::takeoff_roll &&
                              ac.identity.category != Category::Rotorcraft;
    double cap = none;
    double metres = 0.0;
    LatLon from = here;
    double arrive = st.front().playTime;
    for (size_t j = 0; j < st.size() && j < kLookAhead; ++j) {
        if (st[j].stationary)
            break;
        metres += gf_distanceM(from, lf_at(st[j]));
        from = lf_at(st[j]);
        if (metres > reachM)
            break;
        const double timedKt = lf_timedPaceKt(ac, j, arrive);
        const double limitKt = lf_limitAfterKt(ac, j, taxiCapAhead, timedKt);
        if (std::isfinite(limitKt)) {
            const double limitMs = limitKt * kKnotsToMetresPerSecond;
            cap = std::min(cap, std::sqrt(limitMs * limitMs + 2.0 * a * metres) / kKnotsToMetresPerSecond);
        }
        if (limitKt == 0.0)
            break;
    }
    cap = std::min(cap, lf_pathCapMs(ac, a) / kKnotsToMetresPerSecond);
    // A limit seen too late to brake for at its rate (a report that came
    // late, a slower pace that shows only as the leg begins) is braked for
    // at that rate, not hit.
    return std::max({cap, kLeastKt, v - lf_brakeKtPerS(ac) / kTicksPerSecond});
}

bool gf_brakeToStandstill(LiveAircraft& ac)
{
    SampleStream& st = ac.stream.samples;
    if (!ac.phases.groundMode || ac.phases.phase != FlightPhase::taxi || ac.ground.pushingInTaxi || st.empty() ||
        st.front().stationary || st.front().airborne)
        return false;
    const double v = ac.ground.groundStepKt;
    if (!(v > ground_tuning::kStandingKt) || !std::isfinite(v))
        return false;
    TrafficSample& due = st.front();
    const bool repeatedThere =
        st.size() >= 2 && (st[1].stationary || gf_distanceM(lf_at(due), lf_at(st[1])) < kSamePlaceM);
    // Otherwise the next leg starts from rest all the same: the report reads
    // a standstill, or the leg turns off too sharply to roll onto.
    const bool drivesOffThere =
        st.size() >= 2 && !repeatedThere && lf_limitAfterKt(ac, 0, false, std::numeric_limits<double>::infinity()) == 0.0;
    if (st.size() >= 2 && !repeatedThere && !drivesOffThere)
        return false;
    const LatLon here{ac.motion.lat, ac.motion.lon};
    const double vMs = v * kKnotsToMetresPerSecond;
    const double a = lf_brakeKtPerS(ac) * kKnotsToMetresPerSecond;
    const double brakingM = vMs * vMs / (2.0 * a);
    // Toward the report while it lies ahead; otherwise (it is passed, or
    // beside the nose) straight on along the nose.
    const double toReportM = gf_distanceM(here, lf_at(due));
    const double toReport = gf_initialBearing(here, lf_at(due));
    const bool ahead = toReportM > kSamePlaceM / 2.0 &&
                       std::fabs(gf_wrapAngle(toReport - ac.motion.heading)) <= ground_tuning::kSlideDeg * kDegToRad;
    const double way = ahead ? toReport : ac.motion.heading;
    const double metres = std::max(ahead ? toReportM : 0.0, brakingM);
    // Eased from its speed to a stop, the way takes twice what it would at
    // that speed.
    const auto ticks = static_cast<int32_t>(std::max(std::ceil(2.0 * metres / vMs * kTicksPerSecond), 1.0));
    const LatLon end = gf_destinationPoint(here, {way, metres * kFeetPerMetre});
    // Driven off from there, it stops clear of the next report; straight
    // on toward it, short of it: braked past it, it would have to come back.
    // Round a corner it turns toward it where it stops.
    if (drivesOffThere) {
        const LatLon next = lf_at(st[1]);
        const bool straightOn =
            std::fabs(gf_wrapAngle(gf_initialBearing(lf_at(due), next) - way)) <= ground_tuning::kSlideDeg * kDegToRad;
        if (straightOn ? !(gf_distanceM(here, next) > metres + kDriveOffRoomM) : !(gf_distanceM(end, next) > kDriveOffRoomM))
            return false;
    }
    // A report repeated where it stops is its standstill there, not a way
    // back to it from where the braking ends.
    if (repeatedThere && !st[1].stationary)
        st[1].stationary = 1;
    const int32_t now = engineClock.load();
    const int32_t wait = std::max(now + ticks - due.playTime, 0);
    for (size_t i = 1; i < st.size(); ++i)
        st[i].playTime += wait;
    due.lat = end.latitude;
    due.lon = end.longitude;
    due.speedKt = 0.0;
    due.tasKt = 0.0;
    due.playTime = now + ticks;
    // The leg: eased out from its speed over its ticks, straight.
    lf_clearGroundPath(ac.ground);
    ac.ground.sharpTurn = 0;
    ac.ground.turningInPlace = 0;
    ac.ground.turnRoundSide = 0;
    ac.flight.ramp = {};
    ac.flight.arc = {};
    ac.leg.legOverride = 0;
    ac.leg.endHeading.reset();
    ac.leg.targetTrack = way;
    ac.leg.headingCorrectionPending = 0;
    ac.leg.speedMode = LegSpeedMode::slowToStop;
    ac.leg.stepLat = (end.latitude - here.latitude) / ticks;
    ac.leg.stepLon = gf_longitudeDelta(end.longitude, here.longitude) / ticks;
    ac.ground.legFraction = 1.0 / ticks;
    FlightState& f = ac.flight;
    f.profile.clear();
    f.profileIndex = 0;
    f.profile.reserve(static_cast<size_t>(ticks));
    for (int32_t i = 0; i < ticks; ++i)
        f.profile.push_back(gf_ease((i + 1) / static_cast<double>(ticks), 2) - gf_ease(i / static_cast<double>(ticks), 2));
    f.legOffsetLat = ac.leg.stepLat * ticks;
    f.legOffsetLon = ac.leg.stepLon * ticks;
    return true;
}

int32_t gf_brakeIntoStopTicks(LiveAircraft& ac, int32_t legTicks)
{
    SampleStream& st = ac.stream.samples;
    const double v = ac.ground.groundStepKt;
    if (ac.phases.phase != FlightPhase::taxi || ac.ground.pushingInTaxi || ac.leg.legOverride || st.size() < 2 ||
        ac.ground.groundTurn.active() || ac.ground.groundCurve.valid() || !(v > ground_tuning::kStandingKt) ||
        !std::isfinite(v))
        return legTicks;
    const LatLon here{ac.motion.lat, ac.motion.lon};
    const double metres = gf_distanceM(here, lf_at(st[1]));
    const double vMs = v * kKnotsToMetresPerSecond;
    // Rolling along the leg, with room to brake in.
    if (!(metres > kSamePlaceM) ||
        std::fabs(gf_wrapAngle(gf_initialBearing(here, lf_at(st[1])) - ac.motion.heading)) > ground_tuning::kSlideDeg * kDegToRad ||
        vMs * vMs / (2.0 * metres) > lf_brakeKtPerS(ac) * kKnotsToMetresPerSecond)
        return legTicks;
    const auto ticks = static_cast<int32_t>(std::max(std::ceil(2.0 * metres / vMs * kTicksPerSecond), 1.0));
    const int32_t now = engineClock.load();
    const int32_t shift = now + ticks - st[1].playTime;
    if (shift > 0)
        for (size_t i = 1; i < st.size(); ++i)
            st[i].playTime += shift;
    else
        st[1].playTime += shift;
    ac.leg.stepLat = (st[1].lat - here.latitude) / ticks;
    ac.leg.stepLon = gf_longitudeDelta(st[1].lon, here.longitude) / ticks;
    ac.ground.legFraction = 1.0 / ticks;
    return ticks;
}

bool gf_brakeIntoLegPace(LiveAircraft& ac, int32_t legTicks)
{
    const SampleStream& st = ac.stream.samples;
    const double v = ac.ground.groundStepKt;
    // Along a turn planned through the next corner, a curve onto the leg
    // (a roll-out's too), or straight on along its nose. A roll-out's
    // straight leg comes here only where no braking ramp fits it (a slow
    // roll carried on past its report, whose next one lies a short way on
    // but long after).
    const bool onTurn = ac.ground.groundTurn.active();
    const bool onCurve = !onTurn && ac.ground.groundCurve.valid();
    const bool taxiing = ac.phases.phase == FlightPhase::taxi || ac.phases.phase == FlightPhase::landing_roll;
    if (!taxiing || !ac.phases.groundMode || ac.ground.pushingInTaxi || ac.leg.legOverride || st.size() < 2 ||
        st[1].stationary || legTicks < 1 || !(v > ground_tuning::kStandingKt) || !std::isfinite(v))
        return false;
    const LatLon here{ac.motion.lat, ac.motion.lon};
    const double metres = onTurn    ? ac.ground.groundTurn.length
                          : onCurve ? gf_curveLengthM(ac.ground.groundCurve, ac.ground.curveProgress)
                                    : gf_distanceM(here, lf_at(st[1]));
    if (!(metres > kSamePlaceM) ||
        (!onTurn && !onCurve &&
         std::fabs(gf_wrapAngle(gf_initialBearing(here, lf_at(st[1])) - ac.motion.heading)) > ground_tuning::kSlideDeg * kDegToRad))
        return false;
    const double seconds = legTicks / kTicksPerSecond;
    const double vMs = v * kKnotsToMetresPerSecond;
    const double a = lf_brakeKtPerS(ac) * kKnotsToMetresPerSecond;
    if (!(vMs - metres / seconds > kLeastPaceDropKt * kKnotsToMetresPerSecond) || vMs * vMs / (2.0 * a) > metres)
        return false;
    // Braked from its speed down to `x`, then driven at `x` to the leg's
    // end: v²/2a - x·v/a + x²/2a + x·T = d, the root below its speed. A leg
    // too short to brake that far is braked evenly over all of it.
    const double b = vMs - a * seconds;
    const double x = b + std::sqrt(std::max(b * b - vMs * vMs + 2.0 * a * metres, 0.0));
    const bool evenly = !((vMs - x) / a <= seconds);
    const double endMs = evenly ? 2.0 * metres / seconds - vMs : x;
    if (!(endMs >= 0.0) || !(endMs < vMs) || (evenly && (vMs - endMs) / seconds > a * 1.01))
        return false;
    FlightState& f = ac.flight;
    f.profile.clear();
    f.profileIndex = 0;
    f.profile.reserve(static_cast<size_t>(legTicks));
    double sum = 0.0;
    for (int32_t i = 0; i < legTicks; ++i) {
        const double t = (i + 1) / kTicksPerSecond;
        const double speed = evenly ? vMs - (vMs - endMs) * t / seconds : std::max(vMs - a * t, endMs);
        f.profile.push_back(speed);
        sum += speed;
    }
    if (!(sum > 0.0)) {
        f.profile.clear();
        return false;
    }
    for (double& share : f.profile)
        share /= sum;
    f.legOffsetLat = ac.leg.stepLat * legTicks;
    f.legOffsetLon = ac.leg.stepLon * legTicks;
    return true;
}
