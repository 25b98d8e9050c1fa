// Reports that lead an aircraft aloft well off its nose: the feed's own
// guesses while it lost sight of one (a track held on and then dropped for
// where the aircraft really was, behind it or beside it), or a turn between
// two reports sharper than aircraft fly. Played against the stand-in and
// judged on its trace: the aircraft turns toward where its reports lead and
// moves along its nose as it does, never sideways or backwards, and goes on
// after its reports.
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
using Write = kvr::test::TraceWrite;

using kvr::test::kDegree;
using kvr::test::kKnotMps;

struct OffNose {
    const char* name;
    double kt;
    double heightFt;
    double trackDeg;   // of the first reports
    double leadS;      // then no report for this long,
    double leadDeg;    // then one this far off the track (degrees, from the last report)
    double leadM;      // this far from it,
    double afterDeg;   // from which the reports go on along this track
};

std::string offNoseName(const ::testing::TestParamInfo<OffNose>& info)
{
    return info.param.name;
}

std::vector<OffNose> offNoseCases()
{
    // The feed held a departure's track while it turned back behind it:
    // its next report lies 2 km behind.
    return {{"LedBackBehindIt", 148.0, 2500.0, 312.0, 25.0, 208.0, 2000.0, 168.0},
            // A way on held past where the aircraft turned: the next report
            // lies 60 degrees to one side.
            {"LedFarToOneSide", 250.0, 3500.0, 212.0, 40.0, -55.0, 9000.0, 180.0},
            // Two reports 8 s apart whose tracks differ by 70 degrees.
            {"TurnedSharperThanItFlies", 200.0, 3000.0, 90.0, 8.0, 70.0, 820.0, 160.0}};
}

class WayAlongNoseTest : public kvr::test::RunwayTrafficTest, public ::testing::WithParamInterface<OffNose> {
protected:
    WayAlongNoseTest() : RunwayTrafficTest("kelo_way_along_nose_trace.jsonl") {}

    static std::vector<TrackPoint> reportsFor(const OffNose& k)
    {
        const double fieldFt = kvr::test::kNewYork.fieldFt;
        const LatLon start = kvr::test::movedMetres(kvr::test::kNewYork.reference, 200.0, 6000.0);
        std::vector<TrackPoint> out;
        LatLon at = start;
        double t = 0.0;
        for (; t <= 40.0; t += 5.0) {
            out.push_back(kvr::test::feedReport(t, at, fieldFt + k.heightFt, k.kt, k.trackDeg, false));
            at = kvr::test::movedMetres(at, k.trackDeg, 5.0 * k.kt * kKnotMps);
        }
        at = kvr::test::movedMetres({out.back().lat, out.back().lon}, k.trackDeg + k.leadDeg, k.leadM);
        t = out.back().t + k.leadS;
        for (int i = 0; i < 16; ++i, t += 5.0) {
            out.push_back(kvr::test::feedReport(t, at, fieldFt + k.heightFt, k.kt, k.afterDeg, false));
            at = kvr::test::movedMetres(at, k.afterDeg, 5.0 * k.kt * kKnotMps);
        }
        return out;
    }
};

TEST_P(WayAlongNoseTest, AnAircraftLedOffItsNoseTurnsTowardItsReportsAlongIt)
{
    const OffNose& k = GetParam();
    at(kvr::test::kNewYork);
    const auto reports = reportsFor(k);
    playReports(reports, 0x4C4811, "KLM1811");
    run(static_cast<int>((reports.back().t + 45.0) * 100.0));

    const auto motion = expectShownAndSmooth();
    EXPECT_EQ(motion.total.airOverspeeds, 0u);
    const std::vector<Write> w = traceWrites();
    ASSERT_FALSE(w.empty());
    // Second by second its way lies along its nose, as near as a crosswind
    // crabs an aircraft, and its speed changes as aircraft gather or lose it.
    size_t judged = 0;
    double was = -1.0;
    for (const auto& s : kvr::test::secondsOfWay(w)) {
        if (s.movedM > 20.0) {
            EXPECT_LE(s.offNoseDeg, 15.0) << fmt::format("at {:.0f} s its way lies {:.0f} degrees off its nose", s.t, s.offNoseDeg);
            ++judged;
        }
        if (was >= 0.0)
            EXPECT_LE(std::fabs(s.kt - was), 8.0) << fmt::format("at {:.0f} s: {:.0f} kt after {:.0f}", s.t, s.kt, was);
        was = s.kt;
    }
    EXPECT_GT(judged, 60u);
    // It went on after its reports: over the last of them, within a turn's
    // reach of where it lay.
    const LatLon lastReport{reports.back().lat, reports.back().lon};
    double nearestM = 1e9;
    for (const Write& x : w)
        nearestM = std::min(nearestM, gf_distanceNm(x.at, lastReport) * 1852.0);
    EXPECT_LT(nearestM, 300.0);
}

INSTANTIATE_TEST_SUITE_P(Generated, WayAlongNoseTest, ::testing::ValuesIn(offNoseCases()), offNoseName);

} // namespace
