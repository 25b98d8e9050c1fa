#include "engine/motion/line_up.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/geodesy.h"
#include "core/units.h"
#include "engine/geometry.h"
#include "engine/motion/takeoff.h"
#include "runways/runway_matching.h"

namespace {

// A ground report this fast is no taxi: a take-off roll's.
constexpr double kSlowestRollReportKt = 43.0;
// The most a take-off roll gathers speed from rest, m/s² (about 6 kt/s).
constexpr double kRollFromRestMps2 = 3.0;
// The farthest from a runway's centre line an aircraft holds for it.
constexpr double kMostBesideHoldM = 150.0;
// From where it enters the runway to where it lines up, along the centre line.
constexpr double kLineUpM = 40.0;
// The roll's report lies at least this far past the line-up.
constexpr double kLeastRollM = 100.0;
// Onto the runway and into the line-up at about this pace (an even pace from
// rest and back, and the turn onto the centre line).
constexpr double kLineUpMps = 3.0;
// It stands lined up at least this long (ticks) before it rolls.
constexpr int32_t kLinedUpTicks = 300;

// A roll's report: on the ground at a take-off roll's speed.
bool lf_rollReport(const LiveAircraft& ac, const TrafficSample& sample)
{
    if (sample.airborne || ac.identity.category == Category::Rotorcraft || !std::isfinite(sample.speedKt))
        return false;
    const double vr = lf_takeoffVr(ac, 1);
    return std::isfinite(vr) && sample.speedKt >= kSlowestRollReportKt && sample.speedKt <= vr + 30.0;
}

// The sample the aircraft holds at becomes a stand where it is now.
TrafficSample& lf_standWhereItIs(LiveAircraft& ac)
{
    TrafficSample& from = ac.stream.samples.front();
    from.lat = ac.motion.lat;
    from.lon = ac.motion.lon;
    from.speedKt = 0.0;
    from.stationary = 1;
    ac.flight.groundSpeedKt = 0.0;
    return from;
}

} // namespace

// A held aircraft lined up on a runway whose next report lies ahead on that
// runway at a take-off roll's speed, or already aloft over it: the roll began
// between two reports, and it starts where the aircraft holds, not elsewhere.
bool gf_rollsFromItsHold(const LiveAircraft& ac, const TrafficSample& sample)
{
    const bool liftedOff = sample.airborne && ac.identity.category != Category::Rotorcraft;
    if (!liftedOff && !lf_rollReport(ac, sample))
        return false;
    const std::optional<RunwayMatch> here = gf_runwayUnderAircraft(gf_aircraftPosition(ac), ac.motion.heading);
    if (!here)
        return false;
    const std::optional<RunwayMatch> there = gf_runwayAtPosition(gf_samplePosition(sample), here->endHeading * kDegToRad);
    return there && there->runwayText == here->runwayText && there->endText == here->endText &&
           there->distanceFromStart > here->distanceFromStart;
}

bool gf_rollReportMarkedAloft(const LiveAircraft& ac, const TrafficSample& sample)
{
    const double vr = lf_takeoffVr(ac, 1) * kKnotsToMetresPerSecond;
    if (!sample.airborne || !std::isfinite(vr))
        return false;
    return gf_distanceM(gf_aircraftPosition(ac), gf_samplePosition(sample)) < vr * vr / (2.0 * kRollFromRestMps2);
}

// The roll off from where the aircraft holds to its first report of the
// roll, timed as a take-off roll that gathers speed evenly from rest to the
// report's speed (no harder than kRollFromRestMps2). The aircraft stands on
// until such a roll meets the report at its time; where the roll takes
// longer than the time left, the samples wait.
void gf_rollOffFromHold(LiveAircraft& ac)
{
    SampleStream& st = ac.stream.samples;
    if (st.size() < 2)
        return;
    const double metres = gf_distanceM(gf_aircraftPosition(ac), gf_samplePosition(st[1]));
    const double v = st[1].speedKt * kKnotsToMetresPerSecond;
    if (!(metres > 1.0) || !(v > 0.0))
        return;
    const double seconds =
        v * v / (2.0 * metres) <= kRollFromRestMps2 ? 2.0 * metres / v : std::sqrt(2.0 * metres / kRollFromRestMps2);
    const int32_t goTicks = static_cast<int32_t>(std::lround(seconds * 100.0));
    TrafficSample& from = lf_standWhereItIs(ac);
    // From now on: the sample it holds at may have been reached long ago.
    const int32_t left = st[1].playTime - std::max(from.playTime, engineClock.load());
    if (left > goTicks + 1) {
        TrafficSample stand = from;
        stand.playTime = st[1].playTime - goTicks;
        st.insert(st.begin() + 1, stand);
    } else if (left < goTicks) {
        for (size_t k = 1; k < st.size(); ++k)
            st[k].playTime += goTicks - left;
        ac.stream.lagTicks += goTicks - left;
    }
}

