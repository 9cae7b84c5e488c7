; ---------------------------------------------------------------- frame output
; Once per frame, after the ticks: every mapped channel's vibrato, envelopes
; and pitch offset, then its sound source's registers. Of channels 0..7 only
; those that ran their output last frame (running) and those a tick ran since
; (touched) are visited: a channel that is still or never had a note drops
; out of running until a tick runs it again (or a global volume rescales
; it). Channels 8.. are visited on every frame.
.proc FrameOutput
        ldx #0
        lda running
        ora touched
        stx touched
        ldy channelCount
        and MappedLow,y
        beq high
        sta running             ; (those that drop out clear their bit)
        dex
        cpy #CHANNELS_PER_GROUP+1
        bcc VisitChannels
        jsr VisitChannels
        ldy channelCount
high:   lda MappedHigh,y
        beq done
        ldx #CHANNELS_PER_GROUP-1
        bne VisitChannels
done:   rts
.endproc

; ChannelOutput for each channel whose bit is set in A, X being the first
; channel of the group - 1.
.proc VisitChannels
        sta visit
loop:   inx
        lsr visit
        bcs channel
        bne loop
        rts
channel:
        lda chFlags,x           ; a channel that never had a note writes nothing
        lsr a
        bcc idle
        stx chan
        jsr ChannelOutput
        ldx chan
        jmp loop
idle:   lda ChannelOff,x
        and running
        sta running
        jmp loop
.endproc

; One step of envelope n (0 volume, 2 duty) of channel X, A holding its
; chEnvHi (not 0): on to `node` with the node in A, or to `none`
; when the envelope gives no node this frame. chEnvHi with bit 7 clear: the
; envelope holds the node at its position (an end pair led back to it), kept
; in chEnvNode, until a restart (position 0) or another instrument's look-up
; (CacheInstrument writes chEnvHi anew).
.macro ENVELOPE_STEP n, node, none
        .local step, held, read
        bpl held
step:   sta env+1
        lda chEnvLo+n*CHANNELS,x
        sta env
        ldy chEnvPos+n*CHANNELS,x
        iny
        lda (env),y
        cmp #ENV_LOOP
        bcc read
        jsr EnvelopeControl
        bcs none
        bne read
        sta chEnvNode+n*CHANNELS,x ; held from now on
        lda env+1
        and #$7F
        sta chEnvHi+n*CHANNELS,x
        lda chEnvNode+n*CHANNELS,x
        jmp node
held:   ldy chEnvPos+n*CHANNELS,x
        beq :+
        lda chEnvNode+n*CHANNELS,x
        jmp node
:       ora #$80                ; restarted: stepped again from the start
        sta chEnvHi+n*CHANNELS,x
        bne step
read:   sty chEnvPos+n*CHANNELS,x
.endmacro

; A channel is still when its last output found no envelope moving and no
; vibrato (depth, level and rate 0): it then writes nothing and runs nothing
; until a flag, its tick volume or its scale changes, its instrument
; restarts (envelope positions back to 0) or another instrument is looked up
; (CacheInstrument clears chStill); past the vibrato's delay it is not even
; visited until then. chStill holds its flags then (FL_ACTIVE among them;
; 0: not still).
.proc ChannelOutput
        lda chStill,x
        beq run
        eor chFlags,x
        bne unstill
        lda chTickVolume,x
        ora chScale,x
        cmp chOutTickVolume,x
        bne unstill
        lda chEnvPos,x
        ora chEnvPos+CHANNELS,x
        ora chEnvPos+2*CHANNELS,x
        cmp chStillPos,x
        bne unstill
        lda chFlags,x           ; the vibrato's delay runs on
        and #FL_MODACTIVE
        bne skipped
        lda chModCounter,x
        cmp #1
        beq unstill             ; (its end in the vibrato below)
        dec chModCounter,x
        rts
skipped:
        lda ChannelOff,x        ; not visited until a tick runs it
        and running
        sta running
        rts
unstill:
        lda #0
        sta chStill,x
