// Writes the driver's constant tables as ca65 source: the frequency and
// period tables, the octave split of a pitch's high byte, the vibrato table W, the
// tick volume, the volume envelope's product, the FME7 volume curve and the
// DPCM rate of each semitone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "driver/ChipTuning.h"
#include "driver/GeneratedInclude.h"
#include "driver/VibratoWave.h"

namespace {

// A byte table, started where it does not straddle a page (TABLE_PAGE, Driver.s).
void writeBytes(FILE* out, const char* label, const std::vector<int>& values)
{
    std::fprintf(out, "TABLE_PAGE %zu\n%s:", values.size(), label);
    for (size_t n = 0; n < values.size(); ++n)
        std::fprintf(out, "%s$%02X", n % 16 == 0 ? "\n    .byte " : ",", values[n] & 0xFF);
    std::fprintf(out, "\n");
}

// A table of expressions (code addresses), one a line.
void writeExpressions(FILE* out, const std::string& label, const std::vector<std::string>& values)
{
    std::fprintf(out, "TABLE_PAGE %zu\n%s:", values.size(), label.c_str());
    for (const std::string& v : values)
        std::fprintf(out, "\n    .byte %s", v.c_str());
    std::fprintf(out, "\n");
}

// A 16-bit table as two byte tables, <label>Lo and <label>Hi.
void writeWords(FILE* out, const std::string& label, const std::vector<int>& values)
{
    std::vector<int> low, high;
    for (int v : values) {
        low.push_back(v & 0xFF);
        high.push_back(v >> 8);
    }
    writeBytes(out, (label + "Lo").c_str(), low);
    writeBytes(out, (label + "Hi").c_str(), high);
}

// T(y) = round(16383 * 2^(y / 192)), y = 0..192, one octave in 1/16
// semitones, as the table of the period sources or of the frequency sources
// (ChipTuning.h). An entry the sources' notes land on moves off that curve
// only as far as the driver's rounding, T / 2^s to the nearest whole number,
// needs to take it to the register value nearest the note in cents in every
// octave the notes 0..119 reach, so that the pitches between the notes,
// which the sources' slides read, stay on the curve. Where the notes ask for
// different values the high notes (a few register values apart, where one
// step is many cents) come first; a low note then misses by a fraction of a
// cent. Empty when a source's notes fall between two entries.
std::vector<int> pitchTable(bool period)
{
    std::vector<int> table;
    for (int y = 0; y <= 192; ++y)
        table.push_back(static_cast<int>(std::lround(chiptuning::kTableBase * std::exp2(y / 192.0))));
    std::vector<std::vector<std::pair<int, std::pair<double, double>>>> wanted(table.size()); // (shift, [low, high))
    for (int f = 0; f < chiptuning::kFamilyCount; ++f) {
        const auto family = static_cast<chiptuning::Family>(f);
        const chiptuning::FamilyTuning& tuning = chiptuning::tuningOf(family);
        if (tuning.period != period)
            continue;
        if ((tuning.offset & 3) >= 2) {
            std::fprintf(stderr, "MakeTables: the notes of offset %d fall between two entries\n", tuning.offset);
            return {};
        }
        const double exactOffset = chiptuning::exactOffset(family);
        // The triangle and the FME7 play the pulse's entries an octave up.
        const int octaves = family == chiptuning::Family::Pulse ? 2 : 1;
        for (int up = 0; up < octaves; ++up)
            for (int note = 0; note < 120; ++note) {
                const int pitch = 64 * note + tuning.offset + 768 * up;
                if (pitch < 0)
                    continue;
                const int k = pitch / 768, i = pitch % 768 / 4;
                // The entry's value at the note's exact place, and the shift that makes it a register value.
                const double place = (64 * note + exactOffset + 768 * up) / 4.0 - 192 * k;
                const double exact = chiptuning::kTableBase * std::exp2((period ? 192 - place : place) / 192.0);
                const int shift = chiptuning::octaveShift(family, k);
                if (shift < 0)
                    continue;   // the register holds more bits than T
                const double value = exact / std::exp2(shift);
                const double m = std::floor(value);
                // Nearest in cents: m or m + 1, split at their geometric mean.
                const double best = m > 0 && value * value < m * (m + 1) ? m : m + 1;
                wanted[size_t(period ? 192 - i : i)].push_back(
                    {shift, {(best - 0.5) * std::exp2(shift), (best + 0.5) * std::exp2(shift)}});
            }
    }
    for (size_t y = 0; y < table.size(); ++y) {
        std::sort(wanted[y].begin(), wanted[y].end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        double low = 0, high = 1e9;
        for (const auto& [shift, range] : wanted[y])
            if (std::max(low, range.first) < std::min(high, range.second)) {
                low = std::max(low, range.first);
                high = std::min(high, range.second);
            }
        // The whole number in [low, high) nearest the curve.
        table[y] = static_cast<int>(std::clamp<double>(table[y], std::ceil(low), std::ceil(high) - 1));
    }
    return table;
}

}  // namespace

int main(int argc, char** argv)
{
    FILE* out = openGeneratedInclude(argc, argv, "MakeTables");
    if (!out)
        return 1;

    const std::vector<int> frequency = pitchTable(false), period = pitchTable(true);
    if (frequency.empty() || period.empty())
        return 1;
    // The VRC7's F-number is T >> 6 rounded: below 512 for every T(i), i < 192.
    if (*std::max_element(frequency.begin(), frequency.end() - 1) >= 511.5 * 64) {
        std::fprintf(stderr, "MakeTables: an octave entry rounds to F-number 512\n");
        return 1;
    }
    writeWords(out, "Octave", frequency);
    // The period sources read T(192 - i) at i, and the mean with T(191 - i)
    // at i + 1, as the frequency sources T(i) and T(i + 1).
    writeWords(out, "Period", std::vector<int>(period.rbegin(), period.rend()));

    // By a pitch's high byte h below kPitchRows (octaves k = h / 3 up to 16,
    // beyond which every source plays the end of its range): the place of
    // the high byte's 256 steps within the octave, (h mod 3) * 64 entries,
    // and for each kind of source the entry of its shift chain (Output.s)
    // that turns the octave's table entry into the register value
    // (chiptuning::octaveShift), as RTS addresses. The period sources' shift
    // stops at 15 (from T(1) up, halved 15 times, still 1), the FDS's at 0;
    // the N106 shifts left by up to 3 bits, beyond that its highest
    // frequency. The VRC7's block, times 2 as its register holds it.
    constexpr int kPitchRows = 51;
    std::fprintf(out, "PITCH_ROWS = %d\n", kPitchRows);
    std::vector<int> pitchPlace, vrc7Block;
    std::vector<std::string> periodShift, n106Shift, vrc7Shift, fdsShift;
    auto entry = [](const std::string& label, int s) { return label + std::to_string(s) + "-1"; };
    for (int h = 0; h < kPitchRows; ++h) {
        const int k = h / 3;
        pitchPlace.push_back((h % 3) * 64);
        periodShift.push_back(entry("PeriodShift", std::min(chiptuning::octaveShift(chiptuning::Family::Pulse, k), 15)));
        fdsShift.push_back(entry("FrequencyShift", std::max(chiptuning::octaveShift(chiptuning::Family::Fds, k), 0)));
        vrc7Shift.push_back(entry("FrequencyShift", chiptuning::octaveShift(chiptuning::Family::Vrc7, k)));
        vrc7Block.push_back(2 * chiptuning::vrc7Block(k));
        const int n106 = chiptuning::octaveShift(chiptuning::Family::N106, k);
        n106Shift.push_back(n106 >= 0 ? entry("FrequencyShift", n106) : n106 >= -3 ? entry("N106Left", -n106) : "N106Top-1");
    }
    writeBytes(out, "PitchPlace", pitchPlace);
    writeBytes(out, "Vrc7Block", vrc7Block);
    for (const auto& [name, labels] : {std::pair{"PeriodShift", periodShift}, {"FdsShift", fdsShift},
                                       {"Vrc7Shift", vrc7Shift}, {"N106Shift", n106Shift}}) {
        std::vector<std::string> low, high;
        for (const std::string& label : labels) {
            low.push_back("<(" + label + ")");
            high.push_back(">(" + label + ")");
        }
        writeExpressions(out, std::string(name) + "Lo", low);
        writeExpressions(out, std::string(name) + "Hi", high);
    }

    // W(i, d) = round(4 d sin(i pi / 32)) at index i * 16 + d (i = 0 gives 0).
    std::vector<int> wave;
    for (int i = 0; i < 16; ++i)
        for (int d = 0; d < 16; ++d)
            wave.push_back(static_cast<int>(std::lround(4.0 * d * std::sin(i * std::numbers::pi / 32.0))));
    writeBytes(out, "Wave", wave);

    // The row of W for a wave phase p = 0..63: i * 16 with i = p AND 31,
    // mirrored (31 - i) in the second half of the rise and fall (the sign,
    // p AND 32, is the driver's).
    std::vector<int> waveRow;
    for (int p = 0; p < 64; ++p)
        waveRow.push_back(((p & 31) < 16 ? (p & 31) : 31 - (p & 31)) * 16);
    writeBytes(out, "WaveRow", waveRow);

    // The tracker's vibrato and tremolo waves (VibratoWave.h): three pages of
    // sizes, at y * 16 + row for the depth y, whose rows hold IT's values
    // 0..64 that the waves take: the sine's at its steps 0..15 (page 0) and
    // the even ones 0..62 (pages 1 and 2). For each wave * 64 + phase,
    // EffectWaveRow holds its row and EffectWavePage its page, as (page's
    // high byte AND $7F) * 2 + 1 when the value lies below the note.
    const std::vector<std::vector<int>> rows = [] {
        std::vector<std::vector<int>> r(3);
        for (int i = 0; i < 16; ++i) {
            r[0].push_back(vibratowave::value(0, i));
            r[1].push_back(2 * i);
            r[2].push_back(32 + 2 * i);
        }
        return r;
    }();
    for (size_t page = 0; page < rows.size(); ++page) {
        std::vector<int> sizes;
        for (int y = 0; y < 16; ++y)
            for (int m : rows[page])
                sizes.push_back(vibratowave::size(m, y));
        writeBytes(out, ("EffectWave" + std::to_string(page)).c_str(), sizes);
    }
    std::vector<int> effectRow;
    std::vector<std::string> effectPage;
    for (int wave = 0; wave < vibratowave::kWaves; ++wave)
        for (int phase = 0; phase < vibratowave::kPhases; ++phase) {
            const int v = vibratowave::value(wave, phase);
            int found = -1;
            for (size_t page = 0; page < rows.size() && found < 0; ++page)
                for (size_t row = 0; row < rows[page].size() && found < 0; ++row)
                    if (rows[page][row] == std::abs(v)) {
                        found = static_cast<int>(page);
                        effectRow.push_back(static_cast<int>(row));
                    }
            if (found < 0) {
                std::fprintf(stderr, "MakeTables: no row holds the wave value %d\n", v);
                return 1;
            }
            // H and R read the sine (wave 0) from page 0 by its phase, below
            // the note from phase 32 on.
            if (wave == 0 && (found != 0 || (v < 0 && phase < 32) || (v > 0 && phase >= 32))) {
                std::fprintf(stderr, "MakeTables: the sine at phase %d is not where H and R read it\n", phase);
                return 1;
            }
            effectPage.push_back("(>EffectWave" + std::to_string(found) + " & $7F) * 2 + " + (v < 0 ? "1" : "0"));
        }
    writeBytes(out, "EffectWaveRow", effectRow);
    writeExpressions(out, "EffectWavePage", effectPage);

    // Tick volume of the working volume v = 0..64: 0, else v / 4 within 1..15.
    std::vector<int> tickVolume;
    for (int v = 0; v <= 64; ++v)
        tickVolume.push_back(v == 0 ? 0 : std::clamp(v / 4, 1, 15));
    writeBytes(out, "TickVolume", tickVolume);

    // The volume envelope's product at index s * 16 + V, for the node s
    // (0..15: the level d = 15 - s with its four bits reversed) and the tick
    // volume V (0..15): d when V is 15, else V * d / 16 rounded down, but at
    // least 1 when neither is 0 (a quiet note stays audible).
    auto reversed = [](int n) { return (n & 1) << 3 | (n & 2) << 1 | (n & 4) >> 1 | (n & 8) >> 3; };
    std::vector<int> volumeProduct;
    for (int node = 0; node < 16; ++node) {
        const int d = 15 - reversed(node);
        for (int v = 0; v < 16; ++v)
            volumeProduct.push_back(v == 15 ? d : std::max(v * d / 16, v && d ? 1 : 0));
    }
    writeBytes(out, "VolumeProduct", volumeProduct);

    // A channel whose channel and global volumes make k / 16 of full (k =
    // 0..15; 16 is full and not scaled) has its tick volume scaled as by the
    // volume envelope's node of level k: that node times 16, by k.
    std::vector<int> scaleNode;
    for (int k = 0; k <= 16; ++k)
        scaleNode.push_back(k < 16 ? reversed(15 - k) * 16 : 0);
    writeBytes(out, "ScaleNode", scaleNode);

    // Sunsoft 5B volume register for linear volume V = 0..15: the register
    // steps by 3 dB, so V / 15 is 20 log10(15 / V) / 3 steps below the top.
    std::vector<int> fme7Volume{0};
    for (int v = 1; v <= 15; ++v)
        fme7Volume.push_back(15 - static_cast<int>(std::lround(20.0 * std::log10(15.0 / v) / 3.0)));
    writeBytes(out, "Fme7Volume", fme7Volume);

    // The DPCM rate index of semitones 50..83: the rate nearest to the note,
    // a sample playing at 8372 Hz on note 60 (below 50: rate 0, above: 15).
    std::vector<int> dpcmRate;
    for (int note = 50; note <= 83; ++note) {
        int best = 0;
        double bestDistance = 1e9;
        for (int r = 0; r < 16; ++r) {
            const double rateNote = chiptuning::dpcmRateNote(r);
            if (std::abs(rateNote - note) < bestDistance) {
                bestDistance = std::abs(rateNote - note);
                best = r;
            }
        }
        dpcmRate.push_back(best);
    }
    writeBytes(out, "DpcmRate", dpcmRate);

    // The noise period index of semitones 0..119: the first of the limits at
    // or below the semitone, 15 below them all (from semitone 120 on: 0).
    constexpr int kNoiseLimits[15] = {119, 107, 95, 83, 71, 64, 59, 55, 51, 47, 40, 35, 28, 23, 11};
    std::vector<int> noisePeriod;
    for (int note = 0; note < 120; ++note)
        noisePeriod.push_back(
            static_cast<int>(std::find_if(std::begin(kNoiseLimits), std::end(kNoiseLimits), [&](int limit) { return note >= limit; }) -
                             std::begin(kNoiseLimits)));
    std::fprintf(out, "NOISE_NOTES = %zu\n", noisePeriod.size());
    writeBytes(out, "NoisePeriod", noisePeriod);
    return closeGeneratedInclude(out, argv[1]);
}
