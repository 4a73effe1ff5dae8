#pragma once

// The end-to-end tests' name for the tests' one temporary directory.
#include "tests/support/temporary_directory.h"

namespace vornapp::e2e {

using vornapp::testing::TemporaryDirectory;

}  // namespace vornapp::e2e
