#include "engine/motion/air_speed_limits.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/clock.h"
#include "core/geodesy.h"
#include "core/units.h"
#include "engine/aircraft.h"
#include "engine/geometry.h"
#include "engine/tick_airport.h"
#include "engine/motion/approach.h"
#include "engine/motion/flight_motion.h"
#include "engine/motion/speed_limits.h"
#include "engine/motion/takeoff.h"
#include "liveries/category.h"

namespace {

// Aloft an aeroplane's way lies no further off its nose than a crosswind
// crabs it. Close to the ground, coming down low (turning onto a final) or a
// light aircraft circling the field, it keeps its reports' time instead: the
// longer way of a turn would be made up faster on the final, and a light
// aircraft's scattered reports would hold it ever further back. A turn
// toward a leg's end off the nose: per second.
constexpr double kMostCrabRad = 10.0 * kDegToRad;
constexpr double kLeastAlongNoseFt = 500.0;
constexpr double kAlongNoseNearFieldAboveFt = 1500.0;
constexpr double kDescendingFpm = -300.0;
constexpr double kStandardTurnRad = 3.0 * kDegToRad;
constexpr double kMostAirTurnRad = 5.0 * kDegToRad;
constexpr double kLeastNoseStepM = 0.05;

// Aloft, no faster than its reports go by this share (a quarter more),
constexpr double kReportsMargin = 1.25;
// and below this altitude no faster than these (a little under the 380 kt
// and 160 kt aircraft fly there at most, so that a step's rounding never
// passes them).
constexpr double kLowAltitudeFt = 10000.0;
constexpr double kMostLowAeroplaneKt = 370.0;
constexpr double kMostLowHelicopterKt = 155.0;
// A leg's pace is its straight way over its time; flown as an arc (turning
// up to 30 degrees off the straight way at either end) the way is up to this
// much longer, and so is the speed shown.
constexpr double kMostArcLengthening = 1.05;
// Samples that waited longer than this (ticks) are not caught up with: the
// aircraft is shown again where its reports go on.
constexpr double kMostAirLagTicks = 6000.0;
// A helicopter slows to a hover over its pad from no further on than it
// takes losing this much speed a second (m/s², about 1 kt a second).
constexpr double kLeastSettlingMps2 = 0.5;
// A helicopter setting off from a hover gathers (and slows into its next
// hover) at this rate.
constexpr double kHoverTaxiGatherMps2 = 0.5;
// The shortest leg (ticks), as the legs are timed.
constexpr int32_t kShortestLegTicks = 25;
// Aloft an aircraft gathers or loses speed no faster than it does climbing
// out (m/s²),
constexpr double kClimbOutMps2 = kClimbOutSpeedUpKtPerTick * kTicksPerSecond * kKnotsToMetresPerSecond;
// from a speed it moves at no lower than this share of its lift-off speed
// (below it the speed is no flight's: it waited, or was just shown; a little
// under the slowest it flies, which it may have come down to),
constexpr double kLeastEasedShare = 0.75;
// and down to no slower than this share, the slowest an aeroplane flies (its
// way on without reports slows no further either).
constexpr double kLeastLiftOffShare = 0.8;
// An aeroplane whose reports stop this high over the field (or away from
// it), or while it climbs away at least this fast, flies on at its speed.
constexpr double kProjectedAtSpeedAboveFt = 2000.0;
constexpr double kClimbingAwayFpm = 250.0;
// Level on a final this low over the field, it is about to come down; and
// down a final its way on slows by this share each three seconds.
constexpr double kLandsLevelBelowFt = 1000.0;
constexpr double kFinalSlowing = 0.98;

LatLon lf_pos(const TrafficSample& s)
{
    return {s.lat, s.lon};
}

double lf_reportedKt(double kt)
{
    return std::isfinite(kt) && kt > 0.0 ? kt : 0.0;
}

// Every sample after the front one falls due `ticks` later (earlier when
// negative).
void lf_shiftSamples(LiveAircraft& ac, int32_t ticks)
{
    if (ticks == 0)
        return;
    SampleStream& st = ac.stream.samples;
    for (size_t i = 1; i < st.size(); ++i)
        st[i].playTime += ticks;
}

// The samples wait `ticks` more (a share of a tick adds up): the whole
// ticks the total lag crossed are added to their times.
void lf_samplesWaitAloft(LiveAircraft& ac, double ticks)
{
    const double before = std::floor(ac.leg.airLagTicks);
    ac.leg.airLagTicks += ticks;
    const auto whole = static_cast<int32_t>(std::floor(ac.leg.airLagTicks) - before);
    if (whole <= 0)
        return;
    for (TrafficSample& s : ac.stream.samples)
        s.playTime += whole;
}

// The most below 10,000 ft (at or below it now or where it flies to), none
// above.
double lf_mostLowKt(const LiveAircraft& ac)
{
    const double altitude = std::min(ac.motion.altitudeFt, ac.stream.samples.size() >= 2 ? ac.stream.samples[1].altitudeFt
                                                                                         : ac.motion.altitudeFt);
    if (altitude >= kLowAltitudeFt)
        return HUGE_VAL;
    return (ac.identity.category == Category::Rotorcraft ? kMostLowHelicopterKt : kMostLowAeroplaneKt) / kMostArcLengthening;
}

} // namespace

