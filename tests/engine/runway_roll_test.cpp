// Landing and take-off rolls whose reports the feed places beside the
// runway's centre line, played against the stand-in simulator: generated
// cases on the runways of Las Vegas and Los Angeles, judged on the trace.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "engine/geometry.h"
#include "runways/runway_table.h"
#include "standins/track_generator.h"
#include "tests/engine/runway_traffic_fixture.h"

namespace {

using kvr::standin::RunwayEndGeometry;
using kvr::standin::TrackPoint;

constexpr double kDeg = 3.141592653589793 / 180.0;

double metres(const LatLon& a, const LatLon& b)
{
    return gf_distanceNm(a, b) * 1852.0;
}

using kvr::test::kLasVegas;
using kvr::test::kLosAngeles;
using Airport = kvr::test::RecordedAirport;
using Write = kvr::test::TraceWrite;
using kvr::test::movedMetres;

class RunwayRollTest : public kvr::test::RunwayTrafficTest {
protected:
    RunwayRollTest() : RunwayTrafficTest("kelo_runway_roll_trace.jsonl") {}
    // The roll on the ground from the first write above `fromKt` (or the
    // first on the ground) to the last one above 40 kt, judged on its motion:
    // the largest angle between heading and way (over moves of 2 m or more)
    // and the fastest change of the shown speed (over half a second).
    struct Roll {
        size_t writes = 0;
        double worstOffDeg = 0.0, worstOffAt = 0.0;
        double worstKtPerS = 0.0, worstKtPerSAt = 0.0;
        std::optional<Write> first;
    };
    Roll roll(bool landing)
    {
        const std::vector<Write> w = traceWrites();
        Roll r;
        size_t lo = 0, hi = 0;
        while (lo < w.size() && !(w[lo].onGround && (landing || w[lo].kts > 40.0)))
            ++lo;
        for (size_t i = lo; i < w.size() && w[i].onGround; ++i)
            if (w[i].kts > 40.0)
                hi = i + 1;
        if (lo >= hi)
            return r;
        r.first = w[lo];
        for (size_t i = lo + 1, from = lo; i < hi; ++i) {
            ++r.writes;
            if (metres(w[from].at, w[i].at) < 2.0)
                continue;
            const double way = gf_initialBearing(w[from].at, w[i].at) / kDeg;
            const double off = std::fabs(std::remainder(way - w[i].hdg, 360.0));
            if (off > r.worstOffDeg) {
                r.worstOffDeg = off;
                r.worstOffAt = w[i].t;
            }
            from = i;
        }
        for (size_t i = lo, j = lo; i < hi; ++i) {
            while (w[i].t - w[j].t > 0.5)
                ++j;
            if (w[i].t - w[j].t < 0.45)
                continue;
            const double rate = std::fabs(w[i].kts - w[j].kts) / (w[i].t - w[j].t);
            if (rate > r.worstKtPerS) {
                r.worstKtPerS = rate;
                r.worstKtPerSAt = w[i].t;
            }
        }
        return r;
    }
};

// The runway end `ident` of the list, its heading the bearing to the other
// end (the published heading is rounded to a degree: a track along it drifts
// off the centre line by tens of metres over a roll).
RunwayEndGeometry endOf(const std::vector<kvr::standin::RunwayGeometry>& runways, const std::string& ident)
{
    RunwayEndGeometry end = kvr::standin::gf_runwayEnd(runways, ident);
    end.headingDeg = gf_initialBearing(end.threshold, kvr::standin::gf_oppositeEnd(runways, ident).threshold) / kDeg;
    return end;
}

// Metres right of the centre line of the runway that starts at `end`.
double rightOf(const RunwayEndGeometry& end, const LatLon& p)
{
    return gf_relativePosition(end.threshold, end.headingDeg * kDeg, p).acrossM;
}

// The reports of a track as the App gives them every `intervalS` seconds,
// moved `offsetM` right of the way the runway `end` leads (left when
// negative): the feed's position error over a whole approach or roll. Their
// own noise is small beside it.
std::vector<TrackPoint> offsetReports(const std::vector<TrackPoint>& track, const RunwayEndGeometry& end, double offsetM,
                                      double intervalS, uint64_t seed)
{
    auto reports = kvr::standin::gf_appReports(track, {.seed = seed, .intervalS = intervalS, .jitterS = intervalS / 4.0,
                                                       .groundNoiseMinM = 2.0, .groundNoiseMaxM = 5.0});
    for (TrackPoint& p : reports) {
        const LatLon moved = movedMetres({p.lat, p.lon}, end.headingDeg + 90.0, offsetM);
        p.lat = moved.latitude;
        p.lon = moved.longitude;
    }
    return reports;
}

// A 3 degree approach from 4 NM at `touchKt`, touching down 400 m past the
// threshold, a roll-out braking 3 kt/s to 60 kt, then 2 kt/s to 20 kt.
std::vector<TrackPoint> landingTrack(const RunwayEndGeometry& to, double touchKt)
{
    const double touchFt = 400.0 / 0.3048;
    const LatLon touch = gf_destinationPoint(to.threshold, {to.headingDeg * kDeg, touchFt});
    const double startFt = 4.0 * 6076.11549;
    const LatLon start = gf_destinationPoint(touch, {(to.headingDeg + 180.0) * kDeg, startFt});
    const double seconds = std::round(4.0 / touchKt * 3600.0);
    const double height = startFt * std::tan(3.0 * kDeg);
    kvr::standin::TrackBuilder b(start, to.elevationFt + height, touchKt, to.headingDeg, false);
    b.fly(seconds, 0.0, -height / seconds * 60.0);
    b.setOnGround(true, to.elevationFt);
    b.fly(std::ceil((touchKt - 60.0) / 3.0), -3.0);
    b.fly(20.0, -2.0);
    b.fly(10.0);
    return b.points();
}

// What a roll on the ground may show: its way within a few degrees of its
// heading (a landing's, straight along the runway, within less), its speed
// changing little faster than a roll accelerates or brakes, never with a
// step from one leg of reports to the next: a take-off's at most 10 kt/s
// (it gathers 3-6 kt/s), a landing's from touch-down on about 8 kt/s (the
// touch-down itself, from the air leg onto the ground, takes up the rest of
// its allowance); a landing touches down on the centre line, within a few
// metres, whatever the offset of its reports within the runway's reach.
constexpr double kMostOffHeadingDeg = 8.0;
constexpr double kLandingMostOffHeadingDeg = 4.0;
constexpr double kTakeOffMostKtPerS = 10.0;
constexpr double kLandingMostKtPerS = 16.0;
constexpr double kTouchDownOffM = 15.0;

struct RollCase {
    const Airport* airport;
    const char* runway;
    double kt;      // touch-down speed of a landing
    double offsetM; // the reports right of the centre line, left when negative
    double intervalS;
};

std::string caseName(const ::testing::TestParamInfo<RollCase>& info)
{
    const RollCase& k = info.param;
    return fmt::format("{}_{}_{}{}m_every{}s", k.airport->icao == kLasVegas.icao ? "KLAS" : "KLAX", k.runway,
                       k.offsetM < 0 ? "left" : "right", std::lround(std::fabs(k.offsetM)), std::lround(k.intervalS));
}

} // namespace

