// The letter template "Letter" the titles are written with: a light body that lies still where it
// is put (no pull toward the planet) until an explosion throws it, and its look, a child "Look"
// holding a small world-space canvas with one bold amber character in a dark outline. Titles
// animate the look only, so the body's position stays where the title put it.
#pragma once

namespace engine {
struct Template;
}

namespace content {

inline constexpr const char* kLetterTemplate = "Letter";
// The intro's play blast (intensity 1,000,000, a force of about a million newtons where the
// title stands) throws a letter of this mass at 20 to 30 units a second: across the view and
// tumbling for the second before the play screen, where a crate's mass would shoot it out of
// sight within a few frames. Next to that force the letters are still feather-light.
inline constexpr float kLetterMass = 6000;
inline constexpr float kLetterFontSize = 120;  // canvas pixels; 100 of them make a world unit

// Registers "Letter" (again only when missing) and returns it.
const engine::Template* RegisterLetterTemplate();

}  // namespace content
