// Traced traffic at an airport of the recorded data (shared/data): its
// published runways in the runway table and the current airport set, the
// user far above it, an A320 that stands on its wheels 8 ft up, so that the
// trace tells ground writes from air ones.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "airports/airport_database.h"
#include "core/geodesy.h"
#include "runways/runway_table.h"
#include "standins/track_generator.h"
#include "tests/engine/engine_fixture.h"
#include "tests/runways/runway_fixture.h"

namespace kvr::test {

struct RecordedAirport {
    const char* runways; // the published list in shared/data
    double fieldFt;
    LatLon reference;
    uint32_t icao;
};
inline const RecordedAirport kLasVegas{"runways-klas.csv", 2180.0, {36.0801, -115.1522}, 0x4B4C4153};
inline const RecordedAirport kLosAngeles{"runways-klax.csv", 128.0, {33.9425, -118.408}, 0x4B4C4158};
inline const RecordedAirport kNewYork{"runways-kjfk.csv", 13.0, {40.639925, -73.778694}, 0x4B4A464B};
inline const RecordedAirport kDubai{"runways-omdb.csv", 62.0, {25.2528, 55.3644}, 0x4F4D4442};

// The simulator at a recorded airport knows a helicopter's title too.
inline constexpr const char* kHelicopterTitle = "Eurocopter EC130 Generic";

inline std::filesystem::path recordedRunwaysCsv(const RecordedAirport& a)
{
    return std::filesystem::path(KELO_SOURCE_DIR) / "../shared/data" / a.runways;
}

// The point `m` metres from `from` along the bearing `bearingDeg`.
// Degrees to radians, knots to metres a second, metres to feet.
inline constexpr double kDegree = 3.141592653589793 / 180.0;
inline constexpr double kKnotMps = 1852.0 / 3600.0;
inline constexpr double kFeetInMetre = 1.0 / 0.3048;

inline LatLon movedMetres(const LatLon& from, double bearingDeg, double m)
{
    return gf_destinationPoint(from, {bearingDeg * 3.141592653589793 / 180.0, m / 0.3048});
}

// A report of the feed as the stand-in App sends it.
inline kvr::standin::TrackPoint feedReport(double t, const LatLon& at, double altFt, double kt, double trackDeg,
                                           bool onGround, double vsFpm = 0.0)
{
    kvr::standin::TrackPoint p;
    p.t = t;
    p.lat = at.latitude;
    p.lon = at.longitude;
    p.altFt = altFt;
    p.gsKt = kt;
    p.trackDeg = trackDeg;
    p.vsFpm = vsFpm;
    p.onGround = onGround;
    return p;
}

// A creation or position write of the stand-in simulator's trace.
struct TraceWrite {
    uint32_t id = 0;
    double t = 0.0;
    LatLon at;
    double hdg = 0.0, kts = 0.0;
    bool onGround = false;
    double heightFt = 0.0; // above the simulator's ground
};

// One second aloft of a trace: its end, the speed by position over it and
// the height there.
struct SecondAloft {
    double t = 0.0;
    double kt = 0.0;
    double heightFt = 0.0;
};

// The seconds of one aircraft's writes before it first touched down.
inline std::vector<SecondAloft> secondsBeforeTouchDown(const std::vector<TraceWrite>& w)
{
    std::vector<SecondAloft> out;
    for (size_t i = 1, last = 0; i < w.size() && !w[i].onGround; ++i) {
        if (w[i].t - w[last].t < 1.0)
            continue;
        out.push_back({w[i].t, gf_distanceNm(w[last].at, w[i].at) * 3600.0 / (w[i].t - w[last].t), w[i].heightFt});
        last = i;
    }
    return out;
}

// One second of a trace: its end, the metres moved, the speed by position
// and how far (degrees) the way moved lies off the mean heading over it.
struct SecondOfWay {
    double t = 0.0;
    double movedM = 0.0;
    double kt = 0.0;
    double offNoseDeg = 0.0;
};

inline std::vector<SecondOfWay> secondsOfWay(const std::vector<TraceWrite>& w)
{
    std::vector<SecondOfWay> out;
    for (size_t i = 1, last = 0; i < w.size(); ++i) {
        if (w[i].t - w[last].t < 1.0)
            continue;
        const double m = gf_distanceNm(w[last].at, w[i].at) * 1852.0;
        const double nose = w[last].hdg + std::remainder(w[i].hdg - w[last].hdg, 360.0) / 2.0;
        const double off = std::fabs(std::remainder(gf_initialBearing(w[last].at, w[i].at) / kDegree - nose, 360.0));
        out.push_back({w[i].t, m, m / (w[i].t - w[last].t) / kKnotMps, off});
        last = i;
    }
    return out;
}

class RunwayTrafficTest : public TracedTrafficTest {
protected:
    using TracedTrafficTest::TracedTrafficTest;
    void TearDown() override
    {
        gf_clearRunwayTable();
        {
            std::unique_lock lock(engineLock);
            CurrentAirport = {};
        }
        TracedTrafficTest::TearDown();
    }
    void at(const RecordedAirport& a)
    {
        sim.load({{"ground_ft", a.fieldFt},
                  {"user", {{"lat", a.reference.latitude + 0.4}, {"lon", a.reference.longitude}, {"alt_ft", 3000.0}}},
                  {"titles",
                   {{{"title", "Airbus A320-200 KLM"}, {"static_cg_ft", 8.0}},
                    {{"title", kHelicopterTitle}, {"static_cg_ft", 4.0}, {"category", "Helicopter"}}}}});
        runwayTable.runways = publishedRunways(recordedRunwaysCsv(a));
        runways = kvr::standin::gf_loadRunwayCsv(recordedRunwaysCsv(a));
        std::unique_lock lock(engineLock);
        CurrentAirport = {a.icao, a.reference.latitude, a.reference.longitude, a.fieldFt, {}};
    }
    // The trace's lines of one kind ("pos": position writes, "create":
    // creations), in their order.
    std::vector<TraceWrite> traceWrites(const std::string& kind = "pos") const
    {
        std::vector<TraceWrite> out;
        std::ifstream in(tracePath, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_object() && j.value("k", "") == kind)
                out.push_back({j.value("id", 0u), j.value("t", 0.0), {j.value("lat", 0.0), j.value("lon", 0.0)},
                               j.value("hdg", 0.0), j.value("kts", 0.0), j.value("on_ground", false),
                               j.value("alt_ft", 0.0) - j.value("gnd_ft", 0.0)});
        }
        return out;
    }
    // Creations, and removals before the last write (the simulator's end
    // removes what it still shows after that).
    std::pair<size_t, size_t> createsAndRemoves() const
    {
        std::ifstream in(tracePath, std::ios::binary);
        size_t creates = 0;
        std::vector<double> removed;
        double last = 0.0;
        for (std::string line; std::getline(in, line);) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            const std::string kind = j.is_object() ? j.value("k", "") : "";
            creates += kind == "create" ? 1 : 0;
            if (kind == "remove")
                removed.push_back(j.value("t", 0.0));
            if (kind == "pos")
                last = j.value("t", 0.0);
        }
        return {creates, static_cast<size_t>(std::count_if(removed.begin(), removed.end(), [&](double t) { return t < last; }))};
    }
    // The one aircraft of the test stayed shown while its reports went on
    // and moved as aircraft do: no slide, backwards move, reversal nor jump.
    // The trace's motion counts, for what else the test judges.
    kvr::standin::MotionReport expectShownAndSmooth()
    {
        const auto [creates, removes] = createsAndRemoves();
        EXPECT_EQ(creates, 1u);
        EXPECT_EQ(removes, 0u) << "hidden while its reports went on";
        kvr::standin::MotionReport motion = traceMotion(runways);
        EXPECT_EQ(motion.total.slides, 0u);
        EXPECT_EQ(motion.total.backwards, 0u);
        EXPECT_EQ(motion.total.reversals, 0u);
        EXPECT_EQ(motion.total.jumps, 0u);
        EXPECT_EQ(motion.total.removedRolling, 0u);
        EXPECT_EQ(motion.total.shortJumps, 0u);
        return motion;
    }
    // The fastest ground move of any object by position, over 1 to 3 s.
    static double fastestOnGroundKt(const std::vector<TraceWrite>& written)
    {
        std::map<uint32_t, std::vector<TraceWrite>> byObject;
        for (const TraceWrite& w : written)
            byObject[w.id].push_back(w);
        double fastest = 0.0;
        for (const auto& [id, w] : byObject)
            for (size_t i = 1, from = 0; i < w.size(); ++i) {
                while (from + 1 < i && w[from + 1].t <= w[i].t - 1.0)
                    ++from;
                const double dt = w[i].t - w[from].t;
                if (w[i].onGround && w[from].onGround && dt >= 1.0 && dt <= 3.0)
                    fastest = std::max(fastest, gf_distanceNm(w[from].at, w[i].at) * 3600.0 / dt);
            }
        return fastest;
    }
    // The airport's published runways, as the trace check takes them.
    std::vector<kvr::standin::RunwayGeometry> runways;
};

} // namespace kvr::test
