/*
 * Counts requests and database commits in relaxed atomics and renders them as Prometheus text.
 * CountRequest and CountCommit feed the histograms through Observe, which adds each value to a
 * single bucket; RenderHistogram later sums the buckets into the cumulative form the text format
 * wants. No locks are taken, so a render beside running writers may see a request in one counter
 * and not yet in another. Gauges are not kept here: the caller of Render passes in their current
 * values.
 */
#include "server/api/metrics.h"

#include <cstdio>

namespace server {

namespace {

// An unknown route falls to the last index, 13 of the 14 names, so "other" has to stay last in
// kRoutes.
std::size_t RouteIndex(std::string_view route) {
    for (std::size_t i = 0; i < Metrics::kRoutes.size(); ++i)
        if (Metrics::kRoutes[i] == route) return i;
    return Metrics::kRoutes.size() - 1;
}

// Nine significant digits keep bounds short (0.0025 stays 0.0025), while a sum of 1234567891 is
// rounded to 1.23456789e+09.
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

void Help(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

}  // namespace

template <std::size_t N>
void Metrics::Observe(Histogram& h, const std::array<double, N>& bounds, double value,
                      std::uint64_t sumUnits) {
    // Bounds are inclusive: among kSeconds 0.005 stops at index 2 and 0.006 at index 3. A value
    // above the last bound leaves i at N, the +Inf bucket, so a bounds table may have at most 12
    // entries for the 13 buckets.
    std::size_t i = 0;
    while (i < N && value > bounds[i]) ++i;
    h.buckets[i].fetch_add(1, std::memory_order_relaxed);
    h.count.fetch_add(1, std::memory_order_relaxed);
    h.sumMicros.fetch_add(sumUnits, std::memory_order_relaxed);
}

template <std::size_t N>
void Metrics::RenderHistogram(std::string& out, const char* name, const std::string& labels,
                              const Histogram& h, const std::array<double, N>& bounds,
                              double sumScale) {
    const std::string sep = labels.empty() ? "" : ",";
    std::uint64_t cumulative = 0;
    // Runs one step past the bounds to reach +Inf. Stored buckets of 0, 2 and 1 are written as 0,
    // 2 and 3.
    for (std::size_t i = 0; i <= N; ++i) {
        cumulative += h.buckets[i].load(std::memory_order_relaxed);
        out += name;
        out += "_bucket{" + labels + sep + "le=\"" + (i < N ? Number(bounds[i]) : "+Inf") + "\"} " +
               std::to_string(cumulative) + "\n";
    }
    // Without labels the sum and count lines carry no braces; bucket lines need them regardless,
    // for "le".
    const std::string braces = labels.empty() ? "" : "{" + labels + "}";
    // sumScale turns the stored units into the metric's own: 1500000 microseconds times 1e-6 gives
    // 1.5 seconds, while job counts use 1.
    out += std::string(name) + "_sum" + braces + " " +
           Number(static_cast<double>(h.sumMicros.load(std::memory_order_relaxed)) * sumScale) +
           "\n";
    out += std::string(name) + "_count" + braces + " " +
           std::to_string(h.count.load(std::memory_order_relaxed)) + "\n";
}

void Metrics::CountRequest(std::string_view route, int status, double seconds) {
    const std::size_t r = RouteIndex(route);
    // Keeps the index inside the table, which covers statuses 100 to 599. A status outside it is
    // missing from the request counter, but its latency is still observed below.
    if (status >= kMinStatus && status < kMinStatus + kStatuses)
        requests[r][status - kMinStatus].fetch_add(1, std::memory_order_relaxed);
    Observe(latency[r], kSeconds, seconds, static_cast<std::uint64_t>(seconds * 1e6));
}

void Metrics::CountCommit(std::size_t jobs, double seconds) {
    // The sum of this histogram is in plain jobs, not millionths, so Render must pass it a scale
    // of 1.
    Observe(commitJobs, kJobs, static_cast<double>(jobs), jobs);
    Observe(commitSeconds, kSeconds, seconds, static_cast<std::uint64_t>(seconds * 1e6));
}

std::vector<Metrics::RequestCount> Metrics::RequestCounts() const {
    std::vector<RequestCount> out;
    // Rows come out in kRoutes order, then by rising status. Their route views point at the static
    // names and stay valid after the call.
    for (std::size_t r = 0; r < kRoutes.size(); ++r)
        for (int s = 0; s < kStatuses; ++s)
            if (const std::uint64_t n = requests[r][s].load(std::memory_order_relaxed))
                out.push_back({kRoutes[r], s + kMinStatus, n});
    return out;
}

std::string Metrics::Render(const Gauges& gauges) const {
    std::string out;
    out.reserve(16 << 10);
    Help(out, "smashwick_http_requests_total", "counter",
         "Requests answered, by endpoint group and status.");
    for (std::size_t r = 0; r < kRoutes.size(); ++r)
        for (int s = 0; s < kStatuses; ++s) {
            const std::uint64_t n = requests[r][s].load(std::memory_order_relaxed);
            // Skipping zeros keeps the text small: the table has 14 times 500 counters, and a
            // series first appears with its first request.
            if (n == 0) continue;
            out += "smashwick_http_requests_total{route=\"" + std::string(kRoutes[r]) +
                   "\",status=\"" + std::to_string(s + kMinStatus) + "\"} " + std::to_string(n) +
                   "\n";
        }
    Help(out, "smashwick_http_request_duration_seconds", "histogram",
         "Time from a request read to its answer written (an event stream: to its start).");
    for (std::size_t r = 0; r < kRoutes.size(); ++r) {
        if (latency[r].count.load(std::memory_order_relaxed) == 0) continue;
        RenderHistogram(out, "smashwick_http_request_duration_seconds",
                        "route=\"" + std::string(kRoutes[r]) + "\"", latency[r], kSeconds, 1e-6);
    }
    Help(out, "smashwick_open_streams", "gauge", "Event streams open now.");
    out += "smashwick_open_streams " + std::to_string(gauges.openStreams) + "\n";
    Help(out, "smashwick_open_connections", "gauge", "Client connections open now.");
    out += "smashwick_open_connections " + std::to_string(gauges.openConnections) + "\n";
    Help(out, "smashwick_commit_jobs", "histogram", "Writes carried by one database commit.");
    RenderHistogram(out, "smashwick_commit_jobs", "", commitJobs, kJobs, 1);
    Help(out, "smashwick_commit_duration_seconds", "histogram",
         "Time of one database commit from its begin to durable storage (fsync included).");
    RenderHistogram(out, "smashwick_commit_duration_seconds", "", commitSeconds, kSeconds, 1e-6);
    Help(out, "smashwick_database_bytes", "gauge", "Size of the database file and its log.");
    out += "smashwick_database_bytes " + std::to_string(gauges.databaseBytes) + "\n";
    Help(out, "smashwick_blob_bytes", "gauge", "Bytes of the storage objects.");
    out += "smashwick_blob_bytes " + std::to_string(gauges.blobBytes) + "\n";
    return out;
}

}  // namespace server
