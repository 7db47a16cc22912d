/*
 * Checks how version texts are looked up by name: the description and internal name come from the
 * resource, while both version entries give the suite version.
 */
#include "vcl/Version.h"

#include <regex>

#include <gtest/gtest.h>

namespace {

TEST(Version, ResourceTextsFromTheBuild) {
  const vcl::VersionResource resource{"PXI trigger-line configurator", "cvxiconf", "cvxiconf"};
  EXPECT_EQ(vcl::VersionString(resource, "FileDescription"), "PXI trigger-line configurator");
  EXPECT_EQ(vcl::VersionString(resource, "FileVersion"), vcl::SuiteVersion());
  EXPECT_EQ(vcl::VersionString(resource, "ProductVersion"), vcl::SuiteVersion());
  EXPECT_EQ(vcl::VersionString(resource, "InternalName"), "cvxiconf");
  EXPECT_EQ(vcl::VersionString(resource, "Comments"), "");
  EXPECT_EQ(vcl::VersionString(resource, ""), "");
  EXPECT_TRUE(std::regex_match(std::string(vcl::SuiteVersion()), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
  // "mmm dd yyyy", the day with its leading zero rather than a blank.
  EXPECT_TRUE(std::regex_match(std::string(vcl::BuildDate()), std::regex(R"([A-Z][a-z]{2} \d{2} \d{4})")))
      << vcl::BuildDate();
}

}  // namespace
