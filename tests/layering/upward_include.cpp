// Compiled by the build's layering tests: once against the core layer's headers,
// where it must fail because the worker pool lives in a higher layer, and once
// against the driver layer's, where it must compile.
#include "driver/pool.h"

int main() { return vux::WorkerPool::current() == nullptr ? 0 : 1; }
