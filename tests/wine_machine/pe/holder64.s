# A 64-bit library that does nothing: its entry point agrees to every load.
        .text
        .globl DllMain
DllMain:
        movl $1, %eax
        ret
