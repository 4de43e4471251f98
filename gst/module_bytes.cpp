// The host module's bytes, as the build made them (SORVANE_MODULE_PATH), inside the element.
#ifndef SORVANE_MODULE_PATH
#error "SORVANE_MODULE_PATH names the built host module"
#endif

__asm__(".pushsection .rodata\n"
        ".balign 64\n"
        ".globl sorvane_module_bytes\n"
        ".hidden sorvane_module_bytes\n"
        "sorvane_module_bytes:\n"
        ".incbin \"" SORVANE_MODULE_PATH "\"\n"
        ".globl sorvane_module_end\n"
        ".hidden sorvane_module_end\n"
        "sorvane_module_end:\n"
        ".popsection\n");
