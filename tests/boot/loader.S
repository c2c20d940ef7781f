# A two-stage start kept in the reserved sectors of a FAT diskette.
#
# Stage 0 is the boot code of sector 0 (after the BIOS parameter block,
# which stays as it is): it reads sectors 1 to 3 to 0x7e00 and jumps there.
# Stage 1 (sector 1) prints its line on the first serial port, puts the
# boot sector kept in sector 3 at 0x7c00 and starts it with the boot drive
# in DL, as the BIOS would have.
        .code16
        .section .text
        .globl stage0
stage0:                                 # runs at 0x7c3e
        cli
        xor     %ax, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        mov     $0x7c00, %sp
        sti
        push    %dx                     # DL: the boot drive
        mov     $0x0203, %ax            # read 3 sectors
        mov     $0x0002, %cx            # cylinder 0, from sector 2 (LBA 1)
        xor     %dh, %dh                # head 0
        mov     $0x7e00, %bx
        int     $0x13
        pop     %dx
        jc      halt
        ljmp    $0, $0x7e00
halt:   hlt
        jmp     halt

        .section .stage1, "ax"
        .globl stage1
stage1:                                 # runs at 0x7e00
        push    %dx
        mov     $line, %si
next:   lodsb
        test    %al, %al
        jz      done
        mov     %al, %ah
        mov     $0x3fd, %dx             # line status: wait for an empty transmitter
wait:   in      %dx, %al
        test    $0x20, %al
        jz      wait
        mov     $0x3f8, %dx
        mov     %ah, %al
        out     %al, %dx
        jmp     next
done:   mov     $0x8200, %si            # sector 3: the boot sector to start
        mov     $0x7c00, %di
        mov     $256, %cx
        cld
        rep     movsw
        pop     %dx
        ljmp    $0, $0x7c00
line:   .asciz  "VELLOX-STAGE1 in the reserved sectors\r\n"
