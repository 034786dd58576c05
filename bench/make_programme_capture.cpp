// Writes a raw capture of the simulated wash programme, DEBUG packets back to back at line
// rate, for vantor-plot's pictures and by-hand runs: make_programme_capture MINUTES FILE.
#include "plot_capture.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    const double minutes = argc == 3 ? std::atof(argv[1]) : 0;
    if (!(minutes > 0 && minutes <= 7 * 24 * 60)) {
        std::fprintf(stderr, "usage: make_programme_capture MINUTES FILE\n");
        return 2;
    }
    const std::string capture = programmeCapture(minutes * 60);
    std::FILE* file = std::fopen(argv[2], "wb");
    if (!file || std::fwrite(capture.data(), 1, capture.size(), file) != capture.size() || std::fclose(file) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
