#include "world/scene_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/core/math.h"
#include "engine/platform/numbers.h"
#include "world/material.h"
#include "world/scene_format_overlaps.h"

namespace {

constexpr std::string_view kClone = "(Clone)";

bool IsWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');  // " \t\n\v\f\r"
}

// By hand rather than find_first_not_of, which looks every character up in the set: numbers are
// short and trimming them was a good part of reading a scene.
std::string_view Trim(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsWhiteSpace(text[first])) ++first;
    while (last > first && IsWhiteSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Empty pieces are kept, so n separators always give n + 1 pieces, and an empty text gives one
// empty piece. The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// A number whose integer part has "," thousands separators ("1,234.5"), sign already taken off.
// They belong to the integer part only and follow a digit: "1.2,5" and ",5" are refused.
std::optional<float> ParseGroupedNumber(std::string_view text, bool negative) {
    char digits[64];
    std::size_t length = 0;
    bool inIntegerPart = true;
    bool sawDigit = false;
    for (const char c : text) {
        if (c == ',') {
            if (!inIntegerPart || !sawDigit) return std::nullopt;
            continue;
        }
        if (c == '.' || c == 'e' || c == 'E') inIntegerPart = false;
        if (c >= '0' && c <= '9') sawDigit = true;
        if (length == sizeof digits) return std::nullopt;  // no float needs that many
        digits[length++] = c;
    }
    float value = 0;
    const char* last = digits + length;
    auto [end, error] = engine::FromChars(digits, last, value, std::chars_format::general);
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

std::string SceneFormat::FormatNumber(float value) {
    if (value == 0) return "0";  // also -0, which the game never means
    char buffer[48];
    auto [end, error] =
        engine::ToChars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
    if (error != std::errc()) return "0";
    std::string text(buffer, end);
    // to_chars writes "e-05"; the format's exponent is "E-05". It always carries a sign and at
    // least two digits already, as printf's %G does.
    for (char& c : text)
        if (c == 'e') c = 'E';
    return text;
}

std::optional<float> SceneFormat::ParseNumber(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view unsigned_ = text;
    if (unsigned_[0] == '+' || unsigned_[0] == '-') {
        negative = unsigned_[0] == '-';
        unsigned_.remove_prefix(1);
    }
    // from_chars takes a sign of its own, which would make "+-1" a number.
    if (unsigned_.empty() || unsigned_[0] == '+' || unsigned_[0] == '-') return std::nullopt;
    // The text goes to from_chars as it stands: whatever it stops short of (inner white space, a
    // second exponent, letters) leaves characters unread, and the letters it does read ("inf",
    // "nan") give no finite value. It stops at a thousands separator too; only then is the text
    // read again without them.
    float value = 0;
    const char* last = unsigned_.data() + unsigned_.size();
    auto [end, error] =
        engine::FromChars(unsigned_.data(), last, value, std::chars_format::general);
    if (end != last && *end == ',') return ParseGroupedNumber(unsigned_, negative);
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

// Puts a space in place of each "(Clone)": "Crate(Clone)" becomes "Crate ". ParseLine cuts the
// name at the first space, so it reads back as "Crate".
std::string SceneFormat::NameField(std::string_view objectName) {
    std::string field;
    field.reserve(objectName.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = objectName.find(kClone, start);
        if (at == std::string_view::npos) {
            field.append(objectName.substr(start));
            return field;
        }
        field.append(objectName.substr(start, at - start));
        field.push_back(' ');
        start = at + kClone.size();
    }
}

std::string SceneFormat::EncodeLine(const SceneLine& line) {
    std::string text = line.templateName;
    // This order must match the indexes in ParseLine. The name goes out unchanged, so a '|' inside
    // it would add a field and make ParseLine refuse the line.
    for (float number : {line.rotationW, line.rotationZ, line.scaleX, line.scaleY, line.positionX,
                         line.positionY}) {
        text.push_back('|');
        text += FormatNumber(number);
    }
    return text;
}

namespace {

// The six numbers of a line as the game writes it ("Crate |1|0|1|1|-2.5|3"), read in one pass:
// each number straight from the text, its end the next field's separator. Anything else (white
// space, a "+", thousands separators, a malformed field, another field count) is left to the
// exact reader, field by field. Only lines that reader accepts with the same values pass here:
// from_chars reads a leading "-" as the reader's negation does, refuses "--" and "-+", and the
// letters it reads give no finite value.
bool ReadWrittenNumbers(std::string_view text, std::size_t nameEnd, float (&numbers)[6]) {
    const char* at = text.data() + nameEnd;
    const char* const end = text.data() + text.size();
    for (int k = 0; k < 6; ++k) {
        ++at;  // the separator
        if (at == end || !(*at == '-' || *at == '.' || (*at >= '0' && *at <= '9'))) return false;
        auto [stop, error] = engine::FromChars(at, end, numbers[k], std::chars_format::general);
        if (error != std::errc() || !std::isfinite(numbers[k])) return false;
        if (k < 5 ? stop == end || *stop != '|' : stop != end) return false;
        at = stop;
    }
    return true;
}

}  // namespace

engine::Result<SceneLine> SceneFormat::ParseLine(std::string_view text) {
    SceneLine line;
    float numbers[6];
    const std::size_t nameEnd = text.find('|');
    if (nameEnd == std::string_view::npos || !ReadWrittenNumbers(text, nameEnd, numbers)) {
        // The exact reader: the field count first, then the name, then each number in turn, so
        // the message names the first fault.
        std::string_view fields[7];
        std::size_t count = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != '|') continue;
            if (count < 7) fields[count] = text.substr(start, i - start);
            ++count;
            start = i + 1;
        }
        if (count != 7) return engine::Error{std::to_string(count) + " fields instead of 7"};
        static constexpr const char* kFieldNames[] = {"rotation w", "rotation z", "scale x",
                                                      "scale y",    "position x", "position y"};
        if (fields[0].substr(0, fields[0].find(' ')).empty())
            return engine::Error{"no template name"};
        for (int k = 0; k < 6; ++k) {
            std::optional<float> number = ParseNumber(fields[k + 1]);
            if (!number) {
                return engine::Error{std::string(kFieldNames[k]) + " \"" +
                                     std::string(fields[k + 1]) + "\" is not a number"};
            }
            numbers[k] = *number;
        }
    }
    const std::string_view name = text.substr(0, std::min(nameEnd, text.find(' ')));
    if (name.empty()) return engine::Error{"no template name"};
    line.templateName = std::string(name);
    line.rotationW = numbers[0];
    line.rotationZ = numbers[1];
    line.scaleX = numbers[2];
    line.scaleY = numbers[3];
    line.positionX = numbers[4];
    line.positionY = numbers[5];

    for (float scale : {line.scaleX, line.scaleY}) {
        if (std::fabs(scale) < minimumScale || std::fabs(scale) > maximumScale) {
            return engine::Error{"scale " + FormatNumber(scale) + " is outside " +
                                 FormatNumber(minimumScale) + " to " + FormatNumber(maximumScale)};
        }
    }
    const engine::Vec2 position{line.positionX, line.positionY};
    if (engine::Vec2::Distance(position, Material::worldCentre) > maximumDistanceFromCentre) {
        return engine::Error{"position (" + FormatNumber(line.positionX) + ", " +
                             FormatNumber(line.positionY) + ") is outside the world"};
    }
    return line;
}

std::string SceneFormat::OverlapMessage(const SceneOverlaps::Overlap& overlap) {
    return "overlaps the block of line " + std::to_string(overlap.tag) + " by " +
           FormatNumber(overlap.depth);
}

// A text that ends in a newline yields a last, empty line, which ParseLine would refuse as "1
// fields instead of 7". A '\r' before the newline stays on the line; ParseNumber trims it from the
// last field.
std::vector<std::string_view> SceneFormat::SplitLines(std::string_view text) {
    return Split(text, '\n');
}

engine::Status SceneFormat::CheckShared(std::string_view text) {
    std::size_t blocks = 0;
    SceneOverlaps overlaps;
    const std::vector<std::string_view> lines = SplitLines(text);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string_view line = lines[index];
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const std::string where = "line " + std::to_string(index + 1) + ": ";
        if (++blocks > maximumLines)
            return engine::Error{"more than " + std::to_string(maximumLines) + " blocks"};
        engine::Result<SceneLine> parsed = ParseLine(line);
        if (!parsed) return engine::Error{where + parsed.ErrorMessage()};
        const std::string& name = parsed.Value().templateName;
        if (std::find(std::begin(blockTemplates), std::end(blockTemplates), name) ==
            std::end(blockTemplates))
            return engine::Error{where + "no block template named \"" + name + "\""};
        if (auto overlap = overlaps.Add(parsed.Value(), index + 1))
            return engine::Error{where + OverlapMessage(*overlap)};
    }
    if (blocks == 0) return engine::Error{"the scene has no blocks"};
    return engine::Ok();
}
