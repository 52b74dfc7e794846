// Dates in these tests are written for UTC+8: the zone is set here, so a direct run of the
// test program sees the same times as a run under CTest.
#include <cstdlib>
#include <ctime>

namespace {
const bool kZoneSet = [] {
  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
  return true;
}();
}  // namespace
