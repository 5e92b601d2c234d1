// The online side's fields of a headless run's report (README, "Headless runs and scripts"):
// the endpoints and features, the player profile, the one-second clock, the leaderboard's rank
// method, the analytics, the ads, the writes still in flight at exit and the log's path.
#pragma once

class OnlineReport {
  public:
    static void AddFields();
};
