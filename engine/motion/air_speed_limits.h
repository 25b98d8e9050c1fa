// The speeds an aircraft flies at: no faster than its reports go by a
// quarter, and below 10,000 ft a little under 380 kt (an aeroplane) or 160 kt
// (a helicopter), the most they fly there. A
// leg that would need more is flown at the most and the samples wait; the
// time lost is made up within the same bound on the legs after. Main task
// only, inside the per-tick update of one aircraft.
#pragma once

#include <cstdint>
#include <limits>

#include "core/geodesy.h"

struct LiveAircraft;
struct TrafficSample;

// The pace (kt) of the reports between the front sample and the next: their
// distance over their time or their reported speeds, whichever is more; 0
// when they give none. Taken before the next sample is re-timed.
double airReportsPaceKt(const LiveAircraft& aircraft);
// The most (kt) an aircraft aloft moves at over reports of that pace.
double mostAirKt(const LiveAircraft& aircraft, double reportsKt);
// The air leg about to begin toward the next sample, due in `legTicks`:
// flown no faster than the most, its samples waiting, or faster within the
// most to make up the time they waited. The leg's ticks.
int32_t boundAirLeg(LiveAircraft& aircraft, double reportsKt, int32_t legTicks,
                    double wayM = std::numeric_limits<double>::quiet_NaN());
// After each step: the speed the aircraft moved at over its last half second
// (single steps along an arc jitter), the speed its next air leg starts from.
void noteMovedSpeed(LiveAircraft& aircraft);
// The air leg about to begin, due in `legTicks`, of an aircraft flying on
// or down its approach: flown from the speed it moves at, gathering or losing
// speed no faster than an aircraft climbing out does toward the pace that
// keeps the leg's time, within the most over reports of `reportsKt` (from
// above it, losing speed down to it) and no slower than it flies; where that
// cannot keep it, the leg ends early (the next sample comes due then) or late
// (the samples wait, made up on the legs after). A predicted leg (a guess)
// keeps its time, its end put where the eased speed takes it. A helicopter
// gathers speed so at a helicopter's rate toward a faster leg ahead of it
// (and flying on, not coming down, sheds it toward a slower one), slows onto
// its pad or hover, and air-taxis from one hover to the next. The leg's
// ticks.
int32_t easeAirLegPace(LiveAircraft& aircraft, double reportsKt, int32_t legTicks);
// A step from `from` lifting off covers no more than the speed written (nor
// than aircraft fly low down); its samples wait.
void boundAirStep(LiveAircraft& aircraft, const LatLon& from);
// After each step aloft from `from` (heading `fromHeading`): an aeroplane
// well above the ground (500 ft; 1,500 ft coming down, or a light aircraft)
// moves along its nose, its way no more than a crosswind's crab off it. Where
// its leg's end lies further off, the rest of the leg is flown along the nose
// at the step's speed as it turns toward that end, its samples waiting for
// the longer way or falling due as it gets there; an end inside its turn,
// which it cannot fly over, counts as reached.
void keepWayAlongNose(LiveAircraft& aircraft, const LatLon& from, double fromHeading);
// The speed (kt) of the next three seconds' way on of an aircraft aloft
// whose reports stopped, from the speed `kt` of the way before: it flies on
// at that speed, unless its way on `slows` (by a tenth, or landing by 6 %
// while `budget` leaves more than the last three predictions); an aeroplane
// never below the least speed it flies at.
double projectedAirKt(const LiveAircraft& aircraft, double kt, int32_t budget, bool slows);
// The next three seconds' way on of an aircraft aloft whose reports
// stopped, from `way` (a copy of its last sample): an aeroplane flying well
// above the field flies on at its speed; low on a final it comes down the
// final and lands (`way` placed, and true); low elsewhere, taking off,
// landing or a helicopter, it slows; taking off it climbs on, landing it
// comes down. `goesOn`: `way` is itself such a guess. False when `way` is
// still to be moved on along the heading.
bool projectAloft(const LiveAircraft& aircraft, TrafficSample& way, int32_t budget, bool goesOn);
// Its samples waited aloft longer than a lag it could still make up.
bool airLagBeyondReach(const LiveAircraft& aircraft);
// A helicopter's air taxi of `metres` from a hover into its next hover: it
// gathers speed for `gatherS`, goes on at `paceMps` (a hover taxi's gentle
// pace, less on a short way; more where its reports, `seconds` ahead when
// more than 0, ask it) and slows into the hover over the last `gatherS`,
// `totalS` in all.
struct HoverTaxi {
    double paceMps = 0.0;
    double gatherS = 0.0;
    double totalS = 0.0;
};
HoverTaxi hoverTaxiTimes(double metres, double seconds);
