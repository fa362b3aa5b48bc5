/* A stub for every function of LazySymbols.def, under the function's own
   name. The first call goes through the resolver, which opens the library,
   looks the function up and puts it in the stub's slot; later calls jump
   straight there. Arguments in registers are kept across the resolver; the
   stub leaves no frame, so the function returns to the caller itself. */
#include "platform/photo/LazyLibraries.h"

#define LAZY(lib, name)                                  \
    .text;                                               \
    .globl name;                                         \
    .type name, @function;                               \
    .p2align 4;                                          \
name:                                                    \
    jmp *imafolio_lazy_##name(%rip);                     \
imafolio_lazy_first_##name:                              \
    leaq imafolio_lazy_##name(%rip), %r11;               \
    jmp imafolio_lazy_common;                            \
    .size name, . - name;                                \
    .data;                                               \
    .p2align 3;                                          \
imafolio_lazy_##name:                                    \
    .quad imafolio_lazy_first_##name;                    \
    .quad imafolio_lazy_name_##name;                     \
    .quad IMAFOLIO_LAZY_##lib;                           \
    .section .rodata.str1.1, "aMS", @progbits, 1;        \
imafolio_lazy_name_##name:                               \
    .asciz #name;

#include "platform/photo/LazySymbols.def"

    .text
    .p2align 4
    .type imafolio_lazy_common, @function
/* %r11: the stub's entry { slot, name, library }. */
imafolio_lazy_common:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    pushq %r10
    subq $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    andq $-16, %rsp
    movq %r11, %rdi
    call ImafolioLazyResolve@PLT
    movq %rax, %r11
    leaq -192(%rbp), %rsp
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    popq %r10
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    .cfi_def_cfa %rsp, 8
    jmp *%r11
    .cfi_endproc
    .size imafolio_lazy_common, . - imafolio_lazy_common

    .section .note.GNU-stack, "", @progbits
