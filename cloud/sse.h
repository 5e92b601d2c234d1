// Incremental parser of a server-sent-events stream. Chunks may split lines, line ends and
// multi-byte characters anywhere; events come out whole once their blank line has arrived.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cloud {

struct SseEvent {
    std::string event;  // "message" when the stream named none
    std::string data;   // the data lines joined by "\n"
    // The last "id:" the stream gave, as SSE keeps it from event to event; a multiplexed
    // stream names each event's listener with it ("" for the stream's own events).
    std::string id;
};

class SseParser {
  public:
    // Appends a chunk and returns the events it completed, in order.
    std::vector<SseEvent> Feed(std::string_view chunk);

  private:
    void Line(std::string_view line, std::vector<SseEvent>& out);

    std::string partial_;
    bool skipLf_ = false;  // the last chunk ended in "\r"; a "\n" next belongs to it
    std::string event_;
    std::string data_;
    std::string id_;
    bool hasData_ = false;
};

}  // namespace cloud
