// Braking on the ground, judged on the stand-in simulator's trace: taxi
// reports that freeze for a while and go on, generated on the runways of
// the recorded airports. The aircraft brakes into the stop before it gets
// there and gathers speed again; its speed never snaps.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/geodesy.h"
#include "core/settings_snapshot.h"
#include "liveries/model_database.h"
#include "runways/runway_table.h"
#include "standins/track_generator.h"
#include "tests/engine/runway_traffic_fixture.h"
#include "tests/support/report_files.h"

namespace {

using kvr::standin::TrackPoint;
using Airport = kvr::test::RecordedAirport;
using Written = kvr::test::TraceWrite;
using kvr::test::movedMetres;

constexpr double kMps = 1852.0 / 3600.0; // metres per second in a knot

// Its speed by position, every half second, falls no faster than a taxi
// brakes (about 5 kt/s: no more than 8 kt over a second).
void expectBrakesNoHarderThanATaxi(const std::vector<Written>& w)
{
    std::vector<std::pair<double, LatLon>> half; // the last write of each half second
    for (const Written& x : w)
        if (half.empty() || std::floor(x.t * 2.0) > std::floor(half.back().first * 2.0))
            half.emplace_back(x.t, x.at);
    const auto kt = [&](size_t j) {
        return gf_distanceNm(half[j - 1].second, half[j].second) * 3600.0 / (half[j].first - half[j - 1].first);
    };
    for (size_t i = 3; i < half.size(); ++i)
        EXPECT_LE(kt(i - 2) - kt(i), 8.0) << "at " << half[i].first << " s";
}

// The speeds (kt, by position) of each second aloft from the lift-off, over
// `seconds`; empty when it never lifted off.
std::vector<std::pair<double, double>> secondsAloft(const std::vector<Written>& w, double seconds)
{
    const auto up = std::adjacent_find(w.begin(), w.end(), [](const Written& a, const Written& b) {
        return a.onGround && !b.onGround;
    });
    std::vector<std::pair<double, double>> kt; // seconds after the lift-off, speed over the second before
    if (up == w.end())
        return kt;
    auto last = up;
    for (auto x = up; x != w.end() && x->t <= up->t + seconds; ++x)
        if (x->t - last->t >= 1.0) {
            kt.emplace_back(x->t - up->t, gf_distanceNm(last->at, x->at) * 3600.0 / (x->t - last->t));
            last = x;
        }
    return kt;
}

// Each finding of the trace fails the test, but for those `excused` lets by.
void failOnFindings(const kvr::standin::MotionReport& motion,
                    const std::function<bool(const kvr::standin::MotionFinding&)>& excused = nullptr)
{
    for (const auto& [id, found] : motion.findings)
        for (const kvr::standin::MotionFinding& f : found)
            if (!excused || !excused(f))
                ADD_FAILURE() << "object " << id << ": " << kvr::standin::gf_findingText(f);
}

struct FrozenTaxi {
    const Airport* airport;
    const char* name;
    size_t runway;  // which of the airport's runways the taxiway runs beside
    double kt;      // the speed the reports give
    double frozenS; // the place where they freeze repeated this long
};

// Cases over the four airports: every runway in turn, 17-38 kt, frozen for
// 20-60 s.
std::vector<FrozenTaxi> generated()
{
    const std::pair<const Airport*, const char*> airports[] = {{&kvr::test::kLasVegas, "KLAS"},
                                                                {&kvr::test::kLosAngeles, "KLAX"},
                                                                {&kvr::test::kNewYork, "KJFK"},
                                                                {&kvr::test::kDubai, "OMDB"}};
    std::vector<FrozenTaxi> out;
    for (size_t i = 0; i < 8; ++i)
        out.push_back({airports[i % 4].first, airports[i % 4].second, i / 4, 17.0 + (i * 7 % 8) * 21.0 / 7.0,
                       20.0 + (i * 3 % 8) * 40.0 / 7.0});
    return out;
}

std::string caseName(const ::testing::TestParamInfo<FrozenTaxi>& info)
{
    const FrozenTaxi& k = info.param;
    return fmt::format("{}_runway{}_{:.0f}kt_frozen{:.0f}s", k.name, k.runway, k.kt, k.frozenS);
}

void PrintTo(const FrozenTaxi& k, std::ostream* os)
{
    *os << caseName({k, 0});
}

class GroundBrakingTest : public kvr::test::RunwayTrafficTest, public ::testing::WithParamInterface<FrozenTaxi> {
protected:
    GroundBrakingTest() : RunwayTrafficTest("kelo_ground_braking_trace.jsonl") {}
};

// Taxiing along a parallel taxiway, the reports stop moving (the same place
// at the same speed) for 20-60 s and then go on from there: the aircraft
// brakes to a stand at the place where they froze, no harder than 15 kt in
// a second, stands, and taxis on after them.
TEST_P(GroundBrakingTest, BrakesIntoAFrozenReportAndGoesOn)
{
    const FrozenTaxi& k = GetParam();
    at(*k.airport);
    ASSERT_LT(k.runway, runways.size());
    const kvr::standin::RunwayGeometry& runway = runways[k.runway];
    const double hdg = gf_initialBearing(runway.low.threshold, runway.high.threshold) * 180.0 / 3.141592653589793;
    // A taxiway 180-300 m to one side of the runway, clear of every runway.
    std::vector<TrackPoint> reports;
    for (double side : {180.0, -180.0, 240.0, -240.0, 300.0, -300.0, 400.0, -400.0, 1180.0, -1180.0, 1240.0, -1240.0}) {
        // (beyond 1,000: 1,000 m further along the runway)
        const LatLon from = movedMetres(movedMetres(runway.low.threshold, hdg, side > 1000.0 || side < -1000.0 ? 1600.0 : 600.0),
                                        hdg + 90.0, std::fmod(side, 1000.0));
        reports.clear();
        // Half a minute at 12 kt (it is created taxiing slowly), then it
        // gathers speed to the case's and taxis on 20 s.
        double t = 0.0, along = 0.0, kt = 12.0, fast = -1.0;
        for (; fast < 0.0 || t < fast + 20.0; t += 2.0) {
            reports.push_back(kvr::test::feedReport(t, movedMetres(from, hdg, along), k.airport->fieldFt, kt, hdg, true));
            along += 2.0 * kt * kMps;
            if (t >= 30.0)
                kt = std::min(kt + 4.0, k.kt);
            if (fast < 0.0 && kt == k.kt)
                fast = t;
        }
        along -= 2.0 * k.kt * kMps;
        for (const double until = t + k.frozenS; t < until; t += 2.0)
            reports.push_back(kvr::test::feedReport(t, movedMetres(from, hdg, along), k.airport->fieldFt, k.kt, hdg, true));
        for (const double until = t + 30.0; t < until; t += 2.0)
            reports.push_back(kvr::test::feedReport(t, movedMetres(from, hdg, along += 2.0 * k.kt * kMps), k.airport->fieldFt,
                                                    k.kt, hdg, true));
        if (std::none_of(reports.begin(), reports.end(),
                         [](const TrackPoint& r) { return gf_isBesideAnyRunway({r.lat, r.lon}, 60.0); }))
            break;
        reports.clear();
    }
    ASSERT_FALSE(reports.empty()) << "no taxiway beside the runway clear of the others";
    playReports(reports, 0x4C5700 + static_cast<uint32_t>(k.runway * 64 + k.kt), "AAL1587");
    // Driving off from the stand where they froze, it gathers speed as an
    // aircraft does while the reports go on at once at speed: it ends its
    // way some seconds after them.
    run(4500);
    const auto motion = traceMotion(runways);
    EXPECT_TRUE(motion.total.cleanWithSpeeds());
    failOnFindings(motion);
    const std::vector<Written> w = traceWrites();
    ASSERT_FALSE(w.empty());
    // It stood while its reports froze, and taxied on after them.
    const double stood = std::min_element(w.begin(), w.end(), [](const Written& a, const Written& b) {
                             return a.kts < b.kts;
                         })->kts;
    EXPECT_LT(stood, 1.0);
    EXPECT_TRUE(w.back().onGround);
    EXPECT_LT(gf_distanceNm(w.back().at, {reports.back().lat, reports.back().lon}) * 1852.0, 120.0);
}

INSTANTIATE_TEST_SUITE_P(Generated, GroundBrakingTest, ::testing::ValuesIn(generated()), caseName);

// Taxi reports played clear of every runway: the trace holds no finding and
// the aircraft brakes no harder than a taxi. The writes it was shown with.
class OffRunwayTaxiTest : public kvr::test::RunwayTrafficTest {
protected:
    using RunwayTrafficTest::RunwayTrafficTest;
    std::vector<Written> playJudged(const std::vector<TrackPoint>& reports, uint32_t hexid, const char* callsign, int ticks)
    {
        EXPECT_TRUE(std::none_of(reports.begin(), reports.end(), [](const TrackPoint& r) {
            return gf_isBesideAnyRunway({r.lat, r.lon}, 100.0, std::nullopt);
        })) << "the way crosses a runway";
        playReports(reports, hexid, callsign);
        run(ticks);
        const auto motion = traceMotion(runways);
        EXPECT_TRUE(motion.total.cleanWithSpeeds());
        failOnFindings(motion);
        std::vector<Written> w = traceWrites();
        if (!w.empty())
            expectBrakesNoHarderThanATaxi(w);
        return w;
    }
};

// A taxi at 18-30 kt whose reports slow while their speed still reads the
// taxi's (a queue ahead: their places at a third of that pace for 30 s),
// or which reach a report that reads a standstill and drive off from it:
// the slower pace and the stop are braked into before they are reached,
// not hit in one tick.
struct TaxiPace {
    const Airport* airport;
    const char* name;
    double kt;
    bool standstill; // a report reads 0 kt, instead of the reports slowing
};

std::vector<TaxiPace> paces()
{
    const std::pair<const Airport*, const char*> airports[] = {{&kvr::test::kLasVegas, "KLAS"},
                                                                {&kvr::test::kLosAngeles, "KLAX"},
                                                                {&kvr::test::kNewYork, "KJFK"},
                                                                {&kvr::test::kDubai, "OMDB"}};
    std::vector<TaxiPace> out;
    for (size_t i = 0; i < 8; ++i)
        out.push_back({airports[i % 4].first, airports[i % 4].second, 18.0 + (i * 5 % 8) * 12.0 / 7.0, i % 2 == 1});
    return out;
}

std::string paceName(const ::testing::TestParamInfo<TaxiPace>& info)
{
    const TaxiPace& k = info.param;
    return fmt::format("{}_{:.0f}kt_{}", k.name, k.kt, k.standstill ? "standstill" : "slowing");
}

void PrintTo(const TaxiPace& k, std::ostream* os)
{
    *os << paceName({k, 0});
}

class TaxiPaceBrakingTest : public OffRunwayTaxiTest, public ::testing::WithParamInterface<TaxiPace> {
protected:
    TaxiPaceBrakingTest() : OffRunwayTaxiTest("kelo_taxi_pace_trace.jsonl") {}
};

TEST_P(TaxiPaceBrakingTest, BrakesIntoTheSlowerPaceAhead)
{
    const TaxiPace& k = GetParam();
    at(*k.airport);
    const double hdg = 90.0;
    std::vector<TrackPoint> reports;
    // 40 s at the case's speed (gathered from 12 kt), 30 s slowed (or a
    // standstill and a drive-off), 30 s at the case's speed again.
    double t = 0.0, kt = 12.0;
    LatLon at = movedMetres(k.airport->reference, 0.0, 3000.0);
    for (; t < 100.0; t += 2.0) {
        const bool slowed = t >= 40.0 && t < 70.0;
        const double reportedKt = k.standstill && t == 40.0 ? 0.0 : kt;
        reports.push_back(kvr::test::feedReport(t, at, k.airport->fieldFt, reportedKt, hdg, true));
        kt = std::min(kt + 4.0, k.kt);
        at = movedMetres(at, hdg, 2.0 * (slowed && !k.standstill ? kt / 3.0 : kt) * kMps);
    }
    const std::vector<Written> w = playJudged(reports, 0x4C5800 + static_cast<uint32_t>(k.kt * 8), "JBU477", 3000);
    ASSERT_FALSE(w.empty());
    // It taxied on after its reports to their end.
    EXPECT_TRUE(w.back().onGround);
    EXPECT_LT(gf_distanceNm(w.back().at, {reports.back().lat, reports.back().lon}) * 1852.0, 120.0);
}

INSTANTIATE_TEST_SUITE_P(Generated, TaxiPaceBrakingTest, ::testing::ValuesIn(paces()), paceName);

// An aircraft standing on a taxiway, its reports 10 s apart as the App gives
// them, that drives off: its first moving report, where it has gathered
// 20-30 kt, lies the half of that speed's 10 s on, and its reports go on at
// that speed. It gathers speed evenly to the report's, and taxis on at it:
// it never runs to twice its speed to slow again.
struct DriveOff {
    const Airport* airport;
    const char* name;
    double kt;
};

std::vector<DriveOff> driveOffs()
{
    return {{&kvr::test::kLasVegas, "KLAS", 20.0},
            {&kvr::test::kLosAngeles, "KLAX", 24.0},
            {&kvr::test::kNewYork, "KJFK", 27.0},
            {&kvr::test::kDubai, "OMDB", 30.0}};
}

std::string driveOffName(const ::testing::TestParamInfo<DriveOff>& info)
{
    return fmt::format("{}_{:.0f}kt", info.param.name, info.param.kt);
}

void PrintTo(const DriveOff& k, std::ostream* os)
{
    *os << driveOffName({k, 0});
}

class DriveOffTest : public OffRunwayTaxiTest, public ::testing::WithParamInterface<DriveOff> {
protected:
    DriveOffTest() : OffRunwayTaxiTest("kelo_drive_off_trace.jsonl") {}
};

TEST_P(DriveOffTest, GathersSpeedEvenlyToTheReportsPace)
{
    const DriveOff& k = GetParam();
    at(*k.airport);
    const double hdg = 270.0;
    LatLon at = movedMetres(k.airport->reference, 180.0, 3000.0);
    std::vector<TrackPoint> reports;
    for (double t = 0.0; t <= 30.0; t += 10.0)
        reports.push_back(kvr::test::feedReport(t, at, k.airport->fieldFt, 0.0, hdg, true));
    at = movedMetres(at, hdg, 10.0 * k.kt * kMps / 2.0);
    for (double t = 40.0; t <= 90.0; t += 10.0) {
        reports.push_back(kvr::test::feedReport(t, at, k.airport->fieldFt, k.kt, hdg, true));
        at = movedMetres(at, hdg, 10.0 * k.kt * kMps);
    }
    const std::vector<Written> w = playJudged(reports, 0x4C5A00 + static_cast<uint32_t>(k.kt), "SWA852", 3000);
    ASSERT_FALSE(w.empty());
    // Never much faster than its reports read.
    for (const Written& x : w)
        EXPECT_LE(x.kts, k.kt + 5.0) << "at " << x.t << " s";
}

INSTANTIATE_TEST_SUITE_P(Generated, DriveOffTest, ::testing::ValuesIn(driveOffs()), driveOffName);

// A taxi at 18-30 kt whose reports end at speed (the last one reads the
// taxi's speed and nothing follows), or freeze at a place whose repeats come
// late (the next report, at the same place, 6-10 s after it). It brakes to a
// stand on or just past that report, no harder than a taxi brakes: it is not
// carried on past it at speed, nor stopped dead. (Reports this regular let
// the stop be braked for in time; the recorded cases below are those where
// it is seen late.)
struct LateStop {
    const Airport* airport;
    const char* name;
    double kt;
    double repeatAfterS; // when the frozen place is reported again; 0: never
};

std::vector<LateStop> lateStops()
{
    const std::pair<const Airport*, const char*> airports[] = {{&kvr::test::kLasVegas, "KLAS"},
                                                                {&kvr::test::kLosAngeles, "KLAX"},
                                                                {&kvr::test::kNewYork, "KJFK"},
                                                                {&kvr::test::kDubai, "OMDB"}};
    std::vector<LateStop> out;
    for (size_t i = 0; i < 8; ++i)
        out.push_back({airports[i % 4].first, airports[i % 4].second, 18.0 + (i * 3 % 8) * 12.0 / 7.0,
                       i % 2 == 0 ? 0.0 : 6.0 + (i / 2) * 4.0 / 3.0});
    return out;
}

std::string lateStopName(const ::testing::TestParamInfo<LateStop>& info)
{
    const LateStop& k = info.param;
    return k.repeatAfterS > 0.0 ? fmt::format("{}_{:.0f}kt_repeated_after_{:.0f}s", k.name, k.kt, k.repeatAfterS)
                                : fmt::format("{}_{:.0f}kt_last_report", k.name, k.kt);
}

void PrintTo(const LateStop& k, std::ostream* os)
{
    *os << lateStopName({k, 0});
}

class LateStopBrakingTest : public OffRunwayTaxiTest, public ::testing::WithParamInterface<LateStop> {
protected:
    LateStopBrakingTest() : OffRunwayTaxiTest("kelo_late_stop_trace.jsonl") {}
};

TEST_P(LateStopBrakingTest, BrakesToAStandAtAStopSeenLate)
{
    const LateStop& k = GetParam();
    at(*k.airport);
    const double hdg = 270.0;
    std::vector<TrackPoint> reports;
    // 50 s gathering speed from 12 kt to the case's and taxiing at it.
    double t = 0.0, kt = 12.0;
    LatLon at = movedMetres(k.airport->reference, 180.0, 3000.0);
    for (; t <= 50.0; t += 2.0) {
        reports.push_back(kvr::test::feedReport(t, at, k.airport->fieldFt, kt, hdg, true));
        kt = std::min(kt + 3.0, k.kt);
        at = movedMetres(at, hdg, 2.0 * kt * kMps);
    }
    const LatLon stop{reports.back().lat, reports.back().lon};
    if (k.repeatAfterS > 0.0)
        for (double r = t - 2.0 + k.repeatAfterS; r < t + 40.0; r += 2.0)
            reports.push_back(kvr::test::feedReport(r, stop, k.airport->fieldFt, 0.0, hdg, true));
    const std::vector<Written> w = playJudged(reports, 0x4C5900 + static_cast<uint32_t>(k.kt * 8 + k.repeatAfterS), "AAL1587", 4000);
    ASSERT_FALSE(w.empty());
    // It stands on the ground, on the last report or no further past it than
    // braking from its speed takes it.
    const Written& last = w.back();
    EXPECT_TRUE(last.onGround);
    EXPECT_LT(last.kts, 1.0);
    const double brakingM = std::pow(k.kt * kMps, 2) / (2.0 * 5.0 * kMps);
    EXPECT_LT(gf_distanceNm(last.at, stop) * 1852.0, brakingM + 15.0);
}

INSTANTIATE_TEST_SUITE_P(Generated, LateStopBrakingTest, ::testing::ValuesIn(lateStops()), lateStopName);

// Traffic as the App reported it, from a file of the test data, played at
// an airport; the trace's motion judged on its runways.
class RecordedTrafficTest : public kvr::test::RunwayTrafficTest {
protected:
    using RunwayTrafficTest::RunwayTrafficTest;
    kvr::standin::MotionReport playRecorded(const Airport& airport, const char* file, size_t count, uint32_t hexid,
                                            const char* callsign, const char* model = "A320", bool rotorcraft = false)
    {
        at(airport);
        reports = kvr::test::reportsFromFile(file);
        EXPECT_EQ(reports.size(), count) << file;
        playReports(reports, hexid, callsign, model, rotorcraft ? kvr::test::kHelicopterTitle : "Airbus A320-200 KLM");
        run(3000);
        return traceMotion(runways);
    }
    double fastestReportKt() const
    {
        return std::max_element(reports.begin(), reports.end(), [](const TrackPoint& a, const TrackPoint& b) {
                   return a.gsKt < b.gsKt;
               })->gsKt;
    }
    std::vector<TrackPoint> reports;
};

class RecordedStopTest : public RecordedTrafficTest {
protected:
    RecordedStopTest() : RecordedTrafficTest("kelo_recorded_stop_trace.jsonl") {}

