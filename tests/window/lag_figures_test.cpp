// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The sound-lag test's figures: blips matched to their shots' pictures, a
// shot not seen, a stream run dry, the counts and lengths it excuses, the
// median and the limits.
#include "lag_figures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <vector>

namespace pelmak::test {
namespace {

// A blip counts only when the tone right after the 640 Hz one is 0. 640, 440, 0 gives none
// although silence comes later, and a 640 that ends the list gives none because nothing follows
// it.
TEST(lag_figures, a_blip_is_a_640_hz_tone_that_silence_follows) {
    struct row {
        const char* name;
        std::vector<double> hz;
        int blips;
    };
    for (const row& r : std::vector<row>{
             {"none", {}, 0},
             {"one", {640, 0}, 1},
             {"two", {640, 0, 440, 0, 640, 0}, 2},
             {"into a hit's tone", {640, 440, 0}, 0},
             {"still sounding at the end", {0, 640}, 0},
             {"a hit alone", {440, 0}, 0},
         }) {
        std::vector<played_tone> played;
        // The tones are 20 ms apart in every row, so the expected counts turn on the order of the
        // frequencies alone.
        for (std::size_t i = 0; i < r.hz.size(); ++i) played.push_back({double(i) * 20, r.hz[i]});
        EXPECT_EQ(blips_sounded(played), r.blips) << r.name;
    }
}

TEST(lag_figures, quantiles_take_the_nearer_rank) {
    struct row {
        std::vector<double> values;
        double q;
        double expected;
    };
    std::vector<double> hundred;
    // Filled from 100 down to 1, so the quantile has to order the values itself. With 100 values,
    // q 0.5 falls on rank 49.5 of 0-99, which rounds up to 50 and so to the value 51; q 0.99 falls
    // on 98.01, rank 98, the value 99.
    for (int i = 100; i >= 1; --i) hundred.push_back(i);
    for (const row& r : std::vector<row>{
             {{}, 0.5, 0},
             {{7}, 0.99, 7},
             {{3, 1, 2}, 0.5, 2},
             {{4, 1, 3, 2}, 0.5, 3},  // ranks 1 and 2 of 0-3: the half rounds up
             {hundred, 0.5, 51},
             {hundred, 0.99, 99},
             {hundred, 1, 100},
             {hundred, 0, 1},
         }) {
        // Exact comparison holds because the result is one of the values, never a mean of two, or
        // 0 for an empty list.
        EXPECT_EQ(quantile(r.values, r.q), r.expected) << r.values.size() << " values, q " << r.q;
    }
}

// A sink whose sample s of the recording plays at `start_ns` + s samples'
// time, read every 20 ms.
std::vector<clock_reading> sink_clock(double start_ns, double seconds) {
    std::vector<clock_reading> clock;
    // 960 samples are 20 ms at 48 kHz. A clock of one second therefore ends at sample 47040, which
    // leaves sample 96000 1.02 s past its last reading.
    for (double s = 0; s < seconds * sample_rate; s += 960) {
        clock.push_back({s, start_ns + s * ns_per_sample});
    }
    return clock;
}

TEST(lag_figures, a_sample_is_timed_by_the_clock_readings_near_it) {
    std::vector<clock_reading> clock = sink_clock(5e9, 10);
    // Sample 96000 lies 2 s into the recording, so it is heard at 7e9 ns; the tolerance is 1 ns.
    EXPECT_NEAR(*heard_at_ns(clock, 96000), 5e9 + 2e9, 1);
    // A rewind after the stream ran dry: one stretch recorded twice, its
    // readings late. The median of the half second around stays.
    clock.push_back({96000, 5e9 + 2e9 + 40e6});
    // Both added readings are 40 ms late against the regular ones for the same samples. A mean
    // over the readings around would move by a millisecond or more, far beyond the tolerance.
    clock.push_back({96960, 5e9 + 2.02e9 + 40e6});
    EXPECT_NEAR(*heard_at_ns(clock, 96000), 5e9 + 2e9, 1);
    // No reading within half a second: not timed.
    EXPECT_EQ(heard_at_ns(sink_clock(5e9, 1), 96000), std::nullopt);
    EXPECT_EQ(heard_at_ns({}, 0), std::nullopt);
}

// The lag is positive when the sound comes after the picture and negative when it comes first. A
// picture exactly 100 ms before or 20 ms after is already out of reach, and 15 and 8 stand out of
// order so that the nearest is not simply the first in the list.
TEST(lag_figures, a_blip_is_matched_to_the_latest_picture_before_it_else_one_just_after) {
    struct row {
        const char* name;
        std::vector<double> pictures_ms;  // each shot's picture, from the blip's time
        std::optional<double> lag_ms;
    };
    for (const row& r : std::vector<row>{
             {"30 ms before", {-30}, 30},
             {"the latest of two before", {-60, -10}, 10},
             {"at the same moment", {0}, 0},
             {"5 ms after", {5}, -5},
             {"one before wins over one after", {-50, 5}, 50},
             {"the nearest of two after", {15, 8}, -8},
             {"too long before", {-100}, std::nullopt},
             {"too long after", {20}, std::nullopt},
             {"none", {}, std::nullopt},
         }) {
        std::vector<appearance> appeared;
        for (double ms : r.pictures_ms) appeared.push_back({3e9 + ms * 1e6, 0});
        const std::optional<double> lag = lag_ns(appeared, 3e9);
        // This has to stop the test on a mismatch: a lag found where none is expected would
        // otherwise lead to reading an empty lag_ms below.
        ASSERT_EQ(lag.has_value(), r.lag_ms.has_value()) << r.name;
        if (lag) {
            EXPECT_NEAR(*lag / 1e6, *r.lag_ms, 1e-6) << r.name;
        }
    }
}

// Ten shots half a second apart, each blip heard `lag_ms` after its picture,
// 13 ms long, the pictures seen 0.5 ms after the X server drew them.
struct recording {
    std::vector<played_tone> played;
    std::vector<clock_reading> clock = sink_clock(5e9, 10);
    std::vector<appearance> appeared;
    std::vector<heard_tone> heard;
    int dry = 0;