double airReportsPaceKt(const LiveAircraft& ac)
{
    const SampleStream& st = ac.stream.samples;
    if (st.size() < 2)
        return 0.0;
    const TrafficSample& s0 = st[0];
    const TrafficSample& s1 = st[1];
    double pace = std::max(lf_reportedKt(s0.speedKt), lf_reportedKt(s1.speedKt));
    // The feed may pass on a record it held back together with the next, so
    // two reports can come in seconds apart though their own time stamps lie
    // a minute apart: between two reports, the longer of the two times.
    double seconds = (s1.playTime - s0.playTime) / 100.0;
    const double reported = s1.reportedAt - s0.reportedAt;
    if (!s0.inserted && !s1.inserted && std::isfinite(reported))
        seconds = std::max(seconds, reported);
    // Samples a second or less apart were re-timed, not reported so.
    if (seconds > 1.0)
        pace = std::max(pace, gf_distanceNm(lf_pos(s0), lf_pos(s1)) * 3600.0 / seconds);
    return pace;
}

double mostAirKt(const LiveAircraft& ac, double reportsKt)
{
    double most = reportsKt > 0.0 ? kReportsMargin * reportsKt : HUGE_VAL;
    return std::min(most, lf_mostLowKt(ac));
}

int32_t boundAirLeg(LiveAircraft& ac, double reportsKt, int32_t legTicks, double wayM)
{
    const SampleStream& st = ac.stream.samples;
    if (st.size() < 2 || st[1].stationary || legTicks < 1)
        return legTicks;
    const double most = mostAirKt(ac, reportsKt);
    const double nm = std::isfinite(wayM) ? wayM / kMetresPerNm : gf_distanceNm({ac.motion.lat, ac.motion.lon}, lf_pos(st[1]));
    if (!std::isfinite(most) || !(most > 0.0) || !std::isfinite(nm))
        return legTicks;
    // The fewest ticks the leg may take.
    const auto fewest = std::max(static_cast<int32_t>(std::ceil(nm * kTicksPerHour / most)), kShortestLegTicks);
    if (fewest > legTicks) {
        // The next sample falls due when the leg ends.
        const int32_t wait = std::max(fewest - legTicks, engineClock.load() + fewest - st[1].playTime);
        lf_shiftSamples(ac, wait);
        ac.leg.airLagTicks += wait;
        return fewest;
    }
    // Late on its reports: it flies faster, within the most, to make up the
    // time its samples waited.
    const auto lag = static_cast<int32_t>(std::floor(ac.leg.airLagTicks));
    const int32_t gain = std::min(lag, legTicks - fewest);
    if (gain <= 0)
        return legTicks;
    lf_shiftSamples(ac, -gain);
    ac.leg.airLagTicks -= gain;
    return legTicks - gain;
}

void noteMovedSpeed(LiveAircraft& ac)
{
    constexpr int32_t kHalfSecondTicks = 50;
    FlightState& f = ac.flight;
    const int32_t now = engineClock.load();
    const LatLon here{ac.motion.lat, ac.motion.lon};
    if (f.stepFromClock >= 0 && now >= f.stepFromClock && now - f.stepFromClock < kHalfSecondTicks)
        return;
    if (f.stepFromClock >= 0 && now > f.stepFromClock)
        f.stepKt = gf_distanceNm(f.stepFrom, here) * kTicksPerHour / (now - f.stepFromClock);
    f.stepFrom = here;
    f.stepFromClock = now;
}

