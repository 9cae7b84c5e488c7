; ---------------------------------------------------------------- working values
; The working pitch back into the channel's pitch (the slides).
.proc StorePitch
        lda wp
        sta chPitchLo,x
        lda wp+1
        sta chPitchHi,x
        rts
.endproc

; ---------------------------------------------------------------- notes
; The block's events stay in events: bit 7 (command) and bit 6 (volume)
; are read by BIT. The first tick sets the working values as it goes (a
; note's pitch, a volume column's volume); the later ticks and the channels
; without a block copy them at command.
.proc RunChannel
        lda tick
        beq :+
        jmp later
:       lda chInstrument,x      ; a new instrument number: its record
        cmp chInsNum,x
        beq :+
        jsr CacheInstrument
:       lda chEvents,x
        sta events
        and #EV_NOTE
        beq instrumentOnly
        ldy chNote,x
        cpy #NOTE_FADE
        bcc note
        cpy #NOTE_CUT
        bne off
        lda #0                  ; 254: note cut
        sta chVolume,x
        beq instrumentOnly
off:    lda chFlags,x           ; 255 note off, 120..253 note fade
        and #<~FL_HELD
        ora #FL_RELEASED
        sta chFlags,x
instrumentOnly:
        lda chPitchLo,x         ; the working pitch as it is
        sta wp
        lda chPitchHi,x
        sta wp+1
        lda #EV_INSTRUMENT
        bit events
        beq volumeColumn
        lda chFlags,x
        ora #FL_HELD
        sta chFlags,x
        bne volume              ; (always: FL_HELD)
note:   lda NotePitchLo,y       ; the note's pitch, also the working pitch
        sta chPitchLo,x
        sta wp
        lda NotePitchHi,y
        sta chPitchHi,x
        sta wp+1
        lda chFlags,x           ; started, and held as the instrument restarts
        ora #FL_ACTIVE | FL_PITCH | FL_RETRIG | FL_HELD
        and #<~FL_RELEASED
        sta chFlags,x
        lda #EV_INSTRUMENT      ; a note without an instrument keeps the volume
        bit events
        beq restart
volume: lda chInsVolume,x       ; an instrument, with a note or not: its volume
        sta chVolume,x
restart:
        lda #0                  ; envelopes and the effect counter from the start
        sta chEnvPos,x
        sta chEnvPos+CHANNELS,x
        sta chEnvPos+2*CHANNELS,x
        sta chEffect,x

volumeColumn:                   ; tick 0: 0..64 set, 65..74 fine up, 75..84
        bit events              ; fine down
        bvc copyVolume
        lda chVolumeColumn,x
        cmp #65
        bcs fine
        sta chVolume,x
        sta wv
        bvs dispatch            ; (always: V from the events)

later:  lda chEvents,x          ; later ticks: 85..94 up, 95..104 down
        sta events
        asl a                   ; (the volume event into N)
        bpl command
        lda chVolumeColumn,x
        sec
        sbc #85
        bcc command
        cmp #10
        bcc up
        sbc #10
        cmp #10
        bcs command
down:   jsr VolumeDown
        jmp command
up:     jsr VolumeUp

command:
        lda chPitchLo,x         ; the working values
        sta wp
        lda chPitchHi,x
        sta wp+1
copyVolume:
        lda chVolume,x
        sta wv
dispatch:
        bit events
        bpl done
        ldy chCommand,x
        bmi two
one:    lda CommandHi,y
        pha
        lda CommandLo,y
        pha
        lda chParameter,x
        sta param
done:   rts                     ; into the command, or back

two:    tya                     ; two commands: the first, then the second
        and #<~CELL_SECOND_COMMAND
        tay
        jsr one
        ldy chCommand2,x
        lda CommandHi,y
        pha
        lda CommandLo,y
        pha
        lda chParameter2,x
        sta param
        rts

fine:   sbc #65
        cmp #10
        bcc up
        sbc #10
        cmp #10
        bcc down
        bcs copyVolume
.endproc

