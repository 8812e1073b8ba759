#pragma once

#include "config/app_startup.h"

// Runs the job of this start-up unattended with the console front end:
// status lines on stdout, message texts on stderr, a progress bar on stderr
// when it is a terminal. Returns the end code (the process exit code).
int RunConsoleApp(const StartupResult& startup);
