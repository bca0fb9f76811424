/*
 * Checks the replay outputs by writing a file, or trying to, and comparing what comes back: PNG
 * pictures, WAV sound, CSV traces and the text screen. Good files go to the scratch directory and
 * are read back through an independent path, a PNG reader or the raw bytes. Failures are provoked
 * with a missing directory, where opening fails, and with /dev/full, which opens but refuses the
 * data. The writers hold such a failure until close(), so the tests look for the message there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "csv.hpp"
#include "display.hpp"
#include "game.hpp"
#include "graphics.hpp"
#include "png.hpp"
#include "png_reader.hpp"
#include "run.hpp"
#include "temp_dir.hpp"
#include "text_dump.hpp"
#include "wav.hpp"

namespace pelmak {
namespace {

std::string temp(const std::string& name) {
    return (scratch_dir() / name).string();
}

// A file that cannot be opened gives an empty vector, so callers check the size before they index.
std::vector<std::uint8_t> bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string text_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The top byte is widened before its shift, since a value of 0x80 or more would reach the sign bit
// of an int. The bytes 80 BB 00 00 give 0xBB80, which is 48000. The caller must make sure that at
// + 3 is inside b.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// Odd widths check the packing of two indices a byte.
TEST(Png, PalettedPictureReadsBackIndexForIndex) {
    for (const int width : {640, 7, 1}) {
        const int height = 3;
        std::vector<std::uint8_t> indices(std::size_t(width) * height);
        // 7 and 16 share no factor, so all 16 indices occur before the pattern repeats (0, 7, 14,
        // 5, ...) and neighbours differ, which exposes swapped halves of a byte.
        for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = std::uint8_t(i * 7 % 16);
        const std::string path = temp("paletted.png");
        ASSERT_EQ(write_png(path, width, height, indices, pc::ega_palette), "");
        const auto p = testing_png::read_png(path);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.width, std::uint32_t(width));
        EXPECT_EQ(p.height, std::uint32_t(height));
        EXPECT_EQ(p.color_type, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(p.palette,
                  std::vector<std::uint32_t>(pc::ega_palette.begin(), pc::ega_palette.end()));
        EXPECT_EQ(p.pixels, std::vector<std::uint32_t>(indices.begin(), indices.end()));
    }
}

TEST(Png, RgbaPictureKeepsItsAlpha) {
    // The last pixel has four different bytes, so any swap of channels shows.
    const std::vector<std::uint32_t> px = {0xFF000080, 0x00FF00FF, 0x0000FF00, 0x12345678};
    const std::string path = temp("rgba.png");
    ASSERT_EQ(write_png_rgba(path, 2, 2, px), "");
    const auto p = testing_png::read_png(path);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.color_type, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(p.pixels, px);
}

TEST(Png, RefusesWhatItCannotWrite) {
    const std::vector<std::uint8_t> four(4, 1), bad_index = {1, 2, 16, 3};
    // pixels is a reference, so the vectors above must outlive the table. The 0 by 0 case also has
    // the wrong pixel count, yet must be reported as empty.
    struct fault {
        std::string path;
        int width, height;
        const std::vector<std::uint8_t>& pixels;
        const char* reason;
    } faults[] = {
        {"/nonexistent-dir/a.png", 2, 2, four, "cannot write"},
        {temp("size.png"), 3, 2, four, "does not match"},
        {temp("empty.png"), 0, 0, four, "empty"},
        {temp("index.png"), 2, 2, bad_index, "index above 15"},
    };
    for (const auto& f : faults) {
        const std::string e = write_png(f.path, f.width, f.height, f.pixels, pc::ega_palette);
        EXPECT_NE(e.find(f.reason), std::string::npos) << f.path << ": " << e;
        // rfind with position 0 matches only at the start: the message must begin with the path.
        EXPECT_EQ(e.rfind(f.path, 0), 0u) << e;
    }
}

TEST(Wav, HeaderDescribesTheSamples) {
    const std::string path = temp("tone.wav");
    const std::vector<std::int16_t> samples = {0, 1000, -1000, 32767, -32768};
    wav_writer w(path, 48000);
    ASSERT_TRUE(w.is_open()) << w.error();
    w.write(samples);
    // A second write checks that the sizes in the header add up over calls: 5 + 2 samples make 14
    // bytes of data.
    w.write(std::span(samples).first(2));
    ASSERT_EQ(w.close(), "");

    const auto b = bytes_of(path);
    ASSERT_EQ(b.size(), 44u + 7 * 2);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le32(b, 20), 1u | 1u << 16);  // PCM, mono
    EXPECT_EQ(le32(b, 24), 48000u);
    EXPECT_EQ(le32(b, 28), 96000u);
    EXPECT_EQ(le32(b, 32), 2u | 16u << 16);  // 2 bytes a sample, 16 bits
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 14u);
    EXPECT_EQ(b[44 + 6], 0xFF);  // 32767, little-endian
    EXPECT_EQ(b[44 + 7], 0x7F);
}

TEST(Wav, FailuresAreReported) {
    wav_writer nowhere("/nonexistent-dir/a.wav", 48000);
    EXPECT_FALSE(nowhere.is_open());
    EXPECT_NE(nowhere.close().find("cannot write"), std::string::npos);

    // Opening succeeds here and the 96000 bytes of silence do not fit, so the fault is known only
    // after writing.
    wav_writer full("/dev/full", 48000);
    const std::vector<std::int16_t> second(48000);
    full.write(second);
    EXPECT_NE(full.close().find("write failed"), std::string::npos);
}

TEST(Csv, TraceHeaderNamesEveryField) {
    const std::string path = temp("trace.csv");
    csv_writer w(path, trace_header());
    const std::int64_t row[] = {1, -17, 32767, -32768};
    w.row(row);
    ASSERT_EQ(w.close(), "");
    std::string expected = "frame,time_ms";
    for (const char* n : game_state_fields) expected += std::string(",") + n;
    EXPECT_EQ(text_of(path), expected + "\n1,-17,32767,-32768\n");
    // The expected header comes from the same field list as the real one, so the first and last
    // names are also pinned by hand.
    EXPECT_EQ(expected.rfind("frame,time_ms,level,lives,score,", 0), 0u);
    EXPECT_TRUE(expected.ends_with(",badcolor,badkant"));

    csv_writer full("/dev/full", "a,b");
    EXPECT_NE(full.close().find("write failed"), std::string::npos);
}

TEST(TextDump, CutsTrailingBlanksAndSpeaksUtf8) {
    std::vector<pc::text_cell> cells(pc::text_columns * pc::text_rows);
    const std::string row1 = "GR\x9DN  ";
    for (std::size_t i = 0; i < row1.size(); ++i) cells[i].ch = std::uint8_t(row1[i]);
    // Blanks before the last used cell must stay: this row becomes 79 spaces and an x.
    cells[pc::text_columns * 2 + 79].ch = 'x';  // last column of row 3
    pc::display_view view;
    view.text = cells;
    std::string expected = "GR\xC3\x98N\n\n" + std::string(79, ' ') + "x\n";
    for (int r = 3; r < pc::text_rows; ++r) expected += "\n";
    EXPECT_EQ(text_screen_utf8(view), expected);
}

}  // namespace
}  // namespace pelmak
