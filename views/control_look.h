// The look a control of a screen wears, by name: the fill tone of its button and the icon on
// it. The screens' control tables name them; content's style (content/ui_style.h, as
// style::Tone and style::Icon) draws the pictures.
#pragma once

enum class ControlTone { BLUE, GREEN, ORANGE, RED, PURPLE, TEAL, DARK };

enum class ControlIcon {
    NEXT,       // skip forward: the next scene
    RELOAD,     // a circling arrow
    EDIT,       // a pencil
    HOME,       // a house: back to the title
    SOUND_ON,   // a speaker with waves
    SOUND_OFF,  // a speaker with a cross
    SHAKE_ON,   // a phone with tremor marks
    SHAKE_OFF,  // the same, struck through
    STAR,       // premium
    INFO,       // an "i" in a ring: credits
    APPS,       // four tiles: other apps
    COIN,       // a coin with a dollar sign
    TROPHY,     // leaderboard
    MENU,       // three bars
    GEAR,       // settings
    SLIDERS,    // three sliders: the factor settings
    LIGHTNING,  // the explosion event
    DETONATOR,  // radio waves: the remote bomb
    PLAY,       // a triangle pointing right
    POWER,      // the power symbol: quit the game
    VIDEO,      // a screen with a play triangle: the video channel
    BUG,        // a beetle: report a bug
    HEART,      // a heart: support the maker
    PEOPLE,     // two heads: the social page
    CLOSE,      // a cross
    SHIELD,     // a shield with a tick: privacy
};
