// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The program's warning lines: every "pelmak: ..." line on standard error
// (a refused option, a file that cannot be written, a problem of the kept
// games) goes through warn, and the platform's own once they are connected,
// so that a test can take them instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmak {

// Writes "pelmak: LINE" and a line break to standard error, as one write.
void warn(std::string_view line);

// Makes the platform's warnings (the sound, the window's scale, how a run
// was ended) the program's, as warn gives them.
void connect_platform_warnings();

// While one lives, the warning lines of the program and of the platform
// are kept in it instead of written.
class warning_capture {
  public:
    warning_capture();
    ~warning_capture();
    warning_capture(const warning_capture&) = delete;
    warning_capture& operator=(const warning_capture&) = delete;

    // The lines so far, without "pelmak: ".
    std::vector<std::string> lines() const;

  private:
    std::vector<std::string> lines_;
    std::vector<std::string>* previous_;
};

}  // namespace pelmak
