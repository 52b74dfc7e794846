// Dates in these tests are written for UTC+8: the zone is set here, so a direct run of the
// test program sees the same times as a run under CTest.
#include <cstdlib>
#include <ctime>

namespace {
const bool kZoneSet = [] {
#ifdef _WIN32
  ::_putenv_s("TZ", "CST-8");  // the C runtime's form: no daylight saving, as in Shanghai
  ::_tzset();
#else
  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
#endif
  return true;
}();
}  // namespace
