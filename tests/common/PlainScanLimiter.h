#pragma once

// The plain-scan limiter lives with the helpers the tests share with the tools (the bench times it).
#include "support/PlainScanLimiter.h"
