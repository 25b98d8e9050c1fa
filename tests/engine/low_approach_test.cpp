// Landings whose reports read low near the ground (pressure altitudes on a
// high-pressure day): generated approaches to runways of Las Vegas, Los
// Angeles, New York JFK and Dubai, played against the stand-in simulator and
// judged on its trace. The aircraft is flown down its final to the runway and
// touches down on it, never on the approach before it nor beside it; an
// approach whose reports are right touches down where its reports do.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/geodesy.h"
#include "core/settings_snapshot.h"
#include "engine/geometry.h"
#include "feed/qnh.h"
#include "runways/runway_table.h"
#include "standins/track_generator.h"
#include "tests/engine/runway_traffic_fixture.h"

namespace {

using kvr::standin::TrackPoint;
using Airport = kvr::test::RecordedAirport;
using Write = kvr::test::TraceWrite;

constexpr double kDeg = 3.141592653589793 / 180.0;
constexpr double kMps = 1852.0 / 3600.0; // metres per second in a knot
constexpr double kFtPerM = 1.0 / 0.3048;

// The generated landing: a 3 degree final at 140 kt from 10 km out, aimed at
// the point 400 m past the threshold where the reports put it on the ground;
// then a roll slowing by 3 kt/s to 20 kt. A report every 10 s.
constexpr double kStartOutM = 10000.0;
constexpr double kAimM = 400.0;
constexpr double kFinalKt = 140.0;
constexpr double kTouchKt = 130.0;
constexpr double kReportS = 10.0;
// The reports read low by the case's amount over the last 3 km, the error
// growing in over the 2 km before.
constexpr double kLowFromM = 5000.0;
constexpr double kLowFullM = 3000.0;
// A visual final that joins the centre line late: its reports lie the case's
// amount beside the line until this far out, then close in on the threshold;
// or the whole landing's reports lie beside it, the roll's too.
constexpr double kJoinM = 800.0;

struct LowApproach {
    const Airport* airport;
    const char* runway;
    double lowFt; // how much the reports read low near the ground; 0: right
    double besideM = 0.0; // how far right of the centre line the final's reports lie
    bool offsetAll = false; // the roll's reports too
    bool frozen = false;    // the report a kilometre out comes twice more, unchanged
    double crossDeg = 0.0;  // a low pass: its way across the field off the runway's heading
    double passFt = 0.0;    // a low pass along the runway: its true height over it
    int qnh = 1013;         // the day's pressure, as the feed gives it (hPa)
};

std::string caseName(const ::testing::TestParamInfo<LowApproach>& info)
{
    const LowApproach& k = info.param;
    const std::string icao = k.airport == &kvr::test::kLasVegas     ? "KLAS"
                             : k.airport == &kvr::test::kLosAngeles ? "KLAX"
                             : k.airport == &kvr::test::kNewYork    ? "KJFK"
                                                                    : "OMDB";
    if (k.passFt > 0.0)
        return fmt::format("{}_{}_{:.0f}ft_pass_reading_{:.0f}ft_low_qnh_{}", icao, k.runway, k.passFt, k.lowFt, k.qnh);
    if (k.crossDeg != 0.0)
        return fmt::format("{}_{}_{:.0f}ft_low_crossing_{}deg_{}", icao, k.runway, k.lowFt, std::lround(std::fabs(k.crossDeg)),
                           k.crossDeg < 0.0 ? "left" : "right");
    return fmt::format("{}_{}_{:.0f}ft_low{}{}", icao, k.runway, k.lowFt,
                       k.besideM > 0.0 ? fmt::format("_{:.0f}m_beside{}{}", k.besideM, k.offsetAll ? "_all" : "",
                                                     k.frozen ? "_frozen" : "")
                                       : "",
                       k.qnh != 1013 ? fmt::format("_qnh_{}", k.qnh) : "");
}

// The airport and runway alone, for cases whose reports the test shapes.
std::string runwayName(const ::testing::TestParamInfo<LowApproach>& info)
{
    const std::string name = caseName(info);
    return name.substr(0, name.find('_', name.find('_') + 1));
}

// Generated traffic over a recorded airport's runways.
class LowFieldTest : public kvr::test::RunwayTrafficTest {
protected:
    explicit LowFieldTest(const char* trace) : RunwayTrafficTest(trace) {}

