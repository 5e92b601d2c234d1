#pragma once
// What an operator's monitoring scrapes from GET /metrics, in the Prometheus text format:
// requests by endpoint group and status, their latencies, the committer's batches and their
// durable-commit time, and gauges read at each scrape. Counting is lock-free, so every
// request can count itself on any thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class Metrics {
  public:
    struct Gauges {
        std::size_t openStreams = 0;
        std::size_t openConnections = 0;
        std::int64_t databaseBytes = 0;
        std::int64_t blobBytes = 0;
    };

    void CountRequest(std::string_view route, int status, double seconds);
    void CountCommit(std::size_t jobs, double seconds);
    std::string Render(const Gauges& gauges) const;

    // The requests answered so far by endpoint group and status, for the console's dashboard;
    // groups and statuses with none are left out.
    struct RequestCount {
        std::string_view route;
        int status = 0;
        std::uint64_t count = 0;
    };
    std::vector<RequestCount> RequestCounts() const;

    // Endpoint groups as the metrics name them; anything else counts as "other".
    static constexpr std::array<std::string_view, 14> kRoutes = {
        "database", "stream",  "storage",   "analytics", "ads",       "health", "rank",
        "auth",     "metrics", "preflight", "web",       "multiplex", "admin",  "other"};

  private:
    static constexpr int kMinStatus = 100, kStatuses = 500;
    static constexpr std::array<double, 12> kSeconds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                        0.1,   0.25,   0.5,   1,    2.5,   10};
    static constexpr std::array<double, 10> kJobs = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};

    struct Histogram {
        std::array<std::atomic<std::uint64_t>, 13> buckets{};  // the last is +Inf
        std::atomic<std::uint64_t> count{0};
        std::atomic<std::uint64_t> sumMicros{0};  // or sum of values for counts
    };
    template <std::size_t N>
    static void Observe(Histogram& h, const std::array<double, N>& bounds, double value,
                        std::uint64_t sumUnits);
    template <std::size_t N>
    static void RenderHistogram(std::string& out, const char* name, const std::string& labels,
                                const Histogram& h, const std::array<double, N>& bounds,
                                double sumScale);

    std::array<std::array<std::atomic<std::uint64_t>, kStatuses>, kRoutes.size()> requests{};
    std::array<Histogram, kRoutes.size()> latency;
    Histogram commitJobs, commitSeconds;
};

}  // namespace server
