// What --stats measures while the game runs: how long frames last beside the
// pauses they ask for, how late pauses end, how often the picture is shown,
// how much of the processor the run takes, and how long a key takes to show.
// The machine feeds it where the program yields; it never changes what the
// game does.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "host.hpp"

namespace pc {

class run_stats {
  public:
    // Starts the wall and processor clocks.
    run_stats();

    // A frame begins: kbhit has answered "no key". The previous frame, if one
    // was open, ends here.
    void frame_start(host_time at);
    // The number of shots in flight at the end of the frame now running.
    void frame_shots(int shots);
    // A pause of ms that was due to end at deadline and ended at woke.
    void pause(std::chrono::milliseconds ms, host_time deadline, host_time woke);
    // A picture was shown (the host's present returned) at this time.
    void present(host_time at);
    // getch read a key that arrived at this time. A key read after a frame
    // that played a melody waited for it, and is counted apart.
    void key_read(host_time arrived);

    // The table for standard error, measured up to now; end is the host's
    // time now (host time counts from the host's start). virtual_time: the
    // host's clock is not the wall clock.
    std::string report(host_time end, bool virtual_time) const;

    struct frame {
        host_time period{};
        host_time pauses{};
        int shots = 0;
    };
    const std::vector<frame>& frames() const { return frames_; }
    const std::vector<host_time>& lateness() const { return lateness_; }
    const std::vector<host_time>& key_latency() const { return key_latency_; }
    std::uint64_t presents() const { return presents_; }
    std::uint64_t keys_held() const { return keys_held_; }

  private:
    std::chrono::steady_clock::time_point wall_start_;
    std::clock_t cpu_start_;

    bool frame_open_ = false;
    host_time frame_began_{};
    frame current_{};
    std::vector<frame> frames_;

    std::vector<host_time> lateness_;
    std::uint64_t presents_ = 0;

    std::vector<host_time> keys_read_;     // read, no frame since
    std::vector<host_time> keys_waiting_;  // a frame has begun since, not yet shown
    std::vector<host_time> key_latency_;
    std::uint64_t keys_held_ = 0;  // read after a melody
};

// The value below which the share p (0 to 1) of the sorted values lie,
// nearest rank; zero for no values.
host_time percentile(std::vector<host_time> values, double p);

}  // namespace pc
