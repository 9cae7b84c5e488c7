; ---------------------------------------------------------------- channel and global volume
; M: channel volume 0..64; higher values are ignored, as in IT.
.proc CmdM
        ldy tick
        bne done
        cmp #65
        bcs done
        sta chChanVol,x
        jmp UpdateScale
done:   rts
.endproc

; N: channel volume slide, within 0..64.
.proc CmdN
        jsr SlideStep
        beq done
        lda chChanVol,x
        ldy #64
        jsr SlideWithin
        sta chChanVol,x
        jmp UpdateScale
done:   rts
.endproc

; V: global volume 0..128; higher values are ignored, as in IT.
.proc CmdV
        ldy tick
        bne done
        cmp #129
        bcs done
        sta globalVolume
        jmp ScaleAll
done:   rts
.endproc

; W: global volume slide, within 0..128.
.proc CmdW
        jsr SlideStep
        beq done
        lda globalVolume
        ldy #128
        jsr SlideWithin
        cmp globalVolume
        beq done                ; at its end: every scale as it is
        sta globalVolume
        jmp ScaleAll
done:   rts
.endproc

; This tick's step of an N or W slide, by IT's rules: xF (x > 0) up x and
; Fy (y > 0) down y on the first tick; x0 up x and 0y down y on the later
; ticks; other pairs nothing. tmp0 = A = the step, Z set: none; carry set:
; up.
.proc SlideStep
        jsr SplitParam
        ldy paramY
        cpy #15
        bne notFineUp
        cmp #1
        bcs first               ; xF: up x
        tya                     ; 0F: down 15, later
        bcc later
notFineUp:
        cmp #15
        bne coarse
        cpy #1
        bcc coarse              ; F0: up 15, later
        tya                     ; Fy: down y
        clc
first:  ldy tick
        beq done
none:   lda #0
        beq done
coarse: cpy #0
        beq later               ; x0: up x (the carry is set)
        cmp #0
        bne none                ; both nibbles: nothing
        tya                     ; 0y: down y
        clc
later:  ldy tick
        beq none
done:   sta tmp0
        ora #0
        rts
.endproc

; A moved by the step tmp0, up when the carry is set, within 0..Y.
.proc SlideWithin
        bcc down
        clc
        adc tmp0
        sty tmp0
        cmp tmp0
        bcc :+
        lda tmp0
:       rts
down:   sec
        sbc tmp0
        bcs :+
        lda #0
:       rts
.endproc

; chScale and FL_SCALED of channel X from its channel volume and the global
; volume: k = round(channel x global / 512), in sixteenths of full.
.proc UpdateScale
        lda chChanVol,x
        cmp #64
        beq fullChannel
        lda globalVolume        ; channel x global by shift and add: high
        bmi full                ; byte in A, low byte in tmp0
        sta tmp0
        lda #0
        ldy #8
        lsr tmp0
loop:   bcc :+
        clc
        adc chChanVol,x
:       ror a
        ror tmp0
        dey
        bne loop
scale:  adc #1                  ; the carry is clear: k = (high + 1) / 2,
        lsr a                   ; at most 16
        cmp #16                 ; the carry set: full
        tay
        lda ScaleNode,y
        sta chScale,x
        lda chFlags,x
        ora #FL_SCALED
        bcc :+
        eor #FL_SCALED
:       sta chFlags,x
        rts
full:   lda chChanVol,x         ; global 128: high = channel / 2
        lsr a
        clc
        bcc scale
fullChannel:
        lda globalVolume        ; channel 64 (the most): high = global / 4
        lsr a
        lsr a
        clc
        bcc scale
.endproc

; The song's channel volumes, from behind its module info record's address
; tables (ptr points at the last table, the instrument banks), or all 64
; when the song has none but a song before it had (volumesSet); every
; mapped channel's scale from them; idle = 0. Init runs it for either.
.proc StartVolumes
        ldy #CHANNELS-1
        lda idle
        sta volumesSet
        beq full
        lda ptr
        clc
        adc instrumentCount
        sta ptr
        bcc :+
        inc ptr+1
:       lda (ptr),y
        sta chChanVol,y
        dey
        bpl :-
        bmi scale
full:   lda #64
:       sta chChanVol,y
        dey
        bpl :-
scale:  iny
        sty idle
        jmp ScaleAll            ; a later song scales the channels it maps
.endproc

; UpdateScale for every mapped channel (the others sound nothing), each
; touched for the frame output; X is kept.
.proc ScaleAll
        lda #$FF
        sta touched
        stx tmp1
        ldx channelCount
        beq done
:       dex
        jsr UpdateScale
        cpx #0
        bne :-
done:   ldx tmp1
        rts
.endproc