    // Its last write stands within `metres` of its last report.
    void expectStandsAtLastReport(double metres)
    {
        const std::vector<Written> w = traceWrites();
        ASSERT_FALSE(w.empty());
        EXPECT_LT(w.back().kts, 1.0);
        EXPECT_LT(gf_distanceNm(w.back().at, {reports.back().lat, reports.back().lon}) * 1852.0, metres);
    }
};

TEST_F(RecordedStopTest, ATaxiWhoseReportsFreezeAtSpeedBrakesToAStandThere)
{
    // SKW3590 as the App reported it: it lands, taxis at 15-34 kt, and its
    // position freezes while its reports still read 25 kt. Lagging its
    // reports, it is still rolling when the frozen report comes due.
    const auto motion = playRecorded(kvr::test::kNewYork, "taxi-frozen-at-speed-kjfk.csv", 42, 0xA3590, "SKW3590");
    EXPECT_TRUE(motion.total.clean());
    // Its speed falls no faster than braking takes it, where its reports slow
    // from 33 to 15 kt and where it stops. The corner it turns north at after
    // the runway (its 26-kt report there follows two at 16-17 kt) still shows
    // a drop: that one is not this case's.
    const LatLon corner{40.6309, -73.7804};
    failOnFindings(motion, [&](const kvr::standin::MotionFinding& f) {
        return kvr::standin::gf_isSpeedFinding(f) && gf_distanceNm({f.lat, f.lon}, corner) * 1852.0 <= 60.0;
    });
    const LatLon frozen{reports.back().lat, reports.back().lon};
    const double brakingM = std::pow(25.0 * kMps, 2) / (2.0 * 5.0 * kMps);
    std::vector<Written> ground = traceWrites();
    std::erase_if(ground, [](const Written& x) { return !x.onGround; });
    ASSERT_FALSE(ground.empty());
    const Written& last = ground.back();
    EXPECT_LT(last.kts, 1.0);
    EXPECT_LT(gf_distanceNm(last.at, frozen) * 1852.0, brakingM + 15.0);
}

// One aircraft's reports as the App gave them, kept in a file of the test
// data, and the airport they are played at.
struct RecordedReports {
    const char* file;
    const Airport* airport;
    size_t reports;
    uint32_t hexid;
    const char* callsign;
    const char* model = "A320";
    Category category = Category::Large; // as the type's own: an airliner's unless told
    const char* caseName = nullptr;       // the callsign unless one aircraft has two cases
};

std::string recordedName(const ::testing::TestParamInfo<RecordedReports>& info)
{
    return info.param.caseName != nullptr ? info.param.caseName : info.param.callsign;
}

void PrintTo(const RecordedReports& k, std::ostream* os)
{
    *os << k.callsign;
}

// A recorded case played through the engine, its trace holding no finding.
// Its type is known to the model tables, light aircraft and helicopters are
// let through, and it must be shown on the ground.
class RecordedCaseTest : public RecordedTrafficTest, public ::testing::WithParamInterface<RecordedReports> {
protected:
    using RecordedTrafficTest::RecordedTrafficTest;
    void SetUp() override
    {
        RecordedTrafficTest::SetUp();
        savedParameters = gf_parametersSnapshot();
        auto light = std::make_shared<Parameters>(*savedParameters);
        light->LIGHT_AIRCRAFT = true;
        light->HELICOPTERS = true;
        g_parameters.store(light);
        gf_modelDatabase().icaoModelCodes.insert(GetParam().model);
        if (GetParam().category == Category::Rotorcraft)
            gf_modelDatabase().rotorcraft.insert(gf_modelCode2Id(GetParam().model));
        if (GetParam().category == Category::Large)
            gf_modelDatabase().large.insert(gf_modelCode2Id(GetParam().model));
    }
    void TearDown() override
    {
        if (GetParam().category == Category::Rotorcraft)
            gf_modelDatabase().rotorcraft.erase(gf_modelCode2Id(GetParam().model));
        if (std::string_view(GetParam().model) != "A320") {
            gf_modelDatabase().large.erase(gf_modelCode2Id(GetParam().model));
            gf_modelDatabase().icaoModelCodes.erase(GetParam().model);
        }
        g_parameters.store(savedParameters);
        RecordedTrafficTest::TearDown();
    }
    void playCleanly()
    {
        const RecordedReports& k = GetParam();
        const auto motion = playRecorded(*k.airport, k.file, k.reports, k.hexid, k.callsign, k.model,
                                         k.category == Category::Rotorcraft);
        const std::vector<Written> w = traceWrites();
        ASSERT_TRUE(std::any_of(w.begin(), w.end(), [](const Written& x) { return x.onGround; })) << "never shown on the ground";
        EXPECT_TRUE(motion.total.cleanWithSpeeds());
        failOnFindings(motion);
    }
    // A helicopter's case played whole: no speed finding and none of the
    // trace check's but the turn rate (its pedal turns outrun an
    // aircraft's); its writes.
    std::vector<Written> playHelicopter()
    {
        const RecordedReports& k = GetParam();
        return helicopterWrites(playRecorded(*k.airport, k.file, k.reports, k.hexid, k.callsign, k.model, true));
    }
    // A helicopter's trace `motion` judged so; its writes.
    std::vector<Written> helicopterWrites(const kvr::standin::MotionReport& motion)
    {
        EXPECT_EQ(motion.total.speedFindings(), 0u);
        failOnFindings(motion, [](const kvr::standin::MotionFinding& f) { return f.kind == "turn rate"; });
        return traceWrites();
    }

private:
    std::shared_ptr<const Parameters> savedParameters;
};

// Landings as the App reported them whose finals freeze low over the runway,
// so that each is flown down and its roll carried on without reports until
// the next one, on the ground well on. The roll slows from its touch-down
// speed no faster than a roll brakes: no step down as it touches down or as
// each carried-on stretch begins.
class RecordedLandingTest : public RecordedCaseTest {
protected:
    RecordedLandingTest() : RecordedCaseTest("kelo_recorded_landing_trace.jsonl") {}
};

TEST_P(RecordedLandingTest, RollsOutAsARollBrakes)
{
    playCleanly();
    const std::vector<Written> w = traceWrites();
    const auto down = std::adjacent_find(w.begin(), w.end(), [](const Written& a, const Written& b) {
        return !a.onGround && b.onGround;
    });
    ASSERT_NE(down, w.end());
    // It touched down at landing speed, not at a taxi's: its speed by
    // position over the half second after.
    const auto later = std::find_if(down, w.end(), [&](const Written& x) { return x.t >= down->t + 0.5; });
    ASSERT_NE(later, w.end());
    EXPECT_GT(gf_distanceNm(down->at, later->at) * 3600.0 / (later->t - down->t), 100.0);
}

INSTANTIATE_TEST_SUITE_P(Recorded, RecordedLandingTest,
                         ::testing::Values(RecordedReports{"landing-frozen-final-kjfk.csv", &kvr::test::kNewYork, 40,
                                                           0xB1404, "JBU1404"},
                                           RecordedReports{"landing-frozen-final-omdb.csv", &kvr::test::kDubai, 26,
                                                           0x896383, "UAE383"}),
                         recordedName);

TEST_F(RecordedStopTest, ATaxiWhoseReportsFreezeAndLeapOnSlowsAsItBrakes)
{
    // AAL1587 as the App reported it: its position freezes for up to a
    // minute while its speed reads 24-32 kt, then leaps on. Reaching a report
    // that reads a standstill while it still rolls, it brakes to a stop and
    // drives off from there, never dropping from taxi speed to a standstill
    // within a second. (A corner whose report comes too late to be rolled
    // round is still stopped at from about 11 kt: within that rule.)
    const auto motion = playRecorded(kvr::test::kNewYork, "taxi-frozen-leaps-kjfk.csv", 41, 0xA1587, "AAL1587");
    EXPECT_TRUE(motion.total.cleanWithSpeeds());
    failOnFindings(motion);
    expectStandsAtLastReport(30.0);
}

TEST_F(RecordedStopTest, ATaxiEasingIntoAStopSlowsFromTheSpeedItRollsAt)
{
    // DAL372 as the App reported it: lagging its reports, it reaches its
    // last moving report at 32 kt, 55 m short of where they stop. Eased
    // into that stop over the time left to the report, it would have to
    // start at twice its speed and would be held to it: braking from its own
    // speed, it slows to the stop as a taxi brakes, never from 22 kt to 7 kt
    // within a second.
    const auto motion = playRecorded(kvr::test::kNewYork, "taxi-late-stop-kjfk.csv", 23, 0xA0372, "DAL372");
    EXPECT_TRUE(motion.total.cleanWithSpeeds());
    failOnFindings(motion);
    expectStandsAtLastReport(15.0);
}

TEST_F(RecordedStopTest, ATaxiWhoseNextLegIsSlowerBrakesIntoItsPace)
{
    // BAW15K as the App reported it: its reports' speeds read twice what
    // their positions move, so that rolling at their speed it runs ahead,
    // and a leg whose report is its scatter is driven at 10 kt. Reaching such
    // a leg at 22 kt, it brakes into its pace, not drops to it in a tick.
    const auto motion = playRecorded(kvr::test::kNewYork, "taxi-slower-legs-kjfk.csv", 17, 0xA015C, "BAW15K");
    EXPECT_TRUE(motion.total.cleanWithSpeeds());
    failOnFindings(motion);
}

// A recorded taxi whose reports lead into a corner over a leg too short to
// brake along: it is braked for the curve that rounds the corner before the
// short leg begins.
class RecordedCornerTest : public RecordedTrafficTest {
protected:
    RecordedCornerTest() : RecordedTrafficTest("kelo_recorded_corner_trace.jsonl") {}
};

TEST_F(RecordedCornerTest, ACornerJustPastAShortLegIsBrakedForBeforeTheLegBegins)
{
    // DAL407 as the App reported it: after its landing it taxis north, and
    // two reports 14 m apart lead into a corner of 54 degrees, rounded by one
    // curve from the first of them through the second that is entered at
    // about 8 kt. The first report bends the way by only 28 degrees: seeing
    // no more, the taxi gathered to 26 kt to catch up and dropped to 12 kt
    // within a second as the curve began.
    const auto motion =
        playRecorded(kvr::test::kNewYork, "taxi-short-leg-corner-kjfk.csv", 34, 0xA0407, "DAL407");
    EXPECT_TRUE(motion.total.cleanWithSpeeds());
    failOnFindings(motion);
    std::vector<Written> ground = traceWrites();
    std::erase_if(ground, [](const Written& x) { return !x.onGround; });
    ASSERT_FALSE(ground.empty());
    expectBrakesNoHarderThanATaxi(ground);
}

// Ground traffic as the App reported it that reaches a turn, a slower leg or
// its runway still rolling: into a turn planned through a corner, off its
// nose onto the next leg, along a roll-out's exit, or on along its runway
// where its reports repeat the line-up at speed; a light aircraft turning
// onto its take-off line as it gathers speed and lifts off; a helicopter
// air-taxiing at the taxi limit as it rises (generated along the way a
// recorded one took); a taxi that has braked to a stand where its stuck
// reports lead and drives off round a sharp turn, held back on the turn; a
// taxi that drives off where its reports froze toward a bend far on, passing
// the point its turn onto the bend begins at as it rolls; a taxi coming to a
// report whose next leg turns off at a right angle with a sharp corner at its
// end, so that the turn over that corner begins far short of it and the curve
// onto the leg is bent onto that nearer point. Each slows no
// harder than it brakes (by position, no more than 8 kt over a second) and
// never stops dead from its speed, nor leaps to a report's speed.
class RecordedGroundTest : public RecordedCaseTest {
protected:
    RecordedGroundTest() : RecordedCaseTest("kelo_recorded_ground_trace.jsonl") {}
};

TEST_P(RecordedGroundTest, SlowsNoHarderThanItBrakes)
{
    playCleanly();
    std::vector<Written> ground = traceWrites();
    std::erase_if(ground, [](const Written& x) { return !x.onGround; });
    expectBrakesNoHarderThanATaxi(ground);
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, RecordedGroundTest,
    ::testing::Values(RecordedReports{"taxi-turn-at-speed-klas.csv", &kvr::test::kLasVegas, 19, 0xA1630, "ASA1630"},
                      RecordedReports{"taxi-leap-then-turn-omdb.csv", &kvr::test::kDubai, 22, 0x896513, "GFA513"},
                      RecordedReports{"taxi-stuck-then-turn-klas.csv", &kvr::test::kLasVegas, 21, 0xA2138, "UAL2138"},
                      RecordedReports{"taxi-drive-off-into-bend-kjfk.csv", &kvr::test::kNewYork, 26, 0xA0372, "DAL372", "B739"},
                      RecordedReports{"exit-curving-right-omdb.csv", &kvr::test::kDubai, 22, 0x8962B0, "FDB2UB"},
                      RecordedReports{"taxi-square-corner-omdb.csv", &kvr::test::kDubai, 58, 0x8960CF, "PIA213"},
                      RecordedReports{"exit-then-turn-back-klas.csv", &kvr::test::kLasVegas, 22, 0xA1896, "ASA1896"},
                      RecordedReports{"takeoff-repeated-report-klas.csv", &kvr::test::kLasVegas, 20, 0xA2877, "QXE2877"},
                      RecordedReports{"light-turn-onto-roll-ksmo.csv", &kvr::test::kLosAngeles, 40, 0xA777, "N777VP", "P28A", Category::Light},
                      RecordedReports{"helicopter-rises-from-air-taxi-klas.csv", &kvr::test::kLasVegas, 10, 0xA850, "N850MH", "EC30", Category::Rotorcraft}),
    recordedName);

// A light aircraft that stands at its last report on the ground, at an
// airport whose runways the engine does not know, when its next report comes
// already aloft a take-off's run and climb on: it turns onto the way, rolls
// and lifts off toward that report, never hidden where it stands.
class RecordedLiftOffTest : public RecordedCaseTest {
protected:
    RecordedLiftOffTest() : RecordedCaseTest("kelo_recorded_lift_off_trace.jsonl") {}
};

TEST_P(RecordedLiftOffTest, RollsAndLiftsOffFromWhereItStands)
{
    playCleanly();
    const auto [creates, removes] = createsAndRemoves();
    EXPECT_EQ(creates, 1u);
    EXPECT_EQ(removes, 0u) << "hidden where it stood";
    const std::vector<Written> w = traceWrites();
    const auto up = std::adjacent_find(w.begin(), w.end(), [](const Written& a, const Written& b) {
        return a.onGround && !b.onGround;
    });
    ASSERT_NE(up, w.end()) << "never lifted off";
    // It lifted off after a roll from its last report on the ground, short
    // of the report aloft.
    const auto aloft = std::find_if(reports.begin(), reports.end(), [](const TrackPoint& p) { return !p.onGround; });
    ASSERT_NE(aloft, reports.end());
    ASSERT_NE(aloft, reports.begin());
    const LatLon stood{std::prev(aloft)->lat, std::prev(aloft)->lon};
    EXPECT_GT(gf_distanceNm(stood, up->at) * 1852.0, 150.0);
    EXPECT_LT(gf_distanceNm(up->at, {aloft->lat, aloft->lon}) * 1852.0, gf_distanceNm(stood, {aloft->lat, aloft->lon}) * 1852.0);
    // Aloft it climbs on at least at the speed it lifted off at, gathering
    // speed as it goes: over its first half minute no second flies more than
    // a few knots slower than it lifted off, nor changes its pace by more than
    // it gathers in a second.
    const double liftOffKt = up->kts;
    const auto kt = secondsAloft(w, 30.0);
    ASSERT_GT(kt.size(), 20u);
    for (size_t j = 0; j < kt.size(); ++j) {
        EXPECT_GE(kt[j].second, liftOffKt - 3.0) << kt[j].first << " s after lifting off at " << liftOffKt << " kt";
        if (j >= 1) {
            EXPECT_LE(std::fabs(kt[j].second - kt[j - 1].second), 8.0) << kt[j].first << " s after lifting off";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, RecordedLiftOffTest,
                         ::testing::Values(RecordedReports{"light-lifts-off-from-hold-ksmo.csv", &kvr::test::kLosAngeles, 14,
                                                           0xA778, "N777VP", "P28A", Category::Light}),
                         recordedName);

// A recorded airliner lifting off and climbing away while its reports gather
// speed: it climbs out from the speed it lifted off at and gathers speed as
// an aircraft does, never leaping to a report's pace nor dropping to one.
class RecordedClimbOutTest : public RecordedCaseTest {
protected:
    RecordedClimbOutTest() : RecordedCaseTest("kelo_recorded_climb_out_trace.jsonl") {}
};

// Over its first 45 s aloft it gathers speed, never by more than 5 kt a second.
void expectClimbsOutGatheringSpeed(const std::vector<Written>& w)
{
    const auto kt = secondsAloft(w, 45.0);
    ASSERT_GT(kt.size(), 30u) << "never lifted off, or not for long";
    for (size_t j = 1; j < kt.size(); ++j) {
        EXPECT_LE(std::fabs(kt[j].second - kt[j - 1].second), 5.0)
            << kt[j].first << " s after lifting off, at " << kt[j - 1].second << " kt";
    }
    EXPECT_GT(kt.back().second, kt.front().second + 20.0) << "never gathered speed";
}

TEST_P(RecordedClimbOutTest, GathersSpeedAsAnAircraftDoes)
{
    playCleanly();
    expectClimbsOutGatheringSpeed(traceWrites());
}

INSTANTIATE_TEST_SUITE_P(Recorded, RecordedClimbOutTest,
                         ::testing::Values(RecordedReports{"takeoff-climb-out-klas.csv", &kvr::test::kLasVegas, 17, 0xA2313,
                                                           "SWA2313", "B738"},
                                           RecordedReports{"liftoff-climb-out-klax.csv", &kvr::test::kLosAngeles, 19,
                                                           0xA0424, "JBU424", "A321"}),
                         recordedName);

// An airliner lined up on 25R as JBU424 was, which rolls off at 54 kt and
// whose next report reads 150 ft at 153 kt, 1.2 km on, climbing at
// 1,728 ft/min: it lifts off along that leg, held to the speed it rolled at,
// and climbs out gathering speed as an aircraft does, never leaping to its
// leg's pace once clear of the ground.
class LiftOffAlongRollLegTest : public RecordedCaseTest {
protected:
    LiftOffAlongRollLegTest() : RecordedCaseTest("kelo_liftoff_along_roll_trace.jsonl") {}
};

TEST_P(LiftOffAlongRollLegTest, ClimbsOutGatheringSpeed)
{
    at(kvr::test::kLosAngeles);
    const double hdg = 263.0;
    const auto report = [&](double t, const LatLon& p, double altFt, double kt, double track, double vsFpm = 0.0) {
        reports.push_back(kvr::test::feedReport(t, p, altFt, kt, track, !(altFt > 0.0), vsFpm));
    };
    report(0.0, {33.9408, -118.3805}, 0.0, 0.0, 118.0);
    report(37.0, {33.9405, -118.3800}, 0.0, 22.0, 151.0);
    report(46.0, {33.9398, -118.3804}, 0.0, 12.0, 261.0);
    LatLon p{33.9398, -118.3806};
    report(61.0, p, 0.0, 16.0, 261.0);
    for (double t = 70.0; t <= 90.0; t += 10.0)
        report(t, p, 0.0, 0.0, hdg);
    for (double t = 94.0; t <= 98.0; t += 4.0) {
        p = movedMetres(p, hdg, 4.0 * 54.0 * kMps);
        report(t, p, 0.0, 54.0, hdg);
    }
    p = movedMetres(p, hdg, 1215.0);
    report(128.0, p, 150.0, 153.0, 262.0, 1728.0);
    report(140.0, p, 150.0, 153.0, 262.0, 1728.0);
    const double climb[][4] = {{2840.0, 1425.0, 163.0, 1216.0}, {900.0, 1600.0, 176.0, 1152.0},
                               {2200.0, 2000.0, 208.0, 832.0},  {1400.0, 2225.0, 220.0, 1216.0},
                               {1400.0, 2425.0, 238.0, 1344.0}, {2000.0, 2850.0, 258.0, 1984.0}};
    double t = 149.0;
    for (const auto& c : climb) {
        p = movedMetres(p, hdg, c[0]);
        report(t, p, c[1], c[2], hdg, c[3]);
        t += 12.0;
    }
    playReports(reports, GetParam().hexid, GetParam().callsign, GetParam().model);
    run(3000);
    failOnFindings(traceMotion(runways));
    expectClimbsOutGatheringSpeed(traceWrites());
}

INSTANTIATE_TEST_SUITE_P(Generated, LiftOffAlongRollLegTest,
                         ::testing::Values(RecordedReports{"", &kvr::test::kLosAngeles, 0, 0xA0426, "JBU426", "A321"}),
                         recordedName);

// Recorded arrivals whose reports down the final step in pace by 10-15 kt
// (DAL773: 4-33 s apart, time stamped to the whole second), or whose leg
// that touches down is far slower than the one before (VTE3202): down to
// the runway the speed changes as an aircraft's does, never stepping at a
// report.
class RecordedFinalTest : public RecordedCaseTest {
protected:
    RecordedFinalTest() : RecordedCaseTest("kelo_recorded_final_trace.jsonl") {}
};

TEST_P(RecordedFinalTest, SlowsDownTheFinalAsAnAircraftDoes)
{
    playCleanly();
    const std::vector<Written> w = traceWrites();
    ASSERT_TRUE(std::any_of(w.begin(), w.end(), [](const Written& x) { return x.onGround; }));
    const auto seconds = kvr::test::secondsBeforeTouchDown(w);
    for (size_t i = 1; i < seconds.size(); ++i) {
        EXPECT_LE(std::fabs(seconds[i].kt - seconds[i - 1].kt), 8.0)
            << fmt::format("at {:.0f} s, {:.0f} ft: {:.0f} kt after {:.0f}", seconds[i].t, seconds[i].heightFt,
                           seconds[i].kt, seconds[i - 1].kt);
    }
    EXPECT_GT(seconds.size(), 100u) << "not flown down the final";
}

INSTANTIATE_TEST_SUITE_P(Recorded, RecordedFinalTest,
                         ::testing::Values(RecordedReports{"final-uneven-reports-klax.csv", &kvr::test::kLosAngeles, 17,
                                                           0xA0773, "DAL773", "A321"},
                                           RecordedReports{"final-touchdown-leg-klas.csv", &kvr::test::kLasVegas, 17,
                                                           0xA3202, "VTE3202", "E135"}),
                         recordedName);

// A helicopter flying on at speed whose reports the App repeats while it has
// nothing new (N851MH at Las Vegas; N818MH coming down on its way in): it
// flies on between them, neither stopping at a repeated report nor dashing
// after it to make up the time, and where its reports turn it turns along
// its nose, never flying sideways.
class RecordedHelicopterTest : public RecordedCaseTest {
protected:
    RecordedHelicopterTest() : RecordedCaseTest("kelo_recorded_helicopter_trace.jsonl") {}
};

TEST_P(RecordedHelicopterTest, FliesOnThroughTheAppsRepeats)
{
    const RecordedReports& k = GetParam();
    const auto motion = playRecorded(*k.airport, k.file, k.reports, k.hexid, k.callsign, k.model, true);
    EXPECT_TRUE(motion.total.cleanWithSpeeds());
    failOnFindings(motion);
    const std::vector<Written> w = traceWrites();
    ASSERT_FALSE(w.empty());
    EXPECT_TRUE(std::none_of(w.begin(), w.end(), [](const Written& x) { return x.onGround; }));
    const LatLon last{reports.back().lat, reports.back().lon};
    const auto nearest = std::min_element(w.begin(), w.end(), [&](const Written& x, const Written& y) {
        return gf_distanceNm(x.at, last) < gf_distanceNm(y.at, last);
    });
    EXPECT_LT(gf_distanceNm(nearest->at, last) * 1852.0, 100.0) << "not flown over its last report";
    // Its reports read 110-144 kt and lie 119-162 kt apart once the repeats
    // are left out. After its first leg (N851MH's to a report only 207 m on,
    // flown at 41 kt) it never falls to a hover, not even where its repeats
    // read a sink, nor flies faster than the most its reports' pace allows,
    // and second by second its way lies along its nose as near as a
    // crosswind crabs it.
    size_t judged = 0;
    for (const auto& s : kvr::test::secondsOfWay(w)) {
        const double at = s.t - w.front().t;
        if (at < 12.0)
            continue;
        EXPECT_GE(s.kt, 90.0) << fmt::format("at {:.0f} s: {:.0f} kt", at, s.kt);
        EXPECT_LE(s.kt, 165.0) << fmt::format("at {:.0f} s: {:.0f} kt", at, s.kt);
        EXPECT_LE(s.offNoseDeg, 15.0) << fmt::format("at {:.0f} s its way lies {:.0f} degrees off its nose", at, s.offNoseDeg);
        ++judged;
    }
    EXPECT_GT(static_cast<double>(judged), reports.back().t - 16.0) << "not shown throughout";
}

INSTANTIATE_TEST_SUITE_P(Recorded, RecordedHelicopterTest,
                         ::testing::Values(RecordedReports{"helicopter-frozen-repeats-klas.csv", &kvr::test::kLasVegas,
                                                           18, 0xA0851, "N851MH", "EC30", Category::Rotorcraft},
                                           RecordedReports{"helicopter-sinking-repeats-klas.csv", &kvr::test::kLasVegas,
                                                           11, 0xA0818, "N818MH", "EC30", Category::Rotorcraft}),
                         recordedName);

// Second by second while its reports go on (up to `until` seconds after it
// is shown), a helicopter's speed changes by no more than 8 kt within a
// second: about as fast as one gathers speed or sheds it. Its fastest second.
double expectEvenSpeed(const std::vector<Written>& w, double until)
{
    const auto ways = kvr::test::secondsOfWay(w);
    EXPECT_GT(static_cast<double>(ways.size()), until);
    double fastest = 0.0;
    for (size_t i = 1; i < ways.size() && ways[i].t - w.front().t <= until; ++i) {
        const double at = ways[i].t - w.front().t;
        EXPECT_LE(std::fabs(ways[i].kt - ways[i - 1].kt), 8.0)
            << fmt::format("at {:.0f} s: {:.0f} to {:.0f} kt", at, ways[i - 1].kt, ways[i].kt);
        fastest = std::max(fastest, ways[i].kt);
    }
    return fastest;
}

// A helicopter circling a spot, its reports a quarter to half a circle
// apart (N223LA over Los Angeles at 375-650 ft and 46-99 kt): flying on at
// 20 kt or more it goes round from report to report along its nose, never
// sliding sideways or tail first down the straight way between two of them
// while its nose swings round (nor where its reports paused and its way on
// slowed, and the next report came behind it), nor racing to make up the
// longer way, nor hidden for falling behind.
class RecordedOrbitTest : public RecordedCaseTest {
protected:
    RecordedOrbitTest() : RecordedCaseTest("kelo_recorded_orbit_trace.jsonl") {}
};

TEST_P(RecordedOrbitTest, CirclesAlongItsNose)
{
    const RecordedReports& k = GetParam();
    playRecorded(*k.airport, k.file, k.reports, k.hexid, k.callsign, k.model, true);
    run(2000);
    const auto motion = traceMotion(runways);
    // Round its circle it banks up to 40 degrees, as a helicopter does: it
    // turns faster than the standard turns the trace check holds aircraft
    // aloft to, but never faster than 30 degrees a second (and a little for
    // the check's half-second steps).
    failOnFindings(motion, [](const kvr::standin::MotionFinding& f) {
        return f.kind == "turn rate" && std::stod(f.detail) <= 32.0;
    });
    const std::vector<Written> w = traceWrites();
    ASSERT_FALSE(w.empty());
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [&](const Written& x) { return x.id == w.front().id && !x.onGround; }))
        << "hidden, shown again or set down";
    const double fastest = fastestReportKt();
    const auto ways = kvr::test::secondsOfWay(w);
    ASSERT_GT(static_cast<double>(ways.size()), reports.back().t);
    size_t offNose = 0;
    std::string first;
    for (const auto& s : ways) {
        const double at = s.t - w.front().t;
        EXPECT_LE(s.kt, 1.25 * fastest) << fmt::format("at {:.0f} s: {:.0f} kt", at, s.kt);
        if (s.kt >= 20.0 && s.offNoseDeg > 15.0 && ++offNose <= 5)
            first += fmt::format("at {:.0f} s its way lies {:.0f} degrees off its nose at {:.0f} kt\n", at, s.offNoseDeg, s.kt);
    }
    EXPECT_EQ(offNose, 0u) << first;
}

INSTANTIATE_TEST_SUITE_P(Recorded, RecordedOrbitTest,
                         ::testing::Values(RecordedReports{"helicopter-orbit-klax.csv", &kvr::test::kLosAngeles, 23,
                                                           0xA0223, "N223LA", "AS50", Category::Rotorcraft}),
                         recordedName);

// A helicopter flying on straight whose report comes in late, once it has
// flown on past that place by guess (N665PD over Los Angeles: its report
// 41 s late, the next one 1.6 km on a second after it): it flies on to the
// next one along its nose, never turning round to the late one and dashing
// after its reports to make up the loop.
class RecordedLateReportTest : public RecordedCaseTest {
protected:
    RecordedLateReportTest() : RecordedCaseTest("kelo_recorded_late_report_trace.jsonl") {}
};

TEST_P(RecordedLateReportTest, FliesOnPastItsLateReport)
{
    const std::vector<Written> w = playHelicopter();
    ASSERT_FALSE(w.empty());
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [&](const Written& x) { return x.id == w.front().id && !x.onGround; }))
        << "hidden, shown again or set down";
    // Second by second, while its reports go on (its last repeats the one
    // before), it gathers or loses speed as a helicopter does, no faster
    // than its reports let it make up time, along its nose.
    EXPECT_LE(expectEvenSpeed(w, reports[reports.size() - 2].t), 1.25 * fastestReportKt());
    for (const auto& s : kvr::test::secondsOfWay(w)) {
        if (s.kt >= 20.0) {
            EXPECT_LE(s.offNoseDeg, 15.0) << fmt::format("at {:.0f} s its way lies {:.0f} degrees off its nose",
                                                         s.t - w.front().t, s.offNoseDeg);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, RecordedLateReportTest,
                         ::testing::Values(RecordedReports{"helicopter-late-report-klax.csv", &kvr::test::kLosAngeles, 28,
                                                           0xA0665, "N665PD", "AS50", Category::Rotorcraft}),
                         recordedName);

// A helicopter coming down whose last reports on its way in run on past
// where it next hovers (N846MH, its hover 200 m back): it slows to a hover,
// turns there and goes back to it, shown throughout, never flying off
// sideways or tail first. Shown further behind its reports, its hover
// report comes in while it is still short of that hover but too near to
// slow into it as a helicopter does: it is never stopped harder than that.
class RecordedTurnBackTest : public RecordedCaseTest {
protected:
    RecordedTurnBackTest() : RecordedCaseTest("kelo_recorded_turn_back_trace.jsonl") {}
};

TEST_P(RecordedTurnBackTest, ComesToAHoverAndGoesBackToItsReport)
{
    const RecordedReports& k = GetParam();
    playRecorded(*k.airport, k.file, k.reports, k.hexid, k.callsign, k.model, true);
    run(9000); // it lags its reports by the turn back
    const auto motion = traceMotion(runways);
    EXPECT_TRUE(motion.total.cleanWithSpeeds());
    failOnFindings(motion);
    const std::vector<Written> w = traceWrites();
    ASSERT_FALSE(w.empty());
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [&](const Written& x) { return x.id == w.front().id; }))
        << "hidden and shown again";
    // It gets back to its last report (once its reports stop it drifts on
    // by guess as they went, a little further the longer it is watched).
    const LatLon last{reports.back().lat, reports.back().lon};
    double nearestM = std::numeric_limits<double>::infinity();
    for (const Written& x : w)
        nearestM = std::min(nearestM, gf_distanceNm(x.at, last) * 1852.0);
    EXPECT_LT(nearestM, 40.0) << "never back at its last report";
    // Second by second its way lies along its nose whenever it moves; and
    // once down to the speed of its last report on the way in, its speed
    // changes no faster than it slows into a hover or gathers from one: no
    // dead stop, no dash.
    const auto lastIn = std::find_if(reports.rbegin(), reports.rend(), [](const TrackPoint& r) { return r.gsKt > 5.0; });
    ASSERT_NE(lastIn, reports.rend());
    const auto ways = kvr::test::secondsOfWay(w);
    ASSERT_GT(ways.size(), 200u);
    bool down = false;
    for (size_t i = 1; i < ways.size(); ++i) {
        const double at = ways[i].t - w.front().t;
        down = down || ways[i].kt <= lastIn->gsKt + 1.0;
        if (down) {
            EXPECT_LE(std::fabs(ways[i].kt - ways[i - 1].kt), 8.0)
                << fmt::format("at {:.0f} s: {:.0f} to {:.0f} kt", at, ways[i - 1].kt, ways[i].kt);
        }
        if (ways[i].kt > 2.0) {
            EXPECT_LE(ways[i].offNoseDeg, 15.0)
                << fmt::format("at {:.0f} s its way lies {:.0f} degrees off its nose", at, ways[i].offNoseDeg);
        }
    }
    EXPECT_TRUE(down);
}

