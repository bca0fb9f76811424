// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// A hall of fame for the tests of its client: cpp-httplib's server on
// 127.0.0.1 at a free port (over TLS with a certificate of its own when
// asked), answering as the test tells it and keeping every request it got.
// And a self-signed certificate for 127.0.0.1 to serve TLS with.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelmak {

struct certificate {
    std::filesystem::path cert, key;  // PEM files
};

// A certificate for the address 127.0.0.1 signed by its own key, in dir.
inline certificate make_certificate(const std::filesystem::path& dir) {
    const certificate files{dir / "hall.crt", dir / "hall.key"};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
    EXPECT_TRUE(key && x);
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 24 * 3600);
    X509_set_pubkey(x.get(), key.get());
    X509_NAME* name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x.get(), name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x.get(), x.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(x.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    EXPECT_GT(X509_sign(x.get(), key.get(), EVP_sha256()), 0);
    const auto write = [](const std::filesystem::path& path, auto&& pem) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "w"),
                                                          std::fclose);
        EXPECT_TRUE(f && pem(f.get())) << path;
    };
    write(files.cert, [&](std::FILE* f) { return PEM_write_X509(f, x.get()) == 1; });
    write(files.key, [&](std::FILE* f) {
        return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    return files;
}

class fake_hall {
  public:
    // What the hall got.
    struct request {
        std::string method, path, body, content_type;
        httplib::Params params;
    };
    using handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // On 127.0.0.1, or on the host given ("::1").
    explicit fake_hall(handler answer, const certificate* tls = nullptr,
                       std::string host = "127.0.0.1")
        : answer_(std::move(answer)), host_(std::move(host)) {
        if (tls)
            server_ = std::make_unique<httplib::SSLServer>(tls->cert.c_str(), tls->key.c_str());
        else
            server_ = std::make_unique<httplib::Server>();
        const auto take = [this](const httplib::Request& req, httplib::Response& res) {
            {
                const std::lock_guard lock(mutex_);
                requests_.push_back({req.method, req.path, req.body,
                                     req.get_header_value("Content-Type"), req.params});
            }
            answer_(req, res);
        };
        server_->Get(".*", take);
        server_->Post(".*", take);
        // Listening once bound: a connection made from now on waits to be taken.
        scheme_ = tls ? "https" : "http";
        port_ = server_->bind_to_any_port(host_.c_str());
        if (port_ <= 0) {
            EXPECT_NE(host_, "127.0.0.1") << "no port to listen on";
            return;
        }
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // Running before it can be stopped: a stop before that would be lost.
        for (int i = 0; i < 10000 && !server_->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(server_->is_running());
    }
    ~fake_hall() {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }
    fake_hall(const fake_hall&) = delete;
    fake_hall& operator=(const fake_hall&) = delete;

    // 0 when it could not listen.
    int port() const { return port_ > 0 ? port_ : 0; }
    std::string url() const {
        const bool v6 = host_.find(':') != std::string::npos;
        return scheme_ + "://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
    }
    std::vector<request> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    handler answer_;
    std::string host_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::string scheme_;
    mutable std::mutex mutex_;
    std::vector<request> requests_;
};

// The answers of a hall: an entry, a list of the best, a refusal.
inline std::string entry_json(const std::string& id, int score, int level, long frames) {
    return R"({"id":")" + id + R"(","score":)" + std::to_string(score) + R"(,"level":)" +
           std::to_string(level) + R"(,"frames":)" + std::to_string(frames) + "}";
}

inline std::string best_json(const std::vector<std::string>& ids) {
    std::string list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) list += ',';
        list += R"({"id":")" + ids[i] + R"(","name":"n","score":)" + std::to_string(100 - int(i)) +
                R"(,"level":2,"frames":9,"when":"2025-01-31"})";
    }
    return list + "]";
}

}  // namespace pelmak
