# Warnings for the project's own code (JUCE's are its own business).
add_library(quelfa_warnings INTERFACE)
target_compile_options(quelfa_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)

# Keep every build portable x86-64; wider SIMD is chosen at run time.
# No FMA contraction, so the portable and the dispatched paths give identical results.
add_library(quelfa_codegen INTERFACE)
# No errno from the maths library, so square roots compile to single instructions.
# No floating-point traps are ever enabled, so comparisons may be if-converted and
# loops with a clamp vectorise; no result changes.
target_compile_options(quelfa_codegen INTERFACE -ffp-contract=off -fno-math-errno -fno-trapping-math)
