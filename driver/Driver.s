; quavin NSF playback driver.
;
; The NSF player loads this image at $8000 (banks 0..3, never switched) and
; calls Init once with the song number in A, then Play once per frame. Song
; data is read through the bank windows:
;   $C000  module table, module info record (kept mapped), patterns
;   $D000  pattern continuation while a row is read; instrument records
;   $E000  DPCM samples ($F000 the following bank)
;
; Source files, one per feature:
;   Driver.s    fixed fields, memory map
;   Song.s      init, play, tick clock, order list, row reading
;   Commands.s  notes, volume column, effect memory, tracker commands
;   Output.s    frame output: instrument vibrato, envelopes, pitch to period
;   Apu.s       the 2A03 sound sources
;   Expansion.s the expansion chips' set-up and sound sources
;   Volume.s    channel and global volumes (M, N, V, W)
;   Tables.s    constant tables (T, W and more come from MakeTables), linked
;               into the tables block behind the module table, not the image
;
; Byte count: the build prints the image's bytes used and free and the
; tables block's size ("driver image: ... of 5206 bytes used, ... free (...
; below $9000, ... at the end); tables block: ... bytes"); driver.map has
; each segment's size.
;
; Speed. A play call walks the mapped channels only (and, in a row, the
; unmapped ones that have a block: the conversion leaves them only their
; commands on the whole song); a mapped channel without a block takes its
; tick values once and then stays settled, and a row's later ticks run only
; the channels of its later masks. Each channel keeps the record
; of its instrument looked up (address, bank, default volume, pitch offset,
; vibrato, envelope block addresses) until its instrument number changes.
; The octave and place of a pitch, its octave shift, the tick volume, the
; volume product and the vibrato rows come from tables; envelope positions live in zero page. A channel whose envelopes
; hold their nodes and which has no vibrato is still: the frame output skips
; it (channels 0..7; channels 8.. take a few compares) until a tick runs it,
; and channels that never had a note likewise. An envelope held for good by
; its end pair costs a compare and its kept node.
;
; Register writes. A channel whose P, V and D are those of its last output
; writes nothing (the noise and N106 channels write on every frame as before,
; and the VRC6 its period with every output, as mednafen plays them), and the
; pitch registers are written on a note start and when P moved: the writes so dropped are same-value writes to the registers that
; do nothing when they are written the value they hold, and to $400B $400F
; $4015 $4083 and the VRC7 key registers, whose writes of the same value do
; nothing with the driver's settings (length counters halted, constant volume,
; the key and sample state as they are). These registers do nothing when they
; are written the value they hold:
;   2A03   $4000 $4004 (duty, volume), $4002 $4006 $400A (period low),
;          $4008 (linear counter set-up), $400C $400E (noise volume, period),
;          $4010 $4012 $4013 (DPCM rate, address, length)
;   VRC6   $9000-$9002 $A000-$A002 $B000-$B002
;   MMC5   $5000 $5004 (duty, volume), $5002 $5006 (period low)
;   N106   the frequency, wave length, wave address and volume registers
;   VRC7   $00-$07 (custom patch), $10-$15 (F-number low), $30-$35
;          (instrument, volume)
;   FME7   registers 0-12
;   FDS    $4080 (volume), $4082 (frequency low)
; Writes with an effect of their own stay where they are: the pulse and
; MMC5 period high bytes ($4003 $4007 $5003 $5007: phase and length counter;
; the MMC5's are written only when they change, a retrigger does not force them;
; the 2A03's on a note start, a held note's changes going through the
; sweep unit: $4001 $4005 and the $4017 that clocks it, PulseAt),
; $400B $400F (length counter, linear counter and envelope reload), $4011,
; $4015 and $5015 (sample start, channel enables), the VRC7 key registers
; $20-$25, the N106 phase registers and wave memory, the FDS wave memory,
; $4083 and $4089, and FME7 register 13 (envelope restart). A vrc7c
; instrument's custom patch is loaded on a retrigger only when the chip does
; not hold that instrument's patch already (lastVrc7Patch).

.feature c_comments

; The data layout shared with the NSF writer (generated from DriverLayout.h).
        .include "layout.inc"