namespace {

// Flies the leg to the next sample over `metres` from `v0` (m/s), the speed
// changing by `accel` (m/s², less than 0 losing it) for `t1` seconds and on
// at the speed reached, `total` seconds in all: a step profile, the samples
// after it falling due as it ends. The ticks the leg takes.
template <typename Along>
int32_t lf_flyLegAlong(LiveAircraft& ac, double metres, double total, const Along& along)
{
    SampleStream& st = ac.stream.samples;
    AirArc& arc = ac.flight.arc;
    const LatLon here{ac.motion.lat, ac.motion.lon};
    const auto ticks = std::max(static_cast<int32_t>(std::ceil(total * kTicksPerSecond)), kShortestLegTicks);
    FlightState& f = ac.flight;
    f.profile.clear();
    f.profileIndex = 0;
    double covered = 0.0;
    for (int32_t i = 1; i <= ticks; ++i) {
        const double next = i == ticks ? metres : std::min(along(total * i / ticks), metres);
        f.profile.push_back((next - covered) / metres);
        covered = next;
    }
    f.legOffsetLat = st[1].lat - here.latitude;
    f.legOffsetLon = gf_longitudeDelta(st[1].lon, here.longitude);
    const int32_t later = engineClock.load() + ticks - st[1].playTime;
    if (later > 0) {
        // Its samples wait the time it lost, made up on the legs after.
        lf_shiftSamples(ac, later);
        ac.leg.airLagTicks += later;
    } else {
        st[1].playTime += later;
    }
    ac.leg.stepLat = f.legOffsetLat / ticks;
    ac.leg.stepLon = f.legOffsetLon / ticks;
    if (arc.valid)
        arc.length = ticks; // flown along the arc at the profile's pace
    return ticks;
}

int32_t lf_flyLegProfile(LiveAircraft& ac, double metres, double v0, double accel, double t1, double total)
{
    return lf_flyLegAlong(ac, metres, total, [&](double t) {
        const double ta = std::min(t, t1);
        return v0 * t + accel * (ta * t - ta * ta / 2.0);
    });
}

// A leg of `metres` due in `seconds`, flown from `v0` (m/s) gathering or
// losing speed at `a` (m/s²): gathering (or losing) it for t1 seconds, then
// on at the speed reached, covers the leg in its time. Where even gathering
// all the way, or up to `most`, does not reach its end in time, the leg takes
// the longer time that gives; where losing all the way, no lower than
// `slowest`, does not hold it back enough, it ends early.
struct EasedLeg {
    double sign = 1.0; // 1 gathering, -1 losing speed
    double t1 = 0.0;   // seconds the speed changes for
    double total = 0.0; // seconds the leg takes
};

EasedLeg lf_easedLeg(double v0, double metres, double seconds, double a, double slowest, double most)
{
    const double beyond = metres - v0 * seconds; // > 0: faster than it moves
    EasedLeg e{beyond >= 0.0 ? 1.0 : -1.0, seconds, seconds};
    const double rest = seconds * seconds - 2.0 * std::fabs(beyond) / a;
    if (rest >= 0.0)
        e.t1 = seconds - std::sqrt(rest);
    // Losing speed down to `floor` and on at it over the leg: the time the
    // speed changes for and the leg's.
    const auto slowTo = [&](double floor) {
        e.sign = -1.0;
        const double slowing = (v0 * v0 - floor * floor) / (2.0 * a);
        e.t1 = e.total = slowing >= metres ? (v0 - std::sqrt(v0 * v0 - 2.0 * a * metres)) / a
                                           : (v0 - floor) / a + (metres - slowing) / floor;
        if (slowing < metres)
            e.t1 = (v0 - floor) / a;
    };
    if (v0 > most && metres > most * seconds) {
        // Faster than it may fly over these reports (they slowed, or it made
        // up lost time): it loses speed down to the most, and the leg ends
        // late.
        slowTo(most);
    } else if (e.sign < 0.0 && (rest < 0.0 || v0 - a * e.t1 < slowest)) {
        // Held back harder than it slows in flight (a report that came in
        // late): it loses speed all the way, and no lower than it flies, and
        // the leg ends early.
        slowTo(slowest);
    } else if (e.sign > 0.0 && (rest < 0.0 || v0 + a * e.t1 > most)) {
        const double toMost = (most - v0) / a;
        const double gathered = v0 * toMost + a * toMost * toMost / 2.0;
        if (gathered < metres) {
            e.t1 = toMost;
            e.total = toMost + (metres - gathered) / most;
        } else {
            e.t1 = e.total = (std::sqrt(v0 * v0 + 2.0 * a * metres) - v0) / a;
        }
    }
    return e;
}

// A way on without reports is a guess: the leg keeps its time, and ends
// where the speed, eased from `v0` toward the guess's pace (within `most`)
// at `a`, gets to; `metres` becomes that way. False where it gets nowhere.
bool lf_easeGuess(LiveAircraft& ac, double v0, double a, double most, double seconds, double& metres, EasedLeg& e)
{
    SampleStream& st = ac.stream.samples;
    const LatLon here{ac.motion.lat, ac.motion.lon};
    const double pace = std::min(metres / seconds, most);
    e.sign = pace >= v0 ? 1.0 : -1.0;
    e.t1 = std::min(seconds, std::fabs(pace - v0) / a);
    e.total = seconds;
    const double reached = v0 * seconds + e.sign * a * (e.t1 * seconds - e.t1 * e.t1 / 2.0);
    if (!(reached > 1.0) || !std::isfinite(reached))
        return false;
    LatLon end{here.latitude + (st[1].lat - here.latitude) * reached / metres,
               here.longitude + gf_longitudeDelta(st[1].lon, here.longitude) * reached / metres};
    gf_normalizeLatLon(end);
    st[1].lat = end.latitude;
    st[1].lon = end.longitude;
    metres = reached;
    return true;
}

// A helicopter coming down onto its pad (or to a hover) near enough ahead
// slows evenly from the speed it moves at to a hover over the pad, instead
// of stepping to the leg's pace (which may make up time it lost: a dash at
// the pad); it gets there when it may, its samples waiting, and stays. From
// a pad further on it keeps the leg's pace. From a hover it air-taxis to the
// next one, gathering speed gently.
int32_t lf_settleOntoPad(LiveAircraft& ac, int32_t legTicks)
{
    const SampleStream& st = ac.stream.samples;
    if ((ac.phases.phase != FlightPhase::landing && ac.phases.phase != FlightPhase::flying) || ac.flight.arc.valid ||
        !(st[1].speedKt <= (st[1].airborne ? kHoverReportKt : kHoverTaxiKt)))
        return legTicks;
    const double metres = gf_distanceM({ac.motion.lat, ac.motion.lon}, lf_pos(st[1]));
    const double v0 = ac.flight.stepKt * kKnotsToMetresPerSecond;
    if (!std::isfinite(metres) || !(metres > 1.0) || !std::isfinite(v0))
        return legTicks;
    if (lf_isHoverSample(ac, st[0]) && metres > kHoverNoiseM) {
        const HoverTaxi taxi = hoverTaxiTimes(metres, legTicks / kTicksPerSecond);
        // From a hover it sets off gently and slows into the hover again.
        return lf_flyLegAlong(ac, metres, taxi.totalS, [&](double t) {
            const double up = std::min(t, taxi.gatherS);
            const double down = std::max(0.0, t - (taxi.totalS - taxi.gatherS));
            return kHoverTaxiGatherMps2 * (up * up - down * down) / 2.0 + taxi.paceMps * std::max(0.0, t - taxi.gatherS);
        });
    }
    if (!(v0 * v0 / (2.0 * metres) >= kLeastSettlingMps2))
        return legTicks;
    const double total = 2.0 * metres / v0;
    return lf_flyLegProfile(ac, metres, v0, -v0 / total, total, total);
}

// A helicopter flying on toward a faster leg gathers speed at about 4 kt a
// second, not stepping to the leg's pace at its report: the leg keeps its
// time where that asks no more (it ends faster than the pace, the next leg
// eased from there); where gathering up to the most it may fly falls short
// the leg ends late, its samples waiting. Flying on (not coming down) toward
// a slower leg it sheds speed at about 7 kt a second, as a helicopter flares,
// down to no less than half the leg's pace (the App's repeats make one leg
// slow and the next fast); where that holds it back too little the leg ends
// early, the next eased from there. A guessed leg (its next report not yet
// in, or its reports gone) that slows it loses the speed over the leg, as
// the guess does, ending at the guess's pace: shedding it faster would
// outrun the guess's own slowing. Along a turning path the way is the
// path's. A leg within a few knots of the speed it moves at keeps its own
// pace.
constexpr double kHelicopterEaseMps2 = 2.0;
constexpr double kHelicopterSlowMps2 = kHelicopterFlareMps2;
constexpr double kHelicopterEvenKt = 3.0;
constexpr double kHelicopterAheadRad = 45.0 * kDegToRad;

int32_t lf_easeHelicopterLeg(LiveAircraft& ac, double reportsKt, int32_t legTicks)
{
    const SampleStream& st = ac.stream.samples;
    const AirArc& arc = ac.flight.arc;
    if (ac.phases.phase != FlightPhase::landing && ac.phases.phase != FlightPhase::flying)
        return legTicks;
    double metres = arc.valid && arc.turning ? arc.wayM : gf_distanceM({ac.motion.lat, ac.motion.lon}, lf_pos(st[1]));
    // Just shown, it moves at the speed its report reads.
    const double v0 = (ac.flight.stepKt >= 0.0 ? ac.flight.stepKt : st[0].speedKt) * kKnotsToMetresPerSecond;
    const double seconds = legTicks / kTicksPerSecond;
    const double most = std::min(mostAirKt(ac, reportsKt), lf_mostLowKt(ac)) * kKnotsToMetresPerSecond;
    if (!std::isfinite(metres) || !(metres > kHoverNoiseM) || !std::isfinite(v0) || !(v0 >= 0.0) || !(most > 0.0))
        return legTicks;
    const double pace = metres / seconds;
    FlightState& f = ac.flight;
    // It gathers speed toward a faster leg ahead of it (an arc sets off
    // along its nose) and, flying on, sheds it toward a slower one; one that
    // turns it round, or a slower one as it comes down, it takes at its own
    // pace.
    const LatLon here{ac.motion.lat, ac.motion.lon};
    const bool ahead = arc.valid ||
                       std::fabs(gf_wrapAngle(gf_initialBearing(here, lf_pos(st[1])) - ac.motion.heading)) < kHelicopterAheadRad;
    const bool gathers = ahead && pace > v0 + kHelicopterEvenKt * kKnotsToMetresPerSecond;
    const bool guess = ac.stream.projection > 0 && st.size() == 2;
    // Just shown at a report's speed faster than it may fly there, it is
    // held to that by the leg's bound, not eased down from the report's.
    const bool heldToBound = ac.flight.stepKt < 0.0 && v0 > most;
    const bool slows = ahead && !guess && !heldToBound && ac.phases.phase == FlightPhase::flying &&
                       pace < v0 - kHelicopterEvenKt * kKnotsToMetresPerSecond;
    // Its way on by guess slows a little each leg: it loses that speed over
    // the leg, no faster than it sheds it flying on.
    const bool guessSlows = guess && ahead && !heldToBound &&
                            pace < v0 - kHelicopterEvenKt * kKnotsToMetresPerSecond;
    f.gatheringSpeed = gathers ? 1 : 0;
    if (!gathers && !slows && !guessSlows)
        return legTicks;
    const double a = gathers ? kHelicopterEaseMps2
                     : guessSlows ? std::min(kHelicopterSlowMps2, (v0 - pace) / seconds)
                                  : kHelicopterSlowMps2;
    EasedLeg e = lf_easedLeg(v0, metres, seconds, a, gathers ? v0 : std::min(v0, pace / 2.0), most);
    if (guess && !arc.valid && !lf_easeGuess(ac, v0, a, most, seconds, metres, e))
        return legTicks;
    if (!(v0 + e.sign * a * e.t1 > 0.0) || !std::isfinite(e.total) || !(e.total > 0.0))
        return legTicks;
    return lf_flyLegProfile(ac, metres, v0, e.sign * a, e.t1, e.total);
}

} // namespace

