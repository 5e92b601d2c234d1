// DEBUG: an on-screen panel of log lines for a developer watching a run. Nothing in the game
// writes to it; a developer adds calls where they want to watch something. The operations reach
// the last DEBUG created while it is alive and has a text to write to; otherwise they do
// nothing. It lives in namespace widgets, declared with a DEBUG macro set aside.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/render/ui_graphic.h"

// DEBUG and TEXT may be macros in a port's build (engine/core/macro_names.h).
#pragma push_macro("DEBUG")
#undef DEBUG

namespace widgets {

class DEBUG : public engine::Component {
  public:
    engine::Ref<engine::UiText> debugText;

    // Whether this run shows the developer overlay (--debug-overlay): the play screen then
    // carries a DEBUG panel and a VarViewer. Off in a player's game.
    static inline bool overlayEnabled = false;

    // Appends `text` and a line feed.
    static void AddDebugLog(const std::string& text);
    // Replaces the text with `text`.
    static void SetDebugLog(const std::string& text);
    // Clears the text; the argument is not used.
    static void ResetDebugLog(const std::string& text = "");

    // The instance the operations write to, or nullptr.
    static DEBUG* Instance() { return me; }

    void Awake() override;
    void OnDestroy() override;

  private:
    static engine::UiText* Text();
    static inline DEBUG* me = nullptr;
};

}  // namespace widgets

#pragma pop_macro("DEBUG")