INSTANTIATE_TEST_SUITE_P(Recorded, RecordedTurnBackTest,
                         ::testing::Values(RecordedReports{"helicopter-hover-behind-klas.csv", &kvr::test::kLasVegas, 19,
                                                           0xA0846, "N846MH", "EC30", Category::Rotorcraft},
                                           RecordedReports{"helicopter-hover-short-klas.csv", &kvr::test::kLasVegas, 22,
                                                           0xA0846, "N846MH", "EC30", Category::Rotorcraft,
                                                           "N846MHShortOfItsHover"}),
                         recordedName);

// A helicopter shown half a minute behind its reports as it comes down
// onto its pad (N216SH at Las Vegas, south at 128 kt, then turning east and
// south-west at 90-37 kt, its last reports in the air a few feet over the
// field): making up the time, it never passes its slower reports by in a
// turn too wide for them and falls ever further behind until it is hidden
// on its way down (as it was when its legs were eased at a helicopter's
// rate), and at 40 kt or more flies with its nose along its way.
class RecordedPadApproachTest : public RecordedCaseTest {
protected:
    RecordedPadApproachTest() : RecordedCaseTest("kelo_recorded_pad_approach_trace.jsonl") {}
};

TEST_P(RecordedPadApproachTest, ComesDownAlongItsNose)
{
    const std::vector<Written> w = playHelicopter();
    ASSERT_FALSE(w.empty());
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [&](const Written& x) { return x.id == w.front().id; }))
        << "hidden and shown again";
    std::vector<Written> aloft;
    std::copy_if(w.begin(), w.end(), std::back_inserter(aloft), [](const Written& x) { return !x.onGround; });
    const auto ways = kvr::test::secondsOfWay(aloft);
    ASSERT_GT(ways.size(), 60u);
    size_t fast = 0;
    size_t offNose = 0;
    std::string first;
    for (const auto& s : ways) {
        if (s.kt < 40.0)
            continue;
        ++fast;
        if (s.offNoseDeg > 15.0 && ++offNose <= 5)
            first += fmt::format("at {:.0f} s its way lies {:.0f} degrees off its nose at {:.0f} kt\n", s.t - w.front().t,
                                 s.offNoseDeg, s.kt);
    }
    EXPECT_GT(fast, 40u);
    EXPECT_EQ(offNose, 0u) << first;
}