run:    lda chFlags,x
        sta frameFlags
        and #<~(FL_PITCH | FL_RETRIG)
        sta chFlags,x
        and #FL_DELAY | FL_SCALED
        beq :+
        jmp special
:       lda chTickVolume,x
        sta wv
record: lda chInsBank,x         ; the instrument's record, for the envelopes
        sta BANK_D000
        lda chTickPitchLo,x     ; P = the tick pitch + pitchOffset (the
        clc                     ; vibrato and the pitch envelope add theirs;
        adc chInsPitchLo,x      ; a negative sum becomes 0)
        sta wp
        lda chTickPitchHi,x
        adc chInsPitchHi,x
        sta wp+1

        ; The instrument vibrato. Every retrigger restarts it; then modDelay
        ; frames of delay, the depth growing by one every modSweep frames up
        ; to modDepth.
        lda frameFlags
        and #FL_RETRIG
        beq :+
        lda chFlags,x           ; a retrigger
        and #<~FL_MODACTIVE
        sta chFlags,x
        lda chInsModDelay,x
        sta chModCounter,x
        lda #0
        sta chModPhase,x
        sta chModLevel,x
        jmp envelopes
.assert FL_MODACTIVE = $40, error, "BIT takes FL_MODACTIVE into V"
:       bit frameFlags
        bvs :+
        dec chModCounter,x      ; the delay
        bne toEnvelopes
        lda chFlags,x
        ora #FL_MODACTIVE
        sta chFlags,x
        lda chInsModSweep,x
        sta chModCounter,x
toEnvelopes:
        jmp envelopes
:       ldy chModLevel,x        ; no level, no depth and no rate: nothing
        bne active              ; to do
        lda chInsModDepth,x
        bne active
        lda chInsModRate,x
        bne active
        jmp envelopes
active: lda chInsModDepth,x     ; an instrument given without a note may have
                                ; less depth than the level reached: cut it
        cmp chModLevel,x
        beq wave
        bcs grow
        sta chModLevel,x
        bcc wave
grow:   dec chModCounter,x
        bne wave
        inc chModLevel,x
        lda chInsModSweep,x
        sta chModCounter,x
wave:   lda chInsModRate,x      ; phase p: W(i, level) for i = p AND 15,
        clc                     ; mirrored (15 - i) when p AND 16, subtracted
        adc chModPhase,x        ; when p AND 32; Wave holds W(i, d) at
        sta chModPhase,x        ; i * 16 + d (the level is at most 15)
        ldy chModLevel,x
        beq envelopes           ; depth 0: W is 0 everywhere
        and #$3F
        cmp #$20                ; carry: subtracted
        tay
        lda WaveRow,y
        ora chModLevel,x
        tay
        bcs minus
        lda Wave,y
        adc wp
        sta wp
        bcc envelopes
        inc wp+1
        bcs envelopes
minus:  lda wp
        sbc Wave,y
        sta wp
        bcs envelopes
        dec wp+1
        bcc envelopes

        ; Volume, pitch and duty envelopes in that order, each from its block
        ; in the channel's instrument cache (an instrument without a volume
        ; envelope is silent from its note off on); chEnvPos (zero page) holds
        ; the channel's three positions, 16 bytes apart. Stepping: y =
        ; position + 1; a byte below 254 is the node, else EnvelopeControl
        ; follows the control pairs.
