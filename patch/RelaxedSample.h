#pragma once

namespace PRT
{

/**
    Relaxed atomic access to one sample of memory that two threads share: the loop
    buffer, which the effect records into on the audio thread while the editor reads
    it on the message thread. Each sample is read or written whole; nothing orders
    the accesses to different samples.

    GCC and Clang get their atomic builtins. Elsewhere (MSVC) an aligned 32-bit
    volatile access is one plain load or store on every processor the compiler
    targets (x86, x64, ARM64), which is all that a relaxed access needs.

    Any thread; never allocates, locks or waits.
*/
inline float loadRelaxed (const float* source) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    float value;
    __atomic_load (source, &value, __ATOMIC_RELAXED);
    return value;
#else
    return *static_cast<const volatile float*> (source);
#endif
}

/** Writes one shared sample as a relaxed atomic store; see loadRelaxed. */
inline void storeRelaxed (float* destination, float value) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    __atomic_store (destination, &value, __ATOMIC_RELAXED);
#else
    *static_cast<volatile float*> (destination) = value;
#endif
}

} // namespace PRT