; ---------------------------------------------------------------- channels of a tick
; Every mapped channel refreshes its tick output; a channel with a block in
; the row (mapped or not) first runs its note, volume column and command. A
; mapped channel without a block takes its pitch and volume once, on the
; first tick after its block (unsettled: the row masks of the last tick); it
; stays settled until its next block. The loop stops at the last channel
; with a block or unsettled. The row's first tick runs the blocks of its
; row masks; the later ticks only those of its later masks (the blocks with
; a command or a volume slide): the others' output holds from the first.
.proc ProcessChannels
        ldx #0
        lda rowMask0
        sta mask0               ; the group's row mask, shifted through
        ora unsettled
        beq group1
group:  sta mask1               ; the group's channels to run, shifted through
channel:
        lsr mask1               ; carry = the channel runs
        bcc skip
        lsr mask0               ; carry = the channel has a block
        bcs block
        cpx channelCount
        bcs next
        lda #0                  ; the working values, no command
        sta events
        jsr RunChannel::command
        beq output              ; (always: no events)
block:  jsr RunChannel
output: ldy wv                  ; tickVolume from the working volume;
        lda TickVolume,y        ; tickPitch from the working pitch,
        sta chTickVolume,x      ; flagging a change
        lda wp
        cmp chTickPitchLo,x
        bne low
        lda wp+1
        cmp chTickPitchHi,x
        beq next
        bne high
low:    sta chTickPitchLo,x
        lda wp+1
high:   sta chTickPitchHi,x
        lda chFlags,x
        ora #FL_PITCH
        sta chFlags,x
next:   inx
        lda mask1
        bne channel
        cpx #CHANNELS_PER_GROUP+1
        bcs done                ; the second group's last (the first's ends at
        ldx #CHANNELS_PER_GROUP ; channel 8 at most)
        lda rowMask1
        sta mask0
        ora unsettled+1
        bne group
done:   lda laterMask0          ; settled on the next tick without a block
        sta unsettled           ; that runs then
        sta rowMask0
        lda laterMask1
        sta unsettled+1
        sta rowMask1
        rts
group1: ldx #CHANNELS_PER_GROUP ; no channel of the first group runs
        lda rowMask1
        sta mask0
        ora unsettled+1
        bne group
        rts                     ; none runs: none was unsettled nor is
skip:   lsr mask0
        inx
        bne channel             ; (a bit is left)
.endproc


; Points ins at the record of the channel's instrument, from the channel's
; cache (its bank is mapped at $D000 for the frame output).
.proc UseRecord
        lda chInsLo,x
        sta ins
        lda chInsHi,x
        sta ins+1
        rts
.endproc

; Looks up the record of the channel's instrument, maps it at $D000, points
; ins at it and fills the channel's cache from it (the record gives its
; envelope blocks' addresses). An instrument number beyond the song's
; instruments selects a silent empty record instead.
.proc CacheInstrument
        lda #$FF                ; the frame output writes all and runs all
        sta chOutVolume,x
        lda #0
        sta chStill,x
        ldy chInstrument,x
        tya
        sta chInsNum,x
        cpy instrumentCount
        bcs none
        lda (insBankTab),y
        sta BANK_D000
        sta chInsBank,x
        lda (insLoTab),y
        sta ins
        lda (insHiTab),y
        bcc fields              ; the carry is still clear
none:   lda #<NullInstrument
        sta ins
        lda #>NullInstrument
fields: sta ins+1
        sta chInsHi,x
        lda ins
        sta chInsLo,x
        ldy #INS_VOLUME         ; default volume, pitch offset, vibrato
        lda (ins),y
        sta chInsVolume,x
        iny
        lda (ins),y
        sta chInsPitchLo,x
        iny
        lda (ins),y
        sta chInsPitchHi,x
        iny
        lda (ins),y
        sta chInsModDelay,x
        iny
        lda (ins),y
        sta chInsModSweep,x
        iny
        lda (ins),y
        sta chInsModDepth,x
        iny
        lda (ins),y
        sta chInsModRate,x