envelopes:
        lda chEnvHi,x           ; volume
        bne volumeEnv
        lda chInsHi,x           ; none: an unknown instrument (the empty
        cmp #>INSTRUMENT_WINDOW ; record in the image) is silent, any other
        bcc silent              ; from its note off on
        lda frameFlags
        and #FL_HELD
        bne pitchEnv
silent: lda #0
        sta wv
        beq pitchEnv
volumeEnv:
        ENVELOPE_STEP 0, volume, pitchEnv
volume: cmp #ENV_VOLUME_UNCHANGED
        bcs pitchEnv
        ora wv                  ; V = the product of node and V (node * 16)
        tay
        lda VolumeProduct,y
        sta wv
pitchEnv:
        lda chEnvHi+CHANNELS,x
        beq dutyEnv
        sta env+1
        lda chEnvLo+CHANNELS,x
        sta env
        ldy chEnvPos+CHANNELS,x
        iny
        lda (env),y
        cmp #ENV_LOOP
        bcc :+
        jsr EnvelopeControl
        bcs dutyEnv
:       sty chEnvPos+CHANNELS,x
pitchNode:
        cmp #ENV_PITCH_CENTER   ; no offset: P stays
        beq changed
        sta tmp0                ; P += (node - 128) * 16 = node * 16 - $800
        lsr a
        lsr a
        lsr a
        lsr a
        sta tmp1
        lda tmp0
        asl a
        asl a
        asl a
        asl a
        clc
        adc wp
        sta wp
        lda tmp1
        adc wp+1
        sec
        sbc #>$800
        sta wp+1
changed:
        lda frameFlags
        ora #FL_PITCH
        sta frameFlags
dutyEnv:
        lda chEnvHi+2*CHANNELS,x
        bne :+
noDuty: lda #128                ; D = 128: none
        sta duty
        bne pitchOk
:       ENVELOPE_STEP 2, dutyNode, noDuty
dutyNode:
        sta duty                ; D = node

pitchOk:
        lda wp+1                ; P not below 0
        bpl :+
        lda #0
        sta wp
        sta wp+1
:       ldy channelMap,x
        cpy #SOURCE_COUNT
        bcc :+
        rts
:       sty source
        ; Against the last output: a note start (retrigger and pitch) writes
        ; everything; otherwise the pitch registers only when P moved, and
        ; nothing at all when P, V and D stayed (a retrigger alone writes).
        ; V and D are compared on a frame whose P stayed after one whose P
        ; stayed too (chOutVolume = $FF: not known, as after another
        ; instrument's look-up in CacheInstrument).
        lda SourceEveryFrame,y  ; the noise and the N106 are written every
        beq keyed               ; frame, as mednafen plays them
        jmp dispatch
keyed:  lda frameFlags
        and #FL_RETRIG | FL_PITCH
        cmp #FL_RETRIG | FL_PITCH
        beq pitch
        and #FL_RETRIG
        sta frameFlags
        lda wp
        cmp chOutPitchLo,x
        bne moved
        lda wp+1
        cmp chOutPitchHi,x
        bne moved
        lda chFlags,x           ; V with the note off, and for V = 0 whether
        and #FL_RELEASED        ; the tick volume is 0, as the VRC7's key and
        asl a                   ; release take them
        asl a
        ora wv
        ldy wv
        bne :+
        ldy chTickVolume,x
        beq :+
        ora #$20
:       cmp chOutVolume,x
        bne level
        lda duty
        cmp chOutDuty,x
        beq same
        bne dutyMoved
level:  sta chOutVolume,x
        lda duty
dutyMoved:
        sta chOutDuty,x
        ldy source              ; V or D alone: a 2A03 pulse writes its
        cpy #3                  ; control byte alone (channel codes 0, 1),
        bcs code                ; the triangle its linear counter (2)
        lda frameFlags
        bne code
        jmp PulseLevel
same:   lda frameFlags
        bne dispatch
        lda chInsModDepth,x     ; nothing changed: still from the next frame
        ora chModLevel,x        ; on when there is no vibrato and every
        ora chInsModRate,x      ; envelope holds its node
        bne :+
        jsr EnvelopesHold
        bcc :+
        lda chFlags,x
        sta chStill,x
        lda chTickVolume,x
        ora chScale,x
        sta chOutTickVolume,x
        lda chEnvPos,x
        ora chEnvPos+CHANNELS,x
        ora chEnvPos+2*CHANNELS,x
        sta chStillPos,x
        lda chFlags,x           ; past the vibrato's delay: not visited
        and #FL_MODACTIVE       ; until a tick runs it
        beq :+
        jmp skipped
:       rts
moved:  lda #FL_PITCH
        ora frameFlags
pitch:  sta frameFlags
        lda wp
        sta chOutPitchLo,x
        lda wp+1
        sta chOutPitchHi,x
        lda #$FF
        sta chOutVolume,x
dispatch:
        ldy source
code:   lda SourceHi,y
        pha
        lda SourceLo,y
        pha
        rts
special:
        cmp #FL_SCALED          ; FL_SCALED alone: its tick volume scaled by
        bne delay               ; its channel and the global volume, as by
        lda chTickVolume,x      ; a volume envelope node of level k
        ora chScale,x
        tay
        lda VolumeProduct,y
        sta wv
        jmp record
delay:  lda chFlags,x           ; SD: this frame is skipped
        eor #FL_DELAY
        sta chFlags,x
        rts
.endproc

; Follows the control pairs of the envelope at env from the byte at Y (254
; or 255), Y being the position + 1: 255 p continues at p; 254 p continues
; at p while the note is held, else behind p. At most three pairs are
; followed in a frame; then the envelope gives no value this frame and keeps
; its position (carry set). Otherwise returns carry clear, the node in A and
; its position in Y, Z set when a single end pair led back to the node of the
; position (the envelope holds it for good).
.proc EnvelopeControl
        cmp #ENV_JUMP           ; the common case first: 255 p to a node
        bne loop
        iny
        lda (env),y
        dey
        dey
        sty tmp0                ; the position
        tay
        lda (env),y
        cmp #ENV_LOOP
        bcs more
        cpy tmp0
        clc
        rts
more:   lda #1                  ; one pair followed
        bne pairs
loop:   lda #2
pairs:  sta envPairs
        lda (env),y
read:   cmp #ENV_LOOP
        bcc found               ; (Z clear)
        bne jump                ; 255: always
        lda frameFlags          ; 254: loop while held
        and #FL_HELD
        bne jump
        iny
        iny
        bne pair
jump:   iny
        lda (env),y
        tay
pair:   dec envPairs
        bmi none
        lda (env),y
        jmp read
none:   sec
found:  rts
.endproc

; Carry set when each of the channel's envelopes holds its node: the pair
; behind it (255 p, or 254 p while held) leads back to it.
.proc EnvelopesHold
        ldy #0                  ; volume, pitch, duty: 0, 16, 32
        sty tmp1
each:   txa
        clc
        adc tmp1
        tay
        lda chEnvHi,y
        beq next
        bpl next                ; held for good (volume, duty)
        sta env+1
        lda chEnvLo,y
        sta env
        lda chEnvPos,y
        sta tmp0
        tay
        iny
        lda (env),y
        cmp #ENV_LOOP
        bcc moves
        bne target              ; 255: always
        lda chFlags,x           ; 254: while held
        and #FL_HELD
        beq moves
target: iny
        lda (env),y
        cmp tmp0
        bne moves
next:   lda tmp1
        clc
        adc #CHANNELS
        sta tmp1
        cmp #3*CHANNELS
        bcc each
        rts
moves:  clc
        rts
.endproc

; ---------------------------------------------------------------- pitch
; P = wp (0 and above) in 1/64 semitones: octave k = P / 768, place i =
; (P mod 768) / 4 (0..191) in the source's table, the odd 1/32 (P mod 4 of 2
; or 3) reading (T(i) + T(i + 1)) / 2. By P's high byte h below PITCH_ROWS
; (k = h / 3 up to 16; beyond, every source plays the end of its range) the
; tables give the place of its 256 steps, (h mod 3) * 64, and the entry of
; the source's shift chain that turns T into the register value (MakeTables).
; A macro: X = h, Y = i, carry = the odd 1/32; on to `top` from h =
; PITCH_ROWS on.
.macro PITCH_SPLIT top
        ldx wp+1
        cpx #PITCH_ROWS
        bcs top
        lda wp
        lsr a
        lsr a
        ora PitchPlace,x
        tay
.endmacro

; After PITCH_SPLIT: on into the chain at h's entry of shiftLo/shiftHi; the
; period sources' table or (with a frequency table) the frequency sources'.
.macro PITCH_READ shiftLo, shiftHi, frequency
        lda shiftHi,x
        pha
        lda shiftLo,x
        pha
.ifblank frequency
        TABLE_AT PeriodLo, PeriodHi
.else
        jmp ReadOctave
.endif
.endmacro

; Returns into the chain with A:period = T(i), or the mean of T(i) and T(i +
; 1) when the carry is set, from lo/hi.
.macro TABLE_AT lo, hi
        .local mean
        bcs mean
        lda lo,y
        sta period
        lda hi,y
        rts
mean:   clc
        lda lo,y
        adc lo+1,y
        sta period
        lda hi,y
        adc hi+1,y
        ror a
        ror period
        rts
.endmacro
.proc ReadOctave
        TABLE_AT OctaveLo, OctaveHi
.endproc

; The shift chains: entry <name>s shifts A:period (A the high byte, below
; 128) right by s bits into period, rounded to the nearest: `round` adc adds
; the last bit shifted out, sbc one less with it (the period sources'
; X - 1). Up to 6 bits right, 7 one bit left into a third byte, from 8 on
; from the high byte alone.
.macro SHIFT_CHAIN name, round
        .local byte, right, done
.repeat 7, n
.ident(.sprintf("%s%d", name, 15 - n)):
        lsr a
.endrepeat
byte:   round #0                ; the last bit out rounds
        sta period
        lda #0
        sta period+1
        rts
.ident(.sprintf("%s%d", name, 8)):
        asl period              ; its top bit rounds
        jmp byte
.ident(.sprintf("%s%d", name, 7)):
        sta period+1
        lda #0
        asl period
        rol period+1
        rol a
        tax
        asl period              ; the next bit rounds
        lda period+1
        round #0
        sta period
        txa
        round #0
        sta period+1
        rts
.if .xmatch(round, adc)
.ident(.sprintf("%s%d", name, 0)):
        sta period+1
        rts
.endif
.repeat 6, n
.ident(.sprintf("%s%d", name, 6 - n)):
        lsr a
        ror period
.endrepeat
right:  sta period+1
        lda period
        round #0
        sta period
.if .xmatch(round, adc)
        bcc done
        inc period+1
.else
        bcs done
        dec period+1
.endif
done:   rts
.endmacro

        SHIFT_CHAIN "PeriodShift", sbc
        SHIFT_CHAIN "FrequencyShift", adc

; period = X - 1 of P, the 2A03, MMC5 and VRC6 timers' value (the FME7's is
; X): X = T(192 - i) / 2^(3 + k) rounded, the period table holding T(192 - i)
; at i; 1 from k = 12 on.
.proc Period
        PITCH_SPLIT top
        PITCH_READ PeriodShiftLo, PeriodShiftHi
