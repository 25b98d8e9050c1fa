// Arrivals down a final as the feed reports them: slowing toward the speed
// they land at, reported every few seconds, some with a stretch the feed
// lost sight of them and some shown late (their lost time made up on the
// final). Played against the stand-in through the touch-down and judged on
// its trace: down to the runway an arrival's speed changes as an aircraft's
// does, never stepping at a report.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "standins/track_generator.h"
#include "tests/engine/runway_traffic_fixture.h"

namespace {

using kvr::standin::TrackPoint;
using Airport = kvr::test::RecordedAirport;
using Write = kvr::test::TraceWrite;

using kvr::test::kDegree;
using kvr::test::kFeetInMetre;
using kvr::test::kKnotMps;

struct ApproachPace {
    const Airport* airport;
    const char* icao;
    const char* runway;
    double fromKt;   // the reports' ground speed at the first report,
    double touchKt;  // slowing evenly to this at the touch-down
    double reportS;  // between reports
    double lateS;    // every other report comes in this late
    double gapFt;    // no report from this height over the field on,
    double gapS;     // for this long (0: none missed)
    double answerS;  // the simulator answers the creation this late
};

std::string approachPaceName(const ::testing::TestParamInfo<ApproachPace>& info)
{
    const ApproachPace& k = info.param;
    return fmt::format("{}_{}_{:.0f}_to_{:.0f}kt_every_{:.0f}s_{:.0f}ds_late_{:.0f}s_unseen_shown_{:.0f}s_late", k.icao,
                       k.runway, k.fromKt, k.touchKt, k.reportS, 10.0 * k.lateS, k.gapS, k.answerS);
}

std::vector<ApproachPace> approachPaces()
{
    // Unseen from 700 ft for half a minute, as the receivers lose sight low.
    return {{&kvr::test::kLosAngeles, "KLAX", "24R", 165.0, 135.0, 8.0, 3.0, 700.0, 30.0, 2.0},
            // Shown 12 s late: the time is made up on the final.
            {&kvr::test::kLasVegas, "KLAS", "26L", 180.0, 140.0, 5.0, 0.0, 0.0, 0.0, 12.0},
            {&kvr::test::kNewYork, "KJFK", "22L", 160.0, 130.0, 6.0, 2.0, 600.0, 18.0, 6.0},
            {&kvr::test::kDubai, "OMDB", "12L", 170.0, 145.0, 4.0, 1.5, 1300.0, 20.0, 9.0}};
}

// Where the touch-down comes past the threshold, and how fast the roll out
// slows (kt a second) down to the speed it leaves the runway at.
constexpr double kTouchPastThresholdM = 300.0;
constexpr double kRollSlowingKtPerS = 2.5;
constexpr double kExitKt = 25.0;

class ApproachPaceTest : public kvr::test::RunwayTrafficTest, public ::testing::WithParamInterface<ApproachPace> {
protected:
    ApproachPaceTest() : RunwayTrafficTest("kelo_approach_pace_trace.jsonl") {}

    // From 1,800 ft over the field straight down a 3 degree slope to the
    // touch-down, slowing evenly, then the roll out along the runway; every
    // other report passed on `lateS` late, stamped with its own time.
    std::vector<TrackPoint> reportsDownTheFinal(const ApproachPace& k) const
    {
        const auto& end = kvr::standin::gf_runwayEnd(runways, k.runway);
        const auto& other = kvr::standin::gf_oppositeEnd(runways, k.runway);
        const double hdg = gf_initialBearing(end.threshold, other.threshold) / kDegree;
        const double glide = std::tan(3.0 * kDegree);
        const double outM = 1800.0 / kFeetInMetre / glide; // from the touch-down
        const double v0 = k.fromKt * kKnotMps, v1 = k.touchKt * kKnotMps;
        const double downS = 2.0 * outM / (v0 + v1);
        const double slowing = (v0 - v1) / downS;
        const double rollS = (k.touchKt - kExitKt) / kRollSlowingKtPerS;
        std::vector<TrackPoint> out;
        double gapFrom = -1.0;
        for (double t = 0.0; t <= downS + rollS; t += k.reportS) {
            double gone = 0.0, kt = 0.0, heightFt = 0.0;
            if (t < downS) {
                gone = v0 * t - slowing * t * t / 2.0;
                kt = (v0 - slowing * t) / kKnotMps;
                heightFt = (outM - gone) * glide * kFeetInMetre;
            } else {
                const double r = t - downS;
                gone = outM + v1 * r - kRollSlowingKtPerS * kKnotMps * r * r / 2.0;
                kt = k.touchKt - kRollSlowingKtPerS * r;
            }
            if (k.gapS > 0.0 && gapFrom < 0.0 && heightFt <= k.gapFt && t < downS)
                gapFrom = t;
            if (gapFrom >= 0.0 && t >= gapFrom && t < gapFrom + k.gapS)
                continue;
            const LatLon at = kvr::test::movedMetres(end.threshold, hdg, kTouchPastThresholdM - outM + gone);
            const bool down = t >= downS;
            out.push_back(kvr::test::feedReport(t, at, k.airport->fieldFt + heightFt, kt, hdg, down,
                                                down ? 0.0 : -kt * kKnotMps * glide * kFeetInMetre * 60.0));
            if (out.size() % 2 == 0 && k.lateS > 0.0) {
                out.back().t = t + k.lateS;
                out.back().stampT = t;
            }
        }
        return out;
    }
};

TEST_P(ApproachPaceTest, AnArrivalsSpeedDownTheFinalChangesAsAnAircraftsDoes)
{
    const ApproachPace& k = GetParam();
    at(*k.airport);
    sim.load({{"assign_delay_frames", static_cast<int>(std::lround(k.answerS * 30.0))}});
    const auto reports = reportsDownTheFinal(k);
    playReports(reports, 0x4C4807, "KLM1807");
    run(static_cast<int>((reports.back().t + 40.0) * 100.0));

    const auto motion = expectShownAndSmooth();
    EXPECT_EQ(motion.total.speedSnaps, 0u);
    EXPECT_EQ(motion.total.airOverspeeds, 0u);
    const std::vector<Write> w = traceWrites();
    ASSERT_FALSE(w.empty());
    const auto down = std::find_if(w.begin(), w.end(), [](const Write& x) { return x.onGround; });
    ASSERT_NE(down, w.end()) << "never touched down";
    // Second by second down to the runway: no change of more than 8 kt
    // within a second, and never slower than it lands.
    const auto seconds = kvr::test::secondsBeforeTouchDown(w);
    for (size_t i = 0; i < seconds.size(); ++i) {
        const auto& x = seconds[i];
        EXPECT_GE(x.kt, 0.8 * k.touchKt) << fmt::format("at {:.0f} s, {:.0f} ft", x.t, x.heightFt);
        if (i > 0) {
            EXPECT_LE(std::fabs(x.kt - seconds[i - 1].kt), 8.0)
                << fmt::format("at {:.0f} s, {:.0f} ft: {:.0f} kt after {:.0f}", x.t, x.heightFt, x.kt, seconds[i - 1].kt);
        }
    }
    EXPECT_GT(seconds.size(), 40u);
    // It rolls out on the runway.
    double slowest = 1e9;
    for (auto i = down; i != w.end(); ++i)
        if (i->onGround)
            slowest = std::min(slowest, i->kts);
    EXPECT_LT(slowest, kExitKt + 10.0) << "never rolled out";
}

INSTANTIATE_TEST_SUITE_P(Generated, ApproachPaceTest, ::testing::ValuesIn(approachPaces()), approachPaceName);

} // namespace
