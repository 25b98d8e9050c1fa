/*
 * Drives one engine tick: takes in simulator events, updates the live aircraft, stages their
 * positions and flushes them together, then does the slower jobs on counters of their own. A new
 * live aircraft goes from addingStack to a creation queue and from there, at a slower pace, to the
 * simulator; removals pass through their own queue. The shared state sits in gf_trafficState(),
 * and the clock that tells which samples are due is advanced at the end of the tick. Aircraft
 * flagged for removal are compacted out only after the loop over them has ended.
 */
#include "engine/per_tick_update.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "core/geodesy.h"
#include "core/log.h"
#include "core/settings_snapshot.h"
#include "core/units.h"
#include "engine/aircraft_commands.h"
#include "engine/motion/air_speed_limits.h"
#include "engine/motion/motion_dispatch.h"
#include "engine/motion/motion_step.h"
#include "engine/motion/runway_hold.h"
#include "engine/sim_reactions.h"
#include "engine/spawning.h"
#include "engine/tick_airport.h"
#include "engine/traffic_log.h"
#include "engine/traffic_state.h"
#include "engine/wait_bounds.h"
#include "feed/rt_app_link.h"
#include "engine/traffic_intake.h"
#include "engine/static_placement.h"
#include "engine/user_collisions.h"
#include "liveries/model_texts.h"
#include "simlink/user_aircraft.h"
#include "simlink/position_stream.h"
#include "simlink/sim_command_mailbox.h"
#include "simlink/user_model.h"

