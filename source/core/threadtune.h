#pragma once

namespace tarvox {

// Gives the calling thread a name that `top -H`, gdb and crash reports show
// (cut to the 15 bytes the system keeps).
void NameThisThread(const char* name);

// Lets the calling thread's timed waits end when they are due instead of up
// to 50 microseconds later, the slack the system may add to batch wake-ups.
// For threads whose timed waits pace what the user waits for.
void WakeThisThreadOnTime();

}  // namespace tarvox