INSTANTIATE_TEST_SUITE_P(Recorded, RecordedPadApproachTest,
                         ::testing::Values(RecordedReports{"helicopter-pad-approach-klas.csv", &kvr::test::kLasVegas, 22,
                                                           0xA0216, "N216SH", "AS50", Category::Rotorcraft}),
                         recordedName);

// A helicopter hovering whose reports then set off at speed (N77NY over
// Manhattan): it gathers speed a few knots a second, as a helicopter does,
// instead of stepping from its hover to the pace of its next leg.
class RecordedHoverDepartureTest : public RecordedCaseTest {
protected:
    RecordedHoverDepartureTest() : RecordedCaseTest("kelo_recorded_hover_departure_trace.jsonl") {}
};

TEST_P(RecordedHoverDepartureTest, GathersSpeedFromItsHover)
{
    // Drifting before it sets off, it swings its nose round toward its way
    // out in a pedal turn.
    const std::vector<Written> w = playHelicopter();
    ASSERT_FALSE(w.empty());
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [&](const Written& x) { return x.id == w.front().id && !x.onGround; }))
        << "hidden, shown again or set down";
    // Judged while its reports go on: its last report repeats the one
    // before, and past that it flies on by guess.
    const double fastest = expectEvenSpeed(w, reports[reports.size() - 2].t);
    // Once under way it flies at its reports' pace.
    EXPECT_GT(fastest, 90.0);
    EXPECT_LT(fastest, 1.25 * 108.0);
}

