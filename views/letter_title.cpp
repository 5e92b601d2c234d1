/*
 * Turns a string into a row of letter objects and splits long titles into lines. Write makes the
 * objects from the template LetterTemplate finds; BreakLines works on text alone, and callers
 * place each line with its own Write.
 */
#include "views/letter_title.h"

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/platform/log.h"
#include "engine/render/ui_graphic.h"
#include "world/assets.h"

const engine::Template* LetterTitle::LetterTemplate() {
    if (Assets::me && Assets::me->letterPrefab) return Assets::me->letterPrefab;
    if (const engine::Template* t = engine::Templates::Find("Letter")) return t;
    engine::Log::Warning("Can not find: Letter");
    return nullptr;
}

std::vector<engine::Object*> LetterTitle::Write(const std::string& input,
                                                engine::Vec3 position) const {
    std::vector<engine::Object*> letters;
    const engine::Template* letter = LetterTemplate();
    if (!letter) return letters;
    // One object per byte, so the input should hold single-byte characters. With step 1.1 and
    // start x -15, index 3 lands at -11.7.
    for (std::size_t i = 0; i < input.size(); ++i) {
        const engine::Vec3 at{position.x + step * static_cast<float>(i), position.y,
                              position.z + zAdded};
        engine::Object* o = engine::Runtime::Current().Instantiate(*letter, at, 0, parent);
        if (localScale) o->transform().SetLocalScale(*localScale);
        o->AddComponent<TitleLetter>();
        if (auto* text = o->GetComponentInChildren<engine::UiText>()) {
            text->text = std::string(1, input[i]);
            if (fontSize) text->fontSize = *fontSize;
        }
        // Added even when the object has no text element, so index i in the result still matches
        // character i of the input.
        letters.push_back(o);
    }
    return letters;
}

std::vector<std::string> LetterTitle::BreakLines(const std::string& input, std::size_t maxLetters) {
    // Empty input also returns here, as one empty line, so the result has at least one entry.
    if (maxLetters == 0 || input.size() <= maxLetters) return {input};
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < input.size()) {
        // The next word with the spaces after it.
        std::size_t end = input.find(' ', at);
        end = end == std::string::npos ? input.size() : input.find_first_not_of(' ', end);
        if (end == std::string::npos) end = input.size();
        const std::string word = input.substr(at, end - at);
        // For a word of spaces only, npos + 1 wraps round to 0, which is the right count.
        const std::size_t shown = word.find_last_not_of(' ') + 1;
        const std::size_t lineShown = line.empty() ? 0 : line.find_last_not_of(' ') + 1;
        // The line's trailing space counts, the new word's does not. With a limit of 15, "premium
        // " plus "version" is 8 + 7 and fits, while "purchase the " plus "premium" is 13 + 7 and
        // breaks. Leading spaces stay with the first word because lineShown is still 0.
        if (!line.empty() && line.size() + shown > maxLetters && lineShown > 0) {
            lines.push_back(line);
            line.clear();
        }
        line += word;
        at = end;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}
