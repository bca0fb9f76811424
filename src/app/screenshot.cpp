// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "app/screenshot.hpp"

#include "app/user_files.hpp"
#include "app/warn.hpp"
#include "files/png.hpp"

namespace pelmak {

std::variant<std::filesystem::path, std::string> save_screenshot(
    const pc::display_view& view, const std::filesystem::path& dir,
    std::chrono::system_clock::time_point when) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return dir.string() + ": " + ec.message();
    const std::string stamp = time_stamp(when);
    // Never over a name that is taken: a link there is left alone too.
    std::filesystem::path path;
    for (int n = 1;; ++n) {
        std::string name = "pelmak-";
        name += stamp;
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        name += ".png";
        path = dir / name;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) break;
    }
    // Written beside its name and put there when complete: a failure leaves nothing.
    if (std::string problem = write_screen_png(path.string(), view); !problem.empty())
        return problem;
    return path;
}

void take_screenshot(const pc::display_view& view) {
    const auto pictures = pictures_dir();
    if (!pictures) {
        warn("no screenshot: HOME is not set");
        return;
    }
    const auto saved =
        save_screenshot(view, *pictures / "pelmak", std::chrono::system_clock::now());
    if (const auto* problem = std::get_if<std::string>(&saved)) {
        warn("no screenshot: " + *problem);
        return;
    }
    warn("screenshot " + std::get<std::filesystem::path>(saved).string());
}

}  // namespace pelmak