HoverTaxi hoverTaxiTimes(double metres, double seconds)
{
    const double a = kHoverTaxiGatherMps2;
    metres = std::max(metres, 0.0);
    double pace = std::min(kHoverTaxiKt / 2.0 * kKnotsToMetresPerSecond, std::sqrt(a * metres));
    // Its reports' time, where that asks a faster pace: gathering for
    // pace / a and slowing as long, it covers the way in pace / a +
    // metres / pace. Where even that falls short, its reports wait.
    const double rest = a * a * seconds * seconds - 4.0 * a * metres;
    if (seconds > 0.0 && rest >= 0.0)
        pace = std::max(pace, (a * seconds - std::sqrt(rest)) / 2.0);
    return pace > 0.0 ? HoverTaxi{pace, pace / a, pace / a + metres / pace} : HoverTaxi{};
}

int32_t easeAirLegPace(LiveAircraft& ac, double reportsKt, int32_t legTicks)
{
    SampleStream& st = ac.stream.samples;
    AirArc& arc = ac.flight.arc;
    if (ac.phases.groundMode || st.size() < 2 || st[1].stationary ||
        (arc.valid && (arc.length != legTicks || arc.counter != 0)) || legTicks < kShortestLegTicks)
        return legTicks;
    if (ac.identity.category == Category::Rotorcraft)
        return st[1].speedKt <= (st[1].airborne ? kHoverReportKt : kHoverTaxiKt) ? lf_settleOntoPad(ac, legTicks)
                                                                                 : lf_easeHelicopterLeg(ac, reportsKt, legTicks);
    const LatLon here{ac.motion.lat, ac.motion.lon};
    double metres = gf_distanceM(here, lf_pos(st[1]));
    const double v0 = ac.flight.stepKt * kKnotsToMetresPerSecond;
    const double liftOff = lf_takeoffVr(ac, 1) * kKnotsToMetresPerSecond;
    const double most = std::min(mostAirKt(ac, reportsKt), lf_mostLowKt(ac)) * kKnotsToMetresPerSecond;
    if (!std::isfinite(metres) || !(metres > 1.0) || !std::isfinite(v0) || !std::isfinite(liftOff) ||
        !(v0 >= kLeastEasedShare * liftOff) || !(most > 0.0))
        return legTicks;
    const double a = kClimbOutMps2;
    const double seconds = legTicks / kTicksPerSecond;
    const EasedLeg eased = lf_easedLeg(v0, metres, seconds, a, std::min(v0, kLeastLiftOffShare * liftOff), most);
    double sign = eased.sign;
    double t1 = eased.t1;
    double total = eased.total;
    if (ac.stream.projection > 0 && st.size() == 2 && !arc.valid) {
        EasedLeg guess;
        if (!lf_easeGuess(ac, v0, a, most, seconds, metres, guess))
            return legTicks;
        sign = guess.sign;
        t1 = guess.t1;
        total = guess.total;
    }
    if (!(v0 + sign * a * t1 > 0.0) || !std::isfinite(total))
        return legTicks;
    return lf_flyLegProfile(ac, metres, v0, sign * a, t1, total);
}

