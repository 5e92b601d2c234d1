// The developer tools of the smashwick program: the work-time tracker (--track-work-time,
// --work-time NAME) and the debug overlay of the play screen (--debug-overlay). None of them
// is part of a player's game.
#pragma once

#include "app/smashwick/options.h"

namespace smashwick {

// Switches on what the options ask for. Call before the session builds its first screen.
void ConfigureDeveloperTools(const Options& options);

// Adds the report field "workTime" when the tracker is used, and starts it as soon as the
// online services have their roots. Call once the session exists.
void StartDeveloperTools(const Options& options);

// At the end of a run, before the services finish: waits (bounded, on the wall clock) for the
// tracker's writes and reads still on their way, so the pending file and the results are
// final, and prints the work time asked for.
void FinishDeveloperTools(const Options& options);

}  // namespace smashwick