.assert ENV_VOLUME = 1 && ENV_PITCH = 2 && ENV_DUTY = 4, error, "the addresses in flag order: volume, pitch, duty"
        ldy #INS_ENVADDRESSES   ; the envelope blocks' addresses
        lda (ins),y
        sta chEnvLo,x
        iny
        lda (ins),y
        sta chEnvLo+CHANNELS,x
        iny
        lda (ins),y
        sta chEnvLo+2*CHANNELS,x
        iny
        lda (ins),y
        sta chEnvHi,x
        iny
        lda (ins),y
        sta chEnvHi+CHANNELS,x
        iny
        lda (ins),y
        sta chEnvHi+2*CHANNELS,x
        rts
.endproc

; ---------------------------------------------------------------- volume
; The volume slides as the conversion writes D (33..38): by the parameter,
; down or up, on the ticks after tick 0, on tick 0 (fine) or on every tick
; (VolumeDown and VolumeUp themselves).
.assert CMD_VOLUME_UP = 33 && CMD_VOLUME_DOWN_EVERY_TICK = 38, error, "COMMANDS lists the volume slides at 33..38"
.proc CmdFineVolumeDown
        ldy tick
        beq VolumeDown
none:   rts
.endproc
.proc CmdVolumeDown
        ldy tick
        beq CmdFineVolumeDown::none
.endproc
; volume -= A (at least 0) or += A (at most 64); also the working volume.
.proc VolumeDown
        eor #$FF
        sec
        adc chVolume,x
        bcs StoreVolume
        lda #0
        beq StoreVolume
.endproc
.proc CmdFineVolumeUp
        ldy tick
        beq VolumeUp
        rts
.endproc
.proc CmdVolumeUp
        ldy tick
        beq CmdFineVolumeDown::none
.endproc
.proc VolumeUp
        clc
        adc chVolume,x
        cmp #65
        bcc StoreVolume
        lda #64
.endproc
.proc StoreVolume
        sta chVolume,x
        sta wv
        rts
.endproc


; ---------------------------------------------------------------- commands
; Each runs with X = channel, A = param, wp/wv the working values; those
; that take the parameter apart split it themselves (SplitParam).
.assert CMD_CUT_ON_TICK = 27 && CMD_DELAY_TO_TICK = 28, error, "COMMANDS lists SC and SD at 27 and 28"

; paramX, paramY = the parameter's high and low nibble; A = paramX.
.proc SplitParam
        lda param
        and #$0F
        sta paramY
        lda param
        lsr a
        lsr a
        lsr a
        lsr a
        sta paramX
        rts
.endproc

; A: speed.
.proc CmdA
        ldy tick
        bne :+
        sta speed
:       rts
.endproc

; B: jump to an order; past the end of the order list means order 0.
.proc CmdB
        ldy tick
        beq :+
        rts
:       cmp orderCount
        bcc :+
        lda #0
:
.endproc
.proc SetJump
        sta jumpTarget
        lda #1
        sta jumpPending
done:   rts
.endproc

; C: next order, at row 0.
.proc CmdC
        lda tick
        bne :+
        lda orderIndex
        clc
        adc #1
        jmp SetJump
:       rts
.endproc

; E: pitch slide down by param * 4 on the ticks after tick 0, not below 0
; (the fine slides are 44).
.proc CmdE
        ldy tick
        beq done
        jsr SlideAmount
slide:  lda wp
        sec
        sbc tmp0
        sta wp
        lda wp+1
        sbc tmp1
        sta wp+1
        bcs :+
        lda #0
        sta wp
        sta wp+1
:       jmp StorePitch
done:   rts
.endproc

; F: pitch slide up by param * 4 on the ticks after tick 0, not above
; HIGHEST_SLIDE_PITCH (the fine slides are 45).
.assert <HIGHEST_SLIDE_PITCH = 0, error, "CmdF compares the high byte only"
.proc CmdF
        ldy tick
        beq done
        jsr SlideAmount
slide:  lda wp
        clc
        adc tmp0
        sta wp
        lda wp+1
        adc tmp1
        sta wp+1
        cmp #>HIGHEST_SLIDE_PITCH
        bcc :+
        lda #>HIGHEST_SLIDE_PITCH
        sta wp+1
        lda #0
        sta wp
:       jmp StorePitch
done:   rts
.endproc

