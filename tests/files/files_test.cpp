// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include "app/run.hpp"
#include "files/csv.hpp"
#include "files/output_file.hpp"
#include "files/png.hpp"
#include "files/text_dump.hpp"
#include "files/wav.hpp"
#include "game/game.hpp"
#include "platform/display.hpp"
#include "platform/graphics.hpp"
#include "png_reader.hpp"
#include "support/files.hpp"

namespace pelmak {
namespace {

// The tests write pictures, sound and tables through the program's writers, then read the files
// back to compare them with what went in. Others check which file an output path leads to and that
// a target is replaced only by a complete file. An empty string from a writer means success, and
// other text is the error. Failures are provoked with a folder that does not exist and with
// /dev/full, where every write reports a full device. The last test turns a screen of text cells
// into UTF-8 without a file.
std::string temp(const std::string& name) {
    return (scratch_dir() / name).string();
}

// A file that cannot be opened gives an empty result, not an error, so the tests compare the size
// before they index the bytes.
std::vector<std::uint8_t> bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string text_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened before the shift: as a plain int, a byte of 0x80 or more shifted by
    // 24 would not fit. The caller sees to it that four bytes are there.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

std::uint64_t le64(const std::vector<std::uint8_t>& b, std::size_t at) {
    return le32(b, at) | std::uint64_t(le32(b, at + 4)) << 32;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // A directory_iterator gives names in no fixed order, so they are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Odd widths check the packing of two indices a byte.
TEST(Png, PalettedPictureReadsBackIndexForIndex) {
    // 640 fills its bytes, 7 leaves half of the fourth byte over, and 1 uses only half of a single
    // byte.
    for (const int width : {640, 7, 1}) {
        const int height = 3;
        std::vector<std::uint8_t> indices(std::size_t(width) * height);
        // Steps of 7 modulo 16 run through all 16 indices before repeating, and neighbours always
        // differ (0, 7, 14, 5), so two swapped halves of a byte would show.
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
    const std::vector<std::uint32_t> px = {0xFF000080, 0x00FF00FF, 0x0000FF00, 0x12345678};
    const std::string path = temp("rgba.png");
    ASSERT_EQ(write_png_rgba(path, 2, 2, px), "");
    const auto p = testing_png::read_png(path);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.color_type, PNG_COLOR_TYPE_RGB_ALPHA);
    // All 32 bits have to come back, also where alpha is below full, so colours may not be
    // multiplied by alpha on the way.
    EXPECT_EQ(p.pixels, px);
}

TEST(Png, RefusesWhatItCannotWrite) {
    // 16 is the first index past the palette of 16 colours.
    const std::vector<std::uint8_t> four(4, 1), bad_index = {1, 2, 16, 3};
    struct fault {
        std::string path;
        int width, height;
        // A reference to one of the two vectors above, which outlive the table.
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
        // rfind with position 0 looks at the start only: the message has to begin with the path.
        EXPECT_EQ(e.rfind(f.path, 0), 0u) << e;
    }
}

TEST(Wav, HeaderDescribesTheSamples) {
    const std::string path = temp("tone.wav");
    const std::vector<std::int16_t> samples = {0, 1000, -1000, 32767, -32768};
    wav_writer w(path, 48000);
    ASSERT_TRUE(w.is_open()) << w.error();
    w.write(samples);
    // A second call appends: 5 and 2 samples make 14 bytes of data, so the file has 58 bytes and
    // its RIFF size is 50.
    w.write(std::span(samples).first(2));
    ASSERT_EQ(w.close(), "");

    const auto b = bytes_of(path);
    ASSERT_EQ(b.size(), 44u + 7 * 2);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    // Two 16-bit fields are read as one 32-bit number here, the first of them in the low half. The
    // block size and the bits a sample are read the same way below.
    EXPECT_EQ(le32(b, 20), 1u | 1u << 16);  // PCM, mono
    EXPECT_EQ(le32(b, 24), 48000u);
    // 48000 samples a second times 2 bytes.
    EXPECT_EQ(le32(b, 28), 96000u);
    EXPECT_EQ(le32(b, 32), 2u | 16u << 16);  // 2 bytes a sample, 16 bits
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 14u);
    // The fourth sample starts 6 bytes into the data; 32767 is 0x7FFF, with the low byte first.
    EXPECT_EQ(b[44 + 6], 0xFF);  // 32767, little-endian
    EXPECT_EQ(b[44 + 7], 0x7F);
}

TEST(Wav, FailuresAreReported) {
    wav_writer nowhere("/nonexistent-dir/a.wav", 48000);
    EXPECT_FALSE(nowhere.is_open());
    // close repeats the failure of opening, so a caller that checks only close still hears of it.
    EXPECT_NE(nowhere.close().find("cannot write"), std::string::npos);

    wav_writer full("/dev/full", 48000);
    const std::vector<std::int16_t> second(48000);
    full.write(second);
    // The result of write is not looked at: an error on the way is kept and comes out of close.
    EXPECT_NE(full.close().find("write failed"), std::string::npos);
}

// Past the 32-bit sizes the file is completed as RF64: the samples move on
// by the ds64 chunk, whose sizes are those of the file.
TEST(Wav, LongerThanTheFieldsHoldBecomesRf64) {
    std::vector<std::int16_t> samples(5000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(i * 37);
    // The limit applies to the RIFF size, which is 36 bytes of headers plus the data. With 10000
    // bytes of data a limit of 10036 is just enough, one less turns the file into RF64, and 100 is
    // passed long before the end.
    struct form {
        std::uint64_t largest;
        bool rf64;
    } forms[] = {{36 + 10000, false}, {36 + 9999, true}, {100, true}};
    for (const auto& f : forms) {
        const std::string path = temp("long.wav");
        // The third argument lowers the limit, so the change of form is tested without writing 4
        // GiB.
        wav_writer w(path, 48000, f.largest);
        w.write(samples);
        ASSERT_EQ(w.close(), "");
        const auto b = bytes_of(path);
        // The ds64 chunk takes 36 bytes, 8 of header and 28 of content, which moves the data from
        // 44 to 80.
        const std::size_t data_at = f.rf64 ? 80 : 44;
        ASSERT_EQ(b.size(), data_at + 10000) << f.largest;
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), f.rf64 ? "RF64" : "RIFF");
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
        EXPECT_EQ(std::string(b.begin() + data_at - 8, b.begin() + data_at - 4), "data");
        if (f.rf64) {
            // In RF64 the 32-bit size is all ones, which sends a reader to the 64-bit sizes in
            // ds64. The size of the data chunk at 76 is marked the same way.
            EXPECT_EQ(le32(b, 4), 0xFFFFFFFFu);
            EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "ds64");
            EXPECT_EQ(le32(b, 16), 28u);
            EXPECT_EQ(le64(b, 20), b.size() - 8);  // the RIFF size
            EXPECT_EQ(le64(b, 28), 10000u);        // the data's
            EXPECT_EQ(le64(b, 36), 5000u);         // sample frames
            EXPECT_EQ(std::string(b.begin() + 48, b.begin() + 52), "fmt ");
            EXPECT_EQ(le32(b, 76), 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(le32(b, 40), 10000u);
        }
        // Every sample is compared, as one lost or doubled where the data moves would leave the
        // sizes to catch it alone.
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(std::int16_t(b[data_at + 2 * i] | b[data_at + 2 * i + 1] << 8), samples[i])
                << f.largest << " sample " << i;
    }
}

// What find_output makes of a path, touching nothing.
TEST(OutputFile, FindsWhereEachPathIsWritten) {
    using kind = output_target::kind;
    const auto dir = scratch_dir() / "targets";
    std::filesystem::create_directories(dir / "sub");
    const std::string real = (dir / "sub" / "real.txt").string();
    // create_symlink fails on a name that exists, so a link left by an earlier run goes first.
    std::filesystem::remove(dir / "link.txt");
    // A relative link counts from the link's own folder, not from the working directory. Its
    // target does not exist, and the path is still accepted.
    std::filesystem::create_symlink("sub/real.txt", dir / "link.txt");
    struct found {
        std::string path;
        std::string error;  // after "PATH: cannot write: ", or empty
        kind how;
        std::string file;
    } cases[] = {
        {"/dev/null", "", kind::direct, "/dev/null"},
        {"/dev/stdout", "", kind::descriptor, "/dev/stdout"},
        {"/dev/fd/2", "", kind::descriptor, "/dev/fd/2"},
        {(dir / "link.txt").string(), "", kind::replaced,
         (dir / "link.txt").parent_path().string() + "/sub/real.txt"},
        {(dir / "new.txt").string(), "", kind::replaced, (dir / "new.txt").string()},
        {dir.string(), "Is a directory", kind::replaced, ""},
        {(dir / "none" / "x.txt").string(), "No such file or directory", kind::replaced, ""},
        {"/dev/fd/999", "Bad file descriptor", kind::descriptor, ""},
        {(dir / "new.txt/").string(), "Is a directory", kind::replaced, ""},
    };
    for (const auto& c : cases) {
        const auto result = find_output(c.path);
        // For a path that is refused only the message is compared; the last two columns of the
        // table are not used.
        if (!c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.path;
            EXPECT_EQ(std::get<std::string>(result), c.path + ": cannot write: " + c.error);
            continue;
        }
        // The text after the assertion is evaluated only when it fails, and then the result does
        // hold the error string.
        ASSERT_TRUE(std::holds_alternative<output_target>(result))
            << c.path << ": " << std::get<std::string>(result);
        const auto& t = std::get<output_target>(result);
        EXPECT_EQ(t.how, c.how) << c.path;
        EXPECT_EQ(t.file, c.file) << c.path;
    }
    // real.txt was reached through the link, so this shows that finding a target does not create
    // it.
    EXPECT_FALSE(std::filesystem::exists(real));
}

// Two names of one file are the same file, whether it exists or not; a
// character device is never the same as anything.
TEST(OutputFile, KnowsTwoNamesOfOneFile) {
    const auto dir = scratch_dir() / "names";
    std::filesystem::create_directories(dir / "sub");
    const std::string a = (dir / "a.txt").string();
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the hard link is made.
    std::ofstream(a) << "a";
    std::filesystem::remove(dir / "hard.txt");
    std::filesystem::create_hard_link(a, dir / "hard.txt");
    const auto target = [](const std::string& p) {
        // std::get throws if the path is refused, so each path in the table has to be one that can
        // be written.
        return std::get<output_target>(find_output(p));
    };
    struct pair_case {
        std::string one, other;
        bool same;
    } cases[] = {
        {a, (dir / "hard.txt").string(), true},
        {a, (dir / "sub" / ".." / "a.txt").string(), true},
        {(dir / "new.txt").string(), (dir / "sub" / ".." / "new.txt").string(), true},
        {(dir / "new.txt").string(), (dir / "sub" / "new.txt").string(), false},
        {a, (dir / "new.txt").string(), false},
        {"/dev/null", "/dev/null", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(target(c.one).same_file(target(c.other)), c.same) << c.one << " " << c.other;
        // Given a plain path instead of a target, same_file is true only for the file that exists:
        // the two names of new.txt match as targets above but not here.
        EXPECT_EQ(target(c.one).same_file(c.other), c.same && c.one == a)
            << c.one << " " << c.other;
    }
}

// The target keeps its bytes until the new file is complete; a file never
// completed leaves it as it was and nothing beside it.
TEST(OutputFile, ReplacesItsTargetOnlyWhenComplete) {
    const auto dir = scratch_dir() / "replace";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.txt").string();
    for (const bool complete : {false, true}) {
        // Both rounds start from "old", so the second does not depend on what the first left.
        std::ofstream(path, std::ios::binary) << "old";
        {
            output_file f(path);
            ASSERT_TRUE(f.is_open()) << f.error();
            ASSERT_TRUE(f.write(std::string(200000, 'n')));  // more than its buffer
            ASSERT_TRUE(f.flush());
            EXPECT_EQ(text_of(path), "old");
            // The new bytes are already on disk after flush, but under a second name, and the
            // target still has its old content.
            EXPECT_EQ(names_in(dir).size(), 2u);  // the file beside it, in the same folder
            // Without close, the end of the block destroys an unfinished file: the name beside the
            // target is removed and "old" stays.
            if (complete) {
                EXPECT_EQ(f.close(), "");
            }
        }
        EXPECT_EQ(text_of(path), complete ? std::string(200000, 'n') : "old");
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.txt"});
    }
}

TEST(Csv, TraceHeaderNamesEveryField) {
    const std::string path = temp("trace.csv");
    csv_writer w(path, trace_header());
    const std::int64_t row[] = {1, -17, 32767, -32768};
    // Four values under a header of many more columns: row writes what it is given and does not
    // compare the counts.
    w.row(row);
    ASSERT_EQ(w.close(), "");
    std::string expected = "frame,time_ms";
    // The expected header is built from the same list of fields, so a new field does not break
    // this line; the two checks below hold the first and last columns in place.
    for (const char* n : game_state_fields) expected += std::string(",") + n;
    EXPECT_EQ(text_of(path), expected + "\n1,-17,32767,-32768\n");
    EXPECT_EQ(expected.rfind("frame,time_ms,level,lives,score,", 0), 0u);
    EXPECT_TRUE(expected.ends_with(",badcolor,badkant"));

    csv_writer full("/dev/full", "a,b");
    // Only the header was written, and its failure too comes out of close.
    EXPECT_NE(full.close().find("write failed"), std::string::npos);
}

TEST(TextDump, CutsTrailingBlanksAndSpeaksUtf8) {
    std::vector<pc::text_cell> cells(pc::text_columns * pc::text_rows);
    // The byte 9D has to become the two bytes C3 98, the letter Ø in UTF-8, and the two blanks at
    // the end have to go.
    const std::string row1 = "GR\x9DN  ";
    for (std::size_t i = 0; i < row1.size(); ++i) cells[i].ch = std::uint8_t(row1[i]);
    // The 79 untouched cells before the x are not trailing, so they come out as blanks. The row
    // between has nothing in it and gives an empty line.
    cells[pc::text_columns * 2 + 79].ch = 'x';  // last column of row 3
    pc::display_view view;
    view.text = cells;
    std::string expected = "GR\xC3\x98N\n\n" + std::string(79, ' ') + "x\n";
    // Empty rows at the bottom are kept, so the text has one line for each row of the screen.
    for (int r = 3; r < pc::text_rows; ++r) expected += "\n";
    EXPECT_EQ(text_screen_utf8(view), expected);
}

}  // namespace
}  // namespace pelmak
