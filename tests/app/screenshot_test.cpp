// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// F12's screenshots: the picture or the text screen as --screenshot writes
// them, named by the time, never over a name that is taken, a link's
// neither; and a folder that cannot be made is one line.
#include "app/screenshot.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <vector>

#include "files/png.hpp"
#include "files/png_reader.hpp"
#include "support/files.hpp"

namespace pelmak {
namespace {

namespace fs = std::filesystem;

class Screenshot : public scratch_test {
  protected:
    void SetUp() override {
        scratch_test::SetUp();
        env("TZ", "UTC");
        ::tzset();
    }
    void TearDown() override {
        scratch_test::TearDown();
        ::tzset();
    }
};

// 2025-01-31 14:05:09 UTC.
const auto when = std::chrono::system_clock::from_time_t(1738332309);

fs::path saved(const std::variant<fs::path, std::string>& result) {
    if (const auto* problem = std::get_if<std::string>(&result)) {
        ADD_FAILURE() << *problem;
        return {};
    }
    return std::get<fs::path>(result);
}

TEST_F(Screenshot, IsWhatIsShownAsScreenshotWritesIt) {
    std::vector<std::uint8_t> pixels(std::size_t(pc::screen_width) * pc::screen_height);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 7 % 16);
    std::vector<pc::text_cell> text(std::size_t(pc::text_columns) * pc::text_rows);
    text[0] = {'P', 0x0F};
    pc::display_view picture;
    picture.graphics = true;
    picture.pixels = pixels;
    picture.palette = pc::ega_palette;
    pc::display_view screen;
    screen.text = text;
    for (const auto& [view, width, height] :
         {std::tuple{picture, pc::screen_width, pc::screen_height},
          std::tuple{screen, pc::text_pixel_width, pc::text_pixel_height}}) {
        const fs::path shot = saved(save_screenshot(view, dir() / "shots", when));
        const fs::path written = dir() / "screenshot.png";
        ASSERT_EQ(write_screen_png(written.string(), view), "");
        EXPECT_EQ(slurp(shot), slurp(written));
        const auto png = testing_png::read_png(shot.string());
        EXPECT_EQ(png.width, std::uint32_t(width));
        EXPECT_EQ(png.height, std::uint32_t(height));
    }
}

TEST_F(Screenshot, NeverOverANameThatIsTaken) {
    const fs::path shots = dir() / "shots";
    fs::create_directories(shots);
    spit(shots / "pelmak-2025-01-31_140509.png", "mine");
    // A link there, pointing nowhere: taken, and left alone.
    fs::create_symlink(dir() / "elsewhere.png", shots / "pelmak-2025-01-31_140509-2.png");
    const pc::display_view view;  // the text screen, blank
    EXPECT_EQ(saved(save_screenshot(view, shots, when)), shots / "pelmak-2025-01-31_140509-3.png");
    EXPECT_EQ(saved(save_screenshot(view, shots, when)), shots / "pelmak-2025-01-31_140509-4.png");
    EXPECT_EQ(slurp(shots / "pelmak-2025-01-31_140509.png"), "mine");
    EXPECT_FALSE(fs::exists(dir() / "elsewhere.png"));
}

TEST_F(Screenshot, AFolderThatCannotBeMadeIsOneLine) {
    spit(dir() / "file", "");
    const auto result = save_screenshot({}, dir() / "file" / "shots", when);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result).rfind((dir() / "file" / "shots").string() + ": ", 0),
              0u)
        << std::get<std::string>(result);
}

}  // namespace
}  // namespace pelmak
