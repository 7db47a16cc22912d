// The boards of the output tests' set (HPCORVANE_TEST_BOARDS of hpcorvane_output_tests), by index.
#pragma once

constexpr int kMultifunction = 0, kDigital = 1, kOutputBoard = 2;
