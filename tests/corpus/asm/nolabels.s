    call helper
    jmp done