; The module table follows the image: the song count, then 3 bytes per song.
MODULE_TABLE    = PATTERN_WINDOW + ((IMAGE_SIZE + MODULE_TABLE_ENTRIES) & (BANK_SIZE - 1))
MODULE_BANK     = (IMAGE_SIZE + MODULE_TABLE_ENTRIES) / BANK_SIZE

; Bank-switching registers of the windows the driver uses.
BANK_C000       = $5FFC
BANK_D000       = $5FFD
BANK_E000       = $5FFE
BANK_F000       = $5FFF
.assert BANK_C000 = $5FF8 + (PATTERN_WINDOW - $8000) / BANK_SIZE && BANK_D000 = $5FF8 + (INSTRUMENT_WINDOW - $8000) / BANK_SIZE && BANK_E000 = $5FF8 + (SAMPLE_WINDOW - $8000) / BANK_SIZE, error, "each window's bank register"
.assert INSTRUMENT_WINDOW = PATTERN_WINDOW + BANK_SIZE, error, "a pattern runs on into the window behind its own"

; Channel flag bits (chFlags).
FL_ACTIVE       = $01   ; had a note; until then nothing is written
FL_HELD         = $02   ; note held: envelopes stay in their loops
FL_RELEASED     = $04   ; note off given
FL_PITCH        = $08   ; pitch registers must be rewritten
FL_RETRIG       = $10   ; chip channel must be restarted
FL_DELAY        = $20   ; SD: skip this frame's output
FL_MODACTIVE    = $40   ; instrument vibrato past its delay
FL_SCALED       = $80   ; channel and global volume below full: chScale applies

