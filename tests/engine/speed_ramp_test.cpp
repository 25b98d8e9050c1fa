// Speed ramps: built and planned ramps never run backwards and keep their limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/geometry.h"
#include "engine/motion/roll_braking.h"
#include "engine/speed_ramp.h"

namespace {

// The distance covered at fraction u (the curve that the motion code evaluates).
double distanceAt(const SpeedRamp& r, double u)
{
    return (u * u * u - 2 * u * u + u) * r.duration * r.startSpeed + (3 * u * u - 2 * u * u * u) * r.length +
           (u * u * u - u * u) * r.duration * r.endSpeed;
}

TEST(SpeedRampTest, ConstantSpeedLeg)
{
    const SpeedRamp r = lf_buildRamp(100.0, 10.0, 10.0, 10.0);
    ASSERT_TRUE(r.valid);
    for (double t : {0.0, 2.5, 5.0, 9.9, 10.0, 50.0})
        EXPECT_NEAR(lf_rampSpeed(r, t), 10.0, 1e-12) << t;
    EXPECT_EQ(lf_rampExtremeFraction(r), -1.0);
    EXPECT_EQ(lf_rampMinSpeed(r), 10.0);
    EXPECT_EQ(lf_rampMaxSpeed(r), 10.0);
}

TEST(SpeedRampTest, TooFastAStartIsReducedAndRefusedByThePlan)
{
    const SpeedRamp r = lf_buildRamp(100.0, 10.0, 40.0, 0.0);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(r.startSpeed, 30.0, 1e-12);
    EXPECT_EQ(r.endSpeed, 0.0);
    SpeedRamp planned;
    EXPECT_FALSE(lf_planRamp(100.0, 10.0, 40.0, 0.0, 100.0, planned));
    EXPECT_FALSE(planned.valid);
}

TEST(SpeedRampTest, InvalidInputsAndFractions)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    for (const SpeedRamp& r : {lf_buildRamp(100.0, 0.0, 1.0, 1.0), lf_buildRamp(100.0, 10.0, kInf, 1.0)}) {
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(lf_rampSpeed(r, 1.0), 0.0);
    }
    const SpeedRamp r = lf_buildRamp(100.0, 10.0, 5.0, 15.0);
    EXPECT_EQ(lf_rampFraction(r, kInf), 1.0);
    EXPECT_EQ(lf_rampFraction(r, kNaN), 0.0);
    EXPECT_EQ(lf_rampFraction(r, 2.5), 0.25);
}

TEST(SpeedRampTest, DistanceNeverRunsBackwards)
{
    // Wanted speeds far beyond the mean speed included: the limit keeps the curve monotone.
    for (double start : {0.0, 3.0, 10.0, 25.0, 40.0, 90.0}) {
        for (double end : {0.0, 5.0, 10.0, 30.0, 80.0}) {
            const SpeedRamp r = lf_buildRamp(100.0, 10.0, start, end);
            ASSERT_TRUE(r.valid);
            double previous = 0.0;
            for (int i = 1; i <= 200; ++i) {
                const double s = distanceAt(r, i / 200.0);
                EXPECT_GE(s, previous - 1e-9) << start << " -> " << end << " at " << i;
                previous = s;
            }
            EXPECT_NEAR(previous, 100.0, 1e-9);
            EXPECT_GE(lf_rampMinSpeed(r), 0.0);
        }
    }
}

TEST(SpeedRampTest, PlanKeepsTheStartSpeedAndRaisesAnEndThatWouldBrake)
{
    // 5 -> 0 over a 10 m/s leg would brake at the end: the end becomes 15.
    SpeedRamp r;
    ASSERT_TRUE(lf_planRamp(100.0, 10.0, 5.0, 0.0, 50.0, r));
    EXPECT_EQ(r.startSpeed, 5.0);
    EXPECT_NEAR(r.endSpeed, 15.0, 1e-12);
    for (double t = 0.0; t < 10.0; t += 0.5)
        EXPECT_LE(lf_rampSpeed(r, t), lf_rampSpeed(r, t + 0.5) + 1e-12) << t;
    EXPECT_FALSE(lf_planRamp(100.0, 10.0, 5.0, 0.0, 12.0, r)); // 15 is above the limit

    // Accelerating from 8 to 14 stays within the limit at once.
    ASSERT_TRUE(lf_planRamp(100.0, 10.0, 8.0, 14.0, 20.0, r));
    EXPECT_EQ(r.endSpeed, 14.0);
    EXPECT_LE(lf_rampMaxSpeed(r), 20.0);
}

