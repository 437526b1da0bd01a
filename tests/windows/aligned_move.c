/* What check_binary.sh must refuse: an aligned 32-byte store to the stack. */
void quelfa_aligned_move (void)
{
    __asm__ volatile ("vmovaps %%ymm0, 32(%%rsp)" ::: "memory");
}
