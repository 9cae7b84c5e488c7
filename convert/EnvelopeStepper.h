#pragma once
// How the driver plays an envelope: once per frame it steps from the node it
// played last to the next one through the block that convertEnvelope writes
// (node values, "254 p" loop pairs and "255 p" end pairs). Everything that
// imitates the driver's envelopes steps through this one model.

#include <cstdint>
#include <optional>
#include <vector>

class EnvelopeStepper {
public:
    // No envelope: every frame gives no node.
    EnvelopeStepper() = default;
    // The bytes convertEnvelope gives, without the block's size byte.
    explicit EnvelopeStepper(std::vector<uint8_t> bytes);

    // The node of the next frame, as the driver steps: from the position
    // after the last node, a value below 254 is the node; "255 p" continues at
    // block offset p; "254 p" continues at p while the note is held and behind
    // the pair once it is released. After kMaxPairsPerFrame control pairs the
    // frame gives no node and the position stays.
    std::optional<uint8_t> step(bool held);

    bool present() const { return !bytes_.empty(); }
    // Block offset of the node played last (the first node is at offset 1);
    // 0 before the first frame. The position alone decides every later frame.
    uint8_t position() const { return position_; }
    // A released note leaves a loop the held note repeats: the block has a
    // "254 p" pair.
    bool releaseLeavesLoop() const;

    static constexpr int kMaxPairsPerFrame = 2;

private:
    // The byte at block offset y; the driver's blocks never make it read
    // outside its own, a byte past the end reads as an end pair.
    uint8_t at(unsigned y) const;

    std::vector<uint8_t> bytes_;
    uint8_t position_ = 0;
};
