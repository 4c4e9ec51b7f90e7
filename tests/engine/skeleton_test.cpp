#include <gtest/gtest.h>

// The engine suite exists from the first day so the label and the executable are wired.
TEST(Skeleton, ToolchainIsCxx20) { EXPECT_GE(__cplusplus, 202002L); }
