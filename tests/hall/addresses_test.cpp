// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// Whose request it is behind a trusted proxy, and how often a client may ask.
#include "hall/addresses.hpp"

#include <gtest/gtest.h>

#include "hall/rate_limit.hpp"

namespace pelmak::hall {
namespace {

TEST(Addresses, AreWrittenOneWay) {
    EXPECT_EQ(normal_address(" 127.0.0.1 "), "127.0.0.1");
    EXPECT_EQ(normal_address("::ffff:192.0.2.1"), "192.0.2.1");
    EXPECT_EQ(normal_address("[2001:DB8:0:0::1]"), "2001:db8::1");
    for (const char* bad : {"", "localhost", "1.2.3", "1.2.3.4:80", "::g", "1.2.3.4, 5.6.7.8"})
        EXPECT_FALSE(normal_address(bad)) << bad;
}

TEST(Addresses, TheClientBehindATrustedProxyIsTheLastAddressItDidNotAdd) {
    const std::vector<std::string> trusted = {"10.0.0.1", "10.0.0.2"};
    struct {
        std::string peer, forwarded, client;
    } cases[] = {
        {"203.0.113.9", "198.51.100.1", "203.0.113.9"},  // not a proxy: the header is anyone's
        {"10.0.0.1", "", "10.0.0.1"},
        {"10.0.0.1", "198.51.100.1", "198.51.100.1"},
        // What the client wrote itself stands to the left of what the proxy saw.
        {"10.0.0.1", "6.6.6.6, 198.51.100.1", "198.51.100.1"},
        {"10.0.0.1", "6.6.6.6, 198.51.100.1, 10.0.0.2", "198.51.100.1"},
        {"10.0.0.1", "10.0.0.2", "10.0.0.2"},
        {"10.0.0.1", "::ffff:198.51.100.7", "198.51.100.7"},
        {"10.0.0.1", "6.6.6.6, nonsense", "10.0.0.1"},
        {"10.0.0.1", "nonsense, 198.51.100.1", "198.51.100.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client_address(c.peer, c.forwarded, trusted), c.client) << c.forwarded;
}

TEST(Addresses, AnIpv6ClientCountsAsItsNetwork) {
    EXPECT_EQ(rate_key("2001:db8:1:2:3:4:5:6"), "2001:db8:1:2::/64");
    EXPECT_EQ(rate_key("2001:db8:1:2:ffff::1"), "2001:db8:1:2::/64");
    EXPECT_EQ(rate_key("192.0.2.1"), "192.0.2.1");
}

TEST(RateLimit, LetsABurstThroughThenOneAtTheRateAndSaysHowLongToWait) {
    rate_limit limit(6, 3);  // one every 10 s, three at once
    const auto t = rate_limit::clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(limit.take("a", t), 0);
    EXPECT_EQ(limit.take("a", t), 10);
    EXPECT_EQ(limit.take("b", t), 0);  // each client has its own
    EXPECT_EQ(limit.take("a", t + std::chrono::seconds(4)), 6);
    EXPECT_EQ(limit.take("a", t + std::chrono::seconds(10)), 0);
    EXPECT_EQ(limit.take("a", t + std::chrono::seconds(10)), 10);
    EXPECT_EQ(rate_limit(0, 1).take("a", t), 0);  // no limit
}

TEST(RateLimit, ForgetsQuietClientsRatherThanGrow) {
    rate_limit limit(60, 1, 2);
    const auto t = rate_limit::clock::time_point{} + std::chrono::hours(1);
    const auto later = [&](int ms) { return t + std::chrono::milliseconds(ms); };
    EXPECT_EQ(limit.take("a", t), 0);
    EXPECT_EQ(limit.take("b", later(500)), 0);
    // "a" has been quiet long enough to have its token back: it makes room,
    // and "b" is still counted.
    EXPECT_EQ(limit.take("c", later(1000)), 0);
    EXPECT_EQ(limit.take("b", later(1000)), 1);
}

}  // namespace
}  // namespace pelmak::hall
