#pragma once

// Whether standard error is a terminal that shows the progress bar: one that
// takes a carriage return and ANSI control sequences.
bool StandardErrorIsTerminal();
