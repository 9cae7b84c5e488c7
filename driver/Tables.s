; ---------------------------------------------------------------- tables

; Commands 0..COMMAND_COUNT-1 (A = 1 .. W = 23, and the driver's own from
; 27 on), as the converter writes
; them: the parameters as they play, K and L split into H or G and a volume
; slide, D as the volume slide of its case (33..38), S as SC and SD (27, 28).
; Entry addresses - 1, for the RTS dispatch.
TABLE_PAGE COMMAND_COUNT
.define COMMANDS CmdNone-1, CmdA-1, CmdB-1, CmdC-1, CmdNone-1, CmdE-1, CmdF-1, CmdG-1, CmdH-1, CmdI-1, CmdJ-1, CmdNone-1, CmdNone-1, CmdM-1, CmdN-1, CmdNone-1, CmdNone-1, CmdQ-1, CmdR-1, CmdNone-1, CmdT-1, CmdU-1, CmdV-1, CmdW-1, CmdNone-1, CmdNone-1, CmdNone-1, CmdCutOnTick-1, CmdDelayToTick-1, CmdNone-1, CmdNone-1, CmdNone-1, CmdFineDelay-1, CmdVolumeUp-1, CmdVolumeDown-1, CmdFineVolumeUp-1, CmdFineVolumeDown-1, VolumeUp-1, VolumeDown-1, CmdNone-1, CmdVibratoWave-1, CmdTremoloWave-1, CmdPitchDown-1, CmdPitchUp-1, CmdFinePitchDown-1, CmdFinePitchUp-1, CmdPortamentoUnits-1, CmdVibratoInWave-1, CmdTremoloInWave-1
CommandLo:      .lobytes COMMANDS
.assert * - CommandLo = COMMAND_COUNT, error, "one entry per command code"
TABLE_PAGE COMMAND_COUNT
CommandHi:      .hibytes COMMANDS

; Sound sources by channel code (SOURCES, from the channel table in
; Channels.h by way of layout.inc).
SOURCE_COUNT = CHANNEL_CODE_COUNT
TABLE_PAGE SOURCE_COUNT
SourceLo:       .lobytes SOURCES
TABLE_PAGE SOURCE_COUNT
SourceHi:       .hibytes SOURCES
; Not 0: the source is written on every frame (the noise, the N106).
SOURCE_NOISE = 3                ; (channel codes)
SOURCE_N106 = 8                 ; N106 channels 1 .. 8
TABLE_PAGE SOURCE_COUNT
SourceEveryFrame:
.repeat SOURCE_COUNT, code
        .byte code = SOURCE_NOISE || (code >= SOURCE_N106 && code < SOURCE_N106 + 8)
.endrepeat

; All bits of the running mask (channels 0..7) but channel c's.
TABLE_PAGE CHANNELS
ChannelOff:
.repeat CHANNELS, c
.if c < CHANNELS_PER_GROUP
        .byte <~(1 << c)
.else
        .byte $FF
.endif
.endrepeat
; The mapped channels of each group, by channel count 0..CHANNELS.
TABLE_PAGE CHANNELS + 1
MappedLow:
.repeat CHANNELS + 1, n
        .byte <((1 << n) - 1)
.endrepeat
TABLE_PAGE CHANNELS + 1
MappedHigh:
.repeat CHANNELS + 1, n
        .byte >((1 << n) - 1)
.endrepeat

; VRC6 sawtooth accumulator rate by volume.
TABLE_PAGE 16
SawVolume:      .byte 0, 3, 6, 8, 11, 14, 17, 20, 22, 25, 28, 31, 34, 36, 39, 42

; VRC7 attenuation by volume 1..15.
TABLE_PAGE 15, 1                ; read from Vrc7Attenuation-1 on
Vrc7Attenuation: .byte 8, 7, 6, 5, 5, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2

; Q volume steps of x = 0..5 (down) and 8..13 (up).
TABLE_PAGE 6
RetrigStep:     .byte 0, 1, 2, 4, 8, 16

; An empty 64-row pattern: the row count and up to two zero masks per row.
.export EmptyPattern
TABLE_PAGE 1 + 128
EmptyPattern:
        .byte EMPTY_PATTERN_ROWS
EmptyRows:
        .res 128, 0
; The record of an unknown instrument: volume 0, no envelopes, no vibrato
; (its delay and sweep those of a definition without one: the vibrato's
; delay is over on the first frame), and the empty pattern's zeros for a
; wave.
NullInstrument:
        .res INS_MODDELAY, 0
.assert INS_MODSWEEP = INS_MODDELAY + 1, error, "delay, then sweep"
        .byte 1, 1
        .res INS_WAVE - INS_MODSWEEP - 1, 0
        .addr EmptyRows
.assert * - NullInstrument = INS_ENVELOPES && INS_FDS_WAVE_SIZE <= 128, error, "the fixed part of a record, and zeros enough for a wave"
EMPTY_BANK      = (EmptyPattern - IMAGE_ADDRESS) / BANK_SIZE
EMPTY_ADDRESS   = PATTERN_WINDOW + ((EmptyPattern - IMAGE_ADDRESS) & (BANK_SIZE - 1))

; The pitch of the notes below NOTE_FADE: note * 64.
TABLE_PAGE NOTE_FADE
NotePitchLo:
.repeat NOTE_FADE, note
        .byte <(note * 64)
.endrepeat
TABLE_PAGE NOTE_FADE
NotePitchHi:
.repeat NOTE_FADE, note
        .byte >(note * 64)
.endrepeat