; tmp0/tmp1 = A * 4: E's and F's amount.
.assert PITCH_STEP = 4, error, "SlideAmount takes 4 pitch units a step"
.proc SlideAmount
        ldy #0
        sty tmp1
        asl a
        rol tmp1
        asl a
        rol tmp1
        sta tmp0
        rts
.endproc

; G: tone portamento towards the note by param * 4 per tick.
.proc CmdG
        ldy tick
        beq done
        tay
        beq done
        ldy chNote,x
        cpy #NOTE_FADE
        bcs done
        asl a
        sta tmp0
        lda #0
        rol a
        asl tmp0
        rol a
        sta tmp1
toward: ldy chNote,x             ; tmp2/tmp3: the note's pitch
        lda NotePitchLo,y
        sta tmp2
        lda NotePitchHi,y
        sta tmp3
        lda wp
        cmp tmp2
        lda wp+1
        sbc tmp3
        bcs down
        lda wp                  ; up, stopping on the target
        adc tmp0
        sta wp
        lda wp+1
        adc tmp1
        sta wp+1
        lda wp
        cmp tmp2
        lda wp+1
        sbc tmp3
        bcs target
        bcc store
down:   lda wp                  ; down, stopping on the target
        sbc tmp0
        sta wp
        lda wp+1
        sbc tmp1
        sta wp+1
        bcc target
        lda tmp2
        cmp wp
        lda tmp3
        sbc wp+1
        bcc store
target: lda tmp2
        sta wp
        lda tmp3
        sta wp+1
store:  jmp StorePitch
done:   rts
.endproc

; The phase at `phase`,x moved on by the speed of the parameter A (mod 64).
; The conversion writes H, U and R (and 47, 48) with the nibbles swapped:
; depth * 16 + speed, as the wave pages are read (depth * 16 + row).
.macro MOVE_PHASE phase
        and #$0F
        clc
        adc phase,x
        and #63
        sta phase,x
.endmacro
; A = the sine's size at the phase Y for the depth of the parameter; the
; carry set when it lies below the note. The sine is wave 0: its phases'
; rows are EffectWaveRow's first 64, all in EffectWave0 (MakeTables checks
; that), below the note from phase 32 on.
.macro SINE_SIZE
        cpy #32
        lda param
        and #$F0
        ora EffectWaveRow,y
        tay
        lda EffectWave0,y
.endmacro

; H: vibrato on the working pitch in the sine, the wave of a channel that
; had no S3x (CmdVibratoInWave plays the others): the phase (effectCounter)
; moved on by the speed, as IT does before it reads the wave.
.proc CmdH
        MOVE_PHASE chEffect
        tay
        SINE_SIZE
.endproc
; wp += A, or -= A when the carry is set.
.proc AddSigned
        bcs minus
        adc wp
        sta wp
        bcc :+
        inc wp+1
:       rts
minus:  eor #$FF                ; wp - A = wp + ~A + 1
        adc wp
        sta wp
        bcs :+
        dec wp+1
:       rts
.endproc

; I: tremor, on for x + 1 ticks, off (muted) for y + 1 ticks.
.proc CmdI
        jsr SplitParam
        tay
        iny
        sty tmp0
        tya
        sec
        adc paramY
        sta tmp1                ; cycle length x + y + 2
        lda chEffect,x
        cmp tmp0
        bcc :+
        lda #0
        sta wv
:       inc chEffect,x
        lda chEffect,x
        cmp tmp1
        bcc :+
        lda #0
        sta chEffect,x
:       rts
.endproc

; J: arpeggio: plain, + x, + y semitones.
.proc CmdJ
        ldy tick
        beq reset
        inc chEffect,x
        ldy chEffect,x
        cpy #3
        bcs reset
        cpy #2
        bcc first
        and #$0F                ; 2: + y semitones
        bcs add
first:  lsr a                   ; 1: + x
        lsr a
        lsr a
        lsr a
add:    tay                     ; + A semitones: the pitch of note A
        lda wp
        clc
        adc NotePitchLo,y
        sta wp
        lda wp+1
        adc NotePitchHi,y
        sta wp+1
        rts
reset:  lda #0
        sta chEffect,x
        rts
.endproc

; Q: retrigger every y ticks, changing the volume by x.
.proc CmdQ
        and #$0F
        tay
        bne :+
        iny
