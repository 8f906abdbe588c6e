// guardedMapping: reads a window of an open file through a read-only private memory mapping in such
// a way that a file which shrinks meanwhile gives a status instead of killing the process.
//
// Touching a mapped page that lies past the file's current end raises SIGBUS. Checking the size
// before mapping narrows that window but cannot close it (another process may truncate the file
// between the check and the read), so the bytes are handed to the consumer under a guard: a SIGBUS
// handler, installed once for the process, that recognises a fault inside the guarded range of the
// faulting thread and jumps back to the guard, which then reports kMappedWindowShrank. Any other
// SIGBUS goes on to the handler that was installed before ours (or to the default action, which
// ends the process as it would have without us). A handler installed later by someone else without
// chaining to ours disables the guard; the size check still catches files that were cut before the
// window was mapped.
//
// The consumer is left at the fault without unwinding: it must be plain code that holds nothing to
// release (a digest update), and whatever state it was building is abandoned by the caller.
// Thread safety: any thread; each thread guards its own windows.
#pragma once

#include <cstddef>
#include <cstdint>

// Status codes of MapWindowAndConsume.
constexpr int kMappedWindowOK = 0;          // the whole window was handed to the consumer
constexpr int kMappedWindowMapFailed = 1;   // mmap (or fstat) failed; *sysError holds errno
constexpr int kMappedWindowShrank = 2;      // the file ended before the window did

using MappedWindowConsumer = void (*)(void* context, const uint8_t* bytes, size_t count);

// Maps `length` bytes (length > 0) of fd at `offset` (a multiple of the page size), hands them to
// consume in one call, unmaps them.
int MapWindowAndConsume(int fd, uint64_t offset, size_t length, MappedWindowConsumer consume,
                        void* context, int* sysError);
