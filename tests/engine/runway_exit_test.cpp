// Runway exits after a landing roll, played against the stand-in simulator:
// reports from tests/data, the motion judged on the stand-in's trace.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/geodesy.h"
#include "engine/geometry.h"
#include "engine/per_tick_update.h"
#include "feed/traffic_mailbox.h"
#include "liveries/livery_memory.h"
#include "runways/runway_table.h"
#include "simlink/position_stream.h"
#include "standins/trace_check.h"
#include "tests/engine/runway_traffic_fixture.h"
#include "tests/support/report_files.h"
#include "tests/support/track_records.h"

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;

double metres(const LatLon& a, const LatLon& b)
{
    return gf_distanceNm(a, b) * 1852.0;
}

using kvr::test::kLasVegas;
using kvr::test::kLosAngeles;
using Airport = kvr::test::RecordedAirport;
using Write = kvr::test::TraceWrite;
// 30 m short of the taxiway north of 26L that the exits lead to.
constexpr double kTaxiwayNorthOf26L = 36.0748;
// The ends of 26L as published (26L, then 08R) and its half width.
constexpr LatLon k26L{36.073699951171875, -115.1259994506836};
constexpr LatLon k08R{36.07360076904297, -115.16100311279297};
constexpr double k26LHalfWidthM = 150.0 * 0.3048 / 2.0;

class RunwayExitTest : public kvr::test::RunwayTrafficTest {
protected:
    RunwayExitTest() : RunwayTrafficTest("kelo_runway_exit_trace.jsonl") {}
    // Posts the reports at their times and runs the engine between them.
    void play(const std::vector<kvr::standin::TrackPoint>& reports, uint32_t hexid, const std::string& callsign)
    {
        playReports(reports, hexid, callsign);
        run(3000);
        stopThread();
    }
    kvr::standin::MotionReport motion() { return traceMotion(); }
    // Each slide, backwards move or fast turn fails the test, with its text.
    static void failOnFindings(const kvr::standin::MotionReport& report)
    {
        for (const auto& [id, found] : report.findings)
            for (const auto& f : found)
                if (f.kind == "slide" || f.kind == "backwards" || f.kind == "reversal" || f.kind == "turn rate" ||
                    f.kind == "jump")
                    ADD_FAILURE() << kvr::standin::gf_findingText(f);
    }
    // Writes near the ground, in the air or not, that move 30 degrees or more
    // off their heading: the direction over each move of 5 m or more.
    std::vector<std::string> slidesNearGround(double maxHeightFt)
    {
        std::vector<std::string> out;
        const std::vector<Write> w = traceWrites();
        size_t from = 0, still = 0;
        for (size_t i = 1; i < w.size(); ++i) {
            if (w[i].id != w[i - 1].id) {
                from = still = i;
                continue;
            }
            // A move from a stand of two seconds or more starts where it stood.
            if (metres(w[i - 1].at, w[i].at) >= 0.2) {
                if (w[i - 1].t - w[still].t >= 2.0)
                    from = i - 1;
                still = i;
            }
            const double d = metres(w[from].at, w[i].at);
            if (d < 5.0)
                continue;
            const double dir = gf_initialBearing(w[from].at, w[i].at) / kDeg;
            const double off = std::fabs(std::remainder(dir - w[i].hdg, 360.0));
            if (w[i].heightFt < maxHeightFt && d / std::max(w[i].t - w[from].t, 0.01) > 2.5 && off > 30.0)
                out.push_back(fmt::format("at {:.1f} s {:.0f} ft up heading {:.0f} moving {:.0f}", w[i].t,
                                          w[i].heightFt, w[i].hdg, dir));
            from = i;
        }
        return out;
    }
    void checkRightTurnOff()
    {
        const auto report = motion();
        ASSERT_EQ(report.objects.size(), 1u);
        const kvr::standin::MotionCounts& c = report.objects.begin()->second;
        EXPECT_EQ(c.backwards, 0u);
        EXPECT_EQ(c.slides, 0u);
        EXPECT_EQ(c.reversals, 0u);
        EXPECT_EQ(c.speedSnaps, 0u);
        failOnFindings(report);
        // Off the runway up to the taxiway it never faces south of west.
        for (const Write& w : traceWrites())
            if (w.onGround && w.kts > 5.0 && w.at.latitude < kTaxiwayNorthOf26L) {
                EXPECT_TRUE(w.hdg >= 260.0 && w.hdg <= 360.0) << "at " << w.t << " s heading " << w.hdg;
            }
        const auto slides = slidesNearGround(30.0);
        EXPECT_TRUE(slides.empty()) << slides.size() << " writes off their way, first " << slides.front();
    }
};

} // namespace

