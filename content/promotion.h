// The cross-promotion's content: the list entry template, the panel the play screen hosts, the
// invitation the intro shows, the supporter button, the install registration on the consent
// screen, and the run report's fields about them (openedLinks, refusedLinks, crossPromoters,
// invitation).
#pragma once

#include "engine/core/math.h"

namespace engine {
class Button;
class Camera;
class Object;
struct Template;
}  // namespace engine

class CROSSPROMOTION;

namespace content {

inline constexpr const char* kCrossPromoterTemplate = "CrossPromoter";

// Registers the entry template and the report fields. Safe to call any number of times.
void RegisterPromotionContent();
const engine::Template* RegisterCrossPromoterTemplate();

// The panel on a world-space canvas at the world's origin, opened and closed by `showButton`.
// While the list is open `hud` (the screen's other controls and texts, which a screen canvas
// would draw over the list) is hidden, and the show button's icon (an "Icon" child, as the
// style's icon buttons have) turns into a cross.
CROSSPROMOTION* BuildCrossPromotion(engine::Button* showButton, engine::Object* hud = nullptr);

// The invitation sprite object "FEZZIT_INVITATION", hidden until it decides to show, placed in
// the view of `camera` clear of the intro's buttons.
engine::Object* AddInvitation(const engine::Camera& camera);

// Makes `button` the supporter button too (a Patreon component on its object).
void AddPatreon(engine::Button& button);

// Lays an "APPREGISTRATION" object into the screen being built.
void AddAppRegistration();

void AddPromotionReportFields();

// Adds the install registration to the consent screen and the invitation and supporter button
// to the intro (content/layouts/promotion_additions.cpp).
void RegisterPromotionAdditions();

}  // namespace content