std::optional<LineUpFromHold> gf_lineUpFromHold(const LiveAircraft& ac, const TrafficSample& sample)
{
    if (ac.stream.samples.size() != 1 || !lf_rollReport(ac, sample) || !std::isfinite(sample.trackDeg))
        return std::nullopt;
    const LatLon here = gf_aircraftPosition(ac);
    if (gf_runwayUnderAircraft(here, ac.motion.heading))
        return std::nullopt;
    const std::optional<RunwayMatch> there =
        gf_runwayAtPosition(gf_samplePosition(sample), gf_normalizeAngle(sample.trackDeg * kDegToRad));
    if (!there)
        return std::nullopt;
    const double heading = gf_normalizeAngle(there->endHeading * kDegToRad);
    const RunwayMatch m = lf_matchRunway(here, heading, false, kMostBesideHoldM);
    if (!m.valid || m.runwayText != there->runwayText || m.endText != there->endText ||
        std::fabs(m.crossTrack) > kMostBesideHoldM || m.distanceFromStart < 0.0 ||
        there->distanceFromStart - m.distanceFromStart < kLineUpM + kLeastRollM)
        return std::nullopt;
    // The centre line, measured back from the runway's far end.
    const LatLon farEnd{m.endLatitude, m.endLongitude};
    const auto onCentreLine = [&](double fromStartM) {
        return gf_destinationPoint(farEnd, {gf_normalizeAngle(heading + kPi), (m.length - fromStartM) * kFeetPerMetre});
    };
    return LineUpFromHold{onCentreLine(m.distanceFromStart), onCentreLine(m.distanceFromStart + kLineUpM), m.endHeading};
}

void gf_taxiOntoRunwayFromHold(LiveAircraft& ac, const LineUpFromHold& l)
{
    SampleStream& st = ac.stream.samples;
    if (st.size() != 2)
        return;
    TrafficSample& from = lf_standWhereItIs(ac);
    const int32_t now = engineClock.load();
    TrafficSample entry = from;
    entry.stationary = 0;
    entry.lat = l.entry.latitude;
    entry.lon = l.entry.longitude;
    entry.trackDeg = l.headingDeg;
    entry.speedKt = kLineUpMps * 2.0 * kMetresPerSecondToKnots;
    const double toEntryM = gf_distanceM(gf_aircraftPosition(ac), l.entry);
    entry.playTime = now + static_cast<int32_t>(std::lround(toEntryM / kLineUpMps * 100.0));
    TrafficSample lineUp = entry;
    lineUp.lat = l.lineUp.latitude;
    lineUp.lon = l.lineUp.longitude;
    lineUp.speedKt = 0.0;
    lineUp.playTime = entry.playTime + static_cast<int32_t>(std::lround(kLineUpM / kLineUpMps * 100.0));
    // It stands there lined up; the roll's samples wait for that, and the
    // roll off retimes them again from the stand.
    TrafficSample stand = lineUp;
    stand.stationary = 1;
    stand.playTime = lineUp.playTime + kLinedUpTicks;
    const int32_t least = stand.playTime + 1;
    if (st[1].playTime < least) {
        const int32_t wait = least - st[1].playTime;
        st[1].playTime += wait;
        ac.stream.lagTicks += wait;
    }
    st.insert(st.begin() + 1, {entry, lineUp, stand});
    ac.holds.rollAfterLineUp = 1;
}

void gf_rollOffWhereLinedUp(LiveAircraft& ac)
{
    SampleStream& st = ac.stream.samples;
    // Lined up on the runway, the taxi may already have become the roll.
    const bool taxi = ac.phases.phase == FlightPhase::taxi;
    if (!ac.holds.rollAfterLineUp || (!taxi && ac.phases.phase != FlightPhase::takeoff_roll) || st.size() < 2 ||
        !st[0].stationary || st[1].stationary || !lf_rollReport(ac, st[1]))
        return;
    ac.holds.rollAfterLineUp = 0;
    if (!gf_rollsFromItsHold(ac, st[1]))
        return;
    if (taxi)
        enterTowedTakeoffRoll(ac);
    gf_rollOffFromHold(ac);
}
