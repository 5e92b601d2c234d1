// A small play world for the scene tests: a data directory and settings store of its own, a
// runtime, an Assets object whose block templates are light stand-ins (a tag and the Material
// component, no physics), and the "MaterialHolder" the loaders put blocks into.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/settings.h"
#include "testsupport/temp_folder.h"
#include "world/assets.h"
#include "world/material.h"

namespace scenes_testing {

inline const engine::Template* StandIn(const std::string& name) {
    return engine::Templates::Register({name, [](engine::Object& root) {
                                            root.tag = "Material";
                                            root.AddComponent<Material>();
                                        }});
}

inline std::shared_ptr<const TextAsset> Text(const std::string& name, const std::string& text) {
    return std::make_shared<const TextAsset>(TextAsset{name, text});
}

class SceneWorld : public ::testing::Test {
  protected:
    SceneWorld() {
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        holder = runtime.CreateObject("MaterialHolder");
    }

    // Creates the screen's Assets with the stand-in blocks and these built-in texts.
    Assets* MakeAssets(std::vector<std::shared_ptr<const TextAsset>> texts = {}) {
        engine::Object* object = runtime.CreateObject("Assets");
        runtime.BeginBuild();  // the fields are set before Awake, as a screen builder does
        Assets* assets = object->AddComponent<Assets>();
        for (const char* name : {"Crate", "Log", "Plank", "Rock"})
            assets->materialPrefabs.push_back(StandIn(name));
        assets->sceneTextAssets = std::move(texts);
        runtime.EndBuild();
        return assets;
    }

    std::vector<engine::Object*> Blocks() const { return engine::FindObjectsWithTag("Material"); }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) runtime.Frame(1.0 / 60);
    }

    testsupport::TempFolder folder;
    engine::Runtime runtime;
    engine::Object* holder = nullptr;
};

}  // namespace scenes_testing
