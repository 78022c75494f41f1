#pragma once

#include "selfupdate/HttpTransport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace selfupdate::test {

// A barrier the worker waits at inside the fake transport until the test opens it or
// the caller's cancel flag is raised. Bounded so that a faulty test cannot hang.
class Gate
{
public:
    explicit Gate(bool open = true) : open_(open) {}

    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }

    // Returns when open, when cancel is set, or after ten seconds.
    void pass(const std::atomic<bool>* cancel)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrivals_;
        changed_.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!open_ && !(cancel && cancel->load()) && std::chrono::steady_clock::now() < deadline)
            changed_.wait_for(lock, std::chrono::milliseconds(2));
    }

    // Waits until the worker has reached the gate `count` times in all.
    bool awaitArrivals(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return arrivals_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_;
    int arrivals_ = 0;
};

// Answers get() with one fixed response and streams one fixed package body in 16 KiB
// chunks, stopping at the gate before every chunk after the first.
class FakeTransport : public HttpTransport
{
public:
    HttpResponse response;
    std::string package;
    Gate getGate;
    Gate chunkGate;

    HttpResponse get(const std::string& url, int, int, const std::atomic<bool>* cancel,
                     std::int64_t) override
    {
        record(url);
        getGate.pass(cancel);
        return response;
    }

    bool downloadStream(const std::string& url, const ChunkCallback& onChunk, int, int,
                        const std::atomic<bool>* cancel, std::string* error) override
    {
        record(url);
        const std::size_t chunk = 16384;
        for (std::size_t offset = 0; offset < package.size(); offset += chunk) {
            if (offset > 0)
                chunkGate.pass(cancel);
            if (cancel && cancel->load())
                return fail(error, "Download cancelled");
            const std::size_t size = std::min(chunk, package.size() - offset);
            if (onChunk &&
                !onChunk(package.data() + offset, size, static_cast<std::int64_t>(package.size())))
                return fail(error, "Stream chunk callback requested abort");
        }
        return true;
    }

    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    static bool fail(std::string* error, const char* text)
    {
        if (error)
            *error = text;
        return false;
    }

    void record(const std::string& url)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(url);
    }

    std::mutex mutex_;
    std::vector<std::string> requests_;
};

} // namespace selfupdate::test