namespace {


// Each field counts calls since its job last ran. All count ticks except `creation`, which counts
// removal passes.
struct TickCounters {
    int32_t removal = 0;
    int32_t creation = 0;
    int32_t commandQueue = 0;
    int32_t userPosition = 0;
    int32_t proximity = 0;
};
TickCounters g_counters;

std::string lf_who(const LiveAircraft& ac)
{
    return fmt::format("{} {}", ac.identity.callsign, ac.identity.registration);
}

// Spreads the load on the simulator: one removal on every 10th call and, on every second of those,
// one creation, so every 20th call.
void lf_pacing()
{
    TrafficState& s = gf_trafficState();
    if (++g_counters.removal <= 9)
        return;
    g_counters.removal = 0;
    gf_handOnOneRemoval();
    if (++g_counters.creation <= 1)
        return;
    g_counters.creation = 0;
    // Read before the hand-over, which may empty the queue. A live creation sent in this pass thus
    // still keeps a static from being placed from the plan.
    const bool liveWaiting = !s.liveCreations.empty();
    gf_handOnOneCreation();
    if (!liveWaiting && gf_parkingPlanSize() != 0)
        lf_placeStaticFromPlan();
}

// Takes one aircraft per tick, the last one pushed first. The entry is popped before the checks,
// so an aircraft that has left the store or has no callsign is dropped from the stack and not
// tried again here.
void lf_queueOneCreation()
{
    TrafficState& s = gf_trafficState();
    if (s.addingStack.empty())
        return;
    const uint32_t hexid = s.addingStack.back();
    s.addingStack.pop_back();
    LiveAircraft* ac = s.aircraft.findLive(hexid);
    if (!ac)
        return;
    if (ac->identity.callsign.empty()) {
        gf_logLine(fmt::format("{} {} callsign empty", "lf_handleAddingStack", lf_who(*ac)));
        return;
    }
    CreateAcCmd cmd;
    cmd.initPosition = {ac->motion.lat, ac->motion.lon, ac->motion.altitudeFt, ac->motion.pitch, ac->motion.bank, ac->motion.heading * kRadToDeg,
                        0, 0};
    cmd.callsign = ac->identity.callsign;
    cmd.title = std::string(ac->identity.liveryTitle);
    // gf_handOnOneCreation finds the aircraft again by this key, since the command may wait in the
    // queue for many ticks.
    cmd.key = ac->key();
    s.liveCreations.push_back(std::move(cmd));
}

void lf_userPositionWork()
{
    if (++g_counters.userPosition < 20)
        return;
    g_counters.userPosition = 0;
    gf_publishUserAcPosition(gf_requestUserAcPosition());
    if (!lf_userIsAirborne() && gf_parametersSnapshot()->COLLISION_USER_GND)
        gf_checkUserAcGndCollisions();
    if (!gf_isRTDirect())
        gf_sendUserStateToRTApp();
}

// Speed is not looked at, so an aircraft stopped during its taxi still counts as a mover.
bool lf_groundMover(const LiveAircraft& o)
{
    return o.sim.simState == SimState::active && o.phases.groundMode &&
           (o.phases.phase == FlightPhase::taxi || o.phases.phase == FlightPhase::takeoff_roll ||
            o.phases.phase == FlightPhase::landing_roll);
}

// A ground mover of the proximity pass, ordered by latitude.
struct Mover {
    double lat;
    const LiveAircraft* ac;
};

// Every 20th tick: a holding aircraft that a ground mover comes within both
// collision radii of (flat earth) leaves the simulator. The movers are
// sorted by latitude once per pass, so each holding aircraft looks only at
// those in its latitude band.
void lf_proximityWork()
{
    if (++g_counters.proximity <= 19)
        return;
    g_counters.proximity = 0;
    AircraftStore& store = gf_trafficState().aircraft;
    static std::vector<Mover> movers; // main task only; keeps its room
    movers.clear();
    double widest = 0.0;
    for (const LiveAircraft& o : store.live())
        if (lf_groundMover(o) && !std::isnan(o.motion.lat)) {
            movers.push_back({o.motion.lat, &o});
            widest = std::max(widest, std::fabs(o.identity.collisionRadius));
        }
    if (movers.empty())
        return;
    std::sort(movers.begin(), movers.end(), [](const Mover& a, const Mover& b) { return a.lat < b.lat; });
    for (LiveAircraft& ac : store.live()) {
        if (!ac.push.holding || std::isnan(ac.motion.lat))
            continue;
        const double cosLat = gf_cosLatitude(ac.motion.lat);
        // The radii are in nautical miles and the band in degrees of latitude. Using the widest
        // mover radius keeps the band wide enough for every mover, so none within reach is
        // skipped; the exact radius is tested below.
        const double band = (std::fabs(ac.identity.collisionRadius) + widest) / kNmPerDegree;
        auto it = std::lower_bound(movers.begin(), movers.end(), ac.motion.lat - band,
                                   [](const Mover& m, double lat) { return m.lat < lat; });
        for (; it != movers.end() && it->lat <= ac.motion.lat + band; ++it) {
            const LiveAircraft& o = *it->ac;
            // A mover removed earlier in this pass moves no more.
            if (!lf_groundMover(o) || o.sim.objectId == ac.sim.objectId)
                continue;
            const double r = ac.identity.collisionRadius + o.identity.collisionRadius;
            // Both sides are squared, which spares a square root for each pair.
            if (gf_flatOffsetNm({ac.motion.lat, ac.motion.lon}, {o.motion.lat, o.motion.lon}, cosLat).squared() <= r * r) {
                gf_logLine(fmt::format("{} holds in the way of {} on the ground, removed", ac.identity.callsign,
                                       o.identity.callsign));
                ac.push.holding = 0;
                removeAircraftFromSim(ac);
                break;
            }
        }
    }
}

// Stages nothing if a single value is not finite, so the simulator gets no half-valid block. The
// clamped and normalized angles are written back to the aircraft, so the next motion step starts
// from them too.
void lf_postPosition(LiveAircraft& ac)
{
    if (!(std::isfinite(ac.motion.lat) && std::isfinite(ac.motion.lon) && std::isfinite(ac.motion.pitch) && std::isfinite(ac.motion.bank) &&
          std::isfinite(ac.motion.heading) && std::isfinite(ac.motion.altitudeFt) && std::isfinite(ac.motion.verticalSpeedFpm) &&
          std::isfinite(ac.motion.tasKt)))
        return;
    ac.motion.pitch = std::clamp(ac.motion.pitch, -kHalfPi, kHalfPi);
    ac.motion.bank = std::clamp(ac.motion.bank, -kHalfPi, kHalfPi);
    ac.motion.heading = gf_normalizeAngle(ac.motion.heading);
    g_positionBuffer.stage(ac.sim.objectId, PositionBlock{ac.motion.lat, ac.motion.lon, ac.motion.pitch, ac.motion.bank, ac.motion.heading, ac.motion.altitudeFt,
                                                      ac.motion.verticalSpeedFpm, ac.motion.tasKt});
}

// Advances one active aircraft by a tick: drop the samples that are due, move or turn it, then
// stage its position. Without samples it has nothing to follow and is removed.
void lf_updateActive(LiveAircraft& ac)
{
    if (ac.stream.samples.empty()) {
        gf_logLine(fmt::format("{} stream empty ? {}, hexid:{:x}, objectid:{}, alt:{:.0f} ft, lalo:{}, TAS:{:.0f}",
                               "updateLiveAc", lf_who(ac), ac.identity.hexid, gf_objectIdText(ac.sim.objectId), ac.motion.altitudeFt,
                               fmt::format("{:.6f},{:.6f}", ac.motion.lat, ac.motion.lon), ac.motion.tasKt));
        removeAircraftFromSim(ac);
        return;
    }
    // Only a front sample whose play time has come calls for nextPosMain; until then the aircraft
    // keeps moving on the current one.
    if (ac.stream.samples.front().playTime <= engineClock.load()) {
        nextPosMain(ac);
        // nextPosMain can use up the last sample, so the front is looked at only after this test.
        if (!ac.stream.samples.empty()) {
            const TrafficSample& f = ac.stream.samples.front();
            ac.motion.verticalSpeedFpm = ac.phases.groundMode ? 0.0 : ac.reports.verticalSpeedStep * kTicksPerMinute;
            // A stationary sample gives 0, otherwise a positive true airspeed is taken, and
            // failing that the sample's speed: tasKt 0 with speedKt 140 gives 140.
            ac.motion.tasKt = f.stationary ? 0.0 : (f.tasKt > 0.0 ? f.tasKt : f.speedKt);
        }
    }
    // Tested again because the step above may have ended the active state or emptied the samples.
    if (ac.sim.simState != SimState::active || ac.stream.samples.empty())
        return;
    if (!ac.stream.samples.front().stationary) {
        // Place and heading are kept from before stepMotion changes them, because the two
        // corrections after it work from where the step began. noteMovedSpeed comes last, so it
        // sees the corrected step.
        const LatLon from{ac.motion.lat, ac.motion.lon};
        const double fromHeading = ac.motion.heading;
        stepMotion(ac);
        boundAirStep(ac, from);
        keepWayAlongNose(ac, from, fromHeading);
        noteMovedSpeed(ac);
    } else {
        // Held where its take-off roll begins, or where its reports froze
        // (their place repeated while their speed says it moves), it drives
        // off from a stop, whatever speed it stopped from.
        if (ac.phases.groundMode &&
            (ac.phases.phase == FlightPhase::takeoff_roll || ac.stream.samples.front().speedKt > 2.0))
            ac.ground.groundStepKt = 0.0;
        // Held in a hover, a helicopter sets off again from the standstill
        // it holds.
        if (!ac.phases.groundMode && ac.identity.category == Category::Rotorcraft)
            noteMovedSpeed(ac);
        // Standing on the ground with a known end heading, the aircraft turns on the spot at its
        // base turn rate. A taxi that follows directly on a landing roll is left out and goes to
        // the other branch.
        if (ac.leg.endHeading && ac.phases.groundMode &&
            (ac.phases.phase == FlightPhase::takeoff_roll ||
             (ac.phases.phase == FlightPhase::taxi && ac.phases.previousPhase != FlightPhase::landing_roll))) {
            ac.identity.turnRate = ac.identity.baseTurnRate;
            stepHeading(ac, *ac.leg.endHeading, false);
        } else {
            stepHoverTurn(ac);
        }
    }
    lf_trackRunwayHold(ac);
    // Positions are staged by object id, so without one the aircraft cannot be moved in the
    // simulator.
    if (ac.sim.objectId == 0) {
        gf_logLine(fmt::format("{} objectid=0? hexid: {:x},cs:{}, reg:{}, aimo:{} sz:{}", "updateLiveAc", ac.identity.hexid,
                               ac.identity.callsign, ac.identity.registration, lf_formatAirlOprModelText(ac.identity.ids), ac.stream.samples.size()));
        removeAircraftFromSim(ac);
        return;
    }
    lf_postPosition(ac);
}

} // namespace

