/*
 * Looks for the rules' scene handler before calling Init, because Init's own subscription would
 * hide the answer.
 */
#include "views/test_component.h"

#include "world/game_rules.h"

void Test::Awake() {
    broughtUpRules = GameRules::SceneChanged.CountOf(&GameRules::OnSceneChanged) == 0;
    GameRules::Init();
}

void Test::Start() {
    Invoke("InvokedTest", 1, [this] { InvokedTest(); });
}

void Test::OnDestroy() {
    if (broughtUpRules) GameRules::OnDestroy();
}
