; ---------------------------------------------------------------- frame output
; Once per frame, after the ticks: every mapped channel's vibrato, envelopes
; and pitch offset, then its sound source's registers.
.proc FrameOutput
        ldx #0
channel:
        cpx channelCount
        bcs done
        stx chan
        jsr ChannelOutput
        ldx chan
        inx
        bne channel
done:   rts
.endproc

.proc ChannelOutput
        lda chFlags,x
        sta frameFlags
        and #<~(FL_PITCH | FL_RETRIG)
        sta chFlags,x
        lsr a                   ; FL_ACTIVE
        bcc done
        and #FL_HELD >> 1
        sta heldNow
        lda chFlags,x
        and #FL_DELAY
        beq :+
        eor chFlags,x           ; SD: this frame is skipped
        sta chFlags,x
done:   rts
:       jsr SelectInstrument
        lda chTickPitchLo,x
        sta wp
        lda chTickPitchHi,x
        sta wp+1
        lda chTickVolume,x
        sta wv
        lda #128
        sta duty
        jsr InstrumentVibrato
        jsr Envelopes
        ldy #INS_PITCH          ; P + pitchOffset, not below 0
        lda (ins),y
        clc
        adc wp
        sta wp
        iny
        lda (ins),y
        adc wp+1
        sta wp+1
        bpl :+
        lda #0
        sta wp
        sta wp+1
