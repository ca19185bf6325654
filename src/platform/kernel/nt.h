// The kernel interfaces the kernel-mode backend calls, declared here from
// their documented signatures for 32-bit x86: NTAPI is stdcall, FASTCALL is
// fastcall. ntoskrnl.exe exports all of them except the fast mutex calls,
// which hal.dll exports on 32-bit x86.
#ifndef CAMFX_PLATFORM_KERNEL_NT_H
#define CAMFX_PLATFORM_KERNEL_NT_H

#include <stddef.h>
#include <stdint.h>

#define CAMFX_NTAPI __attribute__((stdcall))
#define CAMFX_FASTCALL __attribute__((fastcall))

typedef int32_t NTSTATUS;
constexpr NTSTATUS STATUS_SUCCESS = 0;

// What KeSaveFloatingPointState keeps on 32-bit x86 (32 bytes).
struct KFLOATING_SAVE {
    uint32_t control_word;
    uint32_t status_word;
    uint32_t error_offset;
    uint32_t error_selector;
    uint32_t data_offset;
    uint32_t data_selector;
    uint32_t cr0_npx_state;
    uint32_t spare;
};

// A dispatcher object header (16 bytes on 32-bit x86); only the kernel
// reads its fields.
struct KEVENT {
    uint32_t header[4];
};

// The event type a fast mutex waits on.
constexpr int32_t SYNCHRONIZATION_EVENT = 1;

struct FAST_MUTEX {
    volatile int32_t count; // 1 when free
    void *owner;
    uint32_t contention;
    KEVENT event;
    uint32_t old_irql;
};

extern "C" {

void *CAMFX_NTAPI ExAllocatePoolWithTag(int32_t pool_type, size_t bytes, uint32_t tag);
void CAMFX_NTAPI ExFreePoolWithTag(void *block, uint32_t tag);

NTSTATUS CAMFX_NTAPI KeSaveFloatingPointState(KFLOATING_SAVE *save);
NTSTATUS CAMFX_NTAPI KeRestoreFloatingPointState(KFLOATING_SAVE *save);

// 64-bit division and remainder of the kernel's C runtime.
int64_t CAMFX_NTAPI _alldiv(int64_t dividend, int64_t divisor);
uint64_t CAMFX_NTAPI _aulldiv(uint64_t dividend, uint64_t divisor);
int64_t CAMFX_NTAPI _allrem(int64_t dividend, int64_t divisor);
uint64_t CAMFX_NTAPI _aullrem(uint64_t dividend, uint64_t divisor);

void CAMFX_NTAPI KeInitializeEvent(KEVENT *event, int32_t type, uint8_t signalled);
void CAMFX_FASTCALL ExAcquireFastMutex(FAST_MUTEX *mutex);
void CAMFX_FASTCALL ExReleaseFastMutex(FAST_MUTEX *mutex);
}

#endif
