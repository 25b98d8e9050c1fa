// Reports that stop on a final, as they do where the receivers see no lower:
// generated arrivals on the recorded airports' runways, their last report
// 350-1,000 ft over the field, coming down the glide slope or level (an
// altitude that froze while the positions went on), played against the
// stand-in and judged on its trace. Without reports the aircraft goes on
// down the final at about the speed it flew, touches down on its runway and
// rolls out: never hanging in the air at a crawl, never level on past the
// runway.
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

struct FinalStop {
    const Airport* airport;
    const char* icao;
    const char* runway;
    double stopFt;   // over the field at the last report
    double kt;       // the reports' ground speed
    bool level;      // the last 20 s of reports read one altitude
    double reportS;  // between reports
    double answerS;  // the simulator answers the creation this late
    double stopOutM = 0.0; // the last report this far out (0: on the slope)
};

std::string finalStopName(const ::testing::TestParamInfo<FinalStop>& info)
{
    const FinalStop& k = info.param;
    const double outM = k.stopOutM > 0.0 ? k.stopOutM : k.stopFt / kFeetInMetre / std::tan(3.0 * kDegree);
    return fmt::format("{}_{}_{:.0f}ft_{:.0f}m_out_{:.0f}kt_{}", k.icao, k.runway, k.stopFt, outM, k.kt,
                       k.level ? "level" : "descending");
}

std::vector<FinalStop> finalStops()
{
    return {{&kvr::test::kLosAngeles, "KLAX", "24R", 900.0, 140.0, false, 4.0, 2.0},
            {&kvr::test::kLasVegas, "KLAS", "26L", 600.0, 135.0, false, 5.0, 9.0},
            {&kvr::test::kNewYork, "KJFK", "22L", 1000.0, 150.0, false, 8.0, 2.0},
            {&kvr::test::kDubai, "OMDB", "12L", 350.0, 145.0, false, 3.0, 2.0},
            {&kvr::test::kNewYork, "KJFK", "04R", 450.0, 130.0, true, 8.0, 2.0},
            {&kvr::test::kLosAngeles, "KLAX", "25L", 750.0, 140.0, true, 5.0, 12.0},
            // Far under the slope, as reports that read low on a high field do.
            {&kvr::test::kLasVegas, "KLAS", "26L", 80.0, 140.0, false, 5.0, 2.0, 5000.0}};
}

class FinalReportsStopTest : public kvr::test::RunwayTrafficTest, public ::testing::WithParamInterface<FinalStop> {
protected:
    FinalReportsStopTest() : RunwayTrafficTest("kelo_final_stop_trace.jsonl") {}

    // A minute of reports straight in toward the threshold on a 3 degree
    // slope, ending `stopFt` over the field (level for their last 20 s),
    // on the slope or `stopOutM` out.
    std::vector<TrackPoint> reportsUntilTheyStop(const FinalStop& k) const
    {
        const auto& end = kvr::standin::gf_runwayEnd(runways, k.runway);
        const auto& other = kvr::standin::gf_oppositeEnd(runways, k.runway);
        const double hdg = gf_initialBearing(end.threshold, other.threshold) / kDegree;
        const double glide = std::tan(3.0 * kDegree);
        const double stopOutM = k.stopOutM > 0.0 ? k.stopOutM : k.stopFt / kFeetInMetre / glide;
        const double levelS = k.level ? 20.0 : 0.0;
        std::vector<TrackPoint> out;
        for (double t = 0.0; t <= 60.0; t += k.reportS) {
            const double along = stopOutM + (60.0 - t) * k.kt * kKnotMps;
            const double slopeAlong = stopOutM + std::max(60.0 - levelS - t, 0.0) * k.kt * kKnotMps;
            const bool level = t >= 60.0 - levelS;
            const double altFt = k.airport->fieldFt + k.stopFt + (slopeAlong - stopOutM) * glide * kFeetInMetre;
            out.push_back(kvr::test::feedReport(t, kvr::test::movedMetres(end.threshold, hdg + 180.0, along), altFt, k.kt,
                                                hdg, false, level ? 0.0 : -k.kt * kKnotMps * glide * kFeetInMetre * 60.0));
        }
        return out;
    }
};