class LandingRollTest : public RunwayRollTest, public ::testing::WithParamInterface<RollCase> {};

// The approach flies the reports' offset out: the aircraft touches down on
// the centre line and rolls along it, never stepping sideways onto it.
TEST_P(LandingRollTest, TouchesDownOnTheCentreLineAndRollsStraight)
{
    const RollCase& k = GetParam();
    at(*k.airport);
    const RunwayEndGeometry end = endOf(runways, k.runway);
    const uint32_t hexid = 0x4C5300 + static_cast<uint32_t>(GetParam().kt);
    playReports(offsetReports(landingTrack(end, k.kt), end, k.offsetM, k.intervalS, hexid), hexid, "SWA531");
    run(1000);
    stopThread();
    const Roll r = roll(true);
    ASSERT_TRUE(r.first.has_value()) << "no roll";
    EXPECT_GT(r.writes, 300u);
    EXPECT_LT(std::fabs(rightOf(end, r.first->at)), kTouchDownOffM) << "touched down at " << r.first->t << " s";
    EXPECT_LE(r.worstOffDeg, kLandingMostOffHeadingDeg) << "at " << r.worstOffAt << " s";
    EXPECT_LE(r.worstKtPerS, kLandingMostKtPerS) << "at " << r.worstKtPerSAt << " s";
}

INSTANTIATE_TEST_SUITE_P(Generated, LandingRollTest,
                         ::testing::Values(RollCase{&kLasVegas, "26L", 152.0, 45.0, 1.0},
                                           RollCase{&kLasVegas, "26L", 122.0, -40.0, 2.0},
                                           RollCase{&kLasVegas, "19R", 140.0, 20.0, 1.0},
                                           RollCase{&kLosAngeles, "25R", 155.0, -35.0, 3.0},
                                           RollCase{&kLosAngeles, "24R", 120.0, 10.0, 1.0}),
                         caseName);

class TakeoffRollTest : public RunwayRollTest, public ::testing::WithParamInterface<RollCase> {};

