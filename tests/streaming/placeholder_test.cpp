/*
 * Passes as soon as this source compiles and links with gtest.
 */
#include <gtest/gtest.h>
TEST(Placeholder_streaming, Builds) {}
