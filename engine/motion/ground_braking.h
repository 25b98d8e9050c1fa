// Braking on the ground: an aircraft slows no harder than its brakes allow,
// and into every stop and speed limit ahead of it before it gets there.
// Main task only.
#pragma once

#include "core/geodesy.h"
#include "engine/aircraft.h"

// The hardest an aircraft on the ground slows, per tick (kt): a landing roll
// brakes harder than a taxi.
double gf_brakeKtPerTick(const LiveAircraft& aircraft);
// The fastest the aircraft at `here` may move this tick so that, braking no
// harder than it can, it is down to every limit its reports set ahead by the
// time it gets there: a standstill where they freeze or stop, the pace of a
// slower leg, the taxi speed where they leave the runways. Infinity when
// nothing ahead limits it.
double gf_brakingCapKt(const LiveAircraft& aircraft, const LatLon& here);
// A taxi whose next report came due while it still rolls, with nothing
// beyond it but a standstill (its reports froze there or ran out) or a next
// leg that starts from rest (the report reads a standstill, or the leg turns
// off too sharply to roll onto): rather than stand where the report's time
// found it, it brakes to a stop on that report, or where braking from its
// speed takes it when the report lies nearer (clear of the report it then
// drives off toward). The leg is planned here, the samples after it wait,
// and true is returned; false leaves the leg to be planned as any other.
bool gf_brakeToStandstill(LiveAircraft& aircraft);
// A taxi leg eased into a stop at its next report, driven from the speed the
// aircraft rolls at: braked evenly from that speed, the leg takes twice what
// it would at it. The ticks it takes when that braking is no harder than a
// taxi brakes, the next report's time moved to its end (later: the samples
// after it wait; sooner: it stands there the longer); `legTicks` otherwise.
// An ease timed to the report alone would start above or below the speed it
// rolls at and be held there, to run out short of the stop.
int32_t gf_brakeIntoStopTicks(LiveAircraft& aircraft, int32_t legTicks);
// A taxi or roll-out leg (straight, along a turn or onto it along a curve)
// whose even pace is slower than the speed the aircraft rolls at:
// it brakes from that speed, no harder than it can, and drives the rest at
// the pace that still ends the leg on its report's time, instead of dropping
// to the leg's pace in a tick. The leg's speed profile is planned and true
// returned; false when the pace is about its speed or braking cannot bring
// it there.
bool gf_brakeIntoLegPace(LiveAircraft& aircraft, int32_t legTicks);
