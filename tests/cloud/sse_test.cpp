/*
 * Checks that the event stream parser yields the same events however its input is cut up. Text
 * goes in through Feed, which hands back the events that the chunk completed, while the parser
 * keeps an unfinished rest for the next call. The tests therefore feed one parser in order and
 * look at what each call returns.
 */
#include "cloud/sse.h"

#include <gtest/gtest.h>

namespace cloud {
namespace {

// One parser takes every chunk, because the state kept between calls is what is under test.
std::vector<SseEvent> FeedAll(const std::vector<std::string>& chunks) {
    SseParser p;
    std::vector<SseEvent> out;
    for (const auto& c : chunks)
        for (auto& e : p.Feed(c)) out.push_back(std::move(e));
    return out;
}

TEST(SseParser, EventsSurviveAnySplit) {
    const std::string stream =
        "event: put\ndata: {\"path\":\"/\",\"data\":1}\n\n"
        "event: keep-alive\ndata: null\n\n"
        "event: patch\r\ndata: {\"path\":\"/a\",\r\ndata: \"data\":{}}\r\n\r\n";
    // Every single split point, CR LF pairs included, yields the same three events.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        // The first and last cut make one chunk empty, so an empty Feed must neither end nor lose
        // an event.
        auto events = FeedAll({stream.substr(0, cut), stream.substr(cut)});
        ASSERT_EQ(events.size(), 3u) << "cut at " << cut;
        EXPECT_EQ(events[0].event, "put");
        EXPECT_EQ(events[0].data, "{\"path\":\"/\",\"data\":1}");
        EXPECT_EQ(events[1].event, "keep-alive");
        EXPECT_EQ(events[1].data, "null");
        EXPECT_EQ(events[2].event, "patch");
        EXPECT_EQ(events[2].data, "{\"path\":\"/a\",\n\"data\":{}}");  // lines joined by \n
    }
}

TEST(SseParser, ByteByByteAndComments) {
    std::string stream = ": hello\nevent: cancel\ndata: \"Permission denied\"\n\n";
    std::vector<std::string> chunks;
    for (char c : stream) chunks.emplace_back(1, c);
    auto events = FeedAll(chunks);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "cancel");
    EXPECT_EQ(events[0].data, "\"Permission denied\"");
}

TEST(SseParser, IncompleteEventWaitsAndBlankLinesAloneAreNothing) {
    SseParser p;
    // The data line is finished but the blank line that ends an event has not come yet, so nothing
    // is returned.
    EXPECT_TRUE(p.Feed("\n\n\nevent: put\ndata: 1\n").empty());
    auto events = p.Feed("\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, "1");
    EXPECT_TRUE(p.Feed("data:2").empty());
    events = p.Feed("\n\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "message");  // the event type does not carry over
    EXPECT_EQ(events[0].data, "2");         // no space after the colon is fine
}

}  // namespace
}  // namespace cloud
