#pragma once
// Every error and warning quavin reports about a composer's input or command
// line, in one table: an id, the kind (which decides the prefix printed in
// front of the text) and the printf text. Progress messages are not here.
//
// How each kind is printed on standard error (FILE is the module the message
// is about, left out for the command line; N is the line of the song message
// as the tracker shows it, line 1 being the message's first line):
//   Error              quavin: FILE: <text>
//   Warning            quavin: FILE: warning: <text>
//   DefinitionError    quavin: FILE: error (line N): <text>
//   EnvelopeError      quavin: FILE: envelope error (line N): <text>
//   DefinitionWarning  quavin: FILE: warning (line N): <text>
// Warnings about pattern cells end with the first place they occur and the
// number of places: " (first at song S, order O, pattern P, row R, channel C; K places)".
//
// The texts are quoted by the composer's guide: keep them stable.

#include <cstdint>

enum class MessageKind : uint8_t { Error, Warning, DefinitionError, EnvelopeError, DefinitionWarning };

// X(id, kind, text)
#define QUAVIN_MESSAGES(X)                                                                                        \
    /* Instrument definitions (the "[[QUAVIN]]" block of the song message) */                                    \
    X(NoMarker, Error, "no [[QUAVIN]] line in the song message: add a line [[QUAVIN]] above the definitions")     \
    X(NoDefinitions, Error, "nothing follows the [[QUAVIN]] line of the song message: write the definitions below it") \
    X(UnknownCommand, DefinitionError, "unknown command \"%s\"")                                                  \
    X(MapTooMany, DefinitionError, "too many MAP args. 16 max!")                                                  \
    X(MapUnknownEntry, DefinitionError, "unknown map entry: \"%s\"")                                              \
    X(MapTwice, DefinitionError, "\"%s\" is mapped twice (tracker channels %i and %i)")                           \
    X(WrongArgumentCount, DefinitionError, "wrong number of arguments (expected %i).")                           \
    X(InvalidArguments, DefinitionError, "invalid argument(s).")                                                  \
    X(NoInstrument, DefinitionError, " (no current instrument!)")                                                 \
    X(NoInstrumentVolume, DefinitionError, "cannot add volume envelope (no current instrument!)")                 \
    X(NoInstrumentPitch, DefinitionError, "cannot add pitch envelope (no current instrument!)")                   \
    X(NoInstrumentDuty, DefinitionError, "cannot add duty envelope (no current instrument!)")                     \
    X(NoInstrumentModDelay, DefinitionError, "cannot set modulation delay (no current instrument!)")              \
    X(NoInstrumentModSweep, DefinitionError, "cannot set modulation sweep (no current instrument!)")              \
    X(NoInstrumentModDepth, DefinitionError, "cannot set modulation depth (no current instrument!)")              \
    X(NoInstrumentModRate, DefinitionError, "cannot set modulation rate (no current instrument!)")                \
    X(UnknownInstrumentType, DefinitionError, "unknown instrument type: %s")                                      \
    X(NoDutyEnvelope, DefinitionError, "instrument type doesnt support duty envelope.")                           \
    X(ArgumentOutOfRange, DefinitionError, "arg is out of range or not valid.")                                   \
    X(FmArgumentOutOfRange, DefinitionError, "arg #%i is out of range or not valid.")                             \
    X(ArgumentNotValid, DefinitionError, "arg is not valid")                                                      \
    X(NoSuchSample, DefinitionError, "the module has no sample %i")                                               \
    X(EnvelopeNodeOutOfRange, EnvelopeError, "node entry \"%s\" is out of range (range=%i..%i).")                 \
    X(EnvelopeEmpty, EnvelopeError, "the envelope has no nodes")                                                  \
    X(EnvelopeLoopNotClosed, EnvelopeError, "the loop opened by \"{\" is not closed by a \"}\" after it")         \
    X(EndTakesLoopOrStop, DefinitionError, "end takes loop or stop, not \"%s\"")                                  \
    X(NoSampleLine, DefinitionWarning, "%s instrument \"%s\" has no sample line: it plays sample 1")              \
    X(DefinitionErrorCount, Error, "%i %s in the instrument definitions: no %s written")                         \
    /* Conversion: what the NSF will not play as the tracker does */                                             \
    X(NoChannelMapped, Warning, "the definitions map no channel: the song is silent")                             \
    X(TooManyPatterns, Warning, "only the first %i pattern slots are kept; the others are left out")              \
    X(TooManyInstruments, Warning, "only the first %i instruments can be played; the others are left out")        \
    X(SampleHoldsNoData, Warning, "instrument %i (\"%s\"): sample %i holds no data: it plays silence")             \
    X(EnvelopeCut, Warning, "instrument %i (\"%s\"): %s envelope is too long, only its first %i nodes are kept")   \
    X(ChannelsBeyondMap, Warning, "a pattern uses more channels than it's supposed to... the map has %i")       \
    X(UndefinedInstrument, Warning, "instrument %i is not defined: it plays silence")                             \
    X(WrongChannelKind, Warning, "instrument %i (\"%s\") is a %s instrument but plays on channel \"%s\": it %s")          \
    X(NoteOutOfRange, Warning, "note %s is outside what channel \"%s\" can play (%s to %s)")                      \
    X(EffectNotPlayed, Warning, "effect %s (%s) is not played")                                                   \
    X(DpcmOffsetNotPlayed, Warning, "effect Oxx (sample offset) is not played on the DPCM channel")               \
    X(VolumeColumnNotPlayed, Warning, "volume column %s (%s) is not played")                                      \
    X(VolumeWithoutSteps, Warning, "volume column %i on channel \"%s\" plays at full level: the channel has no volume steps (the preview plays it quieter)") \
    X(ExpandedPatternCut, Warning, "pattern %i plays %i rows: only %i fit in the orders and pattern slots left, the rest is cut") \
    X(PatternTooLong, Warning, "pattern %i has %i rows: only its first %i are played") \
    X(NoRoomForSilentEnd, Warning, "no room for the silent ending of \"end stop\" in the orders or the pattern slots: the song loops") \
    X(NoRoomForSongCommands, Warning, "pattern %i row %i: every channel the driver reads has a command of its own, so %i of the row's speed, tempo and jump commands are not played") \
    X(NoRoomForPatternCopy, Warning, "pattern %i plays differently at order %i, but no pattern slot is left for it: it plays as at its first order") \
    /* Reading modules, writing the NSF and the pack */                                                         \
    X(ModuleDamaged, Warning, "the module is damaged (cut: %s): what could be read is used; copy or save the module again") \
    X(TooManySongs, Error, "cannot export %zu songs: an NSF holds at most %zu")                                   \
    X(SongTooManyRecords, Error, "song %zu has %zu patterns and %zu instruments: at most %zu of each fit")        \
    X(InstrumentTooLarge, Error, "instrument %zu (\"%s\") of song %zu needs %d bytes: an instrument must fit in less than %d") \
    X(SongDataTooLarge, Error, "the song data needs %d bytes: an NSF holds at most %d banks of %d bytes")         \
    X(PackSampleMissing, Warning, "instrument \"%s\": sample %d is missing or empty; it will be silent")           \
    X(PackWrongChannelKind, Warning, "instrument %i (\"%s\") on channel \"%s\": the NSF %s, but the preview plays it as a %s instrument") \
    X(PackInstrumentsSilent, Warning, "sample numbers are full at %d: silent in the preview, with no sample left: %s") \
    X(PackInstrumentsApproximate, Warning, "sample numbers are full at %d: in the preview some keys play the sample of a nearby key, their envelopes and vibrato faster or slower than in the NSF: %s") \
    X(PackUnplayedWithoutSamples, Warning, "sample numbers are full at %d: no sample for what the song does not play: %s") \
    /* Command line */                                                                                            \
    X(OptionNeedsValue, Error, "option %s needs a value after it: %s")                                           \
    X(OptionTakesNoValue, Error, "option %s takes no value: write --%s alone")                                     \
    X(ShortOptionWithEquals, Error, "%s: a short option's value follows it without \"=\": write -%c %s or --%s=%s") \
    X(UnknownOption, Error, "unknown option %s (see quavin --help)")                                              \
    X(UnknownOptionOneDash, Error, "unknown option %s: a long option takes two dashes, -%s (see quavin --help)")   \
    X(OutputNameEmpty, Error, "the output file name is empty: name the file to write after -o, or leave -o out for the default name") \
    X(NoModuleGiven, Error, "no module was given: name the IT modules to convert, e.g. quavin song.it (see quavin --help)") \
    X(PackTakesOneModule, Error, "-p fills one module; %i were given: run quavin -p once for each module")\
    X(ReverseNotAvailable, Error, "turning an NSF back into a module (-u) is not available: keep the IT module the NSF is made from") \
    X(CannotOpen, Error, "cannot open '%s': %s")                                                                  \
    X(NotItModule, Error, "'%s' is not an IT module: save the song as an .it file in the tracker") \
    X(OutputIsInput, Error, "the output '%s' is the input module '%s'; nothing was written: name another file with -o") \
    X(CannotWrite, Error, "cannot write '%s': %s")                                                                \
    X(OutputIsFolder, Error, "'%s' is a folder: name the file to write in it, e.g. -o %s")                        \
    X(FadeNotSeconds, Error, "--fade takes a number of seconds from 0 to 3600, not \"%s\"")                      \
    X(RateNotHz, Error, "--rate takes a sample rate in Hz from 8000 to 192000, not \"%s\"")                    \
    X(StemsNeedWav, Error, "--stems writes one WAV per channel: name a WAV output (-o song.wav)")             \
    X(RenderFailed, Error, "cannot render song %i: %s")                                                         \
    X(HeaderTextCut, Warning, "the %s is %i characters long: the NSF keeps its first %i (NSFe keeps it whole: --nsfe)")

enum class Message : uint16_t {
#define QUAVIN_MESSAGE_ID(id, kind, text) id,
    QUAVIN_MESSAGES(QUAVIN_MESSAGE_ID)
#undef QUAVIN_MESSAGE_ID
};

struct MessageInfo {
    Message id;
    const char* name; // the id as text
    MessageKind kind;
    const char* text;
};

inline constexpr MessageInfo kMessages[] = {
#define QUAVIN_MESSAGE_INFO(id, kind, text) {Message::id, #id, MessageKind::kind, text},
    QUAVIN_MESSAGES(QUAVIN_MESSAGE_INFO)
#undef QUAVIN_MESSAGE_INFO
};

inline constexpr const MessageInfo& messageInfo(Message id) { return kMessages[static_cast<size_t>(id)]; }
