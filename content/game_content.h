// The game's content in one place: every template (blocks, effects, sounds, tools, the sky, the
// tool bar entry) and every screen, registered once per process, and the screen data a screen's
// Assets component carries.
#pragma once

class Assets;

namespace content {

// Registers every template and every screen of the game. Safe to call any number of times.
void RegisterGameContent();

// Gives a screen's Assets the tool and block templates, the built-in scenes, the sound clips and
// the effect and tool bar templates. Call it while the screen is being built, before the Assets
// object wakes (its Awake builds the scene list from these texts).
void FillAssets(Assets& assets);

}  // namespace content
