#include "cloud/sse.h"

namespace cloud {

std::vector<SseEvent> SseParser::Feed(std::string_view chunk) {
    std::vector<SseEvent> out;
    for (char c : chunk) {
        if (skipLf_) {
            // Cleared by whichever byte comes next, so only a "\n" directly after "\r" is
            // swallowed and "\n\n" still gives a blank line.
            skipLf_ = false;
            if (c == '\n') continue;
        }
        if (c == '\r' || c == '\n') {
            skipLf_ = c == '\r';
            Line(partial_, out);
            partial_.clear();
        } else {
            partial_ += c;
        }
    }
    return out;
}

void SseParser::Line(std::string_view line, std::vector<SseEvent>& out) {
    if (line.empty()) {
        if (hasData_ || !event_.empty())
            out.push_back({event_.empty() ? "message" : event_, data_, id_});
        event_.clear();
        data_.clear();
        hasData_ = false;
        return;
    }
    if (line.front() == ':') return;  // a comment
    auto colon = line.find(':');
    std::string_view field = line.substr(0, colon);
    std::string_view value;
    if (colon != std::string_view::npos) {
        value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    }
    if (field == "event") {
        event_ = std::string(value);
    } else if (field == "data") {
        if (hasData_) data_ += '\n';
        data_ += value;
        hasData_ = true;
    } else if (field == "id" && value.find('\0') == std::string_view::npos) {
        id_ = std::string(value);
    }
    // "retry" means nothing to this protocol: every reconnect starts over.
}

}  // namespace cloud
