// STEPPER: the process-wide anchor of the online services. The first STEPPER to start keeps
// its object across screen changes, runs the one-second clock on it, fixes the number format
// of the process and starts the services in order; any later STEPPER stays idle. The services
// (profile, account, server, leaderboard, analytics, ads) send data about the player, so they
// start only once the privacy policy is accepted (PrivacyConsent): at once when the acceptance
// is already stored, else in the first frame after it is. Quit finishes the services when the
// application ends.
#pragma once

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/routine.h"

class STEPPER : public engine::Component {
  public:
    using SECONDPASSED = engine::Event<>;
    // Raised on the main thread at game time k seconds after start-up, k = 1, 2, ...
    static inline SECONDPASSED SecondPassed;
    static inline bool debug = false;  // nothing reads it

    // How many times the clock has ticked (SecondPassed raised or, without subscribers, not).
    static long long secondsPassed() { return secondsPassed_; }

    // True once a STEPPER has run the start-up in this process.
    static bool initDone() { return initDone_; }
    // True once the services were started (the player had accepted the privacy policy).
    static bool servicesStarted() { return servicesStarted_; }

    void Start() override;
    // The STEPPER that ran the start-up waits here for the consent.
    void Update() override;

    // Finishes the services (once; later calls do nothing): the player profile, SERVER (its
    // pending writes get a moment, then the databases go offline), the account's sign-in, the
    // ad services and the analytics, then the embedded server stops. The writes and the analytics'
    // last events share one grace of SERVER::kFinishGrace: with nothing on its way the quit takes
    // next to no time, and never much longer than the grace. Call when the application quits.
    static void Quit();

  private:
    engine::Routine StepSecond();
    static void StartServices();

    bool running_ = false;  // this one ran the start-up

    static inline bool initDone_ = false;
    static inline bool quitDone_ = false;
    static inline bool servicesStarted_ = false;
    static inline long long secondsPassed_ = 0;
};
