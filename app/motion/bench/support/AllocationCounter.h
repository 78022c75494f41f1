#pragma once

// Linking kolvanto_bench_alloc replaces the global operator new, so a benchmark can report
// how many heap allocations the measured call made.
long allocationCount();
