// A take-off roll that began between two reports of an aircraft that held
// for them: from where it lined up on the runway, or from the runway's
// holding point beside it, where it lines up first. Main task only.
#pragma once

#include <optional>

#include "core/value_types.h"
#include "engine/aircraft.h"

// Where an aircraft holding beside a runway enters it and lines up.
struct LineUpFromHold {
    LatLon entry;      // on the centre line abeam where it holds
    LatLon lineUp;     // a little further down the centre line
    double headingDeg; // the runway's
};

// A held aircraft lined up on a runway whose next report lies ahead on that
// runway at a take-off roll's speed, or aloft over it.
bool gf_rollsFromItsHold(const LiveAircraft& aircraft, const TrafficSample& sample);
// A report aloft nearer where the aircraft holds than a roll from rest
// takes to reach its rotation speed: the roll sent it (a transponder may
// report itself aloft before the wheels leave the ground).
bool gf_rollReportMarkedAloft(const LiveAircraft& aircraft, const TrafficSample& sample);
// A held aircraft at a runway's holding point, beside it, whose next report
// lies down that runway at a take-off roll's speed, past where it would line
// up: where it lines up. None otherwise.
std::optional<LineUpFromHold> gf_lineUpFromHold(const LiveAircraft& aircraft, const TrafficSample& sample);

// The roll off from where the aircraft holds to its next sample, timed as a
// take-off roll gathering speed evenly from rest; the samples wait where
// the roll takes longer than the time left.
void gf_rollOffFromHold(LiveAircraft& aircraft);
// With the roll's report just appended after where it holds: taxis onto the
// runway and lines up first, the roll's samples waiting for it; the roll
// starts from the line-up (`gf_rollOffWhereLinedUp`).
void gf_taxiOntoRunwayFromHold(LiveAircraft& aircraft, const LineUpFromHold& lineUp);
// At a leg's start: an aircraft that taxied onto the runway to line up for
// its roll and stands there lined up starts the roll now.
void gf_rollOffWhereLinedUp(LiveAircraft& aircraft);
