/*
 * Runs the consent screen and supplies the policy page it links to. Awake skips ahead when consent
 * is already stored; Start settles privacyPolicyURL, writes the page if that link is the local
 * one, and wires the buttons. The local page is recognised by comparing the link with
 * PolicyFileURL, and that comparison decides whether a file or a web link is opened.
 */
#include "views/privacy_policy.h"

#include <nlohmann/json.hpp>

#include "engine/core/application.h"
#include "engine/core/screen_registry.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/open_link.h"
#include "engine/render/button.h"
#include "online/consent.h"
#include "views/link_settings.h"

namespace {

// The whole page is one raw string, which ends at the first closing parenthesis followed by a
// double quote, so the text must not contain that pair. Players read here what the game keeps and
// sends, so a change to either needs a matching change in this text.
constexpr const char* kPolicyPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Smashwick 2 - Privacy Policy</title>
<style>
body { font-family: sans-serif; max-width: 46em; margin: 2em auto; padding: 0 1em; line-height: 1.5;
       color: #1b1e2b; }
h1 { color: #2c5fb8; }
td, th { border-bottom: 1px solid #ccd; padding: .4em .6em; text-align: left; vertical-align: top; }
table { border-collapse: collapse; }
</style>
</head>
<body>
<h1>Smashwick 2 - Privacy Policy</h1>
<p>Smashwick 2 is a demolition game. This page says what the game keeps on your device, what it
sends to its online services, and why. The game asks for your consent on its first screen; until
you accept, it sends nothing at all.</p>

<h2>What stays on your device</h2>
<p>Your settings, your scenes, your daily streak (one empty file per day you played) and the
game's log live in the game's data directory. They are not sent anywhere unless listed below.</p>

<h2>What is sent, once you accept</h2>
<table>
<tr><th>What</th><th>Why</th></tr>
<tr><td>A random player id, made on your device at the first start. It is not linked to your
name, account, e-mail or device.</td><td>To tell your statistics and leaderboard entry apart from
other players'.</td></tr>
<tr><td>Play statistics: sessions, seconds played, ads watched, first and last activity, your
language, the game's version, frame time and how often the network was reachable.</td><td>To see
how the game is played and where it needs work.</td></tr>
<tr><td>Events: which buttons and screens you use (for example "OnPlay" or "OnYouTube"), with
your player id.</td><td>To learn which parts of the game are used.</td></tr>
<tr><td>Your leaderboard entry: your best destruction score under your player id.</td><td>To
show your rank among all players.</td></tr>
<tr><td>Scenes you choose to share: the scene's blocks and its thumbnail, and your likes and
dislikes of other players' scenes.</td><td>So other players can play and rate them.</td></tr>
<tr><td>A count of running copies of the game.</td><td>To know how many people play.</td></tr>
</table>

<h2>Where it goes</h2>
<p>Everything is sent to the game's online service: the server configured for the game, or, when
none is configured, a server the game runs on your own computer. Nothing is sold or shared with
advertisers; the ads shown are the maker's own.</p>

<h2>Your choices</h2>
<p>If you decline, the game closes and sends nothing; it asks again at the next start. To stop
sending data after accepting, remove the key "Accepted" from settings.txt in the game's data
directory, or delete the directory.</p>
</body>
</html>
)";

}  // namespace

void PRIVACY_POLICY::Awake() {
    // Start still runs after this, so a player who already accepted also gets the page written and
    // the buttons wired.
    if (PrivacyConsent::Given()) engine::Screens::Load(sceneName);
}

namespace {

using C = PRIVACY_POLICY;

// The row order sets the layout: Decline is leftmost, or at the bottom when stacked, and Accept is
// at the other end.
const PRIVACY_POLICY::Control kControls[] = {
    {"declineButton", "Decline", ControlTone::DARK, &C::declineButton, &C::OnDecline},
    {"learnMoreButton", "Privacy policy", ControlTone::BLUE, &C::learnMoreButton, &C::OnLearnMore},
    {"acceptButton", "Accept", ControlTone::GREEN, &C::acceptButton, &C::OnAccept},
};

}  // namespace

std::span<const PRIVACY_POLICY::Control> PRIVACY_POLICY::Controls() {
    return kControls;
}

void PRIVACY_POLICY::Start() {
    // A link set before Start is kept and config.json is not consulted.
    if (privacyPolicyURL.empty()) privacyPolicyURL = ConfiguredURL();
    // The default link points at the page in the data directory, so the page is there with it.
    if (privacyPolicyURL == PolicyFileURL()) WritePolicyPage();
    for (const Control& c : Controls())
        if (engine::Button* button = (this->*c.field).Get())
            button->AddListener([this, handler = c.handler] { (this->*handler)(); });
}

void PRIVACY_POLICY::OnAccept() {
    // Load only asks for the switch, which happens at the end of the frame, so the consent is
    // still stored from this screen.
    engine::Screens::Load(sceneName);
    PrivacyConsent::Store();
}

void PRIVACY_POLICY::OnDecline() {
    // Nothing is stored here, so Awake finds no consent at the next start and the question is
    // asked again.
    engine::Log::Info("OnDecline");
    engine::Application::Quit();
}

void PRIVACY_POLICY::OnLearnMore() {
    if (privacyPolicyURL == PolicyFileURL()) {
        // Written again: the player may have removed it since the screen started.
        if (WritePolicyPage()) engine::OpenLocalFile(PolicyFile());
        return;
    }
    engine::OpenLink(privacyPolicyURL);
}

std::filesystem::path PRIVACY_POLICY::PolicyFile() {
    std::error_code ec;
    // A file link needs an absolute path, so a relative data directory such as "data" is resolved
    // against the working directory. If that fails, the path is used as given.
    auto dir = std::filesystem::absolute(engine::DataDirectory::Path(), ec);
    if (ec) dir = engine::DataDirectory::Path();
    return dir / policyFileName;
}

std::string PRIVACY_POLICY::PolicyFileURL() {
    // Start and OnLearnMore use this string to recognise the local page; opening it goes through
    // PolicyFile instead.
    return "file://" + PolicyFile().string();
}

bool PRIVACY_POLICY::WritePolicyPage() {
    // Replaces any page already there, so the file on disk follows the text built into the game.
    auto written = engine::WriteFileAtomic(PolicyFile(), std::string(kPolicyPage));
    if (!written)
        engine::Log::Warning("cannot write the privacy policy page " + PolicyFile().string() +
                             ": " + written.ErrorMessage());
    return static_cast<bool>(written);
}

std::string PRIVACY_POLICY::ConfiguredURL() {
    // Get checks only the configured value for http(s), so the file link passes through as the
    // default.
    return LinkSettings::Get("privacyPolicyURL", PolicyFileURL());
}
