// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What the hall's server reads of a request and how it writes an answer:
// small helpers over cpp-httplib's requests and responses.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

namespace pelmak::hall {

std::string lower(std::string s);

// A path for a Location header: what is not plain written as %XX.
std::string url_path(std::string_view path);

bool chunked(const httplib::Request& req);

// Every X-Forwarded-For of a request as one list, in order (the last few: a
// proxy adds its own after those the client sent, and the walk through the
// list starts at the right).
std::string forwarded_for(const httplib::Request& req);

// The request brings a body that its handler does not read.
bool brings_body(const httplib::Request& req);

void set_json(httplib::Response& res, int status, const std::string& body);

const char* reason(int status);

}  // namespace pelmak::hall