// It turns right, toward the report north of the runway, and rolls forward
// to it: rolling, it never faces south of west.
TEST_F(RunwayExitTest, AnExitToTheRightOfTheRollTurnsRightAndRollsForwardToIt)
{
    at(kLasVegas);
    play(kvr::test::reportsFromFile("exit-report-right-of-runway-klas.csv"), 0x4C4201, "SWA301");
    checkRightTurnOff();
}

// The same with roll reports 25 to 38 m right of the centre line: the turn
// off still goes right, never back across toward the centre line. The roll
// runs far behind its reports and comes to its 50-kt report at 66 kt, the
// next one (27 kt) only 60 m on and 30 degrees off: it cannot curve onto it,
// so it rolls on braking and turns off toward the taxiway, never dropping to
// the curve's speed at once.
TEST_F(RunwayExitTest, ARollReportedRightOfTheCentreLineTurnsRightOffForward)
{
    at(kLasVegas);
    play(kvr::test::reportsFromFile("exit-right-roll-off-centre-klas.csv"), 0x4C4206, "SWA306");
    checkRightTurnOff();
}

// A roll report at 87 kt along the runway that the feed places 45 m left of
// its centre line, then the next report on a taxiway to the right: the roll
// keeps to the runway, never turns off left toward that report (to come back
// across the runway backwards), and turns off right, forward.
TEST_F(RunwayExitTest, ARollReportLeftOfTheRunwayKeepsTheRollOnItAndTurnsOffRight)
{
    at(kLasVegas);
    play(kvr::test::reportsFromFile("exit-after-roll-45m-left-klas.csv"), 0x4C4207, "SWA307");
    checkRightTurnOff();
    const double runway = gf_initialBearing(k26L, k08R);
    size_t rolling = 0;
    for (const Write& w : traceWrites()) {
        if (!w.onGround || w.kts <= 40.0)
            continue;
        ++rolling;
        const double off = gf_relativePosition(k26L, runway, w.at).acrossM;
        EXPECT_LE(std::fabs(off), k26LHalfWidthM) << "at " << w.t << " s " << off << " m off the centre line at " << w.kts
                                                  << " kt";
    }
    EXPECT_GT(rolling, 300u);
}

// The same report 55 m left, further off than a roll is kept on the runway
// from: it is still the roll, not an exit to the left.
TEST_F(RunwayExitTest, ARollReportFarLeftOfTheRunwayIsNoExitToTheLeft)
{
    at(kLasVegas);
    play(kvr::test::reportsFromFile("exit-after-roll-55m-left-klas.csv"), 0x4C4208, "SWA308");
    checkRightTurnOff();
}

// Slowed to 22-31 kt, the roll's next report lies on the exit 50 to 89
// degrees off the way it rolls. The roll comes to its last report on the
// runway slowed to the exit's speed (from 26 and 29 kt, slow enough to curve
// off as a taxi does, to the speed that curve is entered at), not to turn
// off from its own in a tick.
struct ExitCase {
    const char* reports;
    const Airport* airport;
    uint32_t hexid;
};
class ExitTurnTest : public RunwayExitTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTurnTest, TheHeadingTurnsOntoTheExitWithTheWay)
{
    const ExitCase& k = GetParam();
    at(*k.airport);
    const auto reports = kvr::test::reportsFromFile(k.reports);
    play(reports, k.hexid, fmt::format("AAL{}", k.hexid & 0xFF));
    const auto report = motion();
    ASSERT_GE(report.objects.size(), 1u);
    EXPECT_GT(report.total.writes, 1000u);
    EXPECT_EQ(report.total.slides, 0u);
    EXPECT_EQ(report.total.backwards, 0u);
    failOnFindings(report);
    EXPECT_EQ(report.total.speedSnaps, 0u);
    const auto slides = slidesNearGround(30.0);
    EXPECT_TRUE(slides.empty()) << slides.size() << " writes off their way, first " << slides.front();
}

INSTANTIATE_TEST_SUITE_P(Landings, ExitTurnTest,
                         ::testing::Values(ExitCase{"exit-at-31kt-left-klas.csv", &kLasVegas, 0x4C4202},
                                           ExitCase{"exit-at-22kt-right-klax.csv", &kLosAngeles, 0x4C4203},
                                           ExitCase{"exit-at-26kt-left-klas.csv", &kLasVegas, 0x4C4204},
                                           ExitCase{"exit-at-29kt-right-klas.csv", &kLasVegas, 0x4C4209}));