    explicit recording(double lag_ms = 30) {
        for (int i = 0; i < 10; ++i) {
            // The first blip is heard 1 s after the clock's start and the last at 5.5 s, so all
            // lie well inside the 10 s of readings.
            const double heard_ns = 6e9 + i * 500e6;
            played.push_back({i * 500.0, 640});
            played.push_back({i * 500.0 + 13, 0});
            // With a lag of 30 the first picture is seen at 5.97e9 ns, and the X server's own time
            // for it is 5969.5 ms.
            appeared.push_back({heard_ns - lag_ms * 1e6, (heard_ns - lag_ms * 1e6) / 1e6 - 0.5});
            // Starts count in milliseconds from the recording's first sample: the first is 1000
            // ms, sample 48000, which the clock puts back at 6e9 ns.
            heard.push_back({(heard_ns - 5e9) / 1e6, 13, 640.1});
        }
        heard.push_back({9000, 100, 440});  // a hit's tone, no blip
    }
    // Measured anew at each call, so a test may change the fields and ask again.
    lag_figures figures() const { return measure(played, clock, appeared, heard, dry); }
};

TEST(lag_figures, every_blip_behind_its_picture) {
    const lag_figures f = recording(30).figures();
    EXPECT_EQ(f.expected, 10);
    EXPECT_EQ(f.blips, 10);
    ASSERT_EQ(f.lags_ms.size(), 10u);
    EXPECT_NEAR(quantile(f.lags_ms, 0.5), 30, 1e-3);
    EXPECT_NEAR(quantile(f.delays_ms, 0.5), 0.5, 1e-3);
    EXPECT_EQ(fault(f), "");
    EXPECT_NE(report(f).find("median 30.0 ms"), std::string::npos) << report(f);
    EXPECT_NE(report(f).find("blips: 10 of the 10 the game sounds, 13.00 to 13.00 ms long"),
              std::string::npos)
        << report(f);
}

TEST(lag_figures, a_shot_not_seen_leaves_its_blip_unmatched) {
    recording r;
    // The fifth blip loses its picture. The neighbouring pictures are 530 ms before it and 470 ms
    // after it, too far to be taken instead.
    r.appeared.erase(r.appeared.begin() + 4);
    const lag_figures f = r.figures();
    EXPECT_EQ(f.lags_ms.size(), 9u);
    EXPECT_EQ(fault(f), "");
    // More than a fifth unmatched is a fault: blips far from their pictures.
    r.appeared.resize(7);
    // Seven pictures leave three of the ten blips unmatched, over the fifth allowed; the single
    // one above was within it.
    EXPECT_EQ(fault(r.figures()), "too few blips within 20 ms before and 100 ms after a shot seen");
    // Blips ahead of their pictures by more than 20 ms match none either.
    EXPECT_EQ(fault(recording(-25).figures()),
              "too few blips within 20 ms before and 100 ms after a shot seen");
    // Sound 15 ms ahead still finds its picture, and a negative lag is no fault in itself.
    EXPECT_EQ(fault(recording(-15).figures()), "");
}

// A dry stream excuses a wrong count and odd lengths, but not the loss of every blip.
TEST(lag_figures, blips_lost_added_or_of_odd_lengths_are_faults_unless_the_stream_ran_dry) {
    struct row {
        const char* name;
        void (*change)(recording&);
        int dry;
        const char* fault;
    };
    for (const row& r : std::vector<row>{
             {"a blip lost", [](recording& x) { x.heard.erase(x.heard.begin()); }, 0,
              "blips lost or added"},
             {"a blip lost, the stream run dry",
              [](recording& x) { x.heard.erase(x.heard.begin()); }, 1, ""},
             {"a blip cut in two",
              [](recording& x) {
                  x.heard[0].length_ms = 6;
                  // Two pieces of 6 ms with 1 ms between them fill the original 13 ms. Each is
                  // long enough to pass the length limit, so only the count, 11 against 10, can
                  // give the fault. Inserting at the second place keeps the tones in order of
                  // time.
                  x.heard.insert(x.heard.begin() + 1, {x.heard[0].start_ms + 7, 6, 640});
              },
              0, "blips lost or added"},
             {"a blip cut in two, the stream run dry",
              [](recording& x) {
                  x.heard[0].length_ms = 6;
                  x.heard.insert(x.heard.begin() + 1, {x.heard[0].start_ms + 7, 6, 640});
              },
              1, ""},
             {"a blip of three frames and more", [](recording& x) { x.heard[3].length_ms = 61; }, 0,
              "1 blips shorter than 2 or longer than 60 ms"},
             {"a blip of 1 ms", [](recording& x) { x.heard[3].length_ms = 1; }, 0,
              "1 blips shorter than 2 or longer than 60 ms"},
             {"a blip of 1 ms, the stream run dry", [](recording& x) { x.heard[3].length_ms = 1; },
              1, ""},
             {"a blip of a busy machine's long frame",
              [](recording& x) { x.heard[3].length_ms = 40; }, 0, ""},
             {"nothing heard", [](recording& x) { x.heard.clear(); }, 0, "blips lost or added"},
             {"nothing heard, the stream run dry once", [](recording& x) { x.heard.clear(); }, 1,
              "blips lost or added"},
         }) {
        // A new recording for each row, so that no change carries over to the next.
        recording x;
        r.change(x);
        x.dry = r.dry;
        EXPECT_EQ(fault(x.figures()), r.fault) << r.name;
    }
}

TEST(lag_figures, rows_are_read_whole_or_the_bad_line_is_named) {
    std::istringstream csv("time_ms,hz\n0,640\n13.5,0\n\n");
    std::string error;
    // Two columns after one header line; the empty line at the end gives neither a row nor an
    // error.
    const auto rows = read_rows(csv, 2, 1, error, ',');
    EXPECT_EQ(error, "");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (std::vector<double>{13.5, 0}));
    for (const char* bad : {"1 2\n3\n", "1 2\n3 4 5\n", "1 2\nx 4\n"}) {
        std::istringstream in(bad);
        error.clear();
        EXPECT_EQ(read_rows(in, 2, 0, error).size(), 1u) << bad;
        // Searching backwards from position 0 can match only at the start, so this checks the
        // beginning of the message and leaves the rest open.
        EXPECT_EQ(error.rfind("line 2: expected 2 numbers", 0), 0u) << bad << ": " << error;
    }
}

}  // namespace
}  // namespace pelmak::test
