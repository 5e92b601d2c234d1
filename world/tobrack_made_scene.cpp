/*
 * Fills a scene from a text asset held in memory and announces it on the banner when one is set.
 */
#include "world/tobrack_made_scene.h"

#include "world/assets.h"

// A null asset is replaced by an empty one, so Load and Text can dereference textAsset_ unchecked.
TobrackMadeScene::TobrackMadeScene(std::shared_ptr<const TextAsset> textAsset)
    : textAsset_(textAsset ? std::move(textAsset) : std::make_shared<const TextAsset>()) {
    name = textAsset_->name;
    isUserMade = false;
    blocksStartAsleep_ = true;
}

void TobrackMadeScene::Load() {
    LoadText(textAsset_->text, true);
    if (explanationBanner) explanationBanner(name + "!", bannerDuration);
}

std::shared_ptr<engine::Texture> TobrackMadeScene::GetThumbnail() {
    return Assets::me ? Assets::me->FindSceneThumbnail(name) : nullptr;
}