INSTANTIATE_TEST_SUITE_P(Recorded, RecordedHoverDepartureTest,
                         ::testing::Values(RecordedReports{"helicopter-hover-departure-kjfk.csv", &kvr::test::kNewYork, 16,
                                                           0xA0077, "N77NY", "B407", Category::Rotorcraft}),
                         recordedName);

// A helicopter flying on at 110-140 kt whose reports, many repeated while
// the App had nothing new, make its way from one new position to the next
// run at 40 to 250 kt by the batches' times (N873MH over Las Vegas): it
// eases from one leg's pace toward the next, shedding speed as a
// helicopter does as well as gathering it, never stepping down to a slow
// leg's pace at its report as it flies on, and flies no faster than a
// helicopter does low down; where its reports stop coming down it flies on
// at their height.
class RecordedFlyOnTest : public RecordedCaseTest {
protected:
    RecordedFlyOnTest() : RecordedCaseTest("kelo_recorded_fly_on_trace.jsonl") {}
};

TEST_P(RecordedFlyOnTest, EasesFromLegToLeg)
{
    const std::vector<Written> w = playHelicopter();
    ASSERT_FALSE(w.empty());
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [&](const Written& x) { return x.id == w.front().id && !x.onGround; }))
        << "hidden, shown again or set down";
    // Judged as it flies on, up to where its reports come down to 445 ft
    // above the Strip (its 40th): coming down it still takes a slower leg
    // at its own pace.
    EXPECT_LE(expectEvenSpeed(w, reports[39].t), 160.0);
    // Its last new reports level off about 345 ft above the Strip, their
    // descent rate carried on unchanged: it levels off with them, not
    // coming on down to skim the ground at 120 kt. Its last two reports
    // repeat the one before them.
    const double until = reports[reports.size() - 3].t;
    double lowest = std::numeric_limits<double>::infinity();
    for (const Written& x : w)
        if (x.t - w.front().t <= until)
            lowest = std::min(lowest, x.heightFt);
    EXPECT_GT(lowest, 300.0);
}