TEST_P(FinalReportsStopTest, AnArrivalWhoseReportsStopOnItsFinalComesDownAndLands)
{
    const FinalStop& k = GetParam();
    at(*k.airport);
    sim.load({{"assign_delay_frames", static_cast<int>(std::lround(k.answerS * 30.0))}});
    const auto reports = reportsUntilTheyStop(k);
    playReports(reports, 0x4C4803, "KLM1805");
    run(20000);

    // Shown throughout, no jump, slide nor speed snap; a touch-down off the
    // runway or before it fails in the trace check.
    const auto motion = expectShownAndSmooth();
    EXPECT_EQ(motion.total.speedSnaps, 0u);
    EXPECT_EQ(motion.total.airOverspeeds, 0u);
    const std::vector<Write> w = traceWrites();
    ASSERT_FALSE(w.empty());
    const auto down = std::find_if(w.begin(), w.end(), [](const Write& x) { return x.onGround; });
    ASSERT_NE(down, w.end()) << "never touched down";
    // The reports are played 30 s late: the touch-down comes on the way on
    // without them.
    const double lastDue = reports.back().t + 30.0;
    EXPECT_GT(down->t, lastDue);
    // Aloft, second by second: no slower than three quarters of the final's
    // speed, no change of more than 8 kt within a second, and from the last
    // report on, never climbing.
    size_t judged = 0;
    double wasFt = 1e9;
    const auto seconds = kvr::test::secondsBeforeTouchDown(w);
    for (size_t i = 0; i < seconds.size(); ++i) {
        const auto& x = seconds[i];
        EXPECT_GE(x.kt, 0.75 * k.kt) << fmt::format("at {:.0f} s, {:.0f} ft", x.t, x.heightFt);
        if (i > 0) {
            EXPECT_LE(std::fabs(x.kt - seconds[i - 1].kt), 8.0)
                << fmt::format("at {:.0f} s: {:.0f} kt after {:.0f}", x.t, x.kt, seconds[i - 1].kt);
        }
        if (x.t > lastDue) {
            EXPECT_LE(x.heightFt, wasFt + 5.0) << fmt::format("at {:.0f} s", x.t);
            wasFt = x.heightFt;
            ++judged;
        }
    }
    EXPECT_GT(judged, 10u) << "the way on without reports was not flown";
    // Down, it rolls out on the runway and stops there.
    double slowest = 1e9;
    for (auto i = down; i != w.end(); ++i)
        if (i->onGround)
            slowest = std::min(slowest, i->kts);
    EXPECT_LT(slowest, 5.0) << "never rolled out";
}

INSTANTIATE_TEST_SUITE_P(Generated, FinalReportsStopTest, ::testing::ValuesIn(finalStops()), finalStopName);

// Reports down a final to 700 ft that pause, then come on 100 ft over the
// ground 1.2 km beside the runway past its threshold, and stop: as the feed
// places an aircraft it no longer sees by its last track. The aircraft came
// down the final while they paused; led off beside its runway it is no
// longer bound for it, and never comes down there off every runway.
TEST_F(FinalReportsStopTest, ALandingLedFarBesideItsRunwayNeverTouchesDownThere)
{
    at(kvr::test::kNewYork);
    const auto& end = kvr::standin::gf_runwayEnd(runways, "22L");
    const auto& other = kvr::standin::gf_oppositeEnd(runways, "22L");
    const double hdg = gf_initialBearing(end.threshold, other.threshold) / kDegree;
    const double glide = std::tan(3.0 * kDegree);
    const double kt = 125.0;
    const double stopOutM = 700.0 / kFeetInMetre / glide;
    std::vector<TrackPoint> reports;
    for (double t = 0.0; t <= 40.0; t += 8.0) {
        const double along = stopOutM + (40.0 - t) * kt * kKnotMps;
        reports.push_back(kvr::test::feedReport(t, kvr::test::movedMetres(end.threshold, hdg + 180.0, along),
                                                kvr::test::kNewYork.fieldFt + along * glide * kFeetInMetre, kt, hdg, false,
                                                -kt * kKnotMps * glide * kFeetInMetre * 60.0));
    }
    const LatLon beside = kvr::test::movedMetres(kvr::test::movedMetres(end.threshold, hdg, 1700.0), hdg - 90.0, 1200.0);
    for (double t : {90.0, 100.0})
        reports.push_back(kvr::test::feedReport(t, kvr::test::movedMetres(beside, hdg - 10.0, (t - 90.0) * kt * kKnotMps),
                                                kvr::test::kNewYork.fieldFt + 100.0, kt, hdg - 10.0, false, -576.0));
    playReports(reports, 0x4C4804, "KLM1807");
    run(12000);

    // The trace check fails a touch-down off the runways or a dash off them.
    const auto motion = traceMotion(runways);
    EXPECT_EQ(motion.total.jumps, 0u);
    EXPECT_EQ(motion.total.offRunwayTouchDowns, 0u);
    EXPECT_EQ(traceWrites("create").size(), 1u);
    EXPECT_FALSE(traceWrites().empty());
}

} // namespace
