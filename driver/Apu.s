; ---------------------------------------------------------------- 2A03
; Sound sources 0..4. Each runs with X = channel, wp = P, wv = V, duty = D,
; frameFlags, ins = the instrument record.

; The pulses' duty and volume byte: D, or duty 2 and constant volume for
; none (128), with V.
.macro PULSE_CONTROL
        .local write
        lda duty
        cmp #128
        bne write
        lda #$B0
write:  ora wv
.endmacro

; Pulse 1 and 2: $4000 + 4 * code; last high byte slot = code.
.proc SourcePulse
        lda source
        asl a
        asl a
        sta reg
        lda #$40
        sta reg+1
        lda source
.endproc
; Pulse with its registers at reg and its last high byte in lastHigh + A.
; The high byte restarts the phase: a 2A03 pulse writes it when a note
; starts; while a note is held, a change goes through the sweep unit (shift
; 7 from a low byte of $FF adds one to the high byte, from $00 takes one off;
; a $4017 write clocks it at once), one clock per step. The frame counter's
; own half-frame clocks must not fall between the sweep on and off: a first
; $4017 write, the sweep still off, restarts the counter, whose next
; half-frame clock is 14913 cycles away. MMC5 pulses (slots 2, 3) have no
; sweep unit and write it when it changes.
.proc PulseAt
        sta tmp3
        lda frameFlags
        and #FL_RETRIG
        beq :+
        ldy #0
        tya
        sta (reg),y
:       lda frameFlags
        and #FL_PITCH
        beq control
        jsr Period11
        ldx tmp3
        lda period+1
        bne :++
        lda #8                  ; below 8 a 2A03 pulse is muted: 8 is the top (MMC5 too)
        cmp period
        bcc :+
        sta period
:       lda #0
:       ora #$F8                ; Y = the high byte
        tay
        lda frameFlags
        and #FL_RETRIG
        beq held
        cpx #2
        bcs held                ; a 2A03 pulse's note start writes it
high:   tya
        ldy #3
        sta (reg),y
        bne last
held:   tya
        sec
        sbc lastHigh,x
        beq low
        cpx #2
        bcs high                ; MMC5: when it changes
        sty tmp1
        ldx #$FF                ; up: add from a low byte of $FF
        cmp #$80
        bcc :+
        eor #$FF                ; down: subtract from $00, -A steps
        adc #0
        ldx #0
:       sta tmp0
        lda #$C0                ; the frame counter restarted
        sta $4017
        txa
        and #$08
        eor #$8F                ; enabled, shift 7, negate when going down
        ldy #1
        sta (reg),y
step:   txa                     ; each clock moves the high byte by one
        iny
        sta (reg),y
        dey
        lda #$C0                ; clock it now
        sta $4017
        dec tmp0
        bne step
        lda #$08                ; sweep off again, as at init
        sta (reg),y
        ldx tmp3
        lda tmp1
last:   sta lastHigh,x
low:    lda period
        ldy #2
        sta (reg),y
control:
        PULSE_CONTROL
        ldy #0
        sta (reg),y
        ldx chan
        rts
.endproc

; Pulse 1 and 2 (Y = the code) when only V or D moved: the duty and volume
; byte alone; the triangle (2) its linear counter.
.proc PulseLevel
        cpy #2
        beq TriangleVolume
        tya
        asl a
        asl a
        tay
        PULSE_CONTROL
        sta $4000,y
        rts
.endproc

; Triangle: silenced by the linear counter alone, so its period stays.
.proc SourceTriangle
        lda frameFlags
        and #FL_RETRIG
        beq :+
        lda #$80
        sta $4008
:       lda frameFlags
        and #FL_PITCH
        beq TriangleVolume
        jsr Period11
        lda period
        sta $400A
        lda period+1
        ora #$F8
        sta $400B
.endproc
; The triangle's linear counter: sounding or silent by V.
.proc TriangleVolume
        lda wv
        beq :+
        lda #$FF
        bne :++
:       lda #$80
:       sta $4008
        rts
.endproc

; Noise: period from the duty envelope or from the pitch.
.proc SourceNoise
        lda frameFlags
        and #FL_RETRIG
        beq :+
        lda #$08
        sta $400C
:       lda duty
        bmi pitch
        cmp #16
        bcc write
        sbc #16
        ora #$80
        bne write
pitch:  SEMITONE >(NOISE_NOTES * 64), highest
        ldy tmp0
        lda NoisePeriod,y
        bcc short               ; (the carry is clear)
highest:
        lda #0                  ; the highest semitones: period 0
short:  ldy chInsLo,x           ; the record's short noise flag
        sty ins
        ldy chInsHi,x
        sty ins+1
.assert NOISE_SHORT = $80, error, "the record holds the short sequence as $400E takes it"
        ldy #INS_TYPEBLOCK+NOISE_MODE
        ora (ins),y
write:  sta $400E
        lda #$78
        sta $400F
        lda wv
        ora #$30
        sta $400C
        rts
.endproc

; DPCM: a retrigger starts the instrument's sample.
.proc SourceDpcm
        lda wv
        beq stop
        jsr UseRecord           ; the sample and its loop flag
        ldy #INS_TYPE           ; only a dpcm record names a sample: any
        lda (ins),y             ; other instrument is silent here, so that
        cmp #TYPE_DPCM          ; no other type block maps a bank
        beq play
stop:   lda #$0F                ; volume 0 stops the sample
        sta $4015
        rts
play:   lda frameFlags
        and #FL_RETRIG
        beq rate
        lda #$0F
        sta $4015
.assert DPCM_ADDRESS = DPCM_BANK + 1 && DPCM_LENGTH = DPCM_ADDRESS + 1, error, "the dpcm type block is bank, address, length"
        ldy #INS_TYPEBLOCK+DPCM_BANK ; bank, address, length, loop flag
        lda (ins),y
        sta BANK_E000
        clc
        adc #1
        sta BANK_F000
        lda #$40
        sta $4011
        iny
        lda (ins),y
        sta $4012
        iny
        lda (ins),y
        sta $4013
        jsr rate
        lda #$1F
        sta $4015
        rts
rate:   lda duty
        bmi pitch
        cmp #16
        bcc write
        and #$EF
        ora #DPCM_LOOP_FLAG
write:  sta $4010
done:   rts
pitch:  lda frameFlags
        and #FL_PITCH
        beq done
        jsr Semitone
        sec
        sbc #50
        bcs :+
        lda #0
        beq loop
:       cmp #34
        bcc :+
        lda #15
        bne loop
:       tay
        lda DpcmRate,y
loop:   ldy #INS_TYPEBLOCK+DPCM_LOOP
        ora (ins),y
        jmp write
.endproc

