; ---------------------------------------------------------------- init
; A = song number, from 0. Finds the song's module info record through the
; module table, reads its head and channel map, sets up the table pointers,
; the tick clock, the first pattern and the sound chips.
.proc Init
        sta tmp0
        lda #MODULE_BANK
        sta BANK_C000
        ; ptr = MODULE_TABLE + 3 * song
        lda #0
        sta ptr+1
        lda tmp0
        asl a
        rol ptr+1
        adc tmp0                ; carry is clear after the rol
        bcc :+
        inc ptr+1
        clc
:       adc #<MODULE_TABLE
        sta ptr
        lda ptr+1
        adc #>MODULE_TABLE
        sta ptr+1
.assert MODULE_TABLE_ENTRY_SIZE = 3, error, "an entry is address low, high, bank"
        ldy #2
        lda (ptr),y
        sta infoBank
        dey
        lda (ptr),y
        tax
        dey
        lda (ptr),y
        sta ptr
        stx ptr+1
        lda infoBank
        sta BANK_C000

        ldy #INFO_HEAD_SIZE-1   ; record bytes 0..9
:       lda (ptr),y
        sta tempo,y
        dey
        bpl :-
        jsr InitChips
        ldx #CHANNELS-1         ; channel map, record bytes 80..95
        ldy #INFO_CHANNEL_MAP+CHANNELS-1
:       lda (ptr),y
        sta channelMap,x
        dey
        dex
        bpl :-

        ; Table pointers: orders at 96, then the pattern and instrument tables.
        ldx #0
        lda #INFO_ORDERS
        jsr NextTable
        lda orderCount
        jsr NextTable
        lda patternCount
        jsr NextTable
        lda patternCount
        jsr NextTable
        lda patternCount
        jsr NextTable
        lda instrumentCount
        jsr NextTable
        lda instrumentCount
        jsr NextTable

        jsr SetTickStep         ; the converter writes no tempo below the lowest
        lda #0
        sta tickClock
        sta tickClock+1
        sta jumpPending
        lda #255
        sta lastFdsInstrument
        sta lastVrc7Patch

        lda channelCount
        cmp #CHANNELS+1
        bcc :+
        lda #CHANNELS
        sta channelCount
:       lda idle                ; the song's volumes (the record's volumes
        ora volumesSet          ; byte), or a song before it had some
        beq :+
        jsr StartVolumes
:       lda channelCount
        bne :+
        inc idle                ; no channel mapped: silence
:
        lda #255                ; no instrument looked up (the conversion writes
        ldx #CHANNELS-1         ; 0..254): a channel's first block looks its
:       sta chInsNum,x          ; instrument up
        dex
        bpl :-
        lda #0                  ; no channel sounds before its first block
        sta unsettled
        sta unsettled+1
        jmp StartOrder
.endproc

; orderTab + X = ptr + A; X += 2.
.proc NextTable
        clc
        adc ptr
        sta ptr
        sta orderTab,x
        lda ptr+1
        adc #0
        sta ptr+1
        sta orderTab+1,x
        inx
        inx
        rts
.endproc

; tickStep = round(TICK_DIVIDEND / tempo) = (TICK_DIVIDEND + tempo / 2) /
; tempo for tempo TICK_LOWEST_TEMPO..255, by long division: the dividend's
; top byte is below every tempo, so 16 quotient bits come from the lower 16
; bits, whose low byte is 0 and takes tempo / 2. X is kept.
.assert <TICK_DIVIDEND = 0 && ^TICK_DIVIDEND < TICK_LOWEST_TEMPO && TICK_DIVIDEND < $1000000, error, "SetTickStep divides a dividend of this shape"
.proc SetTickStep
        lda tempo
        lsr a
        sta tickStep            ; the dividend's lower bits + tempo / 2
        lda #>TICK_DIVIDEND
        sta tickStep+1
        lda #^TICK_DIVIDEND     ; remainder
        ldy #16
loop:   asl tickStep
        rol tickStep+1
        rol a
        bcs subtract            ; 256 and above: past any tempo
        cmp tempo
        bcc :+
subtract:
        sbc tempo               ; the carry is set on both ways here
        inc tickStep
:       dey
        bne loop
        rts
.endproc

; ---------------------------------------------------------------- play
.assert <TICK_PER_FRAME = 0, error, "Play adds the clock's high byte only"
.proc Play
        lda idle
        bne done
        lda tickClock+1         ; run the ticks that are due
        bmi clocked
tick:   jsr Tick
        lda idle                ; the song ended in this tick: no more ticks,
        bne output              ; its last frame output is the end's silence
        lda tickClock
        sec
        sbc tickStep
        sta tickClock
        lda tickClock+1
        sbc tickStep+1
        sta tickClock+1
        bpl tick
clocked:
        clc                     ; + TICK_PER_FRAME
        adc #>TICK_PER_FRAME
        sta tickClock+1
output: jmp FrameOutput
done:   rts
.endproc

; ---------------------------------------------------------------- tick
.proc Tick
        lda tick
        bne :+
        jsr ReadRow
:       lda rowMask0            ; the channels 0..7 this tick runs: the
        ora unsettled           ; frame output looks at them again
        ora touched
        sta touched
        jsr ProcessChannels
        inc tick
        lda tick
        cmp speed
        bcc Play::done
        lda #0
        sta tick
        lda jumpPending
        beq nextRow
        lda #0
        sta jumpPending
        lda jumpTarget
        jmp StartOrder