top:    lda #0
        sta period
        sta period+1
        rts
.endproc

; Period within the 11 bits of the 2A03 and MMC5 timers: a note below their
; range (octave 0, X - 1 of 2047 and above) plays their lowest pitch.
.proc Period11
        lda wp+1
        cmp #3
        bcs Period
        lda #<2047
        sta period
        lda #>2047
        sta period+1
        rts
.endproc

; period at most Y * 256 + 255.
.proc ClampPeriod
        cpy period+1
        bcs :+
        sty period+1
        lda #$FF
        sta period
:       rts
.endproc

; Frequency (FDS): T(i) / 2^(15 - k), not shifted from k = 15 on; from k =
; 17 on $FFFF.
.proc Frequency
        PITCH_SPLIT top
        PITCH_READ FdsShiftLo, FdsShiftHi, frequency
top:    lda #$FF
        sta period
        sta period+1
        rts
.endproc

; tmp0 = the semitone P / 64 of P below `limit` * 256 (the carry clear),
; else on to `beyond`. A macro: the noise runs it in line.
.macro SEMITONE limit, beyond
        lda wp+1
        cmp #limit
        bcs beyond
        sta tmp0
        lda wp
        asl a
        rol tmp0
        asl a
        rol tmp0
.endmacro

; A = semitone P / 64, 255 for P of 16320 and above.
.proc Semitone
        SEMITONE $40, high
        lda tmp0
        rts
high:   lda #255
        rts
.endproc
