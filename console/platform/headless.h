// No terminal: keys are the bytes of standard input, nothing is drawn, the
// endings' texts go to standard output.
#pragma once

#include "console/platform/terminal.h"

Terminal* headless_terminal();
