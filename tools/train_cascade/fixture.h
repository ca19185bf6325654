// Synthetic windows with the cascade's result for each (see fixture.cpp).
#ifndef CAMFX_TOOLS_TRAIN_FIXTURE_H
#define CAMFX_TOOLS_TRAIN_FIXTURE_H

#include "train_cascade.h"

namespace train {

struct FixtureWindow {
    uint8_t px[WIN * WIN];
    int32_t result; // 1 accepted, else minus the rejecting stage
};

std::vector<FixtureWindow> make_fixture(const std::vector<Stage> &stages, uint64_t seed);
bool write_fixture(const std::string &path, const std::vector<FixtureWindow> &windows, const std::string &note);

} // namespace train

#endif