// Sets all pacing counters back to zero, so each job waits its full interval again.
void gf_resetTickCounters()
{
    g_counters = {};
}

// Handles the buffer and active states and leaves others untouched. Exceptions end here, so one
// failing aircraft does not stop the loop over the rest. True asks the caller to compact the
// store.
bool updateLiveAc(LiveAircraft& ac)
{
    try {
        if (ac.sim.simState == SimState::buffer)
            lf_spawnGate(ac);
        else if (ac.sim.simState == SimState::active)
            lf_updateActive(ac);
    } catch (const std::exception& e) {
        gf_logLine(fmt::format("{}: {} {}, sz:{}, fs:{}, st:{}", "updateLiveAc", lf_who(ac), e.what(),
                               ac.stream.samples.size(), gf_flightPhaseName(ac.phases.phase), gf_simStateName(ac.sim.simState)));
    } catch (...) {
        gf_reportTrafficException("updateLiveAc");
    }
    return ac.sim.removeFlag || ac.sim.staticRemoveFlag;
}

void lf_updateAllLiveAc()
{
    TrafficState& s = gf_trafficState();
    bool any = false;
    // The call stands before `|| any`: the other way round, the first true result would
    // short-circuit the updates of all aircraft after it.
    for (LiveAircraft& ac : s.aircraft.live())
        any = updateLiveAc(ac) || any;
    // Compacting waits until the loop is done, since taking elements out during it would disturb
    // the iteration.
    if (any)
        gf_compactLiveAircraft();
    if (s.staticDirty) {
        s.staticDirty = false;
        gf_compactStaticAircraft();
    }
    // One flush after the loop hands on the positions staged by all aircraft in this tick.
    g_positionBuffer.flushStaging(gf_steadyNowNs());
}

