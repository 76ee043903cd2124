/*
 * Feeds text to the secret reader through a string stream, which is no terminal, to pin that each
 * call takes one line, with either line end, until the input runs out.
 */
#include "platform/core/console.h"
#include <gtest/gtest.h>
#include <sstream>

namespace {

TEST(SecretLine, IsOneLineWithoutItsEndAndFalseAtTheEndOfInput) {
    std::istringstream in("clave con espacios\r\nsegunda\nfinal sin salto");
    std::string line;
    EXPECT_FALSE(console::IsTerminal(in));
    ASSERT_TRUE(console::ReadSecretLine(in, "no se muestra: ", line));
    EXPECT_EQ(line, "clave con espacios");
    ASSERT_TRUE(console::ReadSecretLine(in, "", line));
    EXPECT_EQ(line, "segunda");
    ASSERT_TRUE(console::ReadSecretLine(in, "", line));
    EXPECT_EQ(line, "final sin salto");
    // The failed read also empties `line`, so the previous secret is not left in it.
    EXPECT_FALSE(console::ReadSecretLine(in, "", line));
    EXPECT_EQ(line, "");
}

} // namespace