// Lined up beside the centre line where its reports place it, the aircraft
// rolls onto the line gradually, never sideways, and gathers speed steadily
// through the ends of the curves its reports make it follow.
TEST_P(TakeoffRollTest, RollsOntoTheCentreLineGradually)
{
    const RollCase& k = GetParam();
    at(*k.airport);
    const RunwayEndGeometry end = endOf(runways, k.runway);
    const uint32_t hexid = 0x4C5400 + static_cast<uint32_t>(std::fabs(k.offsetM));
    const auto track = kvr::standin::gf_departureTrack(end, 600.0, 140.0, end.elevationFt + 2000.0);
    playReports(offsetReports(track, end, k.offsetM, k.intervalS, hexid), hexid, "SWA541");
    run(1000);
    stopThread();
    const Roll r = roll(false);
    ASSERT_TRUE(r.first.has_value()) << "no roll";
    EXPECT_GT(r.writes, 300u);
    EXPECT_LE(r.worstOffDeg, kMostOffHeadingDeg) << "at " << r.worstOffAt << " s";
    EXPECT_LE(r.worstKtPerS, kTakeOffMostKtPerS) << "at " << r.worstKtPerSAt << " s";
}

INSTANTIATE_TEST_SUITE_P(Generated, TakeoffRollTest,
                         ::testing::Values(RollCase{&kLasVegas, "26L", 0.0, 40.0, 1.0},
                                           RollCase{&kLasVegas, "19R", 0.0, -20.0, 2.0},
                                           RollCase{&kLosAngeles, "24R", 0.0, 12.0, 3.0},
                                           RollCase{&kLasVegas, "26L", 0.0, 14.0, 1.0},
                                           RollCase{&kLasVegas, "19R", 0.0, -15.0, 1.0},
                                           RollCase{&kLosAngeles, "25R", 0.0, -14.0, 2.0},
                                           RollCase{&kLosAngeles, "24R", 0.0, 16.0, 1.0},
                                           RollCase{&kLasVegas, "26L", 0.0, -18.0, 2.0}),
                         caseName);

// ---- A take-off roll whose first reports lie far apart ----
//
// The aircraft taxis onto the runway and lines up, or stops at the runway's
// holding point beside it. Its next report, longer after than its reports
// are played behind (so that it holds there when that report comes),
// already lies 300 m down the runway at 66 kt, the one after it 3 s later at
// 82 kt: a roll that began between the App's reports. The aircraft starts
// its take-off roll where it holds, or lines up from the holding point and
// starts it there, neither hidden as a taxi beyond reach nor crawling down
// the runway first.
namespace {

struct LineUpCase {
    const Airport* airport;
    const char* icao;
    const char* runway;
    double gapS;   // from the line-up report to the first report of the roll
    double apartM; // between those two reports
    double holdM = 0.0; // its last taxi report stands this far beside the runway (0: the line-up)
};

std::string lineUpName(const ::testing::TestParamInfo<LineUpCase>& info)
{
    const LineUpCase& k = info.param;
    return fmt::format("{}_{}_{}m_in_{}s{}", k.icao, k.runway, std::lround(k.apartM), std::lround(k.gapS),
                       k.holdM > 0.0 ? fmt::format("_held_{}m_beside", std::lround(k.holdM)) : "");
}

// Standing 20 s, then taxi reports every 12 s at 14 kt square onto the
// runway 20 m past its threshold, the line-up 80 m past it at 22 kt (or a
// stop at the holding point, `holdM` beside the runway), then the roll: the
// case's two reports, a roll gathering 5 kt/s to 152 kt and a climb at
// 2000 ft/min, reported every 5 s.
std::vector<TrackPoint> lineUpReports(const RunwayEndGeometry& end, const LineUpCase& k)
{
    const double hdg = end.headingDeg;
    const double fieldFt = end.elevationFt;
    std::vector<TrackPoint> out;
    const LatLon entry = movedMetres(end.threshold, hdg, 20.0);
    const double toRunway = std::fmod(hdg + 270.0, 360.0);
    for (int i = 0; i < 3; ++i)
        out.push_back(kvr::test::feedReport(10.0 * i, movedMetres(entry, hdg + 90.0, 200.0), fieldFt, 0.0, toRunway, true));
    const LatLon lineUp = movedMetres(end.threshold, hdg, 80.0);
    double t = 66.0;
    if (k.holdM > 0.0) {
        for (int i = 0; i < 2; ++i)
            out.push_back(kvr::test::feedReport(30.0 + 12.0 * i, movedMetres(entry, hdg + 90.0, 200.0 - 55.0 * i),
                                                fieldFt, 14.0, toRunway, true));
        out.push_back(kvr::test::feedReport(t - 12.0, movedMetres(entry, hdg + 90.0, k.holdM), fieldFt, 0.0, toRunway, true));
        out.push_back(kvr::test::feedReport(t, movedMetres(entry, hdg + 90.0, k.holdM), fieldFt, 0.0, toRunway, true));
    } else {
        for (int i = 0; i < 3; ++i)
            out.push_back(kvr::test::feedReport(30.0 + 12.0 * i, movedMetres(entry, hdg + 90.0, 200.0 - 86.0 * i),
                                                fieldFt, 14.0, toRunway, true));
        out.push_back(kvr::test::feedReport(t, lineUp, fieldFt, 22.0, hdg, true));
    }
    t += k.gapS;
    const LatLon first = movedMetres(lineUp, hdg, k.apartM);
    out.push_back(kvr::test::feedReport(t, first, fieldFt, 66.0, hdg, true));
    t += 3.0;
    kvr::standin::TrackBuilder b(movedMetres(first, hdg, 3.0 * 74.0 * 1852.0 / 3600.0), fieldFt, 82.0, hdg, true);
    b.fly(14.0, 5.0);
    b.setOnGround(false, fieldFt);
    b.fly(40.0, 0.0, 2000.0);
    for (const TrackPoint& p : b.points())
        if (std::fmod(p.t, 5.0) == 0.0) {
            TrackPoint r = p;
            r.t += t;
            out.push_back(r);
        }
    return out;
}

} // namespace

