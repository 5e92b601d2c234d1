// PRIVACY_POLICY: the controller of the consent screen, the first screen of the game. Once the
// player accepted the policy (PrivacyConsent) it forwards to the intro at once; until then it
// offers accept, decline (which quits, sends nothing and keeps no consent) and a link to the full
// policy.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "views/control_look.h"

namespace engine {
class Button;
}

class PRIVACY_POLICY : public engine::Component {
  public:
    static constexpr const char* sceneName = "Intro";
    // The page of the full policy the game writes into the data directory.
    static constexpr const char* policyFileName = "privacy-policy.html";

    // One button of the consent screen, a wide one with a label. The builder
    // (content/layouts/consent_layout.cpp) makes each from its row of Controls(), in a row or
    // stacked, and the controller wires the handler from the same row.
    struct Control {
        const char* name = "";  // the object's name, which scripts tap
        const char* label = "";
        ControlTone tone = ControlTone::DARK;
        engine::Ref<engine::Button> PRIVACY_POLICY::*field = nullptr;
        void (PRIVACY_POLICY::*handler)() = nullptr;
    };
    // Every button, left to right (bottom to top when stacked).
    static std::span<const Control> Controls();

    engine::Ref<engine::Button> acceptButton;
    engine::Ref<engine::Button> declineButton;
    engine::Ref<engine::Button> learnMoreButton;
    // The full policy: "privacyPolicyURL" of config.json in the data directory when it holds an
    // http(s) link, else the page written into the data directory (PolicyFileURL).
    std::string privacyPolicyURL;

    // Forwards to the intro when the consent is stored. The switch happens at the end of the
    // frame, so every object of this screen (STEPPER among them) still starts.
    void Awake() override;
    void Start() override;

    void OnAccept();
    void OnDecline();
    void OnLearnMore();

    // The policy page's place and its file: link.
    static std::filesystem::path PolicyFile();
    static std::string PolicyFileURL();
    // Writes the policy page (the whole text of what is kept and sent, and why).
    static bool WritePolicyPage();
    // The configured link, or the page's file link.
    static std::string ConfiguredURL();
};
