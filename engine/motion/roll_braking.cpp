#include "engine/motion/roll_braking.h"

#include <algorithm>
#include <cmath>

#include "engine/geometry.h"

namespace {

constexpr double kSpeedToleranceMps = 0.3; // the ramp may swing past its end speeds by this much
// The most a braking roll comes to its report early: more would leave the
// next leg that much slower than its reports.
constexpr double kMostEarlyS = 1.0;

// The ramp's acceleration at fraction u (m/s²): linear in u, so its extremes
// lie at the ends.
double lf_acceleration(const SpeedRamp& r, double u)
{
    const double D = r.length, T = r.duration;
    return ((6.0 * u - 4.0) * T * r.startSpeed + (6.0 - 12.0 * u) * D + (6.0 * u - 2.0) * T * r.endSpeed) / (T * T);
}

bool lf_brakesAsARoll(const SpeedRamp& r, double v0, double v1)
{
    return r.valid && std::fabs(r.startSpeed - v0) <= 1e-6 && std::fabs(r.endSpeed - v1) <= 1e-6 &&
           lf_rampMaxSpeed(r) <= v0 + kSpeedToleranceMps && lf_rampMinSpeed(r) >= v1 - kSpeedToleranceMps &&
           lf_rampBrakesAsARoll(r);
}

} // namespace

bool lf_rampBrakesAsARoll(const SpeedRamp& r)
{
    // Whole ticks round a ramp's time up a little: braking a hair harder
    // than the limit is still a roll's.
    const double limit = kRollHardestBrakeMps2 * 1.01;
    return r.valid && -lf_acceleration(r, 0.0) <= limit && -lf_acceleration(r, 1.0) <= limit;
}

bool lf_planBrakingRamp(RollRamp& rr, const LatLon& from, const LatLon& to, double& seconds, double v0, double v1,
                        bool straightOn)
{
    const double d = gf_distanceM(from, to);
    if (!(d > 1.0) || !(seconds > 0.0) || !(v1 >= 0.0) || !(v0 > v1))
        return false;
    // Too short to brake into v1: the leg ends at what the hardest braking
    // leaves (a little under it, so whole ticks do not tip it over).
    if (straightOn)
        v1 = std::max(v1, std::sqrt(std::max(v0 * v0 - 2.0 * kRollHardestBrakeMps2 * 0.97 * d, 0.0)));
    // Braking evenly takes this long; a leg given less time would have to
    // run faster than the roll goes: it waits for the braking instead.
    const double evenS = 2.0 * d / (v0 + v1);
    // Whole ticks: the ramp ends with the leg, not a tick before or after.
    // Braking evenly over the ticks rounded up, the end speed gives way by
    // the hair the rounding takes (a ramp to v1 itself would brake harder at
    // its start than evenly).
    const double evenT = std::ceil(evenS * 100.0 - 1e-6) / 100.0;
    const auto over = [&](double t) {
        const double end = t == evenT ? std::max(2.0 * d / t - v0, 0.0) : v1;
        const SpeedRamp ramp = lf_buildRamp(d, t, v0, end);
        return lf_brakesAsARoll(ramp, v0, end) && end >= v1 - kSpeedToleranceMps ? ramp : SpeedRamp{};
    };
    double t = std::max(std::ceil(seconds * 100.0 - 1e-6) / 100.0, evenT);
    SpeedRamp ramp = over(t);
    // A leg given more time than braking evenly takes would have to slow
    // below v1 on the way (harder braking, then speeding up again): it
    // comes to its end early instead.
    if (!ramp.valid && straightOn && evenS < seconds && seconds - evenS <= kMostEarlyS) {
        t = evenT;
        ramp = over(t);
    }
    if (!ramp.valid)
        return false;
    rr.ramp = ramp;
    rr.start = from;
    rr.end = to;
    seconds = t;
    return true;
}
