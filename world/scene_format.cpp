#include "world/scene_format.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstring>

#include "engine/core/math.h"
#include "world/material.h"

namespace {

constexpr std::string_view kClone = "(Clone)";
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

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

}  // namespace

std::string SceneFormat::FormatNumber(float value) {
    if (value == 0) return "0";  // also -0, which the game never means
    char buffer[48];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::general, 7);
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
    std::string digits;
    digits.reserve(text.size());
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    // Thousands separators belong to the integer part only: "1,234.5" reads, "1.2,5" does not.
    bool inIntegerPart = true;
    bool sawDigit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',') {
            if (!inIntegerPart || !sawDigit) return std::nullopt;
            continue;
        }
        if (c >= '0' && c <= '9') {
            sawDigit = true;
        } else if (c == '.' || c == 'e' || c == 'E') {
            inIntegerPart = false;
        } else if ((c == '+' || c == '-') && !digits.empty() &&
                   (digits.back() == 'e' || digits.back() == 'E')) {
            // the exponent's sign
        } else {
            return std::nullopt;  // letters (nan, inf, hex), inner white space, a second sign
        }
        digits.push_back(c);
    }
    if (!sawDigit) return std::nullopt;
    float value = 0;
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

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
    for (float number : {line.rotationW, line.rotationZ, line.scaleX, line.scaleY, line.positionX,
                         line.positionY}) {
        text.push_back('|');
        text += FormatNumber(number);
    }
    return text;
}

engine::Result<SceneLine> SceneFormat::ParseLine(std::string_view text) {
    const std::vector<std::string_view> fields = Split(text, '|');
    if (fields.size() != 7) {
        return engine::Error{std::to_string(fields.size()) + " fields instead of 7"};
    }
    SceneLine line;
    line.templateName = std::string(fields[0].substr(0, fields[0].find(' ')));
    if (line.templateName.empty()) return engine::Error{"no template name"};

    static constexpr const char* kFieldNames[] = {"rotation w", "rotation z", "scale x",
                                                  "scale y",    "position x", "position y"};
    float numbers[6];
    for (int k = 0; k < 6; ++k) {
        std::optional<float> number = ParseNumber(fields[k + 1]);
        if (!number) {
            return engine::Error{std::string(kFieldNames[k]) + " \"" + std::string(fields[k + 1]) +
                                 "\" is not a number"};
        }
        numbers[k] = *number;
    }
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

std::vector<std::string_view> SceneFormat::SplitLines(std::string_view text) {
    return Split(text, '\n');
}

engine::Status SceneFormat::CheckShared(std::string_view text) {
    std::size_t blocks = 0;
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
    }
    if (blocks == 0) return engine::Error{"the scene has no blocks"};
    return engine::Ok();
}
