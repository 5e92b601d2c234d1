// smashwick: the game. Until the window and the screens exist this runs the engine loop
// headless for a moment and says so.
#include <cstdio>

#include "engine/core/runtime.h"
#include "engine/core/time.h"

int main() {
    std::printf("smashwick %s: no game screens yet; running the headless loop for 60 frames.\n",
                SMASHWICK_VERSION);
    engine::Runtime runtime;
    for (int i = 0; i < 60; ++i) runtime.Frame(engine::Time::headlessFrameTime);
    std::printf("ran %lld frames, game time %.3f s\n", engine::Time::frameCount(), engine::Time::time());
    return 0;
}
