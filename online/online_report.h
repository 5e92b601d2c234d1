// The online side's fields of a headless run's report: "endpoints" (the four URLs, credentials
// masked), "embedded", "hasFeatures", "features" (name → stored value) and "explosionFactor".
#pragma once

class OnlineReport {
  public:
    static void AddFields();
};