class LineUpRollTest : public RunwayRollTest, public ::testing::WithParamInterface<LineUpCase> {};

TEST_P(LineUpRollTest, RollsFromWhereItLinedUpAndLiftsOff)
{
    const LineUpCase& k = GetParam();
    at(*k.airport);
    const RunwayEndGeometry end = endOf(runways, k.runway);
    const auto r = lineUpReports(end, k);
    playReports(r, 0x4C5500 + static_cast<uint32_t>(k.gapS), "SWA240");
    // Lining up from the holding point first, it lifts off later.
    run(k.holdM > 0.0 ? 6000 : 3000);
    stopThread();
    const auto motion = expectShownAndSmooth();
    EXPECT_EQ(motion.total.speedSnaps, 0u);
    const Roll roll = this->roll(false);
    ASSERT_TRUE(roll.first.has_value()) << "no roll";
    EXPECT_LE(roll.worstOffDeg, kMostOffHeadingDeg) << "at " << roll.worstOffAt << " s";
    EXPECT_LE(roll.worstKtPerS, kTakeOffMostKtPerS) << "at " << roll.worstKtPerSAt << " s";
    // It rolled from its line-up, on the runway, not from somewhere else.
    EXPECT_LT(std::fabs(rightOf(end, roll.first->at)), 10.0);
    const std::vector<Write> w = traceWrites();
    ASSERT_FALSE(w.empty());
    // From its stand at the line-up (10 kt on) to the roll report's 66 kt it
    // gathers speed all the way: at least 3 kt over every 3 s, never holding
    // a taxi's pace on the runway.
    const auto to = std::find_if(w.begin(), w.end(), [](const Write& x) { return x.kts >= 66.0; });
    ASSERT_NE(to, w.end());
    const auto stood = std::find_if(std::make_reverse_iterator(to), w.rend(), [](const Write& x) { return x.kts < 1.0; });
    ASSERT_NE(stood, w.rend()) << "it never stood at its line-up";
    const auto from = std::find_if(stood.base(), to, [](const Write& x) { return x.kts >= 10.0; });
    double leastGainKt = 1e9, leastAt = 0.0;
    for (auto i = from, j = from; i != to; ++i) {
        while (i->t - j->t > 3.0)
            ++j;
        if (i->t - j->t >= 2.9 && i->kts - j->kts < leastGainKt) {
            leastGainKt = i->kts - j->kts;
            leastAt = j->t;
        }
    }
    EXPECT_GE(leastGainKt, 3.0) << "over 3 s from " << leastAt << " s";
    EXPECT_GT(w.back().heightFt, 500.0) << "it never climbed out";
}

INSTANTIATE_TEST_SUITE_P(Generated, LineUpRollTest,
                         ::testing::Values(LineUpCase{&kLosAngeles, "KLAX", "24L", 45.0, 297.0},
                                           LineUpCase{&kLasVegas, "KLAS", "26L", 50.0, 300.0},
                                           LineUpCase{&kvr::test::kNewYork, "KJFK", "31L", 40.0, 300.0},
                                           LineUpCase{&kvr::test::kDubai, "OMDB", "30R", 55.0, 310.0},
                                           LineUpCase{&kLosAngeles, "KLAX", "24L", 45.0, 297.0, 90.0},
                                           LineUpCase{&kvr::test::kNewYork, "KJFK", "31L", 40.0, 300.0, 60.0}),
                         lineUpName);
