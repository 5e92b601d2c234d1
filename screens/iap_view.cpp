/*
 * Runs a title-and-cancel screen: Start attaches the cancel listener and lays out the title
 * through LetterTitle, and cancelling loads "World".
 */
#include "screens/iap_view.h"

#include "engine/core/object.h"
#include "engine/core/screens.h"
#include "engine/render/button.h"
#include "screens/letter_title.h"

void IAPView::Awake() {
    me = this;
}

void IAPView::OnDestroy() {
    // Cleared only by the instance it points at, so a newer instance that has run Awake stays
    // reachable.
    if (me == this) me = nullptr;
}

IAPView::~IAPView() {
    if (me == this) me = nullptr;
}

void IAPView::Start() {
    // The listener captures this, so it may only fire while this component lives.
    if (auto* b = cancelButton.Get()) b->AddListener([this] { OnCancel(); });
    CreateStringInLetters(title, titleStart);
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
