// The scene line format: one block per line, seven fields separated by "|":
//   template name (then one space per "(Clone)") | rotation w | rotation z | scale x | scale y |
//   position x | position y
// Numbers are written as the general format with at most 7 significant digits and "." as the
// decimal point whatever the process locale ("1E-05", "0.0001", "1.234568E+07"), and read back
// the same way, so a scene written on one device loads on every other.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/result.h"
#include "world/scene_format_overlaps.h"

// One block as the line holds it, before any template is looked up.
struct SceneLine {
    std::string templateName;
    float rotationW = 1;
    float rotationZ = 0;
    float scaleX = 1;
    float scaleY = 1;
    float positionX = 0;
    float positionY = 0;
};

class SceneFormat {
  public:
    // Scene text is outside input (player files, downloads): a line whose numbers are finite but
    // absurd is refused rather than handed to the physics. Blocks live around the world centre.
    static constexpr float maximumScale = 100;
    // Below this a block's collider degenerates; a scale of 0 is the usual way to get there.
    static constexpr float minimumScale = 0.01f;
    static constexpr float maximumDistanceFromCentre = 1000;
    // Lines read from one scene; the rest is cut (and logged) so one huge file cannot stall the
    // frame that loads it for minutes.
    static constexpr std::size_t maximumLines = 5000;

    // The general format, 7 significant digits, "E" exponents with a sign and at least two
    // digits; -0 is written "0". Independent of the locale.
    static std::string FormatNumber(float value);
    // White space around the number, a sign, a decimal point, an exponent and "," thousands
    // separators are accepted; anything else (including "nan" and "inf") is refused.
    static std::optional<float> ParseNumber(std::string_view text);

    // The object name as field 0 writes it: every "(Clone)" becomes one space.
    static std::string NameField(std::string_view objectName);
    static std::string EncodeLine(const SceneLine& line);
    // The block of one line, or why the line is not a valid block line.
    static engine::Result<SceneLine> ParseLine(std::string_view line);

    // The block templates a scene line may name (content/ builds one template of each).
    static constexpr std::string_view blockTemplates[] = {
        "Crate", "Log", "Plank", "Rock", "ConcretePillar", "ConcreteBlock"};

    // Whether `text` may be shared with other players as it stands: at least one block, at most
    // maximumLines of them, and every line one the game loads (ParseLine accepts it, it names a
    // block template and it overlaps no earlier block, SceneOverlaps); empty lines are allowed.
    // The error names the first faulty line.
    static engine::Status CheckShared(std::string_view text);
    // "overlaps the block of line 3 by 0.5", for an overlap whose tag is the earlier line's number.
    static std::string OverlapMessage(const SceneOverlaps::Overlap& overlap);

    // Splits at every "\n". Pieces are views into `text`; empty pieces are kept so that a piece's
    // index + 1 is its line number.
    static std::vector<std::string_view> SplitLines(std::string_view text);
};