void boundAirStep(LiveAircraft& ac, const LatLon& from)
{
    if (ac.phases.phase != FlightPhase::takeoff || !std::isfinite(ac.motion.tasKt) || !(ac.motion.tasKt > 0.0))
        return;
    // Lifting off, no faster than the speed written, nor than aircraft fly
    // low down; but never slower than it lifts off at: an aeroplane does not
    // hang in the air at a report's taxi speed (and leap on once the leg
    // after it reads faster).
    const bool rotorcraft = ac.identity.category == Category::Rotorcraft;
    const double liftOffKt = rotorcraft ? 0.0 : lf_takeoffVr(ac, 1);
    double most = std::max(ac.motion.tasKt, std::isfinite(liftOffKt) ? liftOffKt : 0.0);
    // Aloft on a leg that goes faster, an aeroplane gathers speed toward it
    // as it climbs out: held at the speed it lifted off at, it would leap to
    // the leg's pace once clear of the ground.
    const bool gathers = !rotorcraft && !ac.phases.groundMode;
    if (gathers)
        most += kClimbOutSpeedUpKtPerTick;
    most = std::min(lf_mostLowKt(ac), most);
    const double movedKt = gf_distanceNm(from, {ac.motion.lat, ac.motion.lon}) * kTicksPerHour;
    const double lost = lf_holdStepTo(ac, from, most);
    if (gathers && movedKt > ac.motion.tasKt)
        ac.motion.tasKt = std::min(movedKt, most);
    if (!(lost > 0.0))
        return;
    lf_samplesWaitAloft(ac, lost);
    // An arc places the aircraft by its share of the leg's time, not by the
    // step before: held back, it would leap to the arc again when no longer
    // held. The rest of the leg is flown straight to where the arc ends, by
    // the time its sample (now later) falls due.
    AirArc& arc = ac.flight.arc;
    if (arc.valid && arc.counter < arc.length && !ac.stream.samples.empty()) {
        const int32_t ticks = std::max(ac.stream.samples.front().playTime - engineClock.load(), 1);
        ac.leg.stepLat = (arc.end.latitude - ac.motion.lat) / ticks;
        ac.leg.stepLon = gf_longitudeDelta(arc.end.longitude, ac.motion.lon) / ticks;
        arc = {};
        ac.flight.profile.clear();
    }
}

