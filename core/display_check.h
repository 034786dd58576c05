// A windowed program started where there is no display: Qt would abort (SIGABRT) while
// making the application object. Checked before that, so the program says so and ends.
#pragma once

namespace vantor::core {

// True when the platform Qt will start on has something to show windows on.
bool displayAvailable();

// For a windowed program's main, before its QApplication: --help and --version need no
// display and get the offscreen platform; otherwise, without a display, says so on standard
// error and ends with status 1, and a platform that cannot start all the same ends the same
// way instead of aborting.
void requireDisplay(const char* program, int argc, char** argv);

}  // namespace vantor::core
