#include "online/stepper.h"

#include <chrono>
#include <clocale>
#include <locale>

#include "engine/core/object.h"
#include "engine/core/time.h"
#include "online/account.h"
#include "online/admob.h"
#include "online/advertisement.h"
#include "online/analytics.h"
#include "online/consent.h"
#include "online/endpoints.h"
#include "online/leaderboard.h"
#include "online/online_report.h"
#include "online/server.h"
#include "online/user.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace {

// The services in start-up order: ACCOUNT signs in before SERVER opens the clients that carry
// its credential, and after USER made the local id it may replace; ANALYTICS reads the player
// id and listens below SERVER's roots; ADVERTISEMENT loads ads from the network that ADMOB
// starts.
void InitUSER() { USER::Init(); }
void InitACCOUNT() { ACCOUNT::Init(); }
void InitLEADERBOARD() { LEADERBOARD::Init(); }
void InitANALYTICS() { ANALYTICS::Init(); }
void InitADMOB() { ADMOB::Init(); }
void InitADVERTISEMENT() { ADVERTISEMENT::Init(); }
void FinishUSER() { USER::Finish(); }
void FinishACCOUNT() { ACCOUNT::Finish(); }
void FinishADMOB() { ADMOB::Finish(); }
void FinishADVERTISEMENT() { ADVERTISEMENT::Finish(); }
void FinishANALYTICS(std::chrono::steady_clock::time_point handOverBy) {
    ANALYTICS::Finish(handOverBy);
}

// The game's own code never depends on the C locale: it writes numbers with to_chars and
// reads them with from_chars and its own readers. This keeps any library that does consult
// the locale (printf-style formatting, iostreams) on "." as the decimal point too, whatever
// language the device is set to.
void UseInvariantNumberFormat() {
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(std::locale(std::locale(), std::locale::classic(), std::locale::numeric));
}

}  // namespace

void STEPPER::Start() {
    if (initDone_) return;
    object().keepAcrossScreens = true;
    StartRoutine(StepSecond());
    UseInvariantNumberFormat();
    OnlineReport::AddFields();
    initDone_ = true;
    running_ = true;
    if (PrivacyConsent::Given()) StartServices();
}

void STEPPER::Update() {
    if (running_ && !servicesStarted_ && !quitDone_ && PrivacyConsent::Given()) StartServices();
}

void STEPPER::StartServices() {
    servicesStarted_ = true;
    InitUSER();
    InitACCOUNT();
    SERVER::Init();
    InitLEADERBOARD();
    InitANALYTICS();
    InitADMOB();
    InitADVERTISEMENT();
}

engine::Routine STEPPER::StepSecond() {
    // Each wait aims at the next whole second from the start, not one second from now, so
    // frames that overshoot a second never push the later ones back.
    const double start = engine::Time::time();
    for (long long k = 1;; ++k) {
        co_await engine::Seconds{start + static_cast<double>(k) - engine::Time::time()};
        secondsPassed_ = k;
        if (!SecondPassed.Empty()) SecondPassed.Raise();
    }
}

void STEPPER::Quit() {
    if (quitDone_) return;
    quitDone_ = true;
    // One grace for everything still on its way: the analytics' last batch sets off first and
    // travels while SERVER waits for the database and storage writes, and gets only what is
    // left of the grace after that, so an unanswering server holds the quit for the grace once.
    const auto graceEnds =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<int>(SERVER::kFinishGrace * 1000));
    FinishUSER();
    ANALYTICS::Flush(std::chrono::milliseconds(0));
    SERVER::Finish();
    FinishACCOUNT();
    FinishADMOB();
    FinishADVERTISEMENT();
    FinishANALYTICS(graceEnds);
    // Last: the analytics may still hand their final batch to the embedded server.
    Endpoints::StopEmbedded();
}
// clang-format on