:       lda ins+1               ; an unknown instrument (the empty record in
        cmp #>INSTRUMENT_WINDOW ; the image) stays silent
        bcs :+
        lda #0
        sta wv
:       ldy channelMap,x
        cpy #SOURCE_COUNT
        bcs done
        sty source
        lda SourceHi,y
        pha
        lda SourceLo,y
        pha
        rts
.endproc

; ---------------------------------------------------------------- instrument vibrato
; Every retrigger restarts it; then modDelay frames of delay, the depth
; growing by one every modSweep frames up to modDepth.
.proc InstrumentVibrato
        lda frameFlags
        and #FL_RETRIG
        beq run
        lda chFlags,x
        and #<~FL_MODACTIVE
        sta chFlags,x
        ldy #INS_MODDELAY
        lda (ins),y
        sta chModCounter,x
        lda #0
        sta chModPhase,x
        sta chModLevel,x
        rts
run:    lda chFlags,x
        and #FL_MODACTIVE
        bne active
        dec chModCounter,x
        bne done
        lda chFlags,x
        ora #FL_MODACTIVE
        sta chFlags,x
        bne sweep
active: ldy #INS_MODDEPTH      ; an instrument given without a note may have
        lda (ins),y             ; less depth than the level reached: cut it
        cmp chModLevel,x
        beq wave
        bcs grow
        sta chModLevel,x
        bcc wave
grow:   dec chModCounter,x
        bne wave
        inc chModLevel,x
        jsr sweep
wave:   lda frameFlags
        ora #FL_PITCH
        sta frameFlags
        ldy #INS_MODRATE
        lda (ins),y
        clc
        adc chModPhase,x
        sta chModPhase,x
        pha
        lda chModLevel,x
        and #15
        tay
        pla
        jsr WaveAt
        jmp AddWave
sweep:  ldy #INS_MODSWEEP
        lda (ins),y
        sta chModCounter,x
done:   rts
.endproc

; ---------------------------------------------------------------- envelopes
; Volume, pitch and duty envelopes in that order, each from its block in the
; channel's instrument cache; chEnvPos holds the channel's three positions,
; 16 bytes apart.
.proc Envelopes
        lda chEnvHi,x           ; volume
        beq pitchEnv
        sta env+1
        lda chEnvLo,x
        sta env
        ldy chEnvPos,x
        jsr StepEnvelope
        bcs pitchEnv
        sta chEnvPos,x
        lda tmp0
        bmi pitchEnv               ; 128 and above: V unchanged
        and #15
        tay
        lda VolumeDecode,y
        ldy wv                  ; V = d when V is 15, else V * d / 16
        cpy #15
        beq :+
        jsr ScaleVolume
:       sta wv
pitchEnv:
        lda chEnvHi+CHANNELS,x
        beq dutyEnv
        sta env+1
        lda chEnvLo+CHANNELS,x
        sta env
        ldy chEnvPos+CHANNELS,x
        jsr StepEnvelope
        bcs dutyEnv
        sta chEnvPos+CHANNELS,x
        lda tmp0                ; P += (node - 128) * 16
        eor #$80
        sta tmp1
        lsr a                   ; high byte: the signed value / 16
        lsr a
        lsr a
        lsr a
        bit tmp1
        bpl :+
        ora #$F0
:       sta tmp0
        lda tmp1
        asl a
        asl a
        asl a
        asl a
        clc
        adc wp
        sta wp
        lda tmp0
        adc wp+1
        sta wp+1
        lda frameFlags
        ora #FL_PITCH
        sta frameFlags
dutyEnv:
        lda chEnvHi+2*CHANNELS,x
        beq done
        sta env+1
        lda chEnvLo+2*CHANNELS,x
        sta env
        ldy chEnvPos+2*CHANNELS,x
        jsr StepEnvelope
        bcs done
        sta chEnvPos+2*CHANNELS,x
        lda tmp0                ; D = node
        sta duty
done:   rts
.endproc

; Steps the envelope block at env from position Y: y = position + 1; a byte
; below 254 is the node; 255 p continues at p; 254 p continues at p while the
; note is held, else behind p. At most three control pairs are followed in a
; frame; then the envelope gives no value this frame and keeps its position.
; Returns carry clear, the node in tmp0 and its position in A; carry set when
; there is none.
.proc StepEnvelope
        iny
        lda (env),y
        cmp #ENV_LOOP
        bcs control
found:  sta tmp0
        tya
        rts
control:
        lda #2
        sta envPairs
        lda (env),y
read:   cmp #ENV_LOOP
        bcc found
        bne jump                ; 255: always
        lda heldNow             ; 254: loop while held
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
        rts
.endproc

; A = d * wv / 16 for d, wv in 0..15, by quarter squares:
; d * V = q(d + V) - q(|d - V|), q(n) = n * n / 4 rounded down.
.proc ScaleVolume
        sta tmp0
        clc
        adc wv
        tay
        lda QuarterSquare,y
        sta tmp1
        lda tmp0
        sec
        sbc wv
        bcs :+
        eor #$FF                ; carry is clear: negate
        adc #1
:       tay
        lda tmp1
        sec
        sbc QuarterSquare,y
        lsr a
        lsr a
        lsr a
        lsr a
        rts
.endproc

; ---------------------------------------------------------------- wave
; A = W(i, Y) for phase A: i = phase AND 15, mirrored when phase AND 16.
; The sign (phase AND 32: subtract) stays in wavePhase.
.proc WaveAt
        sta wavePhase
        tya
        asl a
        asl a
        asl a
        asl a
        sta tmp0
        lda wavePhase
        and #$10
        beq :+
        lda #$0F
:       eor wavePhase
        and #$0F
        ora tmp0
        tay
        lda Wave,y
        rts
.endproc

; wp += A, or -= A when wavePhase AND 32.
.proc AddWave
        sta tmp0
        lda wavePhase
        and #$20
        bne minus
        lda wp
        clc
        adc tmp0
        sta wp
        bcc :+
        inc wp+1
:       rts
minus:  lda wp
        sec
        sbc tmp0
        sta wp
        bcs :+
        dec wp+1
:       rts
.endproc

; ---------------------------------------------------------------- pitch
; P = wp (0 and above) in 1/64 semitones: octave k = P / 768 in tmp2,
; i = (P mod 768) / 4 in Y, half = (P mod 768) / 2 AND 1 (the odd 1/32).
; The high byte's octave and place in it come from a table below P = 12288.
; X is not kept.
.proc PitchSplit
        ldy wp+1
        cpy #48
        bcs high
        lda OctaveSplit,y
        and #$0F
        sta tmp2
        eor OctaveSplit,y       ; (high mod 3) * 64
low:    sta tmp0                ; i = (high mod 3) * 64 + low / 4
        lda wp
        lsr a
        lsr a
        ora tmp0
        tay
        lda wp
        and #2
        sta half
        rts
high:   tya                     ; k = high byte / 3
        ldy #0
:       cmp #3
        bcc :+
        sbc #3
        iny
        bne :-
:       sty tmp2
        lsr a                   ; (high mod 3) * 64
        ror a
        ror a
        jmp low
.endproc

; Timer period (2A03, MMC5, VRC6, FME7): T(192 - i) / 8, or
; (T(192 - i) + T(191 - i)) / 16 for the odd 1/32, shifted right by k.
.proc Period
        jsr PitchSplit
        tya
        eor #$FF                ; 192 - i
        sec
        adc #192
        tay
        lda OctaveLo,y
        sta period
        lda OctaveHi,y
        sta period+1
        ldx #3
        lda half
        beq :+
        lda period
        clc
        adc OctaveLo-1,y
        sta period
        lda period+1
        adc OctaveHi-1,y
        sta period+1
        inx
:       txa
        clc
        adc tmp2
        cmp #16
        bcc ShiftPeriod
        lda #16
.endproc
; period >>= A (1 and above); X = chan.
.proc ShiftPeriod
        cmp #8
        bcc word
        ldx period+1            ; a whole byte at once, then 8-bit shifts
        stx period
        ldx #0
        stx period+1
        sbc #8
        beq done
        tax
        lda period
:       lsr a
        dex
        bne :-
        sta period
        ldx chan
        rts
word:   tax
        lda period+1
:       lsr a
        ror period
        dex
        bne :-
        sta period+1
done:   ldx chan
        rts
.endproc

; Frequency (N106, VRC7, FDS): T(i), or (T(i) + T(i + 1)) / 2 for the odd
; 1/32, shifted right by 15 - k (not at all from k = 15 on).
.proc Frequency
        jsr PitchSplit
        lda OctaveLo,y
        sta period
        lda OctaveHi,y
        sta period+1
        lda half
        beq :+
        lda period
        clc
        adc OctaveLo+1,y
        sta period
        lda period+1
        adc OctaveHi+1,y
        ror a
        sta period+1
        ror period
:       lda #15
        sec
        sbc tmp2
        beq :+
        bcs ShiftPeriod
:       ldx chan
        rts
.endproc

; A = semitone P / 64, 255 for P of 16320 and above.
.proc Semitone
        lda wp+1
        cmp #$40
        bcs high
        sta tmp0
        lda wp
        asl a
        rol tmp0
        asl a
        rol tmp0
        lda tmp0
        rts
high:   lda #255
        rts
.endproc