// The first ground report lies early on the runway, the one after it on a
// taxiway to its right: the touch-down held short of the threshold settles
// past it, and the aircraft rolls onto the exit turning with its way.
TEST_F(RunwayExitTest, ATouchDownHeldShortOfTheThresholdSettlesAndTurnsOffWithItsWay)
{
    at(kLasVegas);
    play(kvr::test::reportsFromFile("exit-short-touchdown-klas.csv"), 0x4C4205, "SWA305");
    const auto report = motion();
    ASSERT_EQ(report.objects.size(), 1u);
    failOnFindings(report);
    bool landed = false;
    for (const Write& w : traceWrites())
        landed = landed || (w.onGround && w.at.longitude < -115.126 && w.at.longitude > -115.131);
    EXPECT_TRUE(landed) << "no touch-down on the runway before the exit";
    const auto slides = slidesNearGround(30.0);
    EXPECT_TRUE(slides.empty()) << slides.size() << " writes off their way, first " << slides.front();
}

// ---- Rolls that touched down further on than their reports ----
//
// The reports roll out along the runway, then the next one lies on a
// parallel taxiway beside it: behind the roll (the reports left the runway
// before the shown aircraft was down), or at the runway's far end, which the
// roll cannot reach by that report's time; from there they taxi on along the
// taxiway, back the way the roll came, and stop.
namespace {

// A 3 degree approach from 4 NM at 135 kt along `hdg`, touching down at
// `touch`, then rolling on braking 3 kt/s for `brakingS` and on at that
// speed for `onS`: its reports every 5 s and the last one.
std::vector<kvr::standin::TrackPoint> approachAndRoll(const kvr::standin::RunwayEndGeometry& end, double hdg,
                                                      const LatLon& touch, double brakingS, double onS = 0.0)
{
    const double outM = 4.0 * 1852.0;
    const double seconds = std::round(outM / (135.0 * 1852.0 / 3600.0));
    const double heightFt = outM * std::tan(3.0 * kDeg) / 0.3048;
    kvr::standin::TrackBuilder b(kvr::test::movedMetres(touch, hdg + 180.0, outM), end.elevationFt + heightFt, 135.0, hdg,
                                 false);
    b.fly(seconds, 0.0, -heightFt / seconds * 60.0);
    b.setOnGround(true, end.elevationFt);
    b.fly(brakingS, -3.0);
    if (onS > 0.0)
        b.fly(onS, 0.0);
    std::vector<kvr::standin::TrackPoint> out;
    for (const auto& p : b.points())
        if (std::fmod(p.t, 5.0) == 0.0 || &p == &b.points().back())
            out.push_back(p);
    return out;
}

struct RollBehindCase {
    const Airport* airport;
    const char* runway;
    double besideM; // the taxiway right of the centre line, left when negative
    double backM;   // its first report this far behind the last on the runway; 0: at the far end
    double rollKt = 105.0; // the speed of the last report on the runway
    double gapS = 10.0;    // the time from it to the first report beside the runway
};

std::string rollBehindName(const ::testing::TestParamInfo<RollBehindCase>& info)
{
    const RollBehindCase& k = info.param;
    const char* icao = k.airport == &kLasVegas ? "KLAS" : k.airport == &kLosAngeles ? "KLAX" : "KJFK";
    return fmt::format("{}_{}_{}{}m_{}{}{}", icao, k.runway, k.besideM < 0 ? "left" : "right", std::lround(std::fabs(k.besideM)),
                       k.backM > 0.0 ? fmt::format("{}m_back", std::lround(k.backM)) : std::string("at_the_end"),
                       k.rollKt < 40.0 ? fmt::format("_from_{}kt", std::lround(k.rollKt)) : std::string(),
                       k.gapS > 10.0 ? fmt::format("_{}s_later", std::lround(k.gapS)) : std::string());
}

class RollBehindReportsTest : public RunwayExitTest, public ::testing::WithParamInterface<RollBehindCase> {
protected:
    // A 3 degree approach from 4 NM at 135 kt, touching down 400 m past the
    // threshold, reported every 5 s, the roll braking 3 kt/s; the last
    // report on the runway at the case's speed (105 kt: 10 s after the
    // touch-down).
    std::vector<kvr::standin::TrackPoint> reports(const RollBehindCase& k)
    {
        const auto& end = kvr::standin::gf_runwayEnd(runways, k.runway);
        const auto& other = kvr::standin::gf_oppositeEnd(runways, k.runway);
        const double hdg = gf_initialBearing(end.threshold, other.threshold) / kDeg;
        const double lengthM = metres(end.threshold, other.threshold);
        const LatLon touch = kvr::test::movedMetres(end.threshold, hdg, 400.0);
        std::vector<kvr::standin::TrackPoint> out = approachAndRoll(end, hdg, touch, (135.0 - k.rollKt) / 3.0);
        const kvr::standin::TrackPoint last = out.back();
        const double alongM = metres(end.threshold, {last.lat, last.lon});
        // The first report on the taxiway, the case's gap on.
        const double firstAlongM = k.backM > 0.0 ? alongM - k.backM : lengthM - 40.0;
        LatLon at = kvr::test::movedMetres(kvr::test::movedMetres(end.threshold, hdg, firstAlongM),
                                           hdg + (k.besideM > 0.0 ? 90.0 : -90.0), std::fabs(k.besideM));
        // At 18 kt, slowing before it stops as a taxiing aircraft brakes.
        double t = last.t + k.gapS;
        const auto taxiKt = [](int i) { return i < 12 ? 18.0 : std::max(18.0 - 6.0 * (i - 11), 0.0); };
        for (int i = 0; i < 14; ++i, t += 5.0) {
            out.push_back(kvr::test::feedReport(t, at, end.elevationFt, taxiKt(i), std::fmod(hdg + 180.0, 360.0), true));
            at = kvr::test::movedMetres(at, hdg + 180.0, (taxiKt(i) + taxiKt(i + 1)) / 2.0 * 1852.0 / 3600.0 * 5.0);
        }
        const LatLon stop{out.back().lat, out.back().lon};
        for (int i = 0; i < 3; ++i, t += 10.0)
            out.push_back(kvr::test::feedReport(t, stop, end.elevationFt, 0.0, std::fmod(hdg + 180.0, 360.0), true));
        return out;
    }
};

} // namespace

