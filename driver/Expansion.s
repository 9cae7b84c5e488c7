; ---------------------------------------------------------------- expansion chips
; Register ports.
N106_ADDRESS    = $F800         ; bit 7: auto-increment
N106_DATA       = $4800
VRC7_SELECT     = $9010
VRC7_DATA       = $9030
FME7_SELECT     = $C000
FME7_DATA       = $E000

; Init: the N106 wave memory, the 2A03, then the other chips the song uses
; (ptr = module info record).
.proc InitChips
        lda expansionChips
        and #CHIP_N106
        beq mmc5
        lda #$40 | $80          ; sound memory $40..$7F cleared
        sta N106_ADDRESS
        lda #0
        ldx #64
:       sta N106_DATA
        dex
        bne :-
        lda #$7F                ; eight channels
        sta N106_ADDRESS
        lda #$70
        sta N106_DATA
        lda #$00 | $80          ; wave memory from record bytes 16..79
        sta N106_ADDRESS
        ldy #INFO_N106_WAVE
:       lda (ptr),y
        sta N106_DATA
        iny
        cpy #INFO_N106_WAVE + INFO_N106_WAVE_SIZE
        bne :-
mmc5:   lda #$0F                ; 2A03: four channels on, sweeps off
        sta $4015
        lda #$08
        sta $4001
        sta $4005
        lda expansionChips
        and #CHIP_MMC5
        beq fme7
        lda #$03
        sta $5015
fme7:   lda expansionChips
        and #CHIP_FME7
        beq vrc7
        ldy #13                 ; registers 13 down to 0 cleared
        lda #0
:       jsr Fme7Write
        dey
        bpl :-
        ldy #7                  ; tones on, noise off
        lda #$38
        jsr Fme7Write
vrc7:   lda expansionChips
        and #CHIP_VRC7
        beq done
        ldy #$25                ; keys off
        lda #0
:       jsr Vrc7Write
        dey
        cpy #$1F
        bne :-
done:   rts
.endproc

.proc Fme7Write
        sty FME7_SELECT
        sta FME7_DATA
        rts
.endproc

; The VRC7 needs 6 CPU cycles between the address and the data write and 42
; after the data write before the next address. Vrc7Write waits them: from
; the data write, 36 cycles to its return and at least 12 more (the next
; call) to the next address. Vrc7Poke does not wait: for a write followed by
; more than 42 cycles of other work anyway.
.proc Vrc7Write
        jsr Vrc7Poke
        jsr wait
        jsr wait
wait:   rts
.endproc

.proc Vrc7Poke
        sty VRC7_SELECT
        nop
        nop
        sta VRC7_DATA
        rts
.endproc

; ---------------------------------------------------------------- VRC6
; Pulse 1, 2 and sawtooth at $9000, $A000, $B000 (codes 5, 6, 7).
.proc SourceVrc6
        lda source
        asl a
        asl a
        asl a
        asl a
        adc #$40
        sta reg+1
        lda #0
        sta reg
        ldy #2
        lda frameFlags
        and #FL_RETRIG
        beq :+
        lda #0
        sta (reg),y
:       ldy wv
        lda SawVolume,y
        ldx source
        cpx #7
        beq :+
        tya
        ora duty
:       ldy #0
        sta (reg),y
        ldx chan
        lda frameFlags          ; period and enable bit with every output
        and #FL_PITCH           ; (a retrigger cleared the enable bit), as
        beq :+                  ; mednafen plays them; converted when P moved
        jsr Period
        ldx chan
        lda period
        sta chMemoLo,x
        lda period+1
        ora #$80
        sta chMemoHi,x
:       ldy #1
        lda chMemoLo,x
        sta (reg),y
        iny
        lda chMemoHi,x
        sta (reg),y
        rts
.endproc

; ---------------------------------------------------------------- MMC5
; Pulses at $5000 and $5004 (codes 22, 23), last high bytes in slots 2, 3.
.proc SourceMmc5
        lda source
        sec
        sbc #22
        asl a
        asl a
        sta reg
        lda #$50
        sta reg+1
        lda source
        sec
        sbc #20
        jmp PulseAt
.endproc

; ---------------------------------------------------------------- N106
; F = frequency x 8 (18 bits, period .. period + 2): T(i) / 2^(12 - k), from
; k = 13 on shifted left, up to 3 bits; then the highest frequency.
.proc N106Frequency
        lda #0
        sta period+2
        PITCH_SPLIT N106Top
        PITCH_READ N106ShiftLo, N106ShiftHi, frequency
