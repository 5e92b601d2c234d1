/*
 * Fills the engine's registries with the game's templates, sound clips, screens and report fields,
 * and hands the same content to a screen's Assets. FillAssets calls the Register functions again
 * for the sake of what they return, so it does not depend on pointers kept from an earlier call.
 * The consent screen's builder shows the order: RegisterGameContent first, then FillAssets on the
 * Assets component it has just added.
 */
#include "content/game_content.h"

#include <utility>

#include "content/blocks.h"
#include "content/effects.h"
#include "content/layouts/browser_panel.h"
#include "content/layouts/editor_report.h"
#include "content/layouts/front_layouts.h"
#include "content/layouts/scene_editor_layout.h"
#include "content/layouts/world_layout.h"
#include "content/letters.h"
#include "content/promotion.h"
#include "content/scenes/built_in_scenes.h"
#include "content/sky.h"
#include "content/sounds.h"
#include "content/tools.h"
#include "engine/core/screen_registry.h"
#include "world/assets.h"

namespace content {

void RegisterGameContent() {
    RegisterBlockTemplates();
    RegisterEffectTemplates();
    RegisterSoundClips();
    RegisterToolTemplates();
    RegisterSkyTemplates();
    RegisterToolUITemplate();
    RegisterLetterTemplate();
    RegisterSceneUITemplate();
    RegisterSceneBuyTemplate();
    // Screens are registered by name and a name already taken is skipped, because
    // BuildConsentScreen calls this function again each time that screen is built.
    for (auto [name, build] :
         {std::pair{kConsentScreen, &BuildConsentScreen},
          std::pair{kIntroScreen, &BuildIntroScreen}, std::pair{kIAPScreen, &BuildIAPScreen}})
        if (!engine::Screens::IsRegistered(name)) engine::Screens::Register(name, build);
    if (!engine::Screens::IsRegistered(kWorldScreen))
        engine::Screens::Register(kWorldScreen, BuildWorldScreen);
    if (!engine::Screens::IsRegistered(kSceneEditorScreen))
        engine::Screens::Register(kSceneEditorScreen, BuildSceneEditorScreen);
    AddWorldReportFields();
    AddBrowserReportFields();
    AddEditorReportFields();
    RegisterPromotionContent();
    RegisterPromotionAdditions();
    AddFrontScreenReportFields();
}

void FillAssets(Assets& assets) {
    assets.toolPrefabs = RegisterToolTemplates();
    assets.materialPrefabs = RegisterBlockTemplates();
    InstallBuiltInScenes(assets);
    assets.audioClips = RegisterSoundClips();
    // One call returns all four effect templates, so the prefabs below come from the same set.
    const EffectTemplates effects = RegisterEffectTemplates();
    assets.explosionPrefab = effects.explosion;
    assets.particlePrefab = effects.particle;
    assets.splashPrefab = effects.splash;
    assets.soundPrefab = effects.sound;
    assets.toolUIPrefab = RegisterToolUITemplate();
    assets.letterPrefab = RegisterLetterTemplate();
    assets.sceneUIPrefab = RegisterSceneUITemplate();
    assets.buyScenePrefab = RegisterSceneBuyTemplate();
}

}  // namespace content
