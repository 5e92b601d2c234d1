// The platform's toast: a short message in a dark rounded pill near the bottom centre of the
// screen, above everything else, for kDuration seconds (fading in and out), one after another.
// Show never blocks; messages wait in a queue while another is up. The pill is a screen-space
// canvas kept across screen changes, made on the first Show while a Runtime exists; it never
// catches the pointer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace engine {

class ToastWidget {
  public:
    static constexpr double kDuration = 2.0;  // seconds on screen, fades included
    static constexpr double kFadeIn = 0.2;
    static constexpr double kFadeOut = 0.3;
    static constexpr float kFontSize = 34;       // reference pixels
    static constexpr float kBottomMargin = 140;  // reference pixels from the screen's bottom

    // Queues `text`; it shows at once when no other toast is up. An empty text is not shown and
    // not recorded.
    static void Show(const std::string& text);
    // Every text passed to Show (and not refused), oldest first, including queued ones.
    static const std::vector<std::string>& History();
    // The text on screen now, or empty.
    static const std::string& Current();
    // Texts waiting behind the current one.
    static std::size_t Pending();
    // The current toast's opacity, 0..1.
    static float Opacity();

    // Moves the toasts on by `seconds`; the widget's own object calls it every frame.
    static void Advance(double seconds);
};

}  // namespace engine
