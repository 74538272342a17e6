// The controller's log lines: their time, and their way out to the stream
// and the --log-file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "base/temporary_folder.h"
#include "controller/log/log_file.h"
#include "controller/log/log_stream.h"
#include "controller/log/log_time.h"
#include "tests/support/file_reading.h"

namespace controller {
namespace {

using std::chrono::milliseconds;
using test_support::readFile;
using std::chrono::system_clock;

// The machine's time zone as a test needs it, put back afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* before = std::getenv("TZ")) before_ = before;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (before_) ::setenv("TZ", before_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> before_;
};

TEST(LogTime, IsLocalIsoTimeWithItsOffsetAndMilliseconds) {
  struct Case {
    const char* zone;
    long long epochMs;
    const char* text;
  };
  for (const Case& c : {
           Case{"UTC", 1798898709123, "2027-01-02T14:05:09.123+00:00"},
           Case{"Asia/Shanghai", 1798898709005, "2027-01-02T22:05:09.005+08:00"},
           Case{"Asia/Kolkata", 1798898709999, "2027-01-02T19:35:09.999+05:30"},
           Case{"America/St_Johns", 1798898709000, "2027-01-02T10:35:09.000-03:30"},
           Case{"America/New_York", 1814983509000, "2027-07-07T14:05:09.000-04:00"},  // summer time
           Case{"UTC", -1, "1969-12-31T23:59:59.999+00:00"},
       }) {
    TimeZone zone(c.zone);
    EXPECT_EQ(logTime(system_clock::time_point(milliseconds(c.epochMs))), c.text) << c.zone;
  }
}

// A clock that moves on a second each time it is read.
LogLineBuffer::Now tickingClock() {
  auto next = std::make_shared<long long>(1798898709000);
  return [next] {
    const system_clock::time_point now{milliseconds(*next)};
    *next += 1000;
    return now;
  };
}

TEST(LogStream, EachLineGoesOutWholeWithTheTimeItWasBegunAt) {
  TimeZone zone("UTC");
  base::TemporaryFolder folder("log-stream");
  LogFile file;
  ASSERT_TRUE(file.open(folder.path() + "/run.log").ok());
  std::ostringstream target;
  {
    LogLineBuffer buffer(*target.rdbuf(), &file, tickingClock());
    std::ostream log(&buffer);
    log << "page " << 3 << ": no items";  // in parts: one line, one time
    EXPECT_EQ(target.str(), "") << "nothing before its end";
    log << "\nfirst\nsecond\n" << std::flush;
    log << "cut short";  // goes out when the stream ends
  }
  const std::string expected =
      "2027-01-02T14:05:09.000+00:00 page 3: no items\n"
      "2027-01-02T14:05:10.000+00:00 first\n"
      "2027-01-02T14:05:11.000+00:00 second\n"
      "2027-01-02T14:05:12.000+00:00 cut short\n";
  EXPECT_EQ(target.str(), expected);
  EXPECT_EQ(readFile(folder.path() + "/run.log"), expected);
}

TEST(LogFile, AppendsToWhatIsThereAndSaysWhyItCannotOpen) {
  base::TemporaryFolder folder("log-file");
  const std::string path = folder.path() + "/run.log";
  std::ofstream(path) << "an earlier run\n";
  {
    LogFile file;
    ASSERT_TRUE(file.open(path).ok());
    file.write("this run\n");
  }
  EXPECT_EQ(readFile(path), "an earlier run\nthis run\n");

  for (const std::string& unusable : {folder.path() + "/no/such/folder/run.log", folder.path()}) {
    LogFile file;
    const Status refused = file.open(unusable);
    EXPECT_EQ(refused.kind(), StatusKind::kUsage);
    EXPECT_EQ(refused.message().rfind("cannot open the log file " + unusable + ": ", 0), 0u) << refused.message();
    EXPECT_FALSE(file.opened());
  }
}

}  // namespace
}  // namespace controller
