; quavin NSF playback driver.
;
; Loaded at $8000 by the NSF player; init at $8000, play at $8003.

.segment "HEADER"
        jmp Init                ; $8000
        jmp Play                ; $8003
        .byte 0,0,0,0,0,0,0,0,0,0   ; $8006 animal name, stamped by the writer
        .byte 0,0,0,0,0,0,0,0       ; $8010 unused
        .byte "ORBLIK v1.0 "        ; $8018 version text

.segment "CODE"
Init:
        rts
Play:
        rts

.segment "RODATA"
; An empty 64-row pattern: the row count and two zero masks per row.
.export EmptyPattern
EmptyPattern:
        .byte 64
        .res 128, 0

        .include "tables.inc"