.endproc
N106Left3:
        asl period
        rol a
        rol period+2
N106Left2:
        asl period
        rol a
        rol period+2
N106Left1:
        asl period
        rol a
        rol period+2
        sta period+1
        rts
N106Top:                        ; from A#8 up
        lda #$FF
        sta period
        sta period+1
        lda #3
        sta period+2
        rts

; Channel n = code - 8, registers $40 + 8n .. $47 + 8n. The phase registers
; ($41, $43, $45 + 8n) are written on a retrigger only: the chip keeps the
; wave position in them, so writing them on other frames would restart the
; wave sixty times a second.
.proc SourceN106
        lda frameFlags          ; P moving (or moved by a vibrato on every
        and #FL_PITCH | FL_RETRIG ; frame): its frequency anew
        ora chInsModDepth,x
        bne convert
        lda wp                  ; P still: as kept the last time it stood
        cmp chMemoPitchLo,x     ; still, if it is that P
        bne convert
        lda wp+1
        cmp chMemoPitchHi,x
        bne convert
        lda chMemoLo,x
        sta period
        lda chMemoHi,x
        sta period+1
        lda chMemoTop,x
        sta period+2
        jmp write
convert:
        jsr N106Frequency
        lda period+2
        ora #$F0                ; 16-sample wave
        sta period+2
        ldx chan
        lda frameFlags
        and #FL_PITCH | FL_RETRIG
        ora chInsModDepth,x
        bne write
        lda wp
        sta chMemoPitchLo,x
        lda wp+1
        sta chMemoPitchHi,x
        lda period
        sta chMemoLo,x
        lda period+1
        sta chMemoHi,x
        lda period+2
        sta chMemoTop,x
write:  lda source
        asl a
        asl a
        asl a
        ora #$C0                ; (code - 8) * 8 + $40, auto-increment bit set
        tay
        lda frameFlags
        and #FL_RETRIG
        beq held
        tya
        eor #$87                ; $47 + 8n, one register
        sta N106_ADDRESS
        lda #$70
        sta N106_DATA
        sty N106_ADDRESS        ; from $40 + 8n on, the phase registers
        lda period              ; given the frequency's bytes
        sta N106_DATA
        sta N106_DATA
        lda period+1
        sta N106_DATA
        sta N106_DATA
        lda period+2
        sta N106_DATA
        sta N106_DATA
        bne wave
held:   sty N106_ADDRESS        ; the frequency registers alone
        lda period
        sta N106_DATA
        iny
        iny
        sty N106_ADDRESS
        lda period+1
        sta N106_DATA
        iny
        iny
        sty N106_ADDRESS
        lda period+2
        sta N106_DATA
        iny
        iny
        sty N106_ADDRESS
wave:   lda duty                ; wave address; none given: the wave at 0
        bpl :+
        lda #0
:       sta N106_DATA
        lda wv
        ora #$70
        sta N106_DATA
        rts
.endproc

; ---------------------------------------------------------------- VRC7
; Channel n = code - 16. A retrigger with a vrc7c instrument loads its custom
; patch unless the chip holds that instrument's patch already. The last
; write of a channel needs no wait: the next channel's output comes first.
.proc SourceVrc7
        lda source
        sec
        sbc #16
        sta tmp3
        lda frameFlags
        and #FL_RETRIG
        beq level
        lda tmp3                ; key off; the record look-up and the patch or
        ora #$20                ; volume that follow take longer than the wait
        tay
        lda #0
        jsr Vrc7Poke
        jsr UseRecord           ; custom patch of a vrc7c instrument
        ldy #INS_TYPE
        lda (ins),y
        cmp #TYPE_VRC7_CUSTOM
        bne level
        lda chInstrument,x
        cmp lastVrc7Patch
        beq level
        sta lastVrc7Patch
        ldx #0                  ; registers 0..7
        ldy #INS_TYPEBLOCK+FM_PATCH
patch:  stx VRC7_SELECT
        lda (ins),y
        sta VRC7_DATA
        iny                     ; 42 cycles to the next address
        inx
        jsr wait
        jsr wait
        pha
        pla
        cpx #FM_PATCH_SIZE
        bne patch
        ldx chan
level:  ldy wv
        bne :+
        lda chEnvHi,x           ; a note off without a volume envelope (the
        bne silent              ; tick volume kept): the key off, the
        lda chTickVolume,x      ; patch's release at the note's pitch and
        bne release             ; volume
silent: lda #$FF                ; (no F-number kept)
        sta chMemoHi,x
        lda tmp3
        ora #$10                ; volume 0: frequency 0, key on: silent at once
        tay
        lda #0
        jsr Vrc7Write
        lda tmp3
        ora #$20
        tay
        lda #$10
        jmp Vrc7Poke
:       lda source              ; $30 + n: instrument and volume
        ora #$20
        sta VRC7_SELECT
        lda Vrc7Attenuation-1,y
        ora duty
        sta VRC7_DATA           ; the frequency takes longer than the wait
release:
        lda frameFlags          ; P stayed: its F-number as converted last
        and #FL_PITCH           ; (none after a silent frame)
        bne convert
        lda chMemoHi,x
        bmi convert
        sta tmp1
        lda chMemoLo,x
        sta period
        jmp known
convert:
        jsr Vrc7Frequency
        ldx chan
        lda tmp1                ; block, F-number bit 8
        ora period+1
        sta tmp1
known:  ldy tmp1
        lda chFlags,x
        and #FL_RELEASED
        bne :+
        lda wv                  ; volume 0 here: a release
        beq :+
        tya
        ora #$10                ; key on
        tay
:       lda source              ; $20 + n
        eor #$30
        sta VRC7_SELECT
        tya
        nop
        sta VRC7_DATA
        lda tmp1                ; 42 cycles to the next address: kept for the
        sta chMemoHi,x          ; frames P stays
        lda period
        sta chMemoLo,x
        jsr wait
        nop
        nop
        nop
        nop
        lda source              ; $10 + n: F-number low
        sta VRC7_SELECT
        lda period
        sta VRC7_DATA
wait:   rts
.endproc

; The F-number (below 512, in period) and block (times 2, tmp1) of P: the frequency
; F = T >> (15 - k) as F-number << block: T >> 6 in block k - 9, or in block
; 0 below k = 9 T >> (15 - k); rounded, still below 512 (T(191) and below
; are under 511.5 x 64). From block 8 on (G-9 up) the highest F-number of
; block 7.
.proc Vrc7Frequency
        PITCH_SPLIT top
        lda Vrc7Block,x
        sta tmp1
        PITCH_READ Vrc7ShiftLo, Vrc7ShiftHi, frequency
top:    lda #7 * 2              ; the top of the chip's range
        sta tmp1
        lda #$FF
        sta period
        lda #1
        sta period+1
        rts
.endproc

; ---------------------------------------------------------------- FME7
; Channel n = code - 24: period registers 2n, 2n + 1, volume 8 + n.
.proc SourceFme7
        lda source
        sec
        sbc #24
        sta tmp3
        lda frameFlags
        and #FL_RETRIG
        beq :+
        lda tmp3
        ora #8
        tay
        lda #0
        jsr Fme7Write
:       lda frameFlags
        and #FL_PITCH
        beq :+
        jsr Period              ; f = CPU / (32 x period): X, at most $FFF
        inc period
        bne write
        inc period+1
        ldy #$0F
        jsr ClampPeriod
write:  lda tmp3
        asl a
        tay
        lda period
        jsr Fme7Write
        iny
        lda period+1
        jsr Fme7Write
:       ldy wv                  ; the volume register is logarithmic
        lda Fme7Volume,y
        pha
        lda tmp3
        ora #8
        tay
        pla
        jmp Fme7Write
.endproc

; ---------------------------------------------------------------- FDS
; The waveform (at the record's wave address, behind its envelope blocks)
; is loaded only when the instrument changes.
.proc SourceFds
        lda frameFlags
        and #FL_RETRIG
        beq :+
        lda #$80
        sta $4080
:       lda chInstrument,x
        cmp lastFdsInstrument
        beq pitch
        sta lastFdsInstrument
        jsr UseRecord
        ldy #INS_WAVE
        lda (ins),y
        sta env
        iny
        lda (ins),y
        sta env+1
        lda #$80                ; wave memory writable
        sta $4089
        ldy #0
:       lda (env),y
        sta $4040,y
        iny
        cpy #INS_FDS_WAVE_SIZE
        bne :-
        lda #0
        sta $4089
pitch:  lda frameFlags
        and #FL_PITCH
        beq :+
        jsr Frequency
        ldy #$0F                ; 12 bits: from A-7 up the highest pitch
        jsr ClampPeriod
        lda period
        sta $4082
        lda period+1
        ora #$40
        sta $4083
:       lda wv                  ; gain 2V: the FDS output stops growing at 32
        asl a
        ora #$80
        sta $4080
        rts
.endproc
