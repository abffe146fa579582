# The 32-bit loader64.s: loads holder.dll from its own folder and sleeps until it is ended.
        .section .rdata,"dr"
library: .asciz "holder.dll"
        .text
        .globl _start
_start:
        pushl $library
        call *__imp__LoadLibraryA@4
        testl %eax, %eax
        jz failed
        pushl $0xFFFFFFFF
        call *__imp__Sleep@4
failed:
        pushl $3
        call *__imp__ExitProcess@4
