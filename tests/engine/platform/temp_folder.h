// The temporary folder now lives in the test-support library (testsupport/temp_folder.h); this
// name stays only so tests written against it before the move still build. New code includes
// the library's header.
#pragma once

#include "testsupport/temp_folder.h"

namespace engine::testing {
using TempFolder = testsupport::TempFolder;
}  // namespace engine::testing
