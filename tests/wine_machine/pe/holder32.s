# A 32-bit library that does nothing: its entry point (stdcall) agrees to every load.
        .text
        .globl _DllMain@12
_DllMain@12:
        movl $1, %eax
        ret $12
