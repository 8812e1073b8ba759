#pragma once

// Whether standard error is a terminal that shows the progress bar: one that
// takes a carriage return and ANSI control sequences.
bool StandardErrorIsTerminal();
// The same for standard output, where several boards get a line each.
bool StandardOutputIsTerminal();
// The width of the terminal on standard output; 80 when it does not say.
int TerminalColumns();
