#include <gtest/gtest.h>

#include "marketsim/sim_options.h"

namespace marketsim {
namespace {

TEST(MarketOptions, ReadsTheKnobs) {
  MarketOptions options;
  const base::cli::Outcome outcome =
      parseMarketOptions({"--port", "8123", "--nick=店小二", "--delay-ms", "250", "--hang-pages", "3",
                          "--unmarked-pages", "2,4-6", "--no-report-pages=all", "--session-pages", "5",
                          "--script-pager", "--not-signed-in-elsewhere", "--total-pages", "7", "--items", "3",
                          "--wall-pages", "2,5-7", "--dump-items", "q=1&page=2"},
                         options);
  ASSERT_EQ(outcome.kind, base::cli::Outcome::kRun) << outcome.text;
  EXPECT_EQ(options.port, 8123);
  EXPECT_EQ(options.nickname, "店小二");
  EXPECT_EQ(options.delayMs, 250);
  EXPECT_TRUE(options.hangPages.contains(3));
  EXPECT_FALSE(options.hangPages.contains(2));
  EXPECT_EQ(options.unmarkedPages.pages, (std::set<int>{2, 4, 5, 6}));
  EXPECT_TRUE(options.unreportablePages.contains(99));
  EXPECT_EQ(options.sessionPages, 5);
  EXPECT_TRUE(options.scriptPager);
  EXPECT_FALSE(options.signedInElsewhere);
  EXPECT_EQ(options.totalPages, 7);
  EXPECT_EQ(options.itemsPerPage, 3);
  EXPECT_EQ(options.wallPages.pages, (std::set<int>{2, 5, 6, 7}));
  EXPECT_TRUE(options.dumpItems);
  EXPECT_EQ(options.dumpItemsQuery, "q=1&page=2");

  MarketOptions defaults;
  ASSERT_EQ(parseMarketOptions({}, defaults).kind, base::cli::Outcome::kRun);
  EXPECT_EQ(defaults.port, 0);
  EXPECT_TRUE(defaults.signedInElsewhere);
  EXPECT_TRUE(defaults.hangPages.empty());
  EXPECT_TRUE(defaults.wallPages.empty());
  EXPECT_EQ(parseMarketOptions({"--help"}, defaults).kind, base::cli::Outcome::kHelp);
  EXPECT_FALSE(defaults.dumpItems);
}

TEST(MarketOptions, RejectsBadValuesWithAReason) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--port", "x"}, "--port takes a number from 0 to 65535, not 'x'"},
      {{"--total-pages", "0"}, "--total-pages takes a number from 1 to 1000000, not '0'"},
      {{"--hang-pages", "3-1"}, "--hang-pages takes \"all\" or page numbers such as 2,4-6, not '3-1'"},
      {{"--unmarked-pages", "2,,3"}, "--unmarked-pages takes \"all\" or page numbers such as 2,4-6, not '2,,3'"},
      {{"--unmarked-pages", "2, 3"}, "--unmarked-pages takes \"all\" or page numbers such as 2,4-6, not '2, 3'"},
      {{"--delay-ms"}, "--delay-ms needs a value"},
      {{"--wall-pages", "0"}, "--wall-pages takes \"all\" or page numbers such as 2,4-6, not '0'"},
      {{"--nick", ""}, "--nick takes a name of 1 to 200 bytes"},
      {{"--fast"}, "unknown option '--fast'"},
      {{"stray"}, "unexpected argument 'stray'"},
  };
  for (const auto& [args, expected] : cases) {
    MarketOptions options;
    const base::cli::Outcome outcome = parseMarketOptions(args, options);
    EXPECT_EQ(outcome.kind, base::cli::Outcome::kError);
    EXPECT_EQ(outcome.text, expected);
  }
}

}  // namespace
}  // namespace marketsim