// A landing roll braking into a slower report: never harder than a roll
// brakes, never below the report's speed on the way, whatever time and room
// the leg gives it.
TEST(SpeedRampTest, RollBrakingKeepsARollsRateWhateverTheLegsTimeAndRoom)
{
    const LatLon from{40.6371, -73.7919};
    const auto ahead = [&](double metres) { return LatLon{from.latitude + metres / 111'195.0, from.longitude}; };
    const auto judge = [](const RollRamp& rr, double v0, double v1) {
        EXPECT_EQ(rr.ramp.startSpeed, v0);
        EXPECT_GE(rr.ramp.endSpeed, v1 - 0.1); // whole ticks
        EXPECT_TRUE(lf_rampBrakesAsARoll(rr.ramp));
        const double T = rr.ramp.duration;
        for (double t = 0.0; t < T; t += 0.01) {
            EXPECT_LE(lf_rampSpeed(rr.ramp, t + 0.01), lf_rampSpeed(rr.ramp, t) + 1e-9) << t;
            EXPECT_GE(lf_rampSpeed(rr.ramp, t), rr.ramp.endSpeed - 0.3) << t;
            EXPECT_LE(lf_rampSpeed(rr.ramp, t) - lf_rampSpeed(rr.ramp, t + 0.01), kRollHardestBrakeMps2 * 0.0102) << t;
        }
    };
    struct Leg {
        double metres, seconds, v0, v1; // the leg as its reports give it (m/s)
        double endSpeed, endSeconds;     // what the ramp makes of it (0: the leg's own)
    };
    // 89 -> 45 kt in 113 m and 2.58 s: too near to brake into 45 kt at all,
    // it ends at what the hardest braking leaves, a little later.
    // 65 -> 45 kt in 116 m and 5 s: braking evenly takes 4.09 s; over 5 s it
    // would dip below 45 kt and speed up again: it ends early instead.
    // 60 -> 20 kt in 300 m and 6 s: too little time, it ends later.
    // 60 -> 20 kt in 300 m and 16 s: fits as given.
    for (const Leg& leg : {Leg{113.0, 2.58, 45.8, 23.1, 34.6, 2.81}, Leg{115.7, 5.0, 33.5, 23.1, 23.1, 4.09},
                           Leg{300.0, 6.0, 30.9, 10.3, 10.3, 14.57}, Leg{300.0, 16.0, 30.9, 10.3, 10.3, 0.0}}) {
        SCOPED_TRACE(testing::Message() << leg.metres << " m in " << leg.seconds << " s");
        RollRamp rr;
        double seconds = leg.seconds;
        ASSERT_TRUE(lf_planBrakingRamp(rr, from, ahead(leg.metres), seconds, leg.v0, leg.v1, true));
        judge(rr, leg.v0, leg.v1);
        EXPECT_NEAR(rr.ramp.endSpeed, leg.endSpeed, 0.2);
        EXPECT_NEAR(seconds, leg.endSeconds > 0.0 ? leg.endSeconds : leg.seconds, 0.02);
        EXPECT_EQ(rr.ramp.duration, seconds);
    }
    // Nothing to brake into, no room at all, or so much time that ending
    // early would leave the next leg crawling (25 -> 8 kt in 33 m and 17 s).
    RollRamp rr;
    double seconds = 5.0;
    EXPECT_FALSE(lf_planBrakingRamp(rr, from, ahead(100.0), seconds, 20.0, 20.0, true));
    EXPECT_FALSE(lf_planBrakingRamp(rr, from, ahead(0.5), seconds, 20.0, 10.0, true));
    seconds = 17.0;
    EXPECT_FALSE(lf_planBrakingRamp(rr, from, ahead(33.0), seconds, 12.9, 4.1, true));
    // A leg turning off the runway (onto an exit) meets its report's speed
    // or is no braking ramp: neither ending early nor fast.
    seconds = 2.58;
    EXPECT_FALSE(lf_planBrakingRamp(rr, from, ahead(113.0), seconds, 45.8, 23.1, false));
    seconds = 5.0;
    EXPECT_FALSE(lf_planBrakingRamp(rr, from, ahead(115.7), seconds, 33.5, 23.1, false));
    seconds = 6.0;
    ASSERT_TRUE(lf_planBrakingRamp(rr, from, ahead(300.0), seconds, 30.9, 10.3, false));
    EXPECT_NEAR(seconds, 14.57, 0.02);
}

} // namespace
