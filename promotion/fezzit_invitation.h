// FEZZIT_INVITATION: a picture inviting the player to a sibling app, shown from the player's
// second start of the game on. It waits (polling every frame) for the remote features, then
// shows its sprite renderer, or removes itself at the first start. The next press anywhere
// dismisses it; a press on the shown picture also opens the app's store page. A press on it
// while it is still hidden only dismisses it: nothing the player cannot see opens a page.
#pragma once

#include <string>

#include "engine/core/component.h"

class FEZZIT_INVITATION : public engine::Component {
  public:
    enum class STATE { NONE, WAITING, SHOWN, GONE };

    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void Init();

    // The state of the latest invitation of this run: NONE before any was made.
    static STATE state() { return state_; }
    static std::string StateText();

  private:
    bool shown = false;
    static inline STATE state_ = STATE::NONE;
};
