#pragma once
// The input trace: printf-style diagnostic lines, off unless
// ORVANE_SD1_INPUT_TRACE is exactly "1" when the process first traces.

namespace orvane::host_input {

// Writes one "sd1-input t_us=..." line to ORVANE_SD1_INPUT_TRACE_FILE (appended)
// or to standard error. Never fails; safe from any thread.
void sd1_input_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orvane::host_input
