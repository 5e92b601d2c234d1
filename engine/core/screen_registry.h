// Screens by name ("Intro", "World", ...). Loading a screen takes effect at the end of the frame
// in which it is asked for: every object not kept across screens is destroyed, then the new
// screen's builder runs. Objects created by the builder start on the next frame.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace engine {

class Screens {
  public:
    using Builder = std::function<void()>;

    static void Register(const std::string& name, Builder build);
    static bool IsRegistered(const std::string& name);
    static std::vector<std::string> Names();

    // Asks for `name` to be loaded at the end of this frame. Unknown names are refused (false,
    // logged) and leave the current screen as it is. A later request in the same frame wins.
    static bool Load(const std::string& name);
    // The screen now shown (empty before the first load).
    static const std::string& Current();
    // The screen asked for and not yet loaded, or empty.
    static const std::string& Pending();

    // Every load of this runtime, oldest first: the screen and the frame (Time::frameCount) at
    // whose end it was built.
    struct Loaded {
        std::string name;
        long long frame = 0;
    };
    static const std::vector<Loaded>& History();

  private:
    friend class Runtime;
    // Forgets the current and pending screen (the registry stays): a new Runtime starts blank.
    static void Clear();
    // Takes the pending name (and clears it); empty when nothing is pending.
    static std::string TakePending();
    static void SetCurrent(const std::string& name);
    static const Builder* Find(const std::string& name);
};

}  // namespace engine