    // The App's reports: pressure altitudes, as the day's pressure makes them read.
    void SetUp() override
    {
        RunwayTrafficTest::SetUp();
        m_mode = g_modeSettings.load();
        g_modeSettings.store(std::make_shared<const ModeSettings>(ModeSettings{m_mode->sim, true}));
    }
    void TearDown() override
    {
        CurrentQnh.store(1013);
        g_modeSettings.store(m_mode);
        RunwayTrafficTest::TearDown();
    }

    // The airport's runways at its field elevation, as the stand-in's flat
    // ground around it.
    void atAirport(const Airport& a)
    {
        at(a);
        runwayTable.runways = kvr::test::publishedRunways(kvr::test::recordedRunwaysCsv(a), a.fieldFt);
        runways = kvr::standin::gf_loadRunwayCsv(kvr::test::recordedRunwaysCsv(a));
    }

    // The landing on `ident`: its reports, the threshold and the heading.
    std::vector<TrackPoint> landingReports(const std::string& ident, double fieldFt, double lowFt, double besideM,
                                           bool offsetAll, bool frozen = false)
    {
        const kvr::standin::RunwayGeometry* g = nullptr;
        for (const auto& r : runways)
            if (r.low.ident == ident || r.high.ident == ident)
                g = &r;
        const auto& end = kvr::standin::gf_runwayEnd(runways, ident);
        const auto& other = kvr::standin::gf_oppositeEnd(runways, ident);
        threshold = kvr::test::publishedLandingThreshold(*g, end);
        headingDeg = gf_initialBearing(end.threshold, other.threshold) / kDeg;
        auto point = [&](double alongM) {
            return gf_destinationPoint(threshold, {(alongM >= 0.0 ? headingDeg : headingDeg + 180.0) * kDeg,
                                                   std::fabs(alongM) * kFtPerM});
        };
        const double glide = std::tan(3.0 * kDeg);
        const double vsFpm = -kFinalKt * kMps * glide * kFtPerM * 60.0;
        std::vector<TrackPoint> out;
        double frozenFrom = -1.0;
        const double touchT = (kStartOutM + kAimM) / (kFinalKt * kMps);
        for (double t = 0.0;; t += kReportS) {
            TrackPoint p;
            p.t = t;
            p.trackDeg = headingDeg;
            double along = 0.0;
            if (t < touchT) {
                along = -kStartOutM + t * kFinalKt * kMps;
                const double out = -along;
                const double low = lowFt * std::clamp((kLowFromM - out) / (kLowFromM - kLowFullM), 0.0, 1.0);
                p.altFt = fieldFt + (kAimM - along) * glide * kFtPerM - low;
                p.gsKt = kFinalKt;
                p.vsFpm = vsFpm;
            } else {
                const double s = t - touchT;
                const double kt = std::max(kTouchKt - 3.0 * s, 20.0);
                along = kAimM + (kTouchKt + kt) / 2.0 * kMps * s;
                p.altFt = fieldFt;
                p.gsKt = kt;
                p.onGround = true;
                if (kt <= 20.0)
                    break;
            }
            LatLon at = point(along);
            if (const double beside = besideM * (offsetAll ? 1.0 : std::clamp(-along / kJoinM, 0.0, 1.0)); beside > 0.0)
                at = gf_destinationPoint(at, {(headingDeg + 90.0) * kDeg, beside * kFtPerM});
            p.lat = at.latitude;
            p.lon = at.longitude;
            // Frozen: the feed repeats the first report within a kilometre of
            // the threshold for the next 20 s.
            if (frozen && frozenFrom < 0.0 && along > -1000.0) {
                frozenFrom = p.t;
            } else if (frozen && frozenFrom >= 0.0 && p.t - frozenFrom <= 20.0) {
                const double t = p.t;
                p = out.back();
                p.t = t;
            }
            out.push_back(p);
        }
        return out;
    }

