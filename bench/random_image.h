// Register images with every byte random, for benchmarks that must not repeat themselves.
#pragma once

#include "decoder.h"

#include <cstdint>
#include <random>

inline vantor::core::RegisterImage randomImage(std::mt19937& rng) {
    vantor::core::RegisterImage image;
    for (auto& b : image.portBytes)
        b = static_cast<std::uint8_t>(rng());
    for (auto& b : image.regBytes)
        b = static_cast<std::uint8_t>(rng());
    vantor::core::assembleWords(image);
    return image;
}