namespace {

// Flying on nose first (its way within this of its nose), clear of the
// ground and not still lifting off, a helicopter whose next report lies this
// far or more off its nose, not slowing toward it, turns round along its
// nose where it moved at this speed (kt) or more, as it does faster (a
// report inside its turn passed by): slower, sliding already, or led only a
// little aside, it may move any way it likes. Gathering speed toward a
// faster leg it turns round so from half that speed.
constexpr double kHelicopterNoseFirstRad = 25.0 * kDegToRad;
constexpr double kHelicopterTurnsRoundKt = 20.0;
constexpr double kHelicopterTurnsRoundOffRad = 45.0 * kDegToRad;
constexpr double kHelicopterTurnsRoundAboveFt = 100.0;
// Where the nose pointed, on the mean, over a step from `fromHeading`.
double lf_stepNose(const LiveAircraft& ac, double fromHeading)
{
    return gf_normalizeAngle(fromHeading + gf_wrapAngle(ac.motion.heading - fromHeading) / 2.0);
}

bool lf_turnsRoundAlongNose(const LiveAircraft& ac, const LatLon& from, double fromHeading, double movedM, double heightFt)
{
    const TrafficSample& end = ac.stream.samples.front();
    const double kt = std::max(movedM * kTicksPerSecond * kMetresPerSecondToKnots, ac.flight.stepKt) *
                      (ac.flight.gatheringSpeed ? 2.0 : 1.0);
    return ac.flight.movedAlongNose && ac.phases.phase != FlightPhase::takeoff && heightFt >= kHelicopterTurnsRoundAboveFt &&
           kt >= kHelicopterTurnsRoundKt && end.airborne && end.speedKt >= kHelicopterTurnsRoundKt &&
           std::fabs(gf_wrapAngle(gf_initialBearing(from, lf_pos(end)) - fromHeading)) >= kHelicopterTurnsRoundOffRad;
}

void lf_keepWayAlongNose(LiveAircraft& ac, const LatLon& from, double fromHeading)
{
    FlightState& f = ac.flight;
    SampleStream& st = ac.stream.samples;
    if (ac.phases.groundMode || st.empty() || ac.ground.hoverLeg || (f.arc.valid && f.arc.turning))
        return;
    const double heightFt = lf_heightAboveGround(ac);
    const bool nearField = ac.phases.phase == FlightPhase::landing || ac.identity.category == Category::Light ||
                           ac.reports.verticalSpeedStep * kTicksPerMinute <= kDescendingFpm;
    // A helicopter flies along its nose at any height, but comes to its
    // hover or pad along its way (slowing there as its leg's profile says).
    const bool rotorcraft = ac.identity.category == Category::Rotorcraft;
    const bool nearGround = heightFt < kLeastAlongNoseFt || (nearField && heightFt < kAlongNoseNearFieldAboveFt);
    if (rotorcraft ? nearGround && (!st.front().airborne || lf_isHoverSample(ac, st.front())) : nearGround) {
        f.alongNose = 0; // on straight to the leg's end, in its time
        return;
    }
    const LatLon here{ac.motion.lat, ac.motion.lon};
    const double movedM = gf_distanceM(from, here);
    if (!std::isfinite(movedM) || !(movedM > kLeastNoseStepM))
        return;
    // A helicopter moves slowly any way it likes; flying on it goes along
    // its nose as an aeroplane does.
    if (rotorcraft && !f.alongNose && movedM * kTicksPerSecond * kMetresPerSecondToKnots < kHelicopterAlongNoseKt &&
        !lf_turnsRoundAlongNose(ac, from, fromHeading, movedM, heightFt))
        return;
    if (!f.alongNose) {
        const double nose = lf_stepNose(ac, fromHeading);
        if (std::fabs(gf_wrapAngle(gf_initialBearing(from, here) - nose)) <= kMostCrabRad)
            return;
        f.alongNose = 1;
        f.noseStepM = movedM;
        f.arc = {};
        if (!rotorcraft)
            f.profile.clear();
    }
    TrafficSample& end = st.front();
    const LatLon endAt = lf_pos(end);
    const double leftM = gf_distanceM(from, endAt);
    const int32_t now = engineClock.load();
    if (rotorcraft && f.profileIndex > 0 && f.profileIndex <= f.profile.size()) {
        // A helicopter gathers or loses speed as its leg's speed profile
        // says, along its nose as on the straight way; past the profile's
        // end it keeps the speed it reached.
        const FlatOffsetNm leg = gf_flatOffsetNmOfDegrees(f.legOffsetLat, f.legOffsetLon, gf_cosLatitude(from.latitude));
        f.noseStepM = f.profile[f.profileIndex - 1] * std::hypot(leg.north, leg.east) * kMetresPerNm;
    }
    const double stepM = f.noseStepM;
    // Its end falling due earlier, the samples after it take back what they
    // waited (their pace stays that of the reports).
    const auto dueAt = [&](int32_t at) {
        const int32_t early = end.playTime - at;
        if (early <= 0)
            return;
        const auto back = std::min(early, static_cast<int32_t>(std::floor(std::max(ac.leg.airLagTicks, 0.0))));
        lf_shiftSamples(ac, -back);
        ac.leg.airLagTicks -= back;
        end.playTime = at;
    };
    if (!std::isfinite(leftM) || leftM <= stepM) {
        ac.motion.lat = end.lat;
        ac.motion.lon = end.lon;
        ac.motion.heading = gf_normalizeAngle(fromHeading + std::clamp(gf_wrapAngle(gf_initialBearing(from, endAt) - fromHeading),
                                                                       -kMostCrabRad, kMostCrabRad));
        dueAt(now + 1);
        return;
    }
    // It turns at the rate its bank allows at this speed, but at no less than
    // the standard rate (a heavy's shallow bank turns it no tighter than its
    // reports did) and no more than aircraft turn aloft; a helicopter as
    // tight as it banks to.
    const double mps = stepM * kTicksPerSecond;
    const bool low = ac.phases.phase == FlightPhase::landing || ac.phases.phase == FlightPhase::takeoff;
    double bankLimit = gf_maxBankNearGround(gf_maxBankForCategory(ac.identity.category), low, heightFt, false);
    double ratePerSecond = std::clamp(std::tan(bankLimit) * kGravityMps2 / mps, kStandardTurnRad, kMostAirTurnRad);
    if (rotorcraft && mps * kMetresPerSecondToKnots < kHelicopterTightTurnsBelowKt) {
        ratePerSecond = std::max(lf_helicopterMostTurnRate(mps), kStandardTurnRad);
        bankLimit = std::min(bankLimit, std::atan(ratePerSecond * mps / kGravityMps2));
    }
    if (!std::isfinite(ratePerSecond))
        return;
    const double toEnd = gf_initialBearing(from, endAt);
    const double off = gf_wrapAngle(toEnd - fromHeading);
    const double side = off >= 0.0 ? 1.0 : -1.0;
    const double radiusM = mps / ratePerSecond;
    const LatLon centre = gf_destinationPoint(from, {gf_normalizeAngle(fromHeading + side * kPi / 2.0), radiusM * kFeetPerMetre});
    const double turn = std::clamp(off, -ratePerSecond / kTicksPerSecond, ratePerSecond / kTicksPerSecond);
    // An end inside its turn it cannot fly over: it turns on toward the
    // reports after it, as an aircraft cuts inside a turn it began late.
    if (gf_distanceM(centre, endAt) < radiusM)
        dueAt(now + 1);
    const double heading = gf_normalizeAngle(fromHeading + turn);
    const double nose = gf_normalizeAngle(fromHeading + turn / 2.0);
    const double way = gf_normalizeAngle(nose + std::clamp(gf_wrapAngle(toEnd - nose), -kMostCrabRad, kMostCrabRad));
    const LatLon to = gf_destinationPoint(from, {way, stepM * kFeetPerMetre});
    ac.motion.lat = to.latitude;
    ac.motion.lon = to.longitude;
    ac.motion.heading = heading;
    ac.leg.airHeadingStep = turn;
    const double bank = -std::atan(turn * kTicksPerSecond * mps / kGravityMps2);
    const double bankStep = gf_bankRateForCategory(ac.identity.category);
    ac.motion.bank = std::clamp(std::clamp(bank, ac.motion.bank - bankStep, ac.motion.bank + bankStep), -bankLimit, bankLimit);
    f.bankRate = 0.0;
    if (end.playTime > now + 1) {
        // The samples wait for the longer way, or the end falls due as it gets there.
        const auto due = now + static_cast<int32_t>(std::ceil(gf_distanceM(to, endAt) / stepM));
        if (due > end.playTime)
            lf_samplesWaitAloft(ac, due - end.playTime);
        else
            dueAt(due);
    }
    // Should it fly on straight (low down), it gets there on time; and it
    // climbs or descends no further than the end's altitude by then, not on
    // past it at the rate planned for the shorter way (never faster than
    // that rate: a passed end leaves it level).
    const double ticks = std::max(end.playTime - now, 1);
    ac.leg.stepLat = (end.lat - to.latitude) / ticks;
    ac.leg.stepLon = gf_longitudeDelta(end.lon, to.longitude) / ticks;
    double& vs = ac.reports.verticalSpeedStep;
    if (end.airborne && std::isfinite(end.altitudeFt) && std::isfinite(vs) &&
        (ac.phases.phase == FlightPhase::flying || ac.phases.phase == FlightPhase::takeoff))
        vs = std::clamp((end.altitudeFt - ac.motion.altitudeFt) / ticks, std::min(vs, 0.0), std::max(vs, 0.0));
}

} // namespace