; ---------------------------------------------------------------- zero page
.segment "ZEROPAGE"
ptr:            .res 2  ; scratch pointer
pat:            .res 2  ; patternPointer, in the $C000 window
ins:            .res 2  ; record of the instrument being used
env:            .res 2  ; envelope block being stepped
; Tables of the module info record, in the $C000 window.
orderTab:       .res 2
patLoTab:       .res 2
patHiTab:       .res 2
patBankTab:     .res 2
insLoTab:       .res 2
insHiTab:       .res 2
insBankTab:     .res 2
; Module info bytes 0..9, in record order.
tempo:          .res 1
globalVolume:   .res 1
speed:          .res 1
patternCount:   .res 1
instrumentCount:.res 1
orderCount:     .res 1
channelCount:   .res 1
expansionChips: .res 1
stopsAtEnd:     .res 1  ; not 0: the song ends at its end marker instead of looping
idle:           .res 1  ; nothing to play: no pattern or no channel (Init reads the record's volumes byte here)
.assert INFO_TEMPO = 0 && globalVolume = tempo + INFO_GLOBAL_VOLUME && speed = tempo + INFO_SPEED && patternCount = tempo + INFO_PATTERN_COUNT && instrumentCount = tempo + INFO_INSTRUMENT_COUNT && orderCount = tempo + INFO_ORDER_COUNT && channelCount = tempo + INFO_CHANNEL_COUNT && expansionChips = tempo + INFO_EXPANSION_CHIPS && stopsAtEnd = tempo + INFO_STOPS_AT_END && idle = tempo + INFO_VOLUMES && INFO_HEAD_SIZE = INFO_VOLUMES + 1, error, "Init copies the module info head here in record order"
; Song state.
infoBank:       .res 1  ; bank of the module info record, mapped at $C000
tickStep:       .res 2
tickClock:      .res 2  ; signed
tick:           .res 1
row:            .res 1
rowCount:       .res 1
orderIndex:     .res 1
patternBank:    .res 1
jumpPending:    .res 1
jumpTarget:     .res 1
rowMask0:       .res 1  ; the row's channels with a block: on its later ticks, those with a block that runs then
rowMask1:       .res 1
laterMask0:     .res 1  ; the row's channels whose blocks run on its later ticks
laterMask1:     .res 1
lastFdsInstrument: .res 1
volumesSet:     .res 1  ; not 0: a song set channel or global volumes (StartVolumes)
lastVrc7Patch:  .res 1  ; the vrc7c instrument whose patch the VRC7 holds
lastHigh:       .res 4  ; last period high byte written: 2A03 pulse 1, 2, MMC5 pulse 1, 2
; Work values of one channel.
chan:           .res 1  ; channel being processed
wp:             .res 2  ; working pitch (tick), P (frame output)
wv:             .res 1  ; working volume (tick), V (frame output)
duty:           .res 1  ; D of the frame output, 128 = none
frameFlags:     .res 1  ; FL_PITCH / FL_RETRIG of this frame
events:         .res 1  ; rowEvents of the channel being run
source:         .res 1  ; channel code being written
reg:            .res 2  ; register base of the source being written
period:         .res 3  ; period or frequency of P (the N106's: 3 bytes)
param:          .res 1  ; command parameter, and its nibbles (SplitParam)
paramX:         .res 1
paramY:         .res 1
visit:          .res 1  ; FrameOutput: the channels of the group left to visit
touched:        .res 1  ; channels 0..7 a tick ran since the last frame output
running:        .res 1  ; channels 0..7 whose output ran last frame (not still, had a note)
envFlags:       .res 1
envPairs:       .res 1
blockMask:      .res 1  ; block mask being shifted through
mask0:          .res 1  ; row masks being shifted through
mask1:          .res 1
tmp0:           .res 1
tmp1:           .res 1
tmp2:           .res 1
tmp3:           .res 1
chEnvPos:       .res CHANNELS * 3 ; volume, pitch, duty envelope positions
wavePtr:        .res 2  ; a page of the tracker's wave sizes (low byte 0)
; The channel's last frame output: P (whose period the chip holds), V (bit 4:
; released, bit 5: V = 0 from a tick volume above 0; $FF: none since
; another instrument) and D. A frame that gives the same writes nothing.
chOutPitchLo:   .res CHANNELS
chOutPitchHi:   .res CHANNELS
chOutVolume:    .res CHANNELS
chOutDuty:      .res CHANNELS
; The channel is still (ChannelOutput): its flags then, its tick volume ORed
; with its scale, and its envelope positions ORed.
chStill:        .res CHANNELS
chOutTickVolume:.res CHANNELS
chStillPos:     .res CHANNELS

; ---------------------------------------------------------------- RAM
; One byte per tracker channel in each table.
.segment "BSS"
unsettled:      .res 2  ; channels whose tick output runs in the next tick
; The block values, in stream order.
chNote:         .res CHANNELS
chInstrument:   .res CHANNELS
chVolumeColumn: .res CHANNELS
chCommand:      .res CHANNELS
chParameter:    .res CHANNELS
chCommand2:     .res CHANNELS   ; when chCommand has CELL_SECOND_COMMAND
chParameter2:   .res CHANNELS
chEvents:       .res CHANNELS
chFlags:        .res CHANNELS
chPitchLo:      .res CHANNELS
chPitchHi:      .res CHANNELS
chVolume:       .res CHANNELS
chEffect:       .res CHANNELS   ; effectCounter
chTickPitchLo:  .res CHANNELS
chTickPitchHi:  .res CHANNELS
chTickVolume:   .res CHANNELS
chModCounter:   .res CHANNELS
chModLevel:     .res CHANNELS
chModPhase:     .res CHANNELS
; The record of the channel's instrument, looked up when chInstrument changes:
; its number, address and bank, its default volume, pitch offset and
; vibrato, and the address of each envelope block (volume, pitch, duty; high
; byte 0: the instrument has none).
chInsNum:       .res CHANNELS
chInsLo:        .res CHANNELS
chInsHi:        .res CHANNELS
chInsBank:      .res CHANNELS
chInsFields:                    ; record bytes INS_VOLUME..INS_MODRATE, 16 apart
chInsVolume:    .res CHANNELS
chInsPitchLo:   .res CHANNELS
chInsPitchHi:   .res CHANNELS
chInsModDelay:  .res CHANNELS
chInsModSweep:  .res CHANNELS
chInsModDepth:  .res CHANNELS
chInsModRate:   .res CHANNELS
.assert INS_PITCH = INS_VOLUME + 1 && INS_MODDELAY = INS_VOLUME + 3 && INS_MODSWEEP = INS_VOLUME + 4 && INS_MODDEPTH = INS_VOLUME + 5 && INS_MODRATE = INS_VOLUME + 6, error, "chInsFields follows the record"
chEnvLo:        .res CHANNELS * 3
chEnvHi:        .res CHANNELS * 3
channelMap:     .res CHANNELS
chVibratoWave:  .res CHANNELS   ; the tracker's vibrato wave (S3x) * 64
chTremoloWave:  .res CHANNELS   ; the tremolo's (S4x) * 64
chTremoloPhase: .res CHANNELS   ; the tremolo's phase (R), kept from note to note
chChanVol:      .res CHANNELS       ; channel volume, 0..64 (M, N)
; The product of the channel and global volumes, k = 0..15 sixteenths (16,
; full: FL_SCALED clear), as the VolumeProduct row of level k.
chScale:        .res CHANNELS
rowExtra:       .res 1  ; the row's fine delays (32): ticks to add at its last tick
rowAdded:       .res 1  ; the ticks added, to take off the speed again
chPitchQuarters:.res CHANNELS   ; quarter pitch units left over by 42 and 43
chEnvNode:      .res CHANNELS * 3 ; the node an envelope holds for good (ENVELOPE_STEP)
; The register value of the channel's P, kept while P stays: the VRC6's
; period (high byte with its enable bit), the VRC7's F-number low byte and
; block byte, the N106's frequency bytes (with its P, as it is written every
; frame).
chMemoLo:       .res CHANNELS
chMemoHi:       .res CHANNELS
chMemoTop:      .res CHANNELS
chMemoPitchLo:  .res CHANNELS
chMemoPitchHi:  .res CHANNELS

