/*
 * Writes samples behind a header whose sizes are known only at the end. The constructor writes a
 * header for no samples to hold the place, write() appends and counts, and close() goes back to
 * the start and puts the real header over the first.
 */
#include "wav.hpp"

#include <array>
#include <cstring>
#include <vector>

namespace pelmak {
namespace {

// With these 44 bytes max_samples is 2147483625, so the data takes at most 4294967250 bytes, and
// 36 more still fit in 32 bits.
constexpr std::size_t header_size = 44;
// The data chunk's size is a 32-bit field: a longer run is cut there.
constexpr std::uint64_t max_samples = (0xFFFFFFFFull - header_size) / 2;

// Low byte first whatever the machine's own order: 0x1234 is stored as 34 12. Higher bits are
// dropped, which put32 relies on.
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

std::array<std::uint8_t, header_size> header(int sample_rate, std::uint64_t samples) {
    const auto data = static_cast<std::uint32_t>(samples * 2);
    std::array<std::uint8_t, header_size> h{};
    std::memcpy(&h[0], "RIFF", 4);
    // The size of all that follows this field: the 44 header bytes less the first 8, and the data.
    put32(&h[4], 36 + data);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put32(&h[16], 16);  // format chunk size
    put16(&h[20], 1);   // PCM
    put16(&h[22], 1);   // mono
    put32(&h[24], static_cast<std::uint32_t>(sample_rate));
    put32(&h[28], static_cast<std::uint32_t>(sample_rate) * 2);  // bytes a second
    put16(&h[32], 2);                                            // bytes a sample
    put16(&h[34], 16);                                           // bits a sample
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], data);
    return h;
}

}  // namespace

wav_writer::wav_writer(const std::string& path, int sample_rate)
    : file_(path), sample_rate_(sample_rate) {
    const auto h = header(sample_rate_, 0);
    file_.write(h.data(), h.size());
}

void wav_writer::write(std::span<const std::int16_t> samples) {
    // samples_ never passes max_samples, so the subtraction cannot wrap; once the limit is
    // reached, nothing is added.
    if (samples.size() > max_samples - samples_) samples = samples.first(max_samples - samples_);
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        put16(&bytes[i * 2], static_cast<std::uint16_t>(samples[i]));
    if (file_.write(bytes.data(), bytes.size())) samples_ += samples.size();
}

std::string wav_writer::close() {
    const auto h = header(sample_rate_, samples_);
    // After an earlier failure rewind() returns false, and the header for no samples is left in
    // place.
    if (file_.rewind()) file_.write(h.data(), h.size());
    return file_.close();
}

}  // namespace pelmak
