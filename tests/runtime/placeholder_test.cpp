/*
 * Passes whenever the runtime test program builds and runs; asserts nothing.
 */
#include <gtest/gtest.h>
TEST(Placeholder_runtime, Builds) {}