// The roll stays shown: it brakes on the runway, turns off nose first toward
// the side its reports went, taxis after them, lagging as long as it needs,
// and ends where they stopped: never hidden, never sideways, backwards or
// turned about in one go, never faster than taxiing off the runway.
TEST_P(RollBehindReportsTest, TurnsOffAndTaxisAfterItsReports)
{
    const RollBehindCase& k = GetParam();
    at(*k.airport);
    const auto r = reports(k);
    const uint32_t hexid = 0x4C5A00 + static_cast<uint32_t>(std::fabs(k.besideM) + k.backM / 10.0);
    playReports(r, hexid, "UAL1616");
    run(15000);
    stopThread();
    const auto report = expectShownAndSmooth();
    EXPECT_EQ(report.total.offRunwayDashes, 0u);
    // It is slowed to its turn off's speed where that turn begins, not
    // where it is already turning.
    EXPECT_EQ(report.total.speedSnaps, 0u);
    failOnFindings(report);
    const std::vector<Write> w = traceWrites();
    ASSERT_FALSE(w.empty());
    EXPECT_LT(metres(w.back().at, {r.back().lat, r.back().lon}), 60.0) << "ended " << metres(w.back().at, {r.back().lat, r.back().lon})
                                                                         << " m from where its reports stopped";
}

INSTANTIATE_TEST_SUITE_P(Generated, RollBehindReportsTest,
                         ::testing::Values(RollBehindCase{&kLosAngeles, "24R", -160.0, 500.0},
                                           RollBehindCase{&kLosAngeles, "25L", 210.0, 300.0},
                                           RollBehindCase{&kLasVegas, "26L", 130.0, 600.0},
                                           RollBehindCase{&kLasVegas, "19R", -250.0, 700.0},
                                           RollBehindCase{&kvr::test::kNewYork, "22L", 100.0, 400.0},
                                           RollBehindCase{&kLosAngeles, "25R", 180.0, 0.0},
                                           RollBehindCase{&kLasVegas, "26R", -150.0, 0.0},
                                           // Rolled out to taxi speed on the runway, its reports next seen
                                           // far behind it on the taxiway (EVA620 at Los Angeles: 33 kt,
                                           // then 190 m back and 135 m aside).
                                           RollBehindCase{&kLosAngeles, "25L", 135.0, 190.0, 27.0},
                                           // No report for 50 s: it has stopped on the runway by then.
                                           RollBehindCase{&kLosAngeles, "25L", 135.0, 190.0, 33.0, 50.0},
                                           RollBehindCase{&kLasVegas, "19R", -200.0, 400.0, 21.0},
                                           RollBehindCase{&kvr::test::kNewYork, "22L", 100.0, 300.0, 15.0}),
                         rollBehindName);

