// How fast an aircraft may roll into the curve that takes it onto a leg well
// off its heading: the speed the braking ahead of such a corner slows it to.
#include <gtest/gtest.h>

#include <limits>

#include "core/geodesy.h"
#include "core/units.h"
#include "core/clock.h"
#include "engine/aircraft.h"
#include "engine/geometry.h"
#include "engine/ground_curves.h"
#include "engine/motion/ground_braking.h"
#include "engine/motion/ground_tuning.h"
#include "engine/motion/rolling_turns.h"

namespace {

const LatLon kAt{36.0763, -115.1482};

// Rolling due east at kAt, the next report `metres` away, `offDeg` right of
// the heading (left when negative): the fastest the curve onto it is entered.
double entryKt(FlightPhase phase, double offDeg, double metres)
{
    LiveAircraft ac;
    ac.phases.phase = phase;
    const LatLon next = gf_destinationPoint(kAt, {(90.0 + offDeg) * kDegToRad, metres * kFeetPerMetre});
    return gf_rollOntoLegEntryKt(ac, kAt, 90.0 * kDegToRad, next);
}

LatLon moved(const LatLon& from, double bearingDeg, double metres)
{
    return gf_destinationPoint(from, {bearingDeg * kDegToRad, metres * kFeetPerMetre});
}

TrafficSample report(const LatLon& at, double kt, int32_t playTime)
{
    TrafficSample s;
    s.lat = at.latitude;
    s.lon = at.longitude;
    s.speedKt = kt;
    s.playTime = playTime;
    return s;
}

// A taxi at `at` rolling due east at `kt`.
LiveAircraft taxiingEast(const LatLon& at, double kt)
{
    LiveAircraft ac;
    ac.phases.phase = FlightPhase::taxi;
    ac.phases.groundMode = 1;
    ac.ground.groundStepKt = kt;
    ac.motion.heading = 90.0 * kDegToRad;
    ac.motion.lat = at.latitude;
    ac.motion.lon = at.longitude;
    return ac;
}

// A taxi rolling at 30 kt toward a corner of its reports at kAt, 22 kt
// there, whose next leg runs 50 m on `outDeg` to a report from which the
// way turns east. In time with its reports.
LiveAircraft taxiToCorner(double outDeg)
{
    LiveAircraft ac;
    ac.phases.phase = FlightPhase::taxi;
    ac.phases.groundMode = 1;
    ac.ground.groundStepKt = 30.0;
    const LatLon next = moved(kAt, outDeg, 50.0);
    ac.stream.samples = {report(kAt, 22.0, engineClock + 300), report(next, 22.0, engineClock + 750),
                         report(moved(next, 80.0, 60.0), 28.0, engineClock + 1200)};
    return ac;
}

// The fastest it may come to the corner from `metres` before it, braking
// as a taxi does, if it is to roll onto the leg from the way it arrives on.
double mostKt(double arrivingDeg, double outDeg, double metres)
{
    LiveAircraft ac = taxiToCorner(outDeg);
    const double entryMs =
        gf_rollOntoLegEntryKt(ac, kAt, arrivingDeg * kDegToRad, moved(kAt, outDeg, 50.0)) * kKnotsToMetresPerSecond;
    const double brakeMs2 = gf_groundBrakeKtPerS(ac) * kKnotsToMetresPerSecond;
    return std::sqrt(entryMs * entryMs + 2.0 * brakeMs2 * metres) / kKnotsToMetresPerSecond;
}

} // namespace

// A leg nearly straight on, one too short to turn onto while rolling and one
// too sharp to roll onto are not curved onto: nothing to slow for there.
TEST(RollingTurnTest, OnlyALegWellOffTheHeadingThatCanBeRolledOntoIsCurvedOnto)
{
    const double none = std::numeric_limits<double>::infinity();
    EXPECT_EQ(entryKt(FlightPhase::taxi, 20.0, 120.0), none);
    EXPECT_EQ(entryKt(FlightPhase::taxi, 60.0, 15.0), none);
    EXPECT_EQ(entryKt(FlightPhase::taxi, 110.0, 120.0), none);
    EXPECT_LT(entryKt(FlightPhase::taxi, 45.0, 120.0), 40.0);
    EXPECT_NEAR(entryKt(FlightPhase::taxi, -45.0, 120.0), entryKt(FlightPhase::taxi, 45.0, 120.0), 0.5);
}

