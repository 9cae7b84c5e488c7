#pragma once
// Compares a module model with what libxmp reads from an IT file.
//
// libxmp translates IT pattern data into its own event form; only what maps
// one to one is compared:
// - note: IT 0..119 is libxmp note + 1; 255 (note off) is XMP_KEY_OFF, 254
//   (note cut) XMP_KEY_CUT, every other value XMP_KEY_FADE; no note is 0.
// - instrument: the same number (1-based, 0 = none).
// - volume column: values 0..64 are libxmp's vol - 1; the column's effect
//   ranges (65..212) go to libxmp's second effect with rescaled parameters
//   and are only checked to leave vol at 0.
// - command: the letters of kCleanCommands become the named libxmp effect
//   with the parameter unchanged. S (extended), I (tremor parameters are
//   rebiased), V above 0x80 and unknown letters are translated or dropped
//   by libxmp and are not compared.
// Samples: libxmp holds 8-bit data as signed bytes and 16-bit data as
// native signed words, one channel, xxs[i].len frames; it rewrites the
// frames behind a loop's end, so a looped sample is compared up to there.

#include <gtest/gtest.h>
#include <xmp.h>

#include <string>

#include "tests/module/ItTestSupport.h"

// A loaded libxmp module, released on destruction.
class XmpModule {
public:
    explicit XmpModule(const std::string& path) : context(xmp_create_context())
    {
        loaded = xmp_load_module(context, path.c_str()) == 0;
        if (loaded) {
            xmp_module_info info{};
            xmp_get_module_info(context, &info);
            module = info.mod;
        }
    }
    ~XmpModule()
    {
        if (loaded)
            xmp_release_module(context);
        xmp_free_context(context);
    }
    XmpModule(const XmpModule&) = delete;
    XmpModule& operator=(const XmpModule&) = delete;

    bool loaded = false;
    const xmp_module* module = nullptr;

private:
    xmp_context context;
};

// libxmp's effect codes (effects.h) for the IT command letters passed through unchanged.
inline int libxmpCommand(int command)
{
    switch (command) {
    case 1: return 0xa3;  // A: speed
    case 2: return 0x0b;  // B: position jump
    case 3: return 0x8e;  // C: pattern break
    case 4: return 0x0a;  // D: volume slide
    case 5: return 0x02;  // E: portamento down
    case 6: return 0x01;  // F: portamento up
    case 7: return 0x03;  // G: tone portamento
    case 8: return 0x04;  // H: vibrato
    case 10: return 0xb4; // J: arpeggio
    case 11: return 0x06; // K: vibrato + volume slide
    case 12: return 0x05; // L: tone portamento + volume slide
    case 13: return 0x80; // M: channel volume
    case 14: return 0x81; // N: channel volume slide
    case 15: return 0x09; // O: sample offset
    case 16: return 0x89; // P: panning slide
    case 17: return 0x1b; // Q: retrigger
    case 18: return 0x07; // R: tremolo
    case 20: return 0x87; // T: tempo
    case 21: return 0xac; // U: fine vibrato
    case 23: return 0x11; // W: global volume slide
    case 24: return 0x08; // X: set panning
    case 25: return 0x8a; // Y: panbrello
    default: return -1;
    }
}

inline int libxmpNote(int note)
{
    if (note < 0)
        return 0;
    if (note < 120)
        return note + 1;
    return note == 255 ? XMP_KEY_OFF : note == 254 ? XMP_KEY_CUT : XMP_KEY_FADE;
}

inline void expectSameAsLibxmp(const ItModule& model, const std::string& path)
{
    XmpModule xmp(path);
    ASSERT_TRUE(xmp.loaded) << path;
    const xmp_module& mod = *xmp.module;

    // libxmp keeps the file's whole order list; the model's ends at the
    // first end marker (one filled in behind a list without one).
    int firstEnd = 0;
    while (firstEnd < mod.len && mod.xxo[firstEnd] != 255)
        ++firstEnd;
    ASSERT_EQ(model.orderCount, firstEnd + 1) << path;
    for (int i = 0; i < firstEnd; ++i)
        EXPECT_EQ(mod.xxo[i], model.orders[static_cast<size_t>(i)]) << path << " order " << i;
    EXPECT_EQ(model.orders[static_cast<size_t>(firstEnd)], 255) << path;

    ASSERT_EQ(static_cast<size_t>(mod.pat), model.patterns.size()) << path;
    for (int p = 0; p < mod.pat; ++p) {
        const ItPattern empty;
        const ItPattern& pattern = model.patterns[static_cast<size_t>(p)] ? *model.patterns[static_cast<size_t>(p)] : empty;
        const PatternRows rows = unpackPattern(pattern);
        ASSERT_EQ(mod.xxp[p]->rows, static_cast<int>(rows.size())) << path << " pattern " << p;
        for (size_t r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < 64; ++c) {
                const PatternCell& cell = rows[r][static_cast<size_t>(c)];
                const std::string where = path + " pattern " + std::to_string(p) + " row " + std::to_string(r) +
                                          " channel " + std::to_string(c);
                if (c >= mod.chn) {
                    EXPECT_EQ(cell, PatternCell{}) << where;
                    continue;
                }
                const xmp_event& event = mod.xxt[mod.xxp[p]->index[c]]->event[r];
                EXPECT_EQ(event.note, libxmpNote(cell.note)) << where;
                EXPECT_EQ(event.ins, cell.instrument) << where;
                EXPECT_EQ(event.vol, cell.volume >= 0 && cell.volume <= 64 ? cell.volume + 1 : 0) << where;
                const int command = libxmpCommand(cell.command);
                if (command >= 0) {
                    EXPECT_EQ(event.fxt, command) << where;
                    EXPECT_EQ(event.fxp, cell.parameter) << where;
                } else if (cell.command == 0) {
                    EXPECT_EQ(event.fxt, 0) << where;
                }
            }
        }
    }

    ASSERT_EQ(static_cast<size_t>(mod.smp), model.samples.size()) << path;
    for (int s = 0; s < mod.smp; ++s) {
        const std::string where = path + " sample " + std::to_string(s + 1);
        const xmp_sample& xs = mod.xxs[s];
        const ItSample* sample = model.samples[static_cast<size_t>(s)].get();
        ASSERT_NE(sample, nullptr) << where;
        ASSERT_EQ(sample->data.size(), static_cast<size_t>(xs.len)) << where;
        ASSERT_EQ(sample->is16Bit, (xs.flg & XMP_SAMPLE_16BIT) != 0) << where;
        // libxmp rewrites the frames behind a loop's end for its interpolation.
        const int compared = (xs.flg & XMP_SAMPLE_LOOP) && xs.lpe < xs.len ? xs.lpe : xs.len;
        size_t mismatches = 0;
        for (int f = 0; f < compared; ++f) {
            const int expected = sample->is16Bit ? reinterpret_cast<const int16_t*>(xs.data)[f]
                                                 : static_cast<int8_t>(xs.data[f]);
            if (sample->data[static_cast<size_t>(f)] != expected && mismatches++ < 5)
                ADD_FAILURE() << where << " frame " << f << ": " << sample->data[static_cast<size_t>(f)]
                              << " != " << expected;
        }
        EXPECT_EQ(mismatches, 0u) << where;
    }
}