// EVA620 at Los Angeles as the App reported it: its roll has stopped on the
// runway past its last report there before the next one comes, 190 m back on
// the parallel taxiway. It turns off toward the taxiway from where it stands
// and taxis back after its reports: never hidden, never sideways.
TEST_F(RunwayExitTest, ARollStoppedPastItsReportsTurnsOffFromWhereItStandsAndTaxisBack)
{
    at(kLosAngeles);
    const auto r = kvr::test::reportsFromFile("landing-roll-stops-then-taxis-back-klax.csv");
    ASSERT_EQ(r.size(), 22u);
    playReports(r, 0x89A0B4, "EVA620");
    run(6000);
    stopThread();
    const auto report = motion();
    ASSERT_EQ(report.objects.size(), 1u) << "hidden and shown again";
    failOnFindings(report);
    EXPECT_EQ(report.total.speedSnaps, 0u);
    const std::vector<Write> w = traceWrites();
    ASSERT_FALSE(w.empty());
    EXPECT_LT(metres(w.back().at, {r.back().lat, r.back().lon}), 60.0);
}

// ---- Rolls their reports lead off the runway's edge ----
//
// The roll-out slows along the centre line; its next report lies just past
// the runway's edge at 31 kt, its track 17 degrees off the runway toward that
// side (an exit angled off it), and the ones after on along the exit, further
// off, at 24 kt and then 20 kt until they stop.
namespace {

struct EdgeExitCase {
    const Airport* airport;
    const char* runway;
    double side; // 1: the exit leaves to the right, -1: to the left
};

std::string edgeExitName(const ::testing::TestParamInfo<EdgeExitCase>& info)
{
    const EdgeExitCase& k = info.param;
    const char* icao = k.airport == &kLasVegas     ? "KLAS"
                       : k.airport == &kLosAngeles ? "KLAX"
                       : k.airport == &kvr::test::kNewYork ? "KJFK"
                                                           : "OMDB";
    return fmt::format("{}_{}_{}", icao, k.runway, k.side > 0.0 ? "right" : "left");
}

class EdgeExitTest : public RunwayExitTest, public ::testing::WithParamInterface<EdgeExitCase> {
protected:
    double halfWidthM(const char* ident) const
    {
        for (const auto& r : runways)
            if (r.low.ident == ident || r.high.ident == ident)
                return r.widthFt * 0.3048 / 2.0;
        ADD_FAILURE() << "no runway " << ident;
        return 0.0;
    }
    // A 3 degree approach from 4 NM at 135 kt, touching down 400 m past the
    // landing threshold, the roll braking 3 kt/s to 45 kt, reported every
    // 5 s; then the exit's reports.
    std::vector<kvr::standin::TrackPoint> reports(const EdgeExitCase& k, bool shortOfDisplacedThreshold = false)
    {
        const auto& end = kvr::standin::gf_runwayEnd(runways, k.runway);
        const auto& other = kvr::standin::gf_oppositeEnd(runways, k.runway);
        hdg = gf_initialBearing(end.threshold, other.threshold) / kDeg;
        threshold = end.threshold;
        const double touchM = (shortOfDisplacedThreshold ? 0.0 : end.displacedFt * 0.3048) + 400.0;
        const LatLon touch = kvr::test::movedMetres(end.threshold, hdg, touchM);
        // Short of a displaced threshold, on at 45 kt past where the shown
        // aircraft touches down.
        std::vector<kvr::standin::TrackPoint> out =
            approachAndRoll(end, hdg, touch, 30.0, shortOfDisplacedThreshold ? 20.0 : 0.0);
        const kvr::standin::TrackPoint last = out.back();
        const double alongM = metres(end.threshold, {last.lat, last.lon});
        const auto onExit = [&](double along, double across) {
            return kvr::test::movedMetres(kvr::test::movedMetres(end.threshold, hdg, along), hdg + 90.0 * k.side, across);
        };
        const double edgeM = halfWidthM(k.runway) + 9.0;
        double t = last.t + 5.0;
        out.push_back(kvr::test::feedReport(t, onExit(alongM + 100.0, edgeM), end.elevationFt, 31.0,
                                            std::fmod(hdg + 17.0 * k.side + 360.0, 360.0), true));
        const double exitTrack = hdg + 30.0 * k.side;
        LatLon at = onExit(alongM + 215.0, edgeM + 45.0);
        t += 10.0;
        for (int i = 0; i < 6; ++i, t += 10.0) {
            const double kt = i == 0 ? 24.0 : 20.0;
            out.push_back(kvr::test::feedReport(t, at, end.elevationFt, kt, std::fmod(exitTrack + 360.0, 360.0), true));
            at = kvr::test::movedMetres(at, exitTrack, 20.0 * 1852.0 / 3600.0 * 10.0);
        }
        for (int i = 0; i < 3; ++i, t += 10.0)
            out.push_back(kvr::test::feedReport(t, at, end.elevationFt, 0.0, std::fmod(exitTrack + 360.0, 360.0), true));
        return out;
    }
    // Plays the case's reports; the trace shows it throughout, smooth, with
    // no finding that fails a runway exit.
    kvr::standin::MotionReport playShown(const std::vector<kvr::standin::TrackPoint>& r, uint32_t hexid)
    {
        playReports(r, hexid, "UAE160");
        run(6000);
        stopThread();
        auto report = expectShownAndSmooth();
        failOnFindings(report);
        return report;
    }
    double hdg = 0.0;
    LatLon threshold;
};

} // namespace

