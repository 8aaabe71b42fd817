// The HTTP library comes prebuilt, without ThreadSanitizer's instrumentation. Its
// function-local static tables are set up once behind a guard whose fast path the
// sanitizer cannot see, so a later read of them from another thread looks like a race,
// caught inside memcmp called from the library. Only races caught inside memcmp are
// let through; the sandbox's own accesses stay checked everywhere else.
extern "C" const char* __tsan_default_suppressions() { return "race_top:memcmp\n"; }