    // A low pass across the field: a 3 degree descent at 130 kt toward the
    // threshold of `ident`, `crossDeg` off its heading, down to 400 ft over
    // that point, then level on across the field for 1 km; the reports
    // reading low by `lowFt` as on the final above. Over 800 m further they
    // come down to read 66 ft, and there, off the runways, they freeze: the
    // same report every 10 s for a minute, then none.
    std::vector<TrackPoint> lowPassReports(const std::string& ident, double fieldFt, double lowFt, double crossDeg)
    {
        const auto& end = kvr::standin::gf_runwayEnd(runways, ident);
        const auto& other = kvr::standin::gf_oppositeEnd(runways, ident);
        threshold = end.threshold;
        headingDeg = gf_initialBearing(end.threshold, other.threshold) / kDeg + crossDeg;
        const double frozenAlongM = 1800.0;
        const double glide = std::tan(3.0 * kDeg);
        const double passFt = 400.0;
        std::vector<TrackPoint> out;
        for (double t = 0.0;; t += kReportS) {
            const double along = std::min(-kStartOutM + t * kTouchKt * kMps, frozenAlongM);
            const double low = lowFt * std::clamp((kLowFromM + along) / (kLowFromM - kLowFullM), 0.0, 1.0);
            const LatLon at = gf_destinationPoint(threshold, {(along >= 0.0 ? headingDeg : headingDeg + 180.0) * kDeg,
                                                              std::fabs(along) * kFtPerM});
            TrackPoint p;
            p.t = t;
            p.lat = at.latitude;
            p.lon = at.longitude;
            p.trackDeg = headingDeg;
            p.gsKt = kTouchKt;
            const double sink = std::clamp((along - (frozenAlongM - 800.0)) / 800.0, 0.0, 1.0) * (passFt - lowFt - 66.0);
            p.altFt = fieldFt + passFt + std::max(-along, 0.0) * glide * kFtPerM - low - sink;
            p.vsFpm = along < 0.0 ? -kTouchKt * kMps * glide * kFtPerM * 60.0 : 0.0;
            if (along >= frozenAlongM) {
                for (int i = 0; i < 7; ++i, p.t += kReportS)
                    out.push_back(p);
                return out;
            }
            out.push_back(p);
        }
    }

    // Metres past the threshold along the runway (negative: before it).
    double pastThresholdM(const LatLon& p) const
    {
        return gf_relativePosition(threshold, headingDeg * kDeg, p).alongM;
    }

    // The trace shows one touch-down, on the runway at or past the
    // threshold (the trace check finds none short of it nor off the runways)
    // and no further than `latestM` past it, and the aircraft stays on the
    // ground after it; no jump, nothing under the ground, no snap of the
    // ground speed, no removal while rolling. Returns where it touched down,
    // metres past the threshold (NaN: never).
    double expectOneTouchDown(double latestM)
    {
        const auto motion = traceMotion(runways);
        EXPECT_EQ(motion.total.jumps, 0u);
        EXPECT_EQ(motion.total.belowGround, 0u);
        EXPECT_EQ(motion.total.shortTouchDowns, 0u);
        EXPECT_EQ(motion.total.offRunwayTouchDowns, 0u);
        EXPECT_EQ(motion.total.speedSnaps, 0u);
        EXPECT_EQ(motion.total.removedRolling, 0u);
        const std::vector<Write> w = traceWrites();
        const auto touch = std::adjacent_find(w.begin(), w.end(), [](const Write& a, const Write& b) {
            return !a.onGround && b.onGround && b.kts > 40.0;
        });
        if (touch == w.end()) {
            ADD_FAILURE() << "never touched down";
            return std::numeric_limits<double>::quiet_NaN();
        }
        const double past = pastThresholdM((touch + 1)->at);
        EXPECT_GE(past, 0.0) << "touched down before the threshold";
        EXPECT_LE(past, latestM);
        const auto again = std::find_if(touch + 1, w.end(), [](const Write& x) { return !x.onGround; });
        EXPECT_EQ(again, w.end()) << "in the air again at " << again->t << " s";
        return past;
    }