; ---------------------------------------------------------------- fixed fields
.segment "HEADER"
        jmp Init                ; $8000
        jmp Play                ; $8003
        .res IMAGE_ANIMAL_SIZE, 0 ; $8006 animal name, stamped by the writer
        .res IMAGE_VERSION - IMAGE_ANIMAL - IMAGE_ANIMAL_SIZE, 0 ; $8010 not read
version: .byte "ORBLIK v1.0 "   ; $8018 version text
.assert * - version = IMAGE_VERSION_SIZE, error, "the version text fills its field"

.segment "CODE"
        .include "Song.s"
        .include "Commands.s"
        .include "Output.s"
        .include "Volume.s"
        .include "Apu.s"

; U: fine vibrato, a quarter of H's size (IT's depth y / 4, rounded down).
.proc CmdU
        jsr VibratoWave
        php
        lsr a
        lsr a
        plp
        jmp AddSigned
.endproc

; R: tremolo on the working volume in the sine, the wave of a channel that
; had no S4x (CmdTremoloInWave plays the others): half the vibrato's size,
; at the tremolo's own phase, moved on by the speed after it is read (as IT
; does; a new note does not restart it).
.proc CmdR
        ldy chTremoloPhase,x
        MOVE_PHASE chTremoloPhase
        SINE_SIZE
.endproc
; The working volume + A / 2, or - A / 2 when the carry is set, within 0..64.
.proc TremoloSize
        bcs minus
        lsr a
        clc
        adc wv
        cmp #65
        bcc store
        lda #64
        bne store
minus:  lsr a
        sta tmp0
        lda wv
        sec
        sbc tmp0
        bcs store
        lda #0
store:  sta wv
        rts
.endproc
; CMD_TREMOLO_IN_WAVE: R in the channel's wave (S4x).
.proc CmdTremoloInWave
        ldy chTremoloPhase,x
        MOVE_PHASE chTremoloPhase
        tya
        ora chTremoloWave,x
        jsr EffectWave
        jmp TremoloSize
.endproc

; S4x as the conversion writes it: the tremolo's wave * 64.
.proc CmdTremoloWave
        sta chTremoloWave,x
        rts
.endproc

; 32, S6x as the conversion writes it: the row lasts param ticks more, its
; effects running on them. The first tick adds param to rowExtra (from
; every channel that has one); on the row's last tick the speed takes the
; extra ticks (rowAdded) and on the new last tick gives them back, so a
; speed (A) the row sets counts as well.
.proc CmdFineDelay
        ldy tick
        bne :+
        clc
        adc rowExtra
        sta rowExtra
