// The page's terminal in the browser build: the same renderer and key
// decoder as the real terminal, writing to and reading from the terminal
// emulator of the page (web/marvon.js).
#pragma once

#include "console/terminal.h"

Terminal* web_terminal();