// The sharper the turn onto the leg and the less room for it, the slower the
// curve is entered, though never slower than a rolling turn is taken.
TEST(RollingTurnTest, ASharperOrTighterCurveIsEnteredSlower)
{
    const double gentle = entryKt(FlightPhase::taxi, 40.0, 150.0);
    const double sharp = entryKt(FlightPhase::taxi, 80.0, 150.0);
    const double tight = entryKt(FlightPhase::taxi, 80.0, 40.0);
    EXPECT_GT(gentle, sharp);
    EXPECT_GT(sharp, tight);
    EXPECT_GE(entryKt(FlightPhase::taxi, 95.0, 21.0), 8.0);
}

// Coming along a turn to a corner that bends 31 degrees from the turn's end,
// though only 27 from the way the corner lies from it still on the turn:
// the corner is braked for as it will be come to, not as it lies from here.
// (Judged from here, the curve onto the leg was not foreseen; at the corner
// a taxi at 22 kt dropped to the 9 kt of that curve within a tick.)
TEST(RollingTurnTest, ACornerComeToAlongATurnIsBrakedForTheHeadingItIsComeToOn)
{
    const double outDeg = 142.0;
    LiveAircraft ac = taxiToCorner(outDeg);
    // The turn: from 166 degrees, bending right onto 173 into the corner.
    const LatLon bend = moved(kAt, 173.0 + 180.0, 40.0);
    GroundTurnParams params;
    params.p0 = moved(bend, 166.0 + 180.0, 60.0);
    params.p1 = bend;
    params.p2 = kAt;
    params.startHeading = 166.0 * kDegToRad;
    ASSERT_TRUE(gf_buildGroundTurn(ac.ground.groundTurn, params));
    const double arrivingDeg = gf_groundTurnAt(ac.ground.groundTurn, 1.0).heading / kDegToRad;
    ASSERT_GT(arrivingDeg - outDeg, 30.0);
    // On the turn, 30 m from the corner.
    GroundTurn& turn = ac.ground.groundTurn;
    turn.follower = 1.0 - 30.0 / turn.length;
    const GroundPose here = gf_groundTurnAt(turn, turn.follower);
    ac.motion.lat = here.lat;
    ac.motion.lon = here.lon;
    ac.motion.heading = here.heading;
    const LatLon at{here.lat, here.lon};
    ASSERT_LT(gf_initialBearing(at, kAt) / kDegToRad - outDeg, 30.0);
    // It brakes now: from here it can just come to the corner slow enough.
    ASSERT_LT(mostKt(arrivingDeg, outDeg, gf_distanceM(at, kAt)), 30.0);
    EXPECT_LT(gf_brakingCapKt(ac, at), 30.0);
}

// A taxi at 30 kt, 20 m short of the point put in 60 m before a corner where
// its turn over the corner begins: the turn planned there (from that point,
// over the corner onto the 110-m leg beyond it, bending 45 degrees) is
// braked for before the point, as it will be built there. (Judged only by the corner,
// the roll came to the point at up to 31 kt and dropped 7-10 kt within a
// tick as the turn began: at Las Vegas, New York and Dubai.)
TEST(RollingTurnTest, ATurnBeginningAtAPointShortOfTheCornerIsBrakedForBeforeIt)
{
    LiveAircraft ac = taxiingEast(kAt, 30.0);
    const LatLon turnStart = moved(kAt, 90.0, 20.0);
    const LatLon corner = moved(turnStart, 90.0, 60.0);
    const LatLon beyond = moved(corner, 135.0, 110.0);
    TrafficSample lead = report(turnStart, 30.0, engineClock + 700);
    lead.inserted = 1;
    ac.stream.samples = {lead, report(corner, 30.0, engineClock + 900), report(beyond, 30.0, engineClock + 1700)};
    const double entryMs = gf_groundTurnEntryKt(ac, turnStart, 90.0 * kDegToRad, corner, beyond) * kKnotsToMetresPerSecond;
    const double brakeMs2 = gf_groundBrakeKtPerS(ac) * kKnotsToMetresPerSecond;
    // From here it can just come to the point slow enough: it brakes now.
    ASSERT_LT(std::sqrt(entryMs * entryMs + 2.0 * brakeMs2 * 20.0) / kKnotsToMetresPerSecond, 30.0);
    EXPECT_LT(gf_brakingCapKt(ac, kAt), 30.0);
}

