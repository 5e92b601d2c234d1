// A small play-screen stand-in for the cross-promotion tests: a runtime with the UI system, a
// main camera at the play screen's pose with the zoom script, a screen canvas holding the show
// button, and the panel built as the play screen builds it. Pointer helpers press and release
// at screen points; every frame is 1/60 s.
#pragma once

#include <gtest/gtest.h>

#include "content/promotion.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/settings.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"
#include "engine/render/ui_system.h"
#include "promotion/crosspromotion.h"
#include "testsupport/temp_folder.h"
#include "views/camera_script.h"

namespace promotion_test {

class Stage : public ::testing::Test {
  protected:
    Stage() {
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        engine::Input::SetState({});
        runtime.AddSystem(&ui);
        engine::Object* cameraObject = runtime.CreateObject("Main Camera");
        cameraObject->tag = "MainCamera";
        cameraObject->transform().SetPosition({0, 3, -10});
        camera = cameraObject->AddComponent<engine::Camera>();
        camera->orthographicSize = 11;
        cameraObject->AddComponent<Camera_Script>();
    }
    ~Stage() override { runtime.RemoveSystem(&ui); }

    // The panel with its show button, started.
    CROSSPROMOTION* BuildPanel() {
        engine::Object* canvas = runtime.CreateObject("Canvas");
        canvas->AddComponent<engine::Canvas>();
        engine::Object* buttonObject = runtime.CreateObject("OtherAppsButton", canvas);
        buttonObject->AddComponent<engine::UiRect>()->Set({1, 1}, {-80, -80}, {100, 100});
        buttonObject->AddComponent<engine::UiImage>();
        showButton = buttonObject->AddComponent<engine::Button>();
        CROSSPROMOTION* panel = content::BuildCrossPromotion(showButton);
        Frames(1);
        return panel;
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) runtime.Frame(1.0 / 60);
    }
    // Press at `from`, release at `to` on the next frame.
    void Gesture(engine::Vec2 from, engine::Vec2 to) {
        engine::Input::State& s = engine::Input::MutableState();
        s.pointerPosition = from;
        s.pointerDown = s.pointerHeld = true;
        Frames(1);
        s.pointerDown = s.pointerHeld = false;
        s.pointerPosition = to;
        s.pointerUp = true;
        Frames(1);
        s.pointerUp = false;
    }
    void Press(engine::Vec2 at) { Gesture(at, at); }

    testsupport::TempFolder folder;
    engine::Runtime runtime;
    engine::UiSystem ui;
    engine::Camera* camera = nullptr;
    engine::Button* showButton = nullptr;
};

}  // namespace promotion_test
