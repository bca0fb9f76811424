// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/window/stream_clock.hpp"

#include <algorithm>

#include "platform/speaker_synth.hpp"

namespace pc::window {
namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;

// The schedule is the earliest pace of the callbacks over this long: long
// enough that every callback of a steady device has come on time in it,
// short enough that a device that fell behind is followed soon.
constexpr nanoseconds window = 1s;
// The drift is measured between the earliest callbacks of such stretches,
// over the last second.
constexpr nanoseconds block = 100ms;
constexpr std::size_t blocks_kept = 10;

constexpr std::int64_t second = 1'000'000'000;

// How long `samples` last at `rate`, whole seconds apart so that nothing overflows.
nanoseconds duration_of(std::uint64_t samples, int rate) {
    const auto r = static_cast<std::uint64_t>(rate);
    return nanoseconds(static_cast<std::int64_t>(samples / r) * second +
                       static_cast<std::int64_t>(samples % r) * second / rate);
}

}  // namespace

stream_clock::stream_clock(int sample_rate, int buffer_samples, nanoseconds start)
    : rate_(std::max(1, sample_rate)),
      first_count_(static_cast<std::size_t>(std::max(1, buffer_samples))),
      last_count_(first_count_),
      placed_offset_(start),
      lead_(duration_of(first_count_, rate_) + margin + allowance()) {}

nanoseconds stream_clock::allowance() const {
    return nanoseconds(static_cast<std::int64_t>(drift_ * static_cast<double>(drift_span.count())));
}

std::size_t stream_clock::buffer_samples() const {
    return largest_.empty() ? first_count_ : largest_.front().count;
}

nanoseconds stream_clock::offset(nanoseconds now, std::uint64_t position) const {
    return now - duration_of(position, rate_);
}

void stream_clock::callback(nanoseconds now, std::uint64_t position, std::size_t count, bool idle) {
    ++callbacks_;
    while (!largest_.empty() && largest_.back().count <= count) largest_.pop_back();
    largest_.push_back({now, count});
    while (largest_.front().at < now - window) largest_.pop_front();

    const nanoseconds here = offset(now, position);
    // The earliest of the window in front: every offset not earlier than
    // this one's can never be the earliest again.
    while (!earliest_.empty() && earliest_.back().offset >= here) earliest_.pop_back();
    earliest_.push_back({now, here});
    while (earliest_.front().at < now - window) earliest_.pop_front();
    const nanoseconds schedule = earliest_.front().offset;

    const nanoseconds late = here - schedule;
    latest_ = std::max(latest_, late);
    const nanoseconds held = duration_of(last_count_, rate_);
    if (late > late_level_ + held) {
        ++underruns_;
        late_level_ = late;
    } else if (late < held / 2) {
        late_level_ = {};
    }
    last_count_ = count;

    // A change placed after the schedule's time of this callback by less
    // than this would have had to be in it.
    // The first fills the empty device: nothing has sounded before it.
    const nanoseconds beyond = duration_of(count, rate_) - late;
    if (callbacks_ > 1) {
        while (!farthest_.empty() && farthest_.back().beyond <= beyond) farthest_.pop_back();
        farthest_.push_back({now, beyond});
    }
    while (!farthest_.empty() && farthest_.front().at < now - window) farthest_.pop_front();

    update_drift(now, here);
    if (idle) {
        placed_offset_ = schedule;
        held_back_ = 0;
        const nanoseconds reach =
            farthest_.empty() ? duration_of(first_count_, rate_) : farthest_.front().beyond;
        lead_ = std::max(nanoseconds{}, reach) + margin + allowance();
    }
}

void stream_clock::update_drift(nanoseconds now, nanoseconds here) {
    if (!block_open_) {
        block_ = {now, here};
        block_open_ = true;
    } else {
        block_.offset = std::min(block_.offset, here);
    }
    if (now - block_.at < block) return;
    blocks_.push_back(block_);
    block_open_ = false;
    if (blocks_.size() > blocks_kept) blocks_.pop_front();
    if (blocks_.size() < 2) return;
    const auto span = blocks_.back().at - blocks_.front().at;
    const auto gained = blocks_.front().offset - blocks_.back().offset;
    drift_ =
        span.count() > 0
            ? std::max(0.0, static_cast<double>(gained.count()) / static_cast<double>(span.count()))
            : 0.0;
}

std::uint64_t stream_clock::sample_for(nanoseconds at) const {
    return sample_at(at + lead_ - placed_offset_, rate_) + held_back_;
}

}  // namespace pc::window
