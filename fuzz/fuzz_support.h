// Shared by the fuzz targets: a private working directory (the store and the
// caches use paths relative to it) and whole-file writes.
#pragma once

#include <cstddef>
#include <cstdint>

// Moves into a fresh directory under $TMPDIR (or /tmp) holding data/ and
// data/players/. Once, from LLVMFuzzerInitialize.
void fuzz_enter_scratch_dir();
// Replaces `path` with exactly these bytes (aborts when it cannot: a fuzz run
// that silently tests nothing is worse than one that stops).
void fuzz_write_file(const char* path, const uint8_t* data, size_t size);
