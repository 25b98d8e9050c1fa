#pragma once
// Reports made for a test, kept in tests/data/<name>: one a line
// "t,lat,lon,alt_ft,vs_fpm,track_deg,gs_kt" (and, where a report came in
// later than its own time stamp, that stamp) after a header line, '#' lines
// are comments. A report under `groundUnderFt` is a ground report (0 is one;
// a pressure altitude may read under the field).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "standins/track_generator.h"

namespace kvr::test {

inline std::vector<kvr::standin::TrackPoint> reportsFromFile(const std::string& name, double groundUnderFt = 1.0)
{
    std::ifstream in(std::filesystem::path(KELO_SOURCE_DIR) / "tests/data" / name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<kvr::standin::TrackPoint> out;
    bool header = true;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        if (std::exchange(header, false))
            continue;
        kvr::standin::TrackPoint p;
        // An eighth column, where there is one, holds the report's own time
        // stamp where it came in later than that.
        double stamp = 0.0;
        const int read = std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &p.t, &p.lat, &p.lon, &p.altFt,
                                     &p.vsFpm, &p.trackDeg, &p.gsKt, &stamp);
        if (read != 7 && read != 8) {
            ADD_FAILURE() << name << ": " << line;
            continue;
        }
        if (read == 8)
            p.stampT = stamp;
        p.onGround = p.altFt < groundUnderFt;
        out.push_back(p);
    }
    return out;
}

} // namespace kvr::test
