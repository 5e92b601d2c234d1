// TOAST: short messages for the player ("You liked the scene! :)", a failed service start-up),
// shown through the platform's toast widget: a pill near the bottom of the screen for about two
// seconds, one message after another. Show never waits and never fails the caller: anything that
// goes wrong while showing is swallowed and the message is simply not shown.
#pragma once

#include <string>

class TOAST {
  public:
    // Set by Init; nothing reads it.
    static inline bool initDone = false;

    // Shows `message`. An empty message is not shown.
    static void Show(const std::string& message);
    static void Init();

  private:
    // Writes every message to the diagnostic log as well ("Show Toast: " + message).
    static inline bool debug = false;
};