nextRow:
        inc row
        lda row
        cmp rowCount
        bne Play::done
        ldx orderIndex
        inx
        txa                     ; (into StartOrder)
end:
.endproc
.assert Tick::end = StartOrder, error, "Tick's last row goes on into StartOrder"

; ---------------------------------------------------------------- order list
; Starts the order list at position A: skips 254, wraps at 255 (and at the
; end of the 256 positions). A list without any pattern number, or the end
; of a song that stops there, sets idle.
; A pattern number beyond the song's patterns plays the empty pattern.
.assert ORDER_END = ORDER_SKIP + 1 && ORDER_END = $FF, error, "StartOrder tells the two apart by order"
.proc StartOrder
        ldx #2                  ; wraps allowed before giving up
next:   tay
        lda (orderTab),y
        cmp #ORDER_SKIP
        bcc found
        bne wrap                ; 255: back to order 0
        iny                     ; 254: skip
        tya
        bne next
wrap:   lda stopsAtEnd
        bne none
        dex
        beq none
        lda #0
        beq next
none:   inc idle
        rts
found:  sty orderIndex
        cmp patternCount
        bcs empty
        tay
        lda (patLoTab),y
        sta pat
        lda (patHiTab),y
        sta pat+1
        lda (patBankTab),y
        sta patternBank
        bcc load                ; (always: below patternCount)
empty:  lda #<EMPTY_ADDRESS
        sta pat
        lda #>EMPTY_ADDRESS
        sta pat+1
        lda #<EMPTY_BANK
        sta patternBank
load:   lda patternBank
        sta BANK_C000
.assert PAT_STREAM = PAT_ROWS + 1, error, "the row count, then the rows"
        ldy #PAT_ROWS
        lda (pat),y
        sta rowCount
        inc pat
        bne :+
        inc pat+1
:       jsr NextPatternBank
        lda infoBank
        sta BANK_C000
        lda #0
        sta row
        sta tick
        rts
.endproc

; ---------------------------------------------------------------- rows
; Reads the row masks (a group's later mask behind a mask other than 0) and
; the channels' blocks into the channel tables. Y counts the row's bytes
; from pat; pat moves past the row at the end.
.proc ReadRow
        lda patternBank
        sta BANK_C000
        tax
        inx
        stx BANK_D000
        ldy #0
        lda (pat),y
        sta rowMask0
        bne :+
        sta laterMask0
        iny
        bne group1              ; (always)
:       iny
        lda (pat),y             ; the group's later mask
        iny
        sta laterMask0
        lda rowMask0
        ldx #0
        jsr ReadGroup
        lda #0
group1: sta rowMask1            ; (0 with one group)
        sta laterMask1
        ldx channelCount
        cpx #CHANNELS_PER_GROUP
        bcc done
        lda (pat),y
        sta rowMask1
        iny
        cmp #0
        beq done
        lda (pat),y
        iny
        sta laterMask1
        lda rowMask1
        ldx #CHANNELS_PER_GROUP
        jsr ReadGroup
done:   tya
        clc
        adc pat
        sta pat
        bcc :+
        inc pat+1               ; (only a new page can reach $D000)
        jsr NextPatternBank
:       lda infoBank
        sta BANK_C000
        rts
.endproc

; Reads the blocks of the channels from X on whose bits are set in A, at
; (pat),Y on; returns with Y past the blocks. The values a block gives come
; in stream order: note, instrument, volume, command and parameter (and
; the second command and its parameter, or none).
.assert CELL_NOTE = 1 && CELL_INSTRUMENT = 2 && CELL_VOLUME = 4 && CELL_COMMAND = 8, error, "ReadGroup shifts the block mask out in stream order"
.assert EV_NOTE | EV_INSTRUMENT | EV_VOLUME | EV_COMMAND = $F0, error, "a block's events are its mask's high nibble"
.proc ReadGroup
        sta mask0
channel:
        lsr mask0
        bcc skip
        lda (pat),y             ; block mask
        iny
        cmp #CELL_READY_BLOCK
        beq full
        sta blockMask
        sta chEvents,x          ; (RunChannel reads the high nibble)
        lsr blockMask
        bcc :+
        lda (pat),y
        iny
        sta chNote,x
:       lsr blockMask
        bcc :+
        lda (pat),y
        iny
        sta chInstrument,x
:       lsr blockMask
        bcc :+
        lda (pat),y
        iny
        sta chVolumeColumn,x
:       lsr blockMask
        bcc skip
command:
        lda (pat),y             ; with CELL_SECOND_COMMAND: a second pair follows
        sta chCommand,x
        bmi second
        iny
        lda (pat),y
        iny
        sta chParameter,x
skip:   inx
        lda mask0
        bne channel
        rts
second: iny
        lda (pat),y
        iny
        sta chParameter,x
        lda (pat),y
        iny
        sta chCommand2,x
        lda (pat),y
        iny
        sta chParameter2,x
        bne skip                ; (always: Y is not 0 within a row)
full:   sta chEvents,x          ; every value given: no tests
        lda (pat),y
        iny
        sta chNote,x
        lda (pat),y
        iny
        sta chInstrument,x
        lda (pat),y
        iny
        sta chVolumeColumn,x
        bne command             ; (always: Y is not 0 within a row)
.endproc

; A read position that reached $D000 continues at $C000 in the next bank.
.proc NextPatternBank
        lda pat+1
        cmp #>(PATTERN_WINDOW + BANK_SIZE)
        bcc :+
        sbc #>BANK_SIZE
        sta pat+1
        inc patternBank
:       rts
.endproc
