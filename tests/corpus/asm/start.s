    .text
    .globl main
main:
    call setup
    CALLQ foo
    callq foo
    call *%rax
    ret
setup:
    bl printf
    beq skip
    cbz x0, skip
    jmp $0x10
    mov %eax, %ebx
    ret
    jal ra, func
    call qword ptr [rip + target]
    jmp *table
