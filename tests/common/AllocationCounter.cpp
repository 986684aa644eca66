// The one definition of the allocation counter in each test executable (the build adds this file
// to every suite), so that no test file has to know whether it is the one that defines it.
#define OLVENMARK_DEFINE_ALLOCATION_COUNTER
#include "common/AllocationCounter.h"
