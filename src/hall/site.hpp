// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The browser build served from a folder: a file is found by walking the
// address's path one name at a time beneath the folder, never through a
// symbolic link, never up (.. or a name starting with a dot), and only
// regular files are served, each with its content type.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <variant>

namespace pelmak::hall {

class site {
  public:
    // Opens the folder; throws std::runtime_error (one line) when it is none.
    explicit site(const std::string& folder);
    ~site();
    site(const site&) = delete;
    site& operator=(const site&) = delete;

    struct file {
        std::string body;
        std::string type;
        std::string etag;
    };
    // A folder asked for without its last slash: go there.
    struct moved {
        std::string location;
    };
    struct missing {};

    // The file for a decoded path ("/", "/index.html", "/icons/a.png").
    std::variant<file, moved, missing> get(std::string_view path) const;

  private:
    int root_ = -1;
};

// The content type of a file name by its ending.
std::string content_type(std::string_view name);

}  // namespace pelmak::hall