// It rolls onto the exit after its reports, its speed falling as a roll
// brakes: once past the runway's edge it never turns back across toward the
// centre line to turn off from there, nor slides, nor drops its speed in a
// tick.
TEST_P(EdgeExitTest, TurnsOffFromWhereItRollsNeverBackAcrossTheRunway)
{
    const EdgeExitCase& k = GetParam();
    at(*k.airport);
    const auto r = reports(k);
    EXPECT_EQ(playShown(r, 0x4C6100 + static_cast<uint32_t>(r.size())).total.speedSnaps, 0u);
    const double edgeM = halfWidthM(k.runway) + 3.0;
    double furthest = 0.0;
    bool off = false;
    for (const Write& w : traceWrites()) {
        if (!w.onGround)
            continue;
        const double across = k.side * gf_relativePosition(threshold, hdg * kDeg, w.at).acrossM;
        off = off || across > edgeM;
        furthest = std::max(furthest, across);
        if (off)
            EXPECT_GT(across, furthest - 3.0) << "at " << w.t << " s back toward the centre line, " << across << " m off it";
    }
    EXPECT_TRUE(off) << "never left the runway";
}

INSTANTIATE_TEST_SUITE_P(Generated, EdgeExitTest,
                         ::testing::Values(EdgeExitCase{&kvr::test::kDubai, "30L", -1.0},
                                           EdgeExitCase{&kLosAngeles, "25R", 1.0},
                                           EdgeExitCase{&kLasVegas, "26L", 1.0},
                                           EdgeExitCase{&kvr::test::kNewYork, "31L", -1.0}),
                         edgeExitName);

// The same reports touching down 400 m past the runway's end, short of its
// displaced threshold, and rolling on at 45 kt for 20 s more before the
// exit: the shown aircraft is held up until past that threshold and touches
// down further on, the first 1.4 km of its reports' roll-out behind it. It
// rolls on, and never runs back along the runway to them (a reversal at
// 90 kt).
class HeldPastDisplacedThresholdTest : public EdgeExitTest {};

TEST_P(HeldPastDisplacedThresholdTest, RollsOnPastTheReportsBehindIt)
{
    const EdgeExitCase& k = GetParam();
    at(*k.airport);
    const auto r = reports(k, true);
    // Touched down at 90 kt this far past its reports, its first leg ends at
    // a 45-kt report too near to brake into: it brakes as a roll does and
    // comes to it faster, never dropping its speed within a second.
    EXPECT_EQ(playShown(r, 0x4C6200 + static_cast<uint32_t>(r.size())).total.speedSnaps, 0u);
}

INSTANTIATE_TEST_SUITE_P(Generated, HeldPastDisplacedThresholdTest,
                         ::testing::Values(EdgeExitCase{&kvr::test::kNewYork, "31L", -1.0},
                                           EdgeExitCase{&kvr::test::kNewYork, "13R", 1.0},
                                           EdgeExitCase{&kLasVegas, "08L", 1.0},
                                           EdgeExitCase{&kvr::test::kDubai, "12R", -1.0}),
                         edgeExitName);
