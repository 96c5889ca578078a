// The WKS build carries the WKS texts.
#include <gtest/gtest.h>

#include "lotus_export/program_texts.hpp"

namespace {

TEST(ProgramTexts, WksBuild) {
    EXPECT_EQ(lotus_export::this_program.name, "quenby");
    EXPECT_EQ(lotus_export::this_program.log_name, "VMR2WKS.ERR");
    EXPECT_EQ(lotus_export::this_program.extension, ".WKS");
}

}  // namespace