INSTANTIATE_TEST_SUITE_P(Recorded, RecordedFlyOnTest,
                         ::testing::Values(RecordedReports{"helicopter-fly-on-klas.csv", &kvr::test::kLasVegas, 45,
                                                           0xA0873, "N873MH", "EC30", Category::Rotorcraft}),
                         recordedName);

// A helicopter flying on level at 110 kt, 600 ft over the Strip, reported
// every 4 s, whose reports then pause for 48 s and go on (they come 18 s
// later than the 30 s they are played late by), or stop (it left the
// receivers' view low down; the case's `reports` counts those after the
// pause): its way on by guess loses speed a little each second, never
// stepping down at each three seconds' guess; where its reports go on it
// gathers speed again as a helicopter does, and where they stop it is
// shown a while before it is hidden.
class HelicopterReportsPauseTest : public RecordedCaseTest {
protected:
    HelicopterReportsPauseTest() : RecordedCaseTest("kelo_helicopter_pause_trace.jsonl") {}
};

TEST_P(HelicopterReportsPauseTest, ItsWayOnByGuessChangesSpeedEvenly)
{
    const RecordedReports& k = GetParam();
    at(*k.airport);
    const LatLon from{36.075, -115.172};
    const double kt = 110.0;
    const auto report = [&](double t) {
        reports.push_back(kvr::test::feedReport(t, movedMetres(from, 0.0, t * kt * kMps), k.airport->fieldFt + 600.0, kt,
                                                0.0, false));
    };
    for (double t = 0.0; t <= 40.0; t += 4.0)
        report(t);
    for (size_t i = 0; i < k.reports; ++i)
        report(88.0 + 4.0 * static_cast<double>(i));
    playReports(reports, k.hexid, k.callsign, k.model, kvr::test::kHelicopterTitle);
    run(9000);
    const std::vector<Written> w = helicopterWrites(traceMotion(runways));
    ASSERT_FALSE(w.empty());
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [&](const Written& x) { return x.id == w.front().id && !x.onGround; }))
        << "hidden and shown again, or set down";
    const double shownS = w.back().t - w.front().t;
    // Its reports are played 30 s after they come in.
    EXPECT_GT(shownS, reports.back().t + 20.0) << "hidden soon after its last report";
    const double fastest = expectEvenSpeed(w, shownS - 1.0);
    EXPECT_LE(fastest, 1.25 * kt);
}