:       iny
        cpy speed
        bne done                ; not the row's last tick
        lda rowExtra
        beq back
        sta rowAdded            ; the row's extra ticks
        clc
        adc speed
        sta speed
        lda #0
        sta rowExtra
        rts
back:   lda speed               ; the extra ticks' last: the speed as it was
        sec
        sbc rowAdded
        sta speed
        lda #0
        sta rowAdded
done:   rts
.endproc

; The conversion's pitch slides by the parameter: 42 down and 43 up on the
; later ticks in quarter pitch units (the quarters left over kept for the
; next tick), 44 and 45 on tick 0 and 46 a tone portamento in pitch units
; (1/64 semitone; the driver's E, F and G move by 4 units a step).
.assert CMD_PITCH_DOWN = 42 && CMD_VIBRATO_IN_WAVE = 47 && CMD_TREMOLO_IN_WAVE = 48 && COMMAND_COUNT = 49, error, "COMMANDS lists the pitch unit commands at 42..46, the waves' H and R at 47 and 48"
; tmp0/tmp1 = A, the parameter; or (::quarters) the parameter and the
; channel's quarters left over, / 4.
.proc PitchUnits
        sta tmp0
        lda #0
        sta tmp1
        rts
quarters:
        clc
        adc chPitchQuarters,x
        pha
        and #3
        sta chPitchQuarters,x
        pla
        ror a                   ; the carry of the sum in
        lsr a
        bpl PitchUnits
.endproc
.proc CmdPitchDown
        ldy tick
        beq none
        jsr PitchUnits::quarters
        jmp CmdE::slide
none:   rts
.endproc
.proc CmdPitchUp
        ldy tick
        beq CmdPitchDown::none
        jsr PitchUnits::quarters
        jmp CmdF::slide
.endproc
.proc CmdFinePitchDown
        ldy tick
        bne CmdPitchDown::none
        jsr PitchUnits
        jmp CmdE::slide
.endproc
.proc CmdFinePitchUp
        ldy tick
        bne CmdPitchDown::none
        jsr PitchUnits
        jmp CmdF::slide
.endproc
.proc CmdPortamentoUnits
        ldy tick
        beq CmdPitchDown::none
        ldy chNote,x
        cpy #NOTE_FADE
        bcs CmdPitchDown::none
        jsr PitchUnits
        jmp CmdG::toward
.endproc
.export LowEnd
LowEnd:                         ; first byte not used below the ports at $9000

; The rest from $9031 on (driver.cfg: the VRC6 and VRC7 ports).
.segment "CODE1"
        .include "Expansion.s"

.export ImageEnd
ImageEnd:                       ; first byte not used

; ---------------------------------------------------------------- tables block
; The constant tables: a block of their own in the fixed banks, behind the
; module table's room (TABLES_POSITION, on a page boundary), read with
; absolute addressing as if they were in the image. No table straddles a
; page, so an indexed read never takes the page-crossing cycle.
.segment "TABLES"
        .org IMAGE_ADDRESS + TABLES_POSITION
.assert (TABLES_POSITION & $FF) = 0, error, "the tables block starts on a page"

; Starts a table of `size` bytes (read from `lead` bytes before its start on)
; where it does not cross a page: on the next page when it would. Nor does a
; table take the VRC6's second pulse ports $A000-$A002, which an NSF that
; names the FDS also writes into its RAM there (driver.cfg).
.macro TABLE_PAGE size, lead
.ifblank lead
        TABLE_PAGE size, 0
.else
.assert size + lead <= $100, error, "a table fits in a page"
.if >(* - lead) <> >(* + size - 1)
        .res $100 - (* & $FF) + lead, 0
.endif
.if * - lead <= $A002 && * + size > $A000
        .res $A003 - * + lead, 0
.if >(* - lead) <> >(* + size - 1)
        .res $100 - (* & $FF) + lead, 0
.endif
.endif
.endif
.endmacro

        .include "tables.inc"
        .include "Tables.s"
.export TablesEnd
TablesEnd:
.assert TablesEnd - (IMAGE_ADDRESS + TABLES_POSITION) <= TABLES_SIZE, error, "the tables block fits its room"
