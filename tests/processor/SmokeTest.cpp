/*
 * Checks that TailShaper builds and that state[0].gain starts at 1.
 */
#include "TailShaper.h"
#include <gtest/gtest.h>
TEST (Smoke, TailShaperExists) { TailShaper t; EXPECT_EQ (t.state[0].gain, 1.0f); }
