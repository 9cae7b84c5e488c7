#pragma once
// In-memory Impulse Tracker module. Fields keep the file's meaning and range;
// sample data is held as signed PCM, patterns in IT's packed form.
// Lists are indexed from 0 (IT instrument/sample/pattern n is entry n - 1 in
// pattern data and keyboard tables); a nullptr entry is an empty slot that
// keeps the numbers of the entries behind it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ItEnvelopeNode {
    int8_t value = 0;
    int16_t tick = 0;
};

struct ItEnvelope {
    bool enabled = false;
    bool loop = false;
    bool sustainLoop = false;
    bool filter = false;
    int32_t nodeCount = 2;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    int32_t sustainStart = 0;
    int32_t sustainEnd = 0;
    std::array<ItEnvelopeNode, 25> nodes{};

    ItEnvelope();
};

struct ItKeyboardEntry {
    uint8_t note = 0;
    uint8_t sample = 0; // IT sample number, 1-based, 0 = none
};

struct ItInstrument {
    char name[27] = {};
    char fileName[13] = {};
    uint8_t newNoteAction = 0;
    uint8_t duplicateCheckType = 0;
    uint8_t duplicateCheckAction = 0;
    uint16_t fadeOut = 0;
    int8_t pitchPanSeparation = 0;
    uint8_t pitchPanCenter = 60;
    uint8_t globalVolume = 128;
    uint8_t defaultPan = 160; // pan 32 with bit 7 set: default pan not used
    uint8_t randomVolume = 0;
    uint8_t randomPan = 0;
    uint16_t trackerVersion = 0x0214;
    uint8_t filterCutoff = 0;
    uint8_t filterResonance = 0;
    uint8_t midiChannel = 0;
    uint8_t midiProgram = 0;
    uint16_t midiBank = 0;
    std::array<ItKeyboardEntry, 120> keyboard{};
    ItEnvelope volumeEnvelope;
    ItEnvelope panEnvelope;
    ItEnvelope pitchEnvelope;

    ItInstrument();
};

struct ItSample {
    char name[27] = {};
    char fileName[13] = {};
    int32_t c5Speed = 0;
    uint8_t globalVolume = 64;
    uint8_t defaultVolume = 64;
    uint8_t defaultPan = 32;
    uint8_t vibratoSpeed = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoWaveform = 0;
    uint8_t vibratoRate = 0;
    bool compressed = false;
    bool is16Bit = false;
    bool stereo = false;
    int32_t length = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    int32_t sustainStart = 0;
    int32_t sustainEnd = 0;
    bool loop = false;
    bool sustainLoop = false;
    bool pingPongLoop = false;
    bool pingPongSustain = false;
    // Signed PCM, one value per frame of the first channel: -128..127 for
    // 8-bit samples, -32768..32767 for 16-bit ones. Empty when no data was
    // loaded; users must accept data.size() < length.
    std::vector<int16_t> data;

    bool hasData() const { return !data.empty(); }
    // Frame f of the data, 0 where the data holds no such frame.
    int16_t frame(int32_t f) const
    {
        return f >= 0 && static_cast<size_t>(f) < data.size() ? data[static_cast<size_t>(f)] : 0;
    }
};

struct ItPattern {
    uint16_t dataLength = 64;
    uint16_t rows = 64;
    std::vector<uint8_t> data = std::vector<uint8_t>(64, 0); // packed, as stored in the file
};

struct ItModule {
    char title[27] = {};
    uint16_t rowHighlight = 0;
    uint16_t orderCount = 0;
    uint16_t createdWith = 0x0214;
    uint16_t compatibleWith = 0x0214;
    bool stereo = true;
    bool useInstruments = true;
    bool vol0MixOptimizations = false;
    bool linearSlides = true;
    bool oldEffects = false;
    bool linkGxxMemory = true; // flags bit 5, IT's "Compatible Gxx": set, G keeps its own memory; clear, G shares E and F's
    uint8_t globalVolume = 128;
    uint8_t mixVolume = 80;
    uint8_t initialSpeed = 6;
    uint8_t initialTempo = 125;
    uint8_t panSeparation = 128;
    uint8_t pitchWheelDepth = 0;
    int32_t messageLength = 0;
    // messageLength bytes (c_str() adds the terminating zero); absent when the
    // file has no message attached.
    std::optional<std::string> message;
    std::array<int32_t, 64> channelPan{};
    std::array<int32_t, 64> channelVolume{};
    std::array<int32_t, 256> orders{};
    std::vector<std::unique_ptr<ItInstrument>> instruments;
    std::vector<std::unique_ptr<ItSample>> samples;
    std::vector<std::unique_ptr<ItPattern>> patterns;
};

using ModuleList = std::vector<std::unique_ptr<ItModule>>;

// Marker in the name of every sample the pack builder generates.
inline constexpr char kGeneratedSampleMarker[] = "%%GEN%%";

// Releases every instrument and empties the instrument list.
void clearInstruments(ItModule& module);

// Releases every sample whose name holds the generated-sample marker
// (anywhere in its 27 name bytes), leaving its slot empty, then drops the
// empty slots at the end of the sample list.
void removeGeneratedSamples(ItModule& module);

// True when the name holds the generated-sample marker.
bool isGeneratedSampleName(const char (&name)[27]);
