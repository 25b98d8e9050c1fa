// How fast an aircraft may roll into the curve that takes it onto a leg well
// off its heading: the speed the braking ahead of such a corner slows it to.
#include <gtest/gtest.h>

#include <limits>

#include "core/geodesy.h"
#include "core/units.h"
#include "engine/aircraft.h"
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
