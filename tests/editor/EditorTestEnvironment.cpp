// The editor test executable opens real windows (tests/common/WindowTestEnvironment.h), and every
// editor in it asks the local update site.
#include "common/WindowTestEnvironment.h"
#include "editor/EditorUpdateSite.h"

namespace
{
// Registered with the test framework before any test runs, so that no editor of these tests asks
// the maker's site or touches the user's update cache.
[[maybe_unused]] EditorUpdateSite& editorUpdateSite = EditorUpdateSite::get();
} // namespace
