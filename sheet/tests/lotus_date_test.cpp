// Lotus date serials as days of the calendar and times of day.
#include <gtest/gtest.h>

#include <cmath>

#include "sheet/sheet.hpp"

namespace {

struct date_case {
    double serial;
    int year;
    unsigned month, day;
};

TEST(LotusDate, SerialsAsDays) {
    const date_case cases[] = {
        {1, 1900, 1, 1},          {1.999, 1900, 1, 1},     {59, 1900, 2, 28},     {60, 1900, 2, 29},
        {60.5, 1900, 2, 29},      {61, 1900, 3, 1},        {366, 1900, 12, 31},   {367, 1901, 1, 1},
        {1521, 1904, 2, 29},      {25569, 1970, 1, 1},     {32500.75, 1988, 12, 23}, {36526, 2000, 1, 1},
        {36585, 2000, 2, 29},     {41689, 2014, 2, 19},    {45000, 2023, 3, 15},  {73110, 2100, 3, 1},
        {2958465, 9999, 12, 31},  {2958465.9, 9999, 12, 31},
    };
    for (const auto& c : cases) {
        const auto d = sheet::lotus_date(c.serial);
        ASSERT_TRUE(d) << c.serial;
        EXPECT_EQ(*d, (sheet::calendar_date{c.year, c.month, c.day})) << c.serial;
    }
}

TEST(LotusDate, NothingOutsideTheCalendar) {
    for (const double v : {0.0, 0.999, -1.0, 2958466.0, 1e300, -HUGE_VAL, HUGE_VAL, std::nan("")})
        EXPECT_FALSE(sheet::lotus_date(v)) << v;
}

struct time_case {
    double serial;
    unsigned hour, minute, second;
};

TEST(LotusDate, FractionsAsTimesOfDay) {
    const time_case cases[] = {
        {0, 0, 0, 0},
        {0.5, 12, 0, 0},
        {32500.75, 18, 0, 0},
        {13.75 / 24, 13, 45, 0},        // not exact in binary: to the nearest second
        {(13 * 3600 + 44 * 60 + 59.6) / 86400, 13, 45, 0},
        {0.4 / 86400, 0, 0, 0},
        {(86399.4) / 86400, 23, 59, 59},
        {1 - 1e-9, 23, 59, 59},         // within half a second of midnight: still the same day
        {60.25, 6, 0, 0},
    };
    for (const auto& c : cases) {
        const auto t = sheet::lotus_time_of_day(c.serial);
        ASSERT_TRUE(t) << c.serial;
        EXPECT_EQ(*t, (sheet::time_of_day{c.hour, c.minute, c.second})) << c.serial;
    }
    for (const double v : {-0.5, 2958466.0, HUGE_VAL, std::nan("")}) EXPECT_FALSE(sheet::lotus_time_of_day(v)) << v;
}

}  // namespace
