// A crafted minute of packets for the timeline's tests, read as a raw capture is.
#pragma once

#include "plot_load.h"

namespace testing {

inline constexpr int kFrly = 1;  // flag 1 of W0

// One minute of packets with Frly switched on `spans` times for ten packets each, the door
// open for the first twenty, and the heater on for packets 100 to 199.
inline vantor::PlotData craftedRun(int spans) {
    vantor::PlotData data;
    vantor::RawStream stream([&](double t, const vantor::core::RegisterImage& image) { data.add(vantor::sampleOf(t, image)); });
    for (int k = 0; k < 600; ++k) {
        vantor::core::RegisterImage image;
        const bool frly = k % 50 >= 20 && k % 50 < 30 && k / 50 < spans;
        image.regBytes[0] = frly ? std::uint8_t(1u << kFrly) : 0;
        image.regBytes[4] = std::uint8_t(20 + k / 20);
        image.regBytes[6] = std::uint8_t(k / 150);
        image.portBytes = {0xF7, std::uint8_t(k >= 100 && k < 200 ? 0x10 : 0), std::uint8_t(k < 20 ? 0x08 : 0)};
        vantor::core::assembleWords(image);
        stream.feed(vantor::core::encodePacket(image).toStdString());
    }
    stream.finish();
    return data;
}

}  // namespace testing