// Runs the whole tick in a fixed order. Pacing comes before lf_queueOneCreation, so a creation
// queued in this tick is handed on in a later one at the earliest.
void lf_handleAddingStack()
{
    const TickAirportScope airport;
    lf_processSimEvents();
    gf_expireStuckWaits();
    lf_updateAllLiveAc();
    lf_pacing();
    lf_takeMailboxRecords();
    lf_queueOneCreation();
    if (++g_counters.commandQueue > 19) {
        g_counters.commandQueue = 0;
        gf_postDataRequest(DataRequestKind::AiInRange);
    }
    lf_userPositionWork();
    lf_proximityWork();
    // Advanced last, so everything above works with the same tick value.
    engineClock.fetch_add(1);
}

// Oldest first; false means the queue was empty. The id is popped only after the call returns, so
// it stays at the front if the call throws.
bool gf_handOnOneRemoval()
{
    std::deque<uint32_t>& q = gf_trafficState().removalQueue;
    if (q.empty())
        return false;
    gf_removeSimObject(q.front());
    q.pop_front();
    return true;
}

bool gf_handOnOneCreation()
{
    TrafficState& s = gf_trafficState();
    // Statics get their turn only while no live creation is waiting.
    std::deque<CreateAcCmd>& q = !s.liveCreations.empty() ? s.liveCreations : s.staticCreations;
    if (q.empty())
        return false;
    // Copied because popping the front destroys the command it is read from.
    const uint32_t key = q.front().key;
    const uint32_t requestId = gf_createSimObject(q.front());
    q.pop_front();
    AircraftStore& store = s.aircraft;
    AircraftBase* ac = gf_isLiveKey(key) ? static_cast<AircraftBase*>(store.findLive(gf_hexidOfLiveKey(key)))
                                         : store.findStatic(key);
    // The aircraft may have left the store while its command waited; then there is nowhere to note
    // the request id.
    if (ac) {
        ac->sim.creationRequestId = requestId;
        ac->sim.creationAnswered = 0;
    }
    return true;
}
