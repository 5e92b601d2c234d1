// Patreon: the supporter button. A click opens the link of the remote feature "PatreonLink";
// without one (no network, no feature, an empty text) it does nothing. The link still passes the
// platform's check, which opens only http(s) links.
#pragma once

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/render/button.h"

class Patreon : public engine::Component {
  public:
    engine::Ref<engine::Button> patreonButton;

    void Start() override;
    void OnPatreon();
};
