// A tiny HTTP/1.1 server on 127.0.0.1 for tests of the host's HTTP clients:
// serves fixed answers by path and records every request it receives.
// One request per connection; the server closes it after answering.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillory::testing {

// The constructor starts a background thread that accepts and answers connections one at a time,
// while test code calls route, requests and wait_for from other threads; mutex_ is the only thing
// that keeps routes_ and requests_ consistent between the two sides.
class LoopbackHttp {
public:
    // headers holds the raw header lines after the request line, without the closing blank line;
    // body holds exactly Content-Length bytes.
    struct Request {
        std::string method, path, headers, body;
    };
    struct Answer {
        int status = 200;
        std::string body;
        std::string content_type = "application/octet-stream";
        std::string location = {};  // sent as the Location header when set
    };

    LoopbackHttp() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        // addr still has port 0 from the bind, so the kernel picks a free port, and getsockname
        // reads that choice back.
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The thread starts only after port_ is set, so port() is valid as soon as the constructor
        // returns.
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackHttp() {
        // The flag is set before shutdown, so when accept fails and the loop runs again, serve
        // sees it and exits; join also waits for any request still being handled.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void route(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(answer);
    }
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits until at least `n` requests arrived; false on time-out.
    bool wait_for(std::size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups, and its final value is what gets
        // returned.
        return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
    }

private:
    void serve() {
        while (!stopping_) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            handle(c);
            ::close(c);
        }
    }
    void handle(int c) {
        std::string data;
        char buf[8192];
        std::size_t header_end = std::string::npos;
        std::size_t want = 0;
        for (;;) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            // If the peer closes before the full request arrives, nothing is recorded and no
            // answer is sent.
            if (n <= 0) return;
            data.append(buf, static_cast<std::size_t>(n));
            // header_end points at the blank line. For "GET / HTTP/1.1\r\n\r\n" it is 14, want is
            // 0, and the loop needs 18 bytes.
            if (header_end == std::string::npos && (header_end = data.find("\r\n\r\n")) != std::string::npos) {
                std::string lower = data.substr(0, header_end);
                for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                auto cl = lower.find("content-length:");
                // 15 is the length of "content-length:"; stoul skips the space after it.
                want = cl == std::string::npos ? 0 : std::stoul(lower.substr(cl + 15));
            }
            if (header_end != std::string::npos && data.size() >= header_end + 4 + want) break;
        }
        Request req;
        auto line_end = data.find("\r\n");
        std::string line = data.substr(0, line_end);
        // The path lies between the first and last spaces, so "GET /a HTTP/1.1" gives "/a".
        auto sp1 = line.find(' '), sp2 = line.rfind(' ');
        req.method = line.substr(0, sp1);
        req.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
        req.headers = data.substr(line_end + 2, header_end - line_end - 2);
        req.body = data.substr(header_end + 4, want);
        // Paths with no route get an empty 404.
        Answer answer{404, "", "text/plain"};
        {
            std::lock_guard lock(mutex_);
            if (auto it = routes_.find(req.path); it != routes_.end()) answer = it->second;
            // The request is recorded under the same lock as the route lookup, and waiters are
            // woken only after the lock is released.
            requests_.push_back(req);
        }
        arrived_.notify_all();
        std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nContent-Type: " + answer.content_type +
                          "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                          (answer.location.empty() ? "" : "\r\nLocation: " + answer.location) +
                          "\r\nConnection: close\r\n\r\n" + answer.body;
        for (std::size_t sent = 0; sent < out.size();) {
            // The loop resends the rest after partial writes, and MSG_NOSIGNAL avoids SIGPIPE if
            // the client has already closed.
            ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    // The destructor thread writes this flag and the serve thread reads it.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::string, Answer> routes_;
    std::vector<Request> requests_;
};

}  // namespace quillory::testing
