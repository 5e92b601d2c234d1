// FEATUREENABLE: hides its scene object while the boolean remote feature `featureName` is true
// and shows it otherwise. It applies the feature once, as soon as the registry exists; until
// then it looks again every second.
#pragma once

#include <string>

#include "engine/core/component.h"

class FEATUREENABLE : public engine::Component {
  public:
    std::string featureName;

    static constexpr double retryDelay = 1.0;

    void Start() override;
    void Init();
};