void keepWayAlongNose(LiveAircraft& ac, const LatLon& from, double fromHeading)
{
    lf_keepWayAlongNose(ac, from, fromHeading);
    // Only a helicopter's turning round asks whether it moved nose first.
    ac.flight.movedAlongNose = 0;
    if (ac.identity.category != Category::Rotorcraft || ac.phases.groundMode)
        return;
    const LatLon here{ac.motion.lat, ac.motion.lon};
    const double movedM = gf_distanceM(from, here);
    ac.flight.movedAlongNose = std::isfinite(movedM) && movedM > kLeastNoseStepM &&
                               std::fabs(gf_wrapAngle(gf_initialBearing(from, here) - lf_stepNose(ac, fromHeading))) <=
                                   kHelicopterNoseFirstRad;
}

double projectedAirKt(const LiveAircraft& ac, double kt, int32_t budget, bool slows)
{
    kt = std::isfinite(kt) ? kt : 0.0;
    const double wasKt = kt;
    if (slows && ac.phases.phase != FlightPhase::landing)
        kt *= 0.9;
    else if (slows && budget >= 4)
        kt *= 0.94;
    // An aeroplane slows no further than it still flies at: slower, it would
    // hang in the air.
    if (ac.identity.category != Category::Rotorcraft)
        kt = std::max(kt, std::min(wasKt, kLeastLiftOffShare * lf_takeoffVr(ac, 1)));
    return std::max(kt, 1.0);
}

