# A 64-bit Windows program that loads holder.dll (from its own folder, searched first) and then
# sleeps until it is ended; exit code 3 when the library cannot be loaded.
        .section .rdata,"dr"
library: .asciz "holder.dll"
        .text
        .globl start
start:
        subq $40, %rsp
        leaq library(%rip), %rcx
        call *__imp_LoadLibraryA(%rip)
        testq %rax, %rax
        jz failed
        movl $0xFFFFFFFF, %ecx
        call *__imp_Sleep(%rip)
failed:
        movl $3, %ecx
        call *__imp_ExitProcess(%rip)
