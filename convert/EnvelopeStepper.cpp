#include "convert/EnvelopeStepper.h"

#include <utility>

namespace {

constexpr uint8_t kLoopPair = 254;
constexpr uint8_t kEndPair = 255;

} // namespace

EnvelopeStepper::EnvelopeStepper(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

uint8_t EnvelopeStepper::at(unsigned y) const
{
    return y >= 1 && y <= bytes_.size() ? bytes_[y - 1] : kEndPair;
}

std::optional<uint8_t> EnvelopeStepper::step(bool held)
{
    if (!present())
        return std::nullopt;
    uint8_t y = static_cast<uint8_t>(position_ + 1);
    for (int pairs = 0; pairs <= kMaxPairsPerFrame; ++pairs) {
        const uint8_t b = at(y);
        if (b < kLoopPair) {
            position_ = y;
            return b;
        }
        if (b == kEndPair || held)
            y = at(static_cast<uint8_t>(y + 1));
        else
            y = static_cast<uint8_t>(y + 2);
    }
    return std::nullopt;
}

bool EnvelopeStepper::releaseLeavesLoop() const
{
    for (size_t i = 0; i + 1 < bytes_.size(); ++i) {
        if (bytes_[i] == kLoopPair)
            return true;
        if (bytes_[i] >= kLoopPair)
            ++i; // skip the pair's position byte
    }
    return false;
}