bool projectAloft(const LiveAircraft& ac, TrafficSample& s, int32_t budget, bool goesOn)
{
    // Low over the field, or coming down a final, its reports most often
    // stopped as it landed or left the feed's view low down: its way on
    // slows as it did. Higher up an aeroplane flies on at its speed, and so
    // does one climbing away after its take-off: no aeroplane slows as it
    // climbs out.
    const LatLon here{ac.motion.lat, ac.motion.lon};
    const auto field = gf_tickNearAirport(here) ? gf_tickAirportAltitude() : std::nullopt;
    const double heightFt = ac.motion.altitudeFt - field.value_or(0.0);
    const bool low = heightFt < kProjectedAtSpeedAboveFt;
    const bool aeroplane = ac.identity.category != Category::Rotorcraft;
    const bool climbsAway = aeroplane && lf_sampleVs(s) >= kClimbingAwayFpm &&
                            (ac.phases.phase == FlightPhase::takeoff || ac.phases.phase == FlightPhase::flying);
    // Coming down low on a final (or level on one close to the ground), it
    // goes on down the final and lands, slowing a little toward the speed it
    // lands at (about its lift-off speed); a way on that came down a final
    // goes on down it.
    const double vs = lf_sampleVs(s);
    const bool comesDown = aeroplane && low && !climbsAway &&
                           (ac.phases.phase == FlightPhase::landing ||
                            (ac.phases.phase == FlightPhase::flying &&
                             (vs <= -250.0 || heightFt < kLandsLevelBelowFt || (goesOn && vs < 0.0))));
    if (comesDown) {
        TrafficSample down = s;
        const double kt = std::isfinite(s.speedKt) ? s.speedKt : 0.0;
        down.speedKt = std::max(kFinalSlowing * kt, std::min(kt, lf_takeoffVr(ac, 1)));
        if (predictDownFinal(ac, down)) {
            s = down;
            return true;
        }
    }
    const bool slows = !climbsAway && (ac.phases.phase != FlightPhase::flying || !aeroplane || low ||
                                       (lf_sampleVs(s) <= -250.0 && finalApproachRunway(ac).valid));
    s.speedKt = projectedAirKt(ac, s.speedKt, budget, slows);
    if (ac.phases.phase != FlightPhase::landing) {
        if (ac.phases.phase == FlightPhase::takeoff) {
            s.altitudeFt += 75.0;
            s.verticalSpeedFpm = 1500.0;
        }
    } else if (gf_noRunwayToComeDownTo(ac)) {
        s.verticalSpeedFpm = 0.0; // it flies on where it is
    } else {
        s.altitudeFt -= 31.6825;
        s.verticalSpeedFpm = -633.65;
    }
    s.airborne = s.altitudeFt > 0.0 ? 1 : 0;
    s.altitudeFt = std::max(s.altitudeFt, 0.0);
    return false;
}

bool airLagBeyondReach(const LiveAircraft& ac)
{
    return ac.leg.airLagTicks > kMostAirLagTicks;
}
