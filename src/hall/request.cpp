// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The hall's request and answer helpers: header values read, a path made
// fit for a Location header, a JSON answer written.
#include "hall/request.hpp"

#include <cctype>
#include <cstring>

namespace pelmak::hall {

std::string lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

// A path for a Location header: what is not plain written as %XX.
std::string url_path(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto u = static_cast<unsigned char>(ch);
        if (std::isalnum(u) || std::strchr("/-._~", ch)) {
            out += ch;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

bool chunked(const httplib::Request& req) {
    return lower(req.get_header_value("Transfer-Encoding")).find("chunked") != std::string::npos;
}

// Every X-Forwarded-For of a request as one list, in order (the last few: a
// proxy adds its own after those the client sent, and the walk through the
// list starts at the right).
std::string forwarded_for(const httplib::Request& req) {
    const std::size_t n = req.get_header_value_count("X-Forwarded-For");
    std::string all;
    for (std::size_t i = n > 8 ? n - 8 : 0; i < n; ++i) {
        if (!all.empty()) all += ", ";
        all += req.get_header_value("X-Forwarded-For", i);
    }
    return all;
}

// The request brings a body that its handler does not read.
bool brings_body(const httplib::Request& req) {
    if (chunked(req)) return true;
    const std::string length = req.get_header_value("Content-Length");
    return !length.empty() && length != "0";
}

void set_json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "application/json");
}

const char* reason(int status) {
    switch (status) {
        case 400:
            return "the request could not be read";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 413:
            return "the request is too large";
        case 414:
            return "the address is too long";
        case 416:
            return "range not satisfiable";
        default:
            return "the request failed";
    }
}

}  // namespace pelmak::hall
