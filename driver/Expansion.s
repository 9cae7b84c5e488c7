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
        jsr Period              ; period and enable bit with every output
                                ; (a retrigger cleared the enable bit), as
                                ; mednafen plays them
        ldy #1
        lda period
        sta (reg),y
        iny
        lda period+1
        ora #$80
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
; Channel n = code - 8, registers $40 + 8n .. $47 + 8n. The phase registers
; ($41, $43, $45 + 8n) are written on a retrigger only: the chip keeps the
; wave position in them, so writing them on other frames would restart the
; wave sixty times a second.
.proc SourceN106
        lda source
        asl a
        asl a
        asl a
        ora #$C0                ; (code - 8) * 8 + $40, auto-increment bit set
        sta tmp3
        lda frameFlags
        and #FL_RETRIG
        beq :+
        lda tmp3
        eor #$87                ; $47 + 8n, one register
        sta N106_ADDRESS
        lda #$70
        sta N106_DATA
:       jsr FrequencyBase       ; F = frequency * 8, 18 bits: the base
        lda #12                 ; >> (12 - k), rounded
        sec
        sbc tmp2
        bcc high
        beq :+
        jsr ShiftPeriod
:       lda #0
        beq top
high:   eor #$FF                ; k above 12: << (k - 12), up to 3
        cmp #3
        bcs clamp
        tay
        lda #0
:       asl period
        rol period+1
        rol a
        dey
        bpl :-
        bmi top
clamp:  lda #$FF                ; from A#8 up: the highest frequency
        sta period
        sta period+1
        lda #3
top:    ora #$F0                ; F top bits, 16-sample wave
        sta half
        .assert half = period + 2, error, "F low, middle and top must be consecutive"
        ldy tmp3
        sty N106_ADDRESS
        clc
        ldx #0                  ; F low, middle, top; the carry stays clear
freq:   lda period,x
        sta N106_DATA
        iny
        iny
        lda frameFlags
        and #FL_RETRIG
        beq :+
        lda period,x            ; retrigger: the phase gets the same bytes
        sta N106_DATA
        bcc :++
:       sty N106_ADDRESS        ; otherwise on to the next frequency register
:       inx
        cpx #3
        bne freq
        lda duty                ; wave address; none given: the wave at 0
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
patch:  sty tmp1
        tya
        clc
        adc #INS_TYPEBLOCK+FM_PATCH
        tay
        lda (ins),y
        ldy tmp1
        jsr Vrc7Write
        iny
        cpy #FM_PATCH_SIZE
        bne patch
level:  ldy wv
        bne :+
        lda chEnvHi,x           ; a note off without a volume envelope (the
        bne silent              ; tick volume kept): the key off, the
        lda chTickVolume,x      ; patch's release at the note's pitch and
        bne release             ; volume
silent: lda tmp3
        ora #$10                ; volume 0: frequency 0, key on: silent at once
        tay
        lda #0
        jsr Vrc7Write
        lda tmp3
        ora #$20
        tay
        lda #$10
        jmp Vrc7Poke
:       lda Vrc7Attenuation-1,y ; instrument and volume
        ora duty
        pha
        lda tmp3
        ora #$30
        tay
        pla
        jsr Vrc7Poke            ; the frequency takes longer than the wait
release:
        jsr Vrc7Frequency
        lda tmp1                ; block, F-number bit 8
        asl a
        ora period+1
        tay
        lda chFlags,x
        and #FL_RELEASED
        bne :+
        lda wv                  ; volume 0 here: a release
        beq :+
        tya
        ora #$10                ; key on
        tay
:       sty tmp0
        lda tmp3
        ora #$20
        tay
        lda tmp0
        jsr Vrc7Write
        lda tmp3
        ora #$10
        tay
        lda period
        jmp Vrc7Poke
.endproc

; The F-number (below 512, in period) and block (tmp1) of P: the frequency
; F = T >> (15 - k) as F-number << block: T >> 6 in block k - 9, or in block
; 0 below k = 9 T >> (15 - k); rounded, still below 512 (T(191) and below
; are under 511.5 x 64). From block 8 on (G-9 up) the highest F-number of
; block 7.
.proc Vrc7Frequency
        jsr FrequencyBase
        lda tmp2
        sec
        sbc #9
        bcs :+
        eor #$FF                ; block 0: shift 15 - k = 6 + (8 - k) + 1
        adc #7
        ldy #0
        sty tmp1
        jmp ShiftPeriod
:       sta tmp1
        lda #6
        jsr ShiftPeriod
        lda tmp1
        cmp #8
        bcc :+
        lda #7                  ; the top of the chip's range
        sta tmp1
        lda #$FF
        sta period
        lda #1
        sta period+1
:       rts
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
        jsr PeriodX             ; f = CPU / (32 x period), no + 1
        ldy #$0F
        jsr ClampPeriod
        lda tmp3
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
