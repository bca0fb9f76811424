// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "files/wav.hpp"

#include <array>
#include <cstring>
#include <vector>

namespace pelmak {
namespace {

constexpr std::size_t header_size = 44;
// RF64 adds a "ds64" chunk of 28 bytes (and its 8-byte head) after "WAVE".
constexpr std::size_t ds64_size = 36;
constexpr std::uint32_t unknown = 0xFFFFFFFF;

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
void put64(std::uint8_t* p, std::uint64_t v) {
    put32(p, static_cast<std::uint32_t>(v));
    put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// "fmt " and its 16 bytes: PCM, mono, 16 bits.
void put_format(std::uint8_t* p, int sample_rate) {
    std::memcpy(p, "fmt ", 4);
    put32(p + 4, 16);  // format chunk size
    put16(p + 8, 1);   // PCM
    put16(p + 10, 1);  // mono
    put32(p + 12, static_cast<std::uint32_t>(sample_rate));
    put32(p + 16, static_cast<std::uint32_t>(sample_rate) * 2);  // bytes a second
    put16(p + 20, 2);                                            // bytes a sample
    put16(p + 22, 16);                                           // bits a sample
}

// The plain header; data_bytes unknown gives 0xFFFFFFFF sizes.
std::array<std::uint8_t, header_size> header(int sample_rate, std::uint32_t data_bytes) {
    std::array<std::uint8_t, header_size> h{};
    std::memcpy(&h[0], "RIFF", 4);
    put32(&h[4], data_bytes == unknown ? unknown : 36 + data_bytes);
    std::memcpy(&h[8], "WAVE", 4);
    put_format(&h[12], sample_rate);
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], data_bytes);
    return h;
}

std::array<std::uint8_t, header_size + ds64_size> rf64_header(int sample_rate,
                                                              std::uint64_t samples) {
    std::array<std::uint8_t, header_size + ds64_size> h{};
    const std::uint64_t data = samples * 2;
    std::memcpy(&h[0], "RF64", 4);
    put32(&h[4], unknown);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "ds64", 4);
    put32(&h[16], 28);
    put64(&h[20], header_size + ds64_size - 8 + data);  // the RIFF size
    put64(&h[28], data);                                // the data chunk's size
    put64(&h[36], samples);                             // sample frames
    put32(&h[44], 0);                                   // no table of other sizes
    put_format(&h[48], sample_rate);
    std::memcpy(&h[72], "data", 4);
    put32(&h[76], unknown);
    return h;
}

}  // namespace

wav_writer::wav_writer(const std::string& path, int sample_rate, std::uint64_t largest,
                       output_batch* batch)
    : file_(path, batch), sample_rate_(sample_rate), largest_(largest) {
    const auto h = header(sample_rate_, file_.rewritable() ? 0 : unknown);
    file_.write(h.data(), h.size());
}

void wav_writer::write(std::span<const std::int16_t> samples) {
    std::uint8_t bytes[8192];
    while (!samples.empty()) {
        const auto part = samples.first(std::min(samples.size(), sizeof bytes / 2));
        for (std::size_t i = 0; i < part.size(); ++i)
            put16(&bytes[i * 2], static_cast<std::uint16_t>(part[i]));
        if (!file_.write(bytes, part.size() * 2)) return;
        samples_ += part.size();
        samples = samples.subspan(part.size());
    }
}

std::string wav_writer::close() {
    if (!file_.rewritable()) return file_.close();  // the header said "unknown"
    const std::uint64_t data = samples_ * 2;
    if (header_size - 8 + data <= largest_) {
        const auto h = header(sample_rate_, static_cast<std::uint32_t>(data));
        file_.write_at(0, h.data(), h.size());
    } else if (file_.can_make_room()) {
        // The 64-bit sizes go in a chunk before the format: the samples move on.
        const auto h = rf64_header(sample_rate_, samples_);
        if (file_.make_room(header_size, ds64_size)) file_.write_at(0, h.data(), h.size());
    } else {
        const auto h = header(sample_rate_, unknown);
        file_.write_at(0, h.data(), h.size());
    }
    return file_.close();
}

}  // namespace pelmak
