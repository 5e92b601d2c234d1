// The pictures of the cross-promotion, drawn by code: one icon per sibling app (a rounded tile
// in the app's colour with its emblem), the invitation to the sibling app Fezzit, and the card
// behind each list entry.
#pragma once

#include <memory>

#include "promotion/crosspromotion.h"

namespace engine {
struct Sprite;
}

namespace content {

std::shared_ptr<engine::Sprite> AppIconSprite(CROSSPROMOTION::PROJECT project);
std::shared_ptr<engine::Sprite> InvitationSprite();
std::shared_ptr<engine::Sprite> PromoterCardSprite(int width, int height);

}  // namespace content
