/*
 * Turns script text into a list of events sorted by frame. The text is cut into lines, a '#'
 * comment is dropped, and the rest is split into words that are matched against a table of
 * commands. The first line that does not parse ends the work, and its error carries the line
 * number. Words are views into the caller's text and are used only during the parse; an object
 * name is copied into its event.
 */
#include "engine/input/input_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/platform/numbers.h"

namespace engine {
namespace {

// The words are views into `line` and last only as long as its text. '\r' counts as a blank, so
// lines ending in "\r\n" parse like others.
std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        // Trailing blanks leave `start` at the end of the line, which would otherwise add an empty
        // word.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The whole word must be a finite number: "12px" and "nan" fail, and `out` is then left alone.
// "+-5" keeps its plus and so fails instead of being read as -5.
bool ParseFloat(std::string_view word, float& out) {
    // A script may write "+1.5"; FromChars takes no sign of its own but '-'.
    if (word.size() > 1 && word[0] == '+' && word[1] != '-') word.remove_prefix(1);
    double v = 0;
    auto [ptr, ec] = FromChars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || ptr != word.data() + word.size() || !std::isfinite(v)) return false;
    out = static_cast<float>(v);
    return true;
}

// Requiring the parse to reach the word's end rejects "1.5", which stops at the dot.
// std::from_chars takes no leading '+' and reports a value too large for the type as an error.
bool ParseInt(std::string_view word, long long& out) {
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc() && ptr == word.data() + word.size();
}

// `arguments` counts the words after the command. It is not consulted for commands that take an
// object name, since a name may be several words.
struct Command {
    std::string_view name;
    ScriptEvent::Kind kind;
    std::size_t arguments;
    const char* usage;
};

constexpr Command kCommands[] = {
    {"press", ScriptEvent::Kind::PRESS, 2, "<frame> press <x> <y>"},
    {"move", ScriptEvent::Kind::MOVE, 2, "<frame> move <x> <y>"},
    {"release", ScriptEvent::Kind::RELEASE, 0, "<frame> release"},
    {"tap", ScriptEvent::Kind::TAP, 1, "<frame> tap <objectName>"},
    {"wheel", ScriptEvent::Kind::WHEEL, 1, "<frame> wheel <delta>"},
    {"pinch", ScriptEvent::Kind::PINCH, 9,
     "<frame> pinch <x0> <y0> <x1> <y1> <x0'> <y0'> <x1'> <y1'> <frames>"},
    {"wait", ScriptEvent::Kind::WAIT, 1, "<frame> wait <objectName>"},
    {"waitgone", ScriptEvent::Kind::WAIT_GONE, 1, "<frame> waitgone <objectName>"},
    {"end", ScriptEvent::Kind::END, 0, "<frame> end"},
};

// `words` must not be empty and must come from `line`, because an object name is cut from the line
// itself to keep its inner spaces.
Result<ScriptEvent> ParseLine(const std::vector<std::string_view>& words, std::string_view line) {
    ScriptEvent e;
    if (!ParseInt(words[0], e.frame) || e.frame < 1)
        return Error{"the frame number must be a whole number from 1, not '" +
                     std::string(words[0]) + "'"};
    if (words.size() < 2) return Error{"a command must follow the frame number"};
    const Command* command = nullptr;
    for (const auto& c : kCommands)
        if (c.name == words[1]) command = &c;
    if (!command)
        return Error{"unknown command '" + std::string(words[1]) +
                     "' (expected press, move, release, tap, wheel, pinch, wait, waitgone or end)"};
    e.kind = command->kind;

    if (e.kind == ScriptEvent::Kind::TAP || e.kind == ScriptEvent::Kind::WAIT ||
        e.kind == ScriptEvent::Kind::WAIT_GONE) {
        // An object name may contain spaces ("Play Button"): everything after the command.
        std::size_t at = line.find(words[1]) + words[1].size();
        // The first word has parsed as a whole number, so the first match of the command's word is
        // the command itself. "10 tap Play Button" leaves " Play Button" here.
        std::string name(line.substr(at));
        name.erase(0, name.find_first_not_of(" \t"));
        // If nothing but blanks followed the command, the search gives npos, and npos + 1 wraps to
        // 0, so the name simply stays empty.
        name.erase(name.find_last_not_of(" \t\r") + 1);
        if (name.empty()) return Error{std::string("expected ") + command->usage};
        e.target = name;
        return e;
    }
    // The frame and the command are not arguments: "5 press 10 20" has four words and two
    // arguments.
    if (words.size() - 2 != command->arguments)
        return Error{std::string("expected ") + command->usage};

    std::vector<float> numbers;
    for (std::size_t i = 2; i < words.size(); ++i) {
        // The last word of a pinch is a frame count, which must be whole, so it is parsed
        // separately below and `numbers` holds just the eight coordinates.
        if (e.kind == ScriptEvent::Kind::PINCH && i == words.size() - 1) break;
        float v;
        if (!ParseFloat(words[i], v))
            return Error{"'" + std::string(words[i]) + "' is not a number"};
        numbers.push_back(v);
    }
    // The argument count was checked above, so `numbers` has every element the cases read.
    switch (e.kind) {
        case ScriptEvent::Kind::PRESS:
        case ScriptEvent::Kind::MOVE:
            e.position = {numbers[0], numbers[1]};
            break;
        case ScriptEvent::Kind::WHEEL:
            e.wheel = numbers[0];
            break;
        case ScriptEvent::Kind::PINCH: {
            long long frames;
            // The upper limit also keeps the count within the range of the int it is cast to.
            if (!ParseInt(words.back(), frames) || frames < 1 || frames > 1000000)
                return Error{"the pinch's frame count must be a whole number from 1, not '" +
                             std::string(words.back()) + "'"};
            e.frames = static_cast<int>(frames);
            e.from[0] = {numbers[0], numbers[1]};
            e.from[1] = {numbers[2], numbers[3]};
            e.to[0] = {numbers[4], numbers[5]};
            e.to[1] = {numbers[6], numbers[7]};
            break;
        }
        default:
            break;
    }
    return e;
}

}  // namespace

Result<std::vector<ScriptEvent>> ParseInputScript(std::string_view text) {
    std::vector<ScriptEvent> events;
    int lineNumber = 0;
    std::size_t start = 0;
    // With <=, a text ending in a newline yields one last empty line, which is skipped. Without a
    // final newline, `start` becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        ++lineNumber;
        start = end + 1;
        // The comment goes before the split, so an object name cannot contain '#'.
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        auto words = SplitWords(line);
        if (words.empty()) continue;
        auto parsed = ParseLine(words, line);
        if (!parsed)
            return Error{"line " + std::to_string(lineNumber) + ": " + parsed.ErrorMessage()};
        parsed.Value().line = lineNumber;
        events.push_back(std::move(parsed.Value()));
    }
    // Stability matters: a move and a press written for the same frame must reach the tracker in
    // the order written.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
    return events;
}

}  // namespace engine
