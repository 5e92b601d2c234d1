// The letter titles of the consent, intro and premium screens: one object per character made
// from the shared letter template (Assets::letterPrefab), whose UI text holds that character.
// Character i sits at start + (step * i, 0, zAdded); spaces become letters too.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {
class Object;
struct Template;
}  // namespace engine

// Marks a letter of a title (for the run report and tests).
class TitleLetter : public engine::Component {};

struct LetterTitle {
    float step = 1.1f;
    float zAdded = 0;
    engine::Object* parent = nullptr;
    std::optional<engine::Vec2> localScale;  // the template's when unset
    std::optional<float> fontSize;           // the template's when unset

    // The template letters are made from: the current Assets' letterPrefab, else the template
    // registered as "Letter". nullptr (logged) when there is neither.
    static const engine::Template* LetterTemplate();

    // Writes `input` in letters from `position`; returns them in order (empty without a template).
    std::vector<engine::Object*> Write(const std::string& input, engine::Vec3 position) const;

    // Breaks `input` at spaces into lines of at most `maxLetters` letters, not counting the space
    // each line but the last ends with. Joined again the lines give `input` back, so a title
    // written line by line keeps every letter, spaces included. A word longer than `maxLetters`
    // gets a line of its own; 0 keeps one line.
    static std::vector<std::string> BreakLines(const std::string& input, std::size_t maxLetters);
};
