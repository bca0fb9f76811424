#include "app/user_files.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <variant>

#include "files/output_file.hpp"

namespace pelmak {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// XDG_PICTURES_DIR="$HOME/Pictures" from user-dirs.dirs: a quoted absolute
// path, or one under $HOME.
std::optional<std::filesystem::path> pictures_from_user_dirs(const std::filesystem::path& file,
                                                             const std::filesystem::path& home) {
    std::ifstream in(file);
    std::string line;
    constexpr std::string_view key = "XDG_PICTURES_DIR=\"";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        const auto close = line.find('"', key.size());
        if (close == std::string::npos) return std::nullopt;
        const std::string value = line.substr(key.size(), close - key.size());
        if (value.rfind("$HOME/", 0) == 0) return home / value.substr(6);
        if (!value.empty() && value[0] == '/') return std::filesystem::path(value);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> xdg_dir(const char* variable, std::string_view fallback) {
    if (auto dir = absolute_env(variable)) return dir;
    if (auto home = absolute_env("HOME")) return *home / fallback;
    return std::nullopt;
}

std::optional<std::filesystem::path> pictures_dir() {
    if (auto dir = absolute_env("XDG_PICTURES_DIR")) return dir;
    const auto home = absolute_env("HOME");
    if (!home) return std::nullopt;
    if (const auto config = xdg_dir("XDG_CONFIG_HOME", ".config")) {
        if (auto dir = pictures_from_user_dirs(*config / "user-dirs.dirs", *home)) return dir;
    }
    return *home / "Pictures";
}

std::string replace_file(const std::filesystem::path& path, std::string_view text) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return path.parent_path().string() + ": cannot make the folder: " + ec.message();
    }
    auto found = find_output(path.string(), existing_path::replaced);
    if (const auto* error = std::get_if<std::string>(&found)) return *error;
    output_file file(std::get<output_target>(found));
    file.write(text);
    return file.close();
}

}  // namespace pelmak