:       lda chEffect,x
        bne count
        tya
        sta chEffect,x
        rts
count:  dec chEffect,x
        bne done
        tya
        sta chEffect,x
        lda chFlags,x
        ora #FL_RETRIG
        sta chFlags,x
        jsr SplitParam
        tay
        lda chVolume,x
        cpy #6
        beq twoThirds
        cpy #15
        beq up                  ; 2v
        cpy #14
        beq threeHalves
        cpy #7
        bne :+
        lsr a                   ; v / 2
        jmp StoreVolume
:       tya
        and #7
        tay
        lda RetrigStep,y
        cpy paramX
        bne up                  ; 9..13 up, 0..5 down
        jmp VolumeDown
threeHalves:
        lsr a
up:     jmp VolumeUp
twoThirds:
        lda chVolume,x          ; round(v/16) + round(v/4) + (v >= 32)
        clc
        adc #8
        lsr a
        lsr a
        lsr a
        lsr a
        sta tmp1
        lda chVolume,x
        clc
        adc #2
        lsr a
        lsr a
        clc
        adc tmp1
        ldy chVolume,x
        cpy #32
        adc #0
        jmp VolumeDown
done:   rts
.endproc

; CMD_VIBRATO_IN_WAVE: H in the channel's wave (S3x).
.proc CmdVibratoInWave
        jsr VibratoWave
        jmp AddSigned
.endproc

; The vibrato phase (effectCounter) moved on by the speed of the parameter
; A (mod 64), as IT does before it reads the wave; then EffectWave.
.proc VibratoWave
        MOVE_PHASE chEffect
        ora chVibratoWave,x
.endproc
; A = the size of wave * 64 + phase A (VibratoWave.h) for the depth of the
; parameter; the carry set when it lies below the note.
.assert >EffectWave0 >= $80 && >EffectWave1 >= $80 && >EffectWave2 >= $80, error, "EffectWavePage keeps the high byte's low 7 bits"
.proc EffectWave
        tay
        lda EffectWavePage,y
        lsr a
        ora #$80
        sta wavePtr+1           ; its low byte stays 0: each page starts one
        lda param
        and #$F0
        ora EffectWaveRow,y
        tay
        lda (wavePtr),y
        rts
.endproc

; S3x as the conversion writes it: the vibrato's wave * 64 (CMD_VIBRATO_WAVE;
; S4x's is CmdTremoloWave).
.assert CMD_VIBRATO_WAVE = 40 && CMD_TREMOLO_WAVE = 41, error, "COMMANDS lists the wave commands at 40 and 41"
.proc CmdVibratoWave
        sta chVibratoWave,x
        rts
.endproc

; SCx and SDx as the conversion writes them (CMD_CUT_ON_TICK, CMD_DELAY_TO_TICK;
; the other S commands do nothing here). The delay: the channel's output
; waits (FL_DELAY) on the ticks before the tick A; on that tick the note
; starts on the chip.
.proc CmdDelayToTick
        cmp tick
        beq start
        bcc done                ; past it
        lda #FL_DELAY
        bne set
start:  lda #FL_PITCH | FL_RETRIG
set:    ora chFlags,x
        sta chFlags,x
done:   rts
.endproc
; The cut: volume 0 on the tick A.
.proc CmdCutOnTick
        cmp tick
        bne CmdDelayToTick::done
        lda #0
        jmp StoreVolume
.endproc

; T: tempo: set ($20+), up ($1y, at most 255), down ($0y, at least
; TICK_LOWEST_TEMPO).
.proc CmdT
        cmp #$20
        bcs set
        ldy tick                ; slides run on the ticks after the first, as in IT
        beq done
        cmp #$10
        bcc down
        and #$0F
        clc
        adc tempo
        bcc set
        lda #255
        bne set
down:   sta tmp0
        lda tempo
        sec
        sbc tmp0
        bcc low
        cmp #TICK_LOWEST_TEMPO
        bcs set
low:    lda #TICK_LOWEST_TEMPO
set:    sta tempo
        jmp SetTickStep
done:   rts
.endproc

.proc CmdNone
        rts
.endproc
