// The parsing of the command line of shadowdetect eval.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/eval_options.h"

namespace sd::cli {
namespace {

TEST(EvalCommandLine, ParsesTheOptionsAndRefusesBadOnesWithTwo) {
  const auto parse = [](std::vector<const char*> args, int* exitCode, std::string* err) {
    // The parser gets the arguments as main would, so the first place is taken by the command's
    // name and the options start at index 1.
    args.insert(args.begin(), "eval");
    std::ostringstream out, errors;
    auto options = ParseEvalCommandLine(static_cast<int>(args.size()), args.data(), out, errors, exitCode);
    *err = errors.str();
    return options;
  };
  int exitCode = -1;
  std::string err;
  const auto options = parse({"--truth", "gt", "--truth-suffix", "_mask", "--pred", "p", "--threshold", "0",
                              "--csv", "o.csv", "--threads", "2", "a.jpg", "b.png"},
                             &exitCode, &err);
  ASSERT_TRUE(options) << err;
  EXPECT_EQ(options->pictures, (std::vector<std::string>{"a.jpg", "b.png"}));
  EXPECT_EQ(options->truthDir, "gt");
  EXPECT_EQ(options->truthSuffix, "_mask");
  EXPECT_EQ(options->predDir, "p");
  // Zero is the lowest threshold and must be kept as a given value, not taken for a missing one.
  EXPECT_EQ(options->threshold, 0);
  EXPECT_EQ(options->csv, "o.csv");
  EXPECT_EQ(options->threads, 2);

  // In turn: no truth folder, no picture, a threshold above 255, a prediction suffix without a
  // prediction folder, and a negative thread count.
  const std::vector<std::vector<const char*>> bad = {
      {"a.jpg"}, {"--truth", "gt"}, {"--truth", "gt", "--threshold", "256", "a.jpg"},
      {"--truth", "gt", "--pred-suffix", "_p", "a.jpg"}, {"--truth", "gt", "--threads", "-1", "a.jpg"}};
  for (const auto& args : bad) {
    EXPECT_FALSE(parse(args, &exitCode, &err));
    EXPECT_EQ(exitCode, 2);
    // A result of 0 from rfind with position 0 means that the message begins with the program's
    // name.
    EXPECT_EQ(err.rfind("shadowdetect: ", 0), 0u) << err;
  }
}

}  // namespace
}  // namespace sd::cli