// A leg far off the heading and short enough to be split at its middle
// (40-60 m) is swung onto by a tight turn from the report: far slower than
// the curve onto the whole leg, slower than any curve onto a leg is planned.
// Nearly straight on, longer, or shorter legs are not.
TEST(RollingTurnTest, AShortLegFarOffIsSwungOntoByATightTurnEnteredAtAWalk)
{
    LiveAircraft ac;
    ac.phases.phase = FlightPhase::taxi;
    const double none = std::numeric_limits<double>::infinity();
    const auto tightKt = [&](double offDeg, double metres) {
        return gf_tightTurnEntryKt(ac, kAt, 90.0 * kDegToRad, moved(kAt, 90.0 + offDeg, metres));
    };
    const double tight = tightKt(-80.0, 45.0);
    EXPECT_LT(tight, ground_tuning::kRollingTurnSlowestKt);
    EXPECT_LT(tight, entryKt(FlightPhase::taxi, -80.0, 45.0));
    EXPECT_NEAR(tightKt(80.0, 45.0), tight, 0.5);
    EXPECT_LT(tightKt(-65.0, 58.0), ground_tuning::kRollingTurnSlowestKt);
    EXPECT_EQ(tightKt(-40.0, 45.0), none);
    EXPECT_EQ(tightKt(-80.0, 75.0), none);
    EXPECT_EQ(tightKt(-80.0, 30.0), none);
}

// A taxi at 14 kt, 8 m short of the report it drives to, learns that from
// there the way turns 80 degrees onto a 45-m leg to where it stops: it will
// be swung onto that leg by a tight turn at the report, and brakes now for
// that turn's speed, where the curve onto the whole leg would not slow it
// yet. (Braked only for that curve, taxis came to such reports at 10-12 kt
// and dropped to 3-5 kt within half a second at Las Vegas, JFK and Los
// Angeles.)
TEST(RollingTurnTest, AReportFromWhichAShortLegTurnsFarOffIsComeToAtTheTightTurnsSpeed)
{
    const LatLon here = moved(kAt, 270.0, 8.0);
    LiveAircraft ac = taxiingEast(here, 14.0);
    const LatLon end = moved(kAt, 10.0, 45.0);
    TrafficSample stands = report(end, 0.0, engineClock + 1900);
    stands.stationary = 1;
    ac.stream.samples = {report(kAt, 16.0, engineClock + 400), report(end, 14.0, engineClock + 1400), stands};
    const double brakeMs2 = gf_groundBrakeKtPerS(ac) * kKnotsToMetresPerSecond;
    const auto comeToKt = [&](double entryKt) {
        const double entryMs = entryKt * kKnotsToMetresPerSecond;
        return std::sqrt(entryMs * entryMs + 2.0 * brakeMs2 * 8.0) / kKnotsToMetresPerSecond;
    };
    ASSERT_LT(comeToKt(gf_tightTurnEntryKt(ac, kAt, 90.0 * kDegToRad, end)), 13.7);
    ASSERT_GT(comeToKt(gf_rollOntoLegEntryKt(ac, kAt, 90.0 * kDegToRad, end)), 14.3);
    EXPECT_LT(gf_brakingCapKt(ac, here), 14.0);
}

// A turn or curve planned from 15 m short of a corner of 10 degrees onto a
// 240-m leg ends as far past the corner as it begins before it, and is
// braked for as it ends: at the pace such a bend is rolled round, not at the
// creep its first metres would ask stretched over the whole leg.
TEST(RollingTurnTest, ATurnOntoALongLegIsBrakedForAsItEndsPastTheCorner)
{
    LiveAircraft ac;
    ac.phases.phase = FlightPhase::taxi;
    const LatLon corner = moved(kAt, 90.0, 15.0);
    const LatLon far = moved(corner, 100.0, 240.0);
    const LatLon end = gf_turnOutEnd(kAt, corner, far);
    EXPECT_NEAR(gf_distanceM(corner, end), 15.0, 0.1);
    EXPECT_NEAR(gf_initialBearing(corner, end) / kDegToRad, 100.0, 0.5);
    EXPECT_GT(gf_groundTurnEntryKt(ac, kAt, 90.0 * kDegToRad, corner, far), 25.0);
    EXPECT_GT(gf_curveThroughCornerEntryKt(ac, kAt, corner, far), 25.0);
    // A leg beyond no longer than twice the leg to the corner is kept whole.
    const LatLon near = moved(corner, 100.0, 29.0);
    EXPECT_EQ(gf_distanceM(gf_turnOutEnd(kAt, corner, near), near), 0.0);
}
