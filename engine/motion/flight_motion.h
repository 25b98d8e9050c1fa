// The leg set-up of the flight phases that the motion dispatch calls when a
// sample is reached (air legs: climb, cruise, descent; ground rolls), and the
// per-tick vertical motion, attitude and air arc that the motion step applies.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/units.h"
#include "engine/aircraft.h"

inline LatLon lf_samplePosition(const TrafficSample& sample)
{
    return {sample.lat, sample.lon};
}
// The sample's vertical speed, 0 when not known.
inline double lf_sampleVs(const TrafficSample& sample)
{
    return std::isfinite(sample.verticalSpeedFpm) ? sample.verticalSpeedFpm : 0.0;
}

// A helicopter reported aloft this slow hovers (kt).
inline constexpr double kHoverReportKt = 5.0;
// The reports of a hovering helicopter scatter by up to 20 m about where it
// is, so two of them lie up to 40 m apart: a report nearer than that is no
// way to turn toward, it hovers on over its spot.
inline constexpr double kHoverNoiseM = 40.0;
// Reports of a helicopter coming down that lie this high above the ground or
// more are flown at their height, not taken for reports reading low.
inline constexpr double kLevelsOffAboveFt = 200.0;
// The hardest a helicopter slows (m/s², about 7 kt a second), flaring.
inline constexpr double kHelicopterFlareMps2 = 3.5;
// A helicopter flying on at this speed or more (kt) goes along its nose; it
// hovers, air-taxis and drifts any way it likes slower.
inline constexpr double kHelicopterAlongNoseKt = 40.0;
// Slower than this (kt) a helicopter turns banked up to 40 degrees, and
// never faster than 30 degrees a second: the most it turns at `mps`,
// radians a second. Faster, it cruises, and turns as aircraft do aloft.
inline constexpr double kHelicopterTightTurnsBelowKt = 100.0;
inline double lf_helicopterMostTurnRate(double mps)
{
    constexpr double kMostBankTan = 0.83909963117728; // tan(40 degrees)
    constexpr double kMostRadPerSecond = 30.0 * kDegToRad;
    return mps > 0.0 ? std::min(kMostBankTan * kGravityMps2 / mps, kMostRadPerSecond) : kMostRadPerSecond;
}

// A helicopter's sample it comes to a hover at: it gets there along its way
// and turns, if it must, in the hover.
inline bool lf_isHoverSample(const LiveAircraft& aircraft, const TrafficSample& sample)
{
    return aircraft.identity.category == Category::Rotorcraft && sample.airborne && !(sample.speedKt > kHoverReportKt);
}

// The vertical motion, attitude, turn and path of an air leg of `legTicks`.
void planAirLeg(LiveAircraft& aircraft, int32_t legTicks);
// Throttle by speed, the take-off decision and the speed ramp or profile of
// a ground leg of `legTicks`.
void planGroundRollLeg(LiveAircraft& aircraft, int32_t legTicks);
// Ends a take-off or landing roll: the aircraft goes back to taxiing.
void abortTakeoffRoll(LiveAircraft& aircraft);

// The descent rate of an aircraft coming down to the ground, ft/min.
double defaultDescentVs(const LiveAircraft& aircraft);
// One tick of climb or descent toward `vsPerTick` (ft per tick).
void applyVerticalSpeed(LiveAircraft& aircraft, double vsPerTick, bool keep);
// A Light aircraft in the circuit levels off above its circuit altitude.
double limitLightClimb(const LiveAircraft& aircraft, double vsFpm);

// One tick along the air arc of the leg; false when no arc is being flown.
bool stepAirArc(LiveAircraft& aircraft);
// One tick of the heading's turn over a straight air leg.
void stepAirHeading(LiveAircraft& aircraft);
// One tick of bank, pitch and vertical motion of an airborne aircraft
// outside the take-off.
void stepAirAttitude(LiveAircraft& aircraft);
// One tick of the roll's speed ramp (position and speed); false without one.
bool stepRollRamp(LiveAircraft& aircraft);
// The gear height above ground, ft.
double lf_gearHeightFt(const AircraftBase& aircraft);
