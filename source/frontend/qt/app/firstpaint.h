// Start-up measurement: with TARVOX_FIRST_PAINT_FILE set, the moment the first
// top-level window has been painted (CLOCK_MONOTONIC, nanoseconds) and the CPU
// time the process has used until then (nanoseconds) are written to that
// file, so a benchmark can compare the start-up with other programs.
#pragma once

namespace tarvox {

// Call once after the QApplication exists. Does nothing without the variable.
void InstallFirstPaintMark();

}  // namespace tarvox