    LatLon threshold;
    double headingDeg = 0.0;

private:
    std::shared_ptr<const ModeSettings> m_mode;
};

class LowApproachTest : public LowFieldTest, public ::testing::WithParamInterface<LowApproach> {
protected:
    LowApproachTest() : LowFieldTest("kelo_low_approach_trace.jsonl") {}
};

// The aircraft touches down on its runway, at or past the threshold, in the
// touch-down zone, whatever the reports' altitudes say; it never writes under
// the ground nor jumps, and the trace check finds no touch-down before the
// runway. With right reports it touches down where they put it on the ground.
TEST_P(LowApproachTest, TouchesDownOnTheRunwayItIsLinedUpWith)
{
    const LowApproach& k = GetParam();
    atAirport(*k.airport);
    CurrentQnh.store(k.qnh);
    const std::vector<TrackPoint> reports = landingReports(k.runway, k.airport->fieldFt, k.lowFt, k.besideM, k.offsetAll, k.frozen);
    playReports(reports, 0x4C5700 + static_cast<uint32_t>(k.lowFt), "KLM1775");
    run(3000);
    // Flown down to the touch-down zone, not held on to float along the
    // runway, and no bounce after.
    const double past = expectOneTouchDown(1000.0);
    if (k.lowFt == 0.0) {
        EXPECT_NEAR(past, kAimM, 250.0) << "right reports touch down where they reach the ground";
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, LowApproachTest,
                         ::testing::Values(LowApproach{&kvr::test::kLasVegas, "26L", 250.0},
                                           LowApproach{&kvr::test::kLasVegas, "26R", 400.0},
                                           LowApproach{&kvr::test::kLasVegas, "26L", 0.0},
                                           LowApproach{&kvr::test::kLasVegas, "19R", 250.0, 230.0},
                                           LowApproach{&kvr::test::kLasVegas, "19R", 250.0, 290.0, true},
                                           LowApproach{&kvr::test::kLasVegas, "19R", 250.0, 290.0, true, true},
                                           LowApproach{&kvr::test::kLosAngeles, "24R", 300.0},
                                           LowApproach{&kvr::test::kLosAngeles, "25R", 350.0},
                                           LowApproach{&kvr::test::kLosAngeles, "25L", 0.0},
                                           LowApproach{&kvr::test::kLosAngeles, "24R", 300.0, 200.0},
                                           LowApproach{&kvr::test::kNewYork, "04R", 350.0},
                                           LowApproach{&kvr::test::kNewYork, "22L", 300.0},
                                           LowApproach{&kvr::test::kNewYork, "04R", 0.0},
                                           LowApproach{&kvr::test::kDubai, "12L", 300.0},
                                           LowApproach{&kvr::test::kDubai, "30R", 400.0},
                                           LowApproach{&kvr::test::kDubai, "12R", 400.0},
                                           LowApproach{&kvr::test::kDubai, "30L", 350.0},
                                           LowApproach{&kvr::test::kDubai, "30L", 0.0},
                                           // A high-pressure day's pressure altitudes, the program knowing the day's pressure.
                                           LowApproach{.airport = &kvr::test::kNewYork, .runway = "22L", .lowFt = 300.0, .qnh = 1024},
                                           LowApproach{.airport = &kvr::test::kLasVegas, .runway = "26L", .lowFt = 250.0, .qnh = 1022},
                                           LowApproach{.airport = &kvr::test::kDubai, .runway = "30R", .lowFt = 400.0, .qnh = 1028}),
                         caseName);

class FrozenLowPassTest : public LowApproachTest {};

// Airborne reports that read level near the ground away from every runway,
// and then freeze there, are no landing: the aircraft flies them as they
// read and, with no report to go on, flies on until it is hidden. It never
// comes down onto the ground off the runways, where no aircraft lands.
TEST_P(FrozenLowPassTest, NeverTouchesDownWhereItsReportsFroze)
{
    const LowApproach& k = GetParam();
    atAirport(*k.airport);
    playReports(lowPassReports(k.runway, k.airport->fieldFt, k.lowFt, k.crossDeg), 0x4C5800 + static_cast<uint32_t>(k.lowFt),
                "KLM1776");
    run(6000);
    const auto motion = traceMotion(runways);
    EXPECT_EQ(motion.total.jumps, 0u);
    EXPECT_EQ(motion.total.belowGround, 0u);
    EXPECT_EQ(motion.total.offRunwayTouchDowns, 0u);
    EXPECT_EQ(motion.total.speedSnaps, 0u);
    EXPECT_EQ(motion.total.removedRolling, 0u);
    const std::vector<Write> w = traceWrites();
    ASSERT_FALSE(w.empty());
    const auto down = std::find_if(w.begin(), w.end(), [](const Write& x) { return x.onGround; });
    EXPECT_EQ(down, w.end()) << "on the ground at " << down->t << " s, " << pastThresholdM(down->at) << " m past the threshold";
}

INSTANTIATE_TEST_SUITE_P(Generated, FrozenLowPassTest,
                         ::testing::Values(LowApproach{&kvr::test::kLasVegas, "26L", 234.0, 0.0, false, false, 60.0},
                                           LowApproach{&kvr::test::kLosAngeles, "24R", 250.0, 0.0, false, false, 60.0},
                                           LowApproach{&kvr::test::kNewYork, "22L", 280.0, 0.0, false, false, -45.0},
                                           LowApproach{&kvr::test::kDubai, "30R", 220.0, 0.0, false, false, 90.0}),
                         caseName);

// A landing on a low-pressure day whose reports read 200 ft high near the
// ground (QNH 1006) and stay airborne 1.5 km down the runway, 50 ft over it,
// as real reports often do until the roll has slowed.
class LowPressureLandingTest : public LowApproachTest {};

// A landing is no pass for reading high on a low-pressure day: it touches
// down on its runway in the touch-down zone and stays down.
TEST_P(LowPressureLandingTest, TouchesDownThoughItsReportsReadHighOverTheRunway)
{
    const LowApproach& k = GetParam();
    atAirport(*k.airport);
    CurrentQnh.store(1006);
    std::vector<TrackPoint> reports = landingReports(k.runway, k.airport->fieldFt, -200.0, 0.0, false);
    for (TrackPoint& p : reports)
        if (p.onGround && pastThresholdM({p.lat, p.lon}) < 1500.0) {
            p.onGround = false;
            p.altFt = k.airport->fieldFt + 200.0 + 50.0;
        }
    playReports(reports, 0x4C5A00, "KLM1778");
    run(3000);
    // In the touch-down zone: its aim point is 1 km past the threshold at the
    // most, and the reports put it no earlier on the ground.
    expectOneTouchDown(1100.0);
}

INSTANTIATE_TEST_SUITE_P(Generated, LowPressureLandingTest,
                         ::testing::Values(LowApproach{&kvr::test::kNewYork, "22L", 0.0},
                                           LowApproach{&kvr::test::kLosAngeles, "24R", 0.0}),
                         runwayName);

// An arrival on a low-pressure day: its reports are pressure altitudes and
// read high near the ground by the day's error, 27 ft a hectopascal under
// the standard (about 600 ft at 991 hPa), the whole landing long.
class LowPressureArrivalTest : public LowApproachTest {
protected:
    // The steepest sink (ft/min, negative) over 2 s from each airborne write
    // `from` takes, to one still airborne.
    template <typename From>
    static double steepestSinkFpm(const std::vector<Write>& w, From from)
    {
        double steepest = 0.0;
        for (size_t i = 0, j = 0; i < w.size() && !w[i].onGround; ++i) {
            while (j < w.size() && w[j].t < w[i].t + 2.0)
                ++j;
            if (j < w.size() && !w[j].onGround && from(w[i]))
                steepest = std::min(steepest, (w[j].heightFt - w[i].heightFt) / (w[j].t - w[i].t) * 60.0);
        }
        return steepest;
    }
    // The whole landing, its reports reading high by the day's error, played
    // and flown to one touch-down where right reports reach the ground.
    void playArrival(const LowApproach& k, uint32_t hexid, const char* callsign)
    {
        const double highFt = (1013.25 - k.qnh) * 27.0;
        playReports(landingReports(k.runway, k.airport->fieldFt, -highFt, 0.0, false), hexid + static_cast<uint32_t>(k.qnh),
                    callsign);
        run(3000);
        EXPECT_NEAR(expectOneTouchDown(1000.0), kAimM, 250.0);
    }
};

// It is flown down the glide slope its reports would be on were they true:
// over the threshold at a landing's height, never diving at the runway, and
// down where right reports reach the ground.
TEST_P(LowPressureArrivalTest, FliesItsGlideSlopeAndTouchesDownWhereItsReportsReachTheGround)
{
    const LowApproach& k = GetParam();
    atAirport(*k.airport);
    CurrentQnh.store(k.qnh);
    playArrival(k, 0x4C5B00, "KLM1779");
    const std::vector<Write> w = traceWrites();
    const auto over = std::find_if(w.begin(), w.end(), [&](const Write& x) { return pastThresholdM(x.at) >= 0.0; });
    ASSERT_NE(over, w.end());
    const double overThresholdFt = over->onGround ? 0.0 : over->heightFt;
    const double steepestFpm = steepestSinkFpm(w, [&](const Write& x) { return pastThresholdM(x.at) > -3000.0; });
    EXPECT_LE(overThresholdFt, 120.0) << "over the threshold";
    EXPECT_GE(steepestFpm, -1300.0) << "a dive at the runway";
}

// The day's pressure comes to be known while the arrival is on its final
// (the weather reaches the program after the traffic): its reports read
// 600 ft high from there on, and it is still brought down without a dive.
TEST_P(LowPressureArrivalTest, ComesDownWithoutADiveWhenThePressureBecomesKnownOnItsFinal)
{
    const LowApproach& k = GetParam();
    atAirport(*k.airport);
    const double highFt = (1013.25 - k.qnh) * 27.0;
    const std::vector<TrackPoint> reports = landingReports(k.runway, k.airport->fieldFt, -highFt, 0.0, false);
    const auto known = std::find_if(reports.begin(), reports.end(),
                                    [&](const TrackPoint& p) { return pastThresholdM({p.lat, p.lon}) > -6000.0; });
    const uint32_t hexid = 0x4C5C00 + static_cast<uint32_t>(k.qnh);
    playReports({reports.begin(), known}, hexid, "KLM1780");
    CurrentQnh.store(k.qnh);
    playReports({known, reports.end()}, hexid, "KLM1780");
    run(3000);
    EXPECT_NEAR(expectOneTouchDown(1000.0), kAimM, 250.0);
    EXPECT_GE(steepestSinkFpm(traceWrites(), [](const Write& x) { return x.heightFt < 3000.0; }), -1500.0) << "a dive";
}

// Another aircraft's report came in before the day's pressure became known
// (one the engine takes no further: airborne at the field's altitude), and
// the arrival's first one comes in right after it: the arrival is placed on
// its glide slope at once, not brought down to it over the next minute.
TEST_P(LowPressureArrivalTest, AppearingJustAfterThePressureBecomesKnownFliesItsGlideSlope)
{
    const LowApproach& k = GetParam();
    atAirport(*k.airport);
    TrackPoint before;
    before.lat = k.airport->reference.latitude + 0.05;
    before.lon = k.airport->reference.longitude;
    before.altFt = k.airport->fieldFt + 50.0;
    before.gsKt = 150.0;
    playReports({before}, 0x4C5D00 + static_cast<uint32_t>(k.qnh), "KLM1781");
    CurrentQnh.store(k.qnh);
    playArrival(k, 0x4C5E00, "KLM1782");
    const double steepestFpm = steepestSinkFpm(traceWrites(), [](const Write&) { return true; });
    EXPECT_GE(steepestFpm, -1000.0) << "brought down to its glide slope";
}

INSTANTIATE_TEST_SUITE_P(Generated, LowPressureArrivalTest,
                         ::testing::Values(LowApproach{.airport = &kvr::test::kLosAngeles, .runway = "24R", .lowFt = 0.0, .qnh = 991},
                                           LowApproach{.airport = &kvr::test::kNewYork, .runway = "04R", .lowFt = 0.0, .qnh = 998},
                                           LowApproach{.airport = &kvr::test::kDubai, .runway = "12L", .lowFt = 0.0, .qnh = 1002}),
                         [](const ::testing::TestParamInfo<LowApproach>& info) {
                             return fmt::format("{}_qnh_{}", runwayName(info), info.param.qnh);
                         });

// The App's pressure altitudes near the ground come down by the day's error
// on a low-pressure day (fading out by 10,000 ft), never on the ground nor on
// a high-pressure day; the web API's come corrected already. Where the
// pressure changes, each aircraft's error is eased toward the new one at
// 10 ft a second, while an aircraft new since takes the whole error at once.
TEST(PressureCorrection, TheAppsAltitudesNearTheGroundComeDownByTheDaysErrorEasedIn)
{
    const auto mode = g_modeSettings.load();
    const int32_t clock = engineClock.load();
    auto useApp = [&](bool app) { g_modeSettings.store(std::make_shared<const ModeSettings>(ModeSettings{mode->sim, app})); };
    auto sampleFt = [](double altitude, PressureEase& ease) {
        LiveTrafficRecord r;
        r.altitude = altitude;
        r.airborne = altitude > 0.0;
        TrafficSample s = gf_sampleFromRecord(r);
        gf_takeDownLowPressureError(s, ease);
        return s.altitudeFt;
    };
    const double errorFt = (1013.25 - 991) * 27.0;
    useApp(true);
    CurrentQnh.store(991);
    PressureEase known;
    EXPECT_NEAR(sampleFt(1000.0, known), 1000.0 - errorFt, 1e-9);
    EXPECT_NEAR(sampleFt(3000.0, known), 3000.0 - errorFt, 1e-9);
    EXPECT_NEAR(sampleFt(6500.0, known), 6500.0 - errorFt / 2.0, 1e-9);
    EXPECT_EQ(sampleFt(12000.0, known), 12000.0);
    EXPECT_EQ(sampleFt(0.0, known), 0.0);
    useApp(false);
    EXPECT_EQ(sampleFt(1000.0, known), 1000.0) << "the web API's altitude";
    useApp(true);
    CurrentQnh.store(1020);
    EXPECT_EQ(gf_sampleAltitudeReadsLowByFt(), (1020 - 1013.25) * 27.0);
    engineClock.store(clock + 100);
    EXPECT_NEAR(sampleFt(1000.0, known), 1000.0 - errorFt + 10.0, 1e-9) << "eased out at 10 ft a second";
    PressureEase newcomer;
    EXPECT_EQ(sampleFt(1000.0, newcomer), 1000.0) << "an aircraft new on the high-pressure day";
    engineClock.store(clock + 10000);
    EXPECT_EQ(sampleFt(1000.0, known), 1000.0) << "a high-pressure day's, once eased out";

    CurrentQnh.store(1013);
    EXPECT_EQ(sampleFt(1000.0, known), 1000.0);
    CurrentQnh.store(991);
    engineClock.store(clock + 10100);
    EXPECT_NEAR(sampleFt(1000.0, known), 990.0, 1e-9) << "one second after the pressure became known";
    PressureEase late;
    EXPECT_NEAR(sampleFt(1000.0, late), 1000.0 - errorFt, 1e-9) << "an aircraft new since the pressure became known";
    engineClock.store(clock + 10200);
    EXPECT_NEAR(sampleFt(1000.0, known), 980.0, 1e-9);
    EXPECT_NEAR(sampleFt(1000.0, late), 1000.0 - errorFt, 1e-9);
    engineClock.store(clock + 10150);
    EXPECT_NEAR(sampleFt(1000.0, known), 980.0, 1e-9) << "the clock gone back";
    engineClock.store(clock + 20000);
    EXPECT_NEAR(sampleFt(1000.0, known), 1000.0 - errorFt, 1e-9);

    CurrentQnh.store(1013);
    engineClock.store(clock);
    g_modeSettings.store(mode);
}

// A landing whose altitude freezes on short final while its positions go on
// (JFK, DAL407: 300 ft and -768 ft/min three times over, the last 1 km past
// the threshold, then on the ground): the reports over the runway read well
// above it, but still read a descent, so they are no pass.
class FrozenAltitudeLandingTest : public LowApproachTest {};

TEST_P(FrozenAltitudeLandingTest, TouchesDownOnItsRunway)
{
    const LowApproach& k = GetParam();
    atAirport(*k.airport);
    std::vector<TrackPoint> reports = landingReports(k.runway, k.airport->fieldFt, 0.0, 0.0, false);
    std::optional<TrackPoint> frozen;
    for (TrackPoint& p : reports) {
        const double past = pastThresholdM({p.lat, p.lon});
        if (!frozen && !p.onGround && past > -1500.0)
            frozen = p;
        else if (frozen && past < 1000.0) {
            p.onGround = false;
            p.altFt = frozen->altFt;
            p.vsFpm = frozen->vsFpm;
            p.gsKt = frozen->gsKt;
        }
    }
    playReports(reports, 0x4C5B00, "KLM1779");
    run(3000);
    expectOneTouchDown(1100.0);
}

INSTANTIATE_TEST_SUITE_P(Generated, FrozenAltitudeLandingTest,
                         ::testing::Values(LowApproach{&kvr::test::kNewYork, "22L", 0.0},
                                           LowApproach{&kvr::test::kDubai, "12L", 0.0}),
                         runwayName);

// A low pass along a runway: a 3 degree final at 130 kt down to `passFt`
// over the threshold (its true height), level along the runway to 300 m past
// its far end, then a climb at 1500 ft/min; a report every 5 s for 5
// minutes. Near the ground the reports read low by `lowFt`, on a day whose
// pressure the feed gives as `qnh`.
class LowPassAlongRunwayTest : public LowApproachTest {
protected:
    std::vector<TrackPoint> alongPassReports(const LowApproach& k)
    {
        const auto& end = kvr::standin::gf_runwayEnd(runways, k.runway);
        const auto& other = kvr::standin::gf_oppositeEnd(runways, k.runway);
        threshold = end.threshold;
        headingDeg = gf_initialBearing(end.threshold, other.threshold) / kDeg;
        lengthM = gf_distanceM(end.threshold, other.threshold);
        const double glide = std::tan(3.0 * kDeg);
        const double climbFromM = lengthM + 300.0;
        std::vector<TrackPoint> out;
        for (double t = 0.0; t < 300.0; t += 5.0) {
            const double along = -kStartOutM + t * kTouchKt * kMps;
            const LatLon at = gf_destinationPoint(threshold, {(along >= 0.0 ? headingDeg : headingDeg + 180.0) * kDeg,
                                                              std::fabs(along) * kFtPerM});
            const double low = k.lowFt * std::clamp((kLowFromM + along) / (kLowFromM - kLowFullM), 0.0, 1.0);
            const double climbFt = std::max(along - climbFromM, 0.0) / (kTouchKt * kMps) * 1500.0 / 60.0;
            TrackPoint p;
            p.t = t;
            p.lat = at.latitude;
            p.lon = at.longitude;
            p.trackDeg = headingDeg;
            p.gsKt = kTouchKt;
            p.altFt = k.airport->fieldFt + k.passFt + std::max(-along, 0.0) * glide * kFtPerM - low + climbFt;
            p.vsFpm = along < 0.0 ? -kTouchKt * kMps * glide * kFtPerM * 60.0 : (along > climbFromM ? 1500.0 : 0.0);
            out.push_back(p);
        }
        return out;
    }

    double lengthM = 0.0;
};

// Reports that fly level along a runway well above it are a pass, whatever
// the final before them looked like: the aircraft flies over the runway at
// its reports' height and climbs away after it, never coming down onto the
// runway to roll along it under them. Whether reports that read low on a
// high-pressure day fly that high over the runway is judged on that day's
// pressure.
TEST_P(LowPassAlongRunwayTest, FliesOverTheRunwayAndClimbsAway)
{
    const LowApproach& k = GetParam();
    atAirport(*k.airport);
    CurrentQnh.store(k.qnh);
    playReports(alongPassReports(k), 0x4C5900 + static_cast<uint32_t>(k.passFt), "KLM1777");
    run(3000);
    const auto motion = traceMotion(runways);
    EXPECT_EQ(motion.total.jumps, 0u);
    EXPECT_EQ(motion.total.belowGround, 0u);
    EXPECT_EQ(motion.total.speedSnaps, 0u);
    EXPECT_EQ(motion.total.airOverspeeds, 0u);
    EXPECT_EQ(motion.total.removedRolling, 0u);
    const std::vector<Write> w = traceWrites();
    ASSERT_FALSE(w.empty());
    const auto down = std::find_if(w.begin(), w.end(), [](const Write& x) { return x.onGround; });
    EXPECT_EQ(down, w.end()) << "on the ground at " << down->t << " s, " << pastThresholdM(down->at) << " m past the threshold";
    double lowestFt = 1e9;
    for (const Write& x : w)
        if (const double past = pastThresholdM(x.at); past >= 0.0 && past <= lengthM)
            lowestFt = std::min(lowestFt, x.heightFt);
    ASSERT_LT(lowestFt, 1e9) << "never over the runway";
    // Flown as the reports read: a high-pressure day's pass as low as its
    // reports put it, but no lower.
    EXPECT_GT(lowestFt, k.passFt - k.lowFt - 50.0) << "came down over the runway under its reports";
    EXPECT_GT(w.back().heightFt, k.passFt + 500.0) << "did not climb away";
}

INSTANTIATE_TEST_SUITE_P(Generated, LowPassAlongRunwayTest,
                         ::testing::Values(LowApproach{.airport = &kvr::test::kNewYork, .runway = "22L", .lowFt = 0.0, .passFt = 300.0},
                                           LowApproach{.airport = &kvr::test::kLosAngeles, .runway = "25R", .lowFt = 0.0, .passFt = 200.0},
                                           LowApproach{.airport = &kvr::test::kDubai, .runway = "30R", .lowFt = 270.0, .passFt = 400.0, .qnh = 1023},
                                           LowApproach{.airport = &kvr::test::kLasVegas, .runway = "26L", .lowFt = 160.0, .passFt = 350.0, .qnh = 1019}),
                         caseName);

} // namespace
