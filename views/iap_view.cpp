/*
 * Writes the premium screen's title out of letter objects and wires its button from the kControls
 * table. The static TitleLines and TitleSpan work out breaks and width without creating anything;
 * CreateTitle repeats that arithmetic and places the letters. Start calls CreateTitle, so
 * lineLength has to be set before Start runs.
 */
#include "views/iap_view.h"

#include <algorithm>

#include "engine/core/object.h"
#include "engine/core/screen_registry.h"
#include "engine/render/button.h"
#include "views/letter_title.h"

namespace {

using C = IAPView;
// clang-format off
const IAPView::Control kControls[] = {
    {"cancelButton", &C::cancelButton, &C::OnCancel, "Back to the game", ControlTone::BLUE,
     {0, -100}, {520, 112}},
};
// clang-format on

}  // namespace

std::span<const IAPView::Control> IAPView::Controls() {
    return kControls;
}

void IAPView::Awake() {
    me = this;
}

void IAPView::OnDestroy() {
    // Another IAPView may have taken `me` over in its Awake; the check keeps this one from
    // clearing it.
    if (me == this) me = nullptr;
}

IAPView::~IAPView() {
    if (me == this) me = nullptr;
}

void IAPView::Start() {
    for (const Control& c : kControls)
        if (engine::Button* button = (this->*c.field).Get())
            button->AddListener([this, handler = c.handler] { (this->*handler)(); });
    CreateTitle();
}

std::vector<std::string> IAPView::TitleLines(std::size_t length) {
    return LetterTitle::BreakLines(title, length);
}

namespace {
// Letters of a line up to its last one shown (a line may end with the space before a break).
std::size_t Shown(const std::string& line) {
    const std::size_t last = line.find_last_not_of(' ');
    // "Why you should " has 15 characters but 14 shown; a line of spaces gives 0.
    return last == std::string::npos ? 0 : last + 1;
}
}  // namespace

std::pair<float, float> IAPView::TitleSpan(std::size_t length) {
    std::size_t widest = 0;
    for (const std::string& line : TitleLines(length)) widest = std::max(widest, Shown(line));
    // The title has 43 shown letters, so the middle is -16 + 0.8 * 42 / 2 = 0.8. For length 15 the
    // widest line shows 15 letters, half is 5.6 and the span runs from -4.8 to 6.4.
    const float middle = titleStart.x + step * (Shown(title) - 1) / 2.0f;
    const float half = step * (widest > 0 ? widest - 1 : 0) / 2.0f;
    return {middle - half, middle + half};
}

std::vector<engine::Object*> IAPView::CreateTitle() {
    const std::vector<std::string> lines = TitleLines(lineLength);
    if (lines.size() <= 1) return CreateStringInLetters(title, titleStart);
    // Every line centred under the middle of the title as one line would stand.
    const float middle = titleStart.x + step * (Shown(title) - 1) / 2.0f;
    std::vector<engine::Object*> letters;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The count is unsigned, so a line with nothing shown must skip the minus one. The first
        // of three lines shows 14 letters: width 10.4, starting at x = 0.8 - 5.2 = -4.4.
        const float width = step * (Shown(lines[i]) > 0 ? Shown(lines[i]) - 1 : 0);
        const engine::Vec3 at{middle - width / 2, titleStart.y - lineStep * i, titleStart.z};
        for (engine::Object* letter : CreateStringInLetters(lines[i], at))
            letters.push_back(letter);
    }
    return letters;
}

void IAPView::OnCancel() {
    engine::Screens::Load("World");
}

std::vector<engine::Object*> IAPView::CreateStringInLetters(const std::string& input,
                                                            engine::Vec3 position) {
    LetterTitle writer;
    writer.step = step;
    writer.zAdded = zAdded;
    writer.parent = &object();
    writer.localScale = letterScale;
    writer.fontSize = letterFontSize;
    return writer.Write(input, position);
}