INSTANTIATE_TEST_SUITE_P(Generated, HelicopterReportsPauseTest,
                         ::testing::Values(RecordedReports{"", &kvr::test::kLasVegas, 8, 0xA0901, "N901LV", "EC30",
                                                           Category::Rotorcraft},
                                           RecordedReports{"", &kvr::test::kLasVegas, 0, 0xA0902, "N902LV", "EC30",
                                                           Category::Rotorcraft}),
                         recordedName);

// A helicopter flying north at 70 kt, 400 ft over the Strip, whose reports
// then hover 1.5 km away off to one side (by the case's `reports`, in
// degrees right of its way; negative: left): it turns its nose onto its way
// to the hover as it flies on, banked, not moving sideways toward it while
// its nose comes round over the whole leg, and comes to its hover there.
class HelicopterToHoverOffNoseTest : public RecordedCaseTest {
protected:
    HelicopterToHoverOffNoseTest() : RecordedCaseTest("kelo_helicopter_hover_off_nose_trace.jsonl") {}
};

TEST_P(HelicopterToHoverOffNoseTest, TurnsItsNoseOntoItsWay)
{
    const RecordedReports& k = GetParam();
    at(*k.airport);
    const double altFt = k.airport->fieldFt + 400.0;
    LatLon p{36.075, -115.172};
    for (double t = 0.0; t <= 32.0; t += 8.0) {
        reports.push_back(kvr::test::feedReport(t, p, altFt, 70.0, 0.0, false));
        p = movedMetres(p, 0.0, 8.0 * 70.0 * kMps);
    }
    const LatLon hover = movedMetres(p, static_cast<double>(static_cast<int>(k.reports)), 1500.0);
    for (double t = 80.0; t <= 120.0; t += 10.0)
        reports.push_back(kvr::test::feedReport(t, hover, altFt, 2.0, 0.0, false));
    playReports(reports, k.hexid, k.callsign, k.model, kvr::test::kHelicopterTitle);
    run(3000);
    const std::vector<Written> w = helicopterWrites(traceMotion(runways));
    ASSERT_FALSE(w.empty());
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [&](const Written& x) { return x.id == w.front().id && !x.onGround; }))
        << "hidden and shown again, or set down";
    EXPECT_LT(gf_distanceNm(w.back().at, hover) * 1852.0, 40.0) << "not at its hover";
    // Its nose comes onto the way within a few seconds of the turn (up to
    // 75 degrees at about 13 degrees a second).
    size_t offNose = 0;
    std::string first;
    for (const auto& s : kvr::test::secondsOfWay(w))
        if (s.kt >= 30.0 && s.offNoseDeg > 25.0 && ++offNose <= 8)
            first += fmt::format("at {:.0f} s its way lies {:.0f} degrees off its nose at {:.0f} kt\n", s.t - w.front().t,
                                 s.offNoseDeg, s.kt);
    EXPECT_LE(offNose, 4u) << first;
}

INSTANTIATE_TEST_SUITE_P(Generated, HelicopterToHoverOffNoseTest,
                         ::testing::Values(RecordedReports{"", &kvr::test::kLasVegas, 40, 0xA0906, "N906LV", "EC30",
                                                           Category::Rotorcraft},
                                           RecordedReports{"", &kvr::test::kLasVegas, 75, 0xA0907, "N907LV", "EC30",
                                                           Category::Rotorcraft},
                                           RecordedReports{"", &kvr::test::kLasVegas, static_cast<size_t>(-60), 0xA0908,
                                                           "N908LV", "EC30", Category::Rotorcraft}),
                         recordedName);

} // namespace
