// What the file layer's source files share (not for other modules).
#pragma once

#include <cstdio>

#include <cstddef>
#include <cstdint>

#include "core/pk_io.h"

// One entry of the pack's decoded table.
struct PK_IO_PACK_ENTRY {
  const char* name;         // upper case
  const char* second_name;  // upper case
  uint32_t offset;
  uint32_t size;
  uint8_t key;
};

const PK_IO_INIT* io_record();
bool io_running();
// The report rule with the layer's record and id; the detail is written
// first when one is given.
void io_report(int code);
void io_report_always(int code);
// Flag or global debug switch set: boxes of the layer are shown.
bool io_reporting();

// The start-up directory (current directory before pk_io_init), with a
// trailing backslash.
const char* io_startup_dir();
const char* io_u3_dir();    // null when not set
const char* io_user_dir();  // null when not set
void io_set_user_dir(char* folder);  // takes a tracked text (or null)
// U3 folder, else per-user folder, else null.
const char* io_prefix();

// Index of the pack entry a name stands for, or -1.
int io_pack_find(const char* name);
// Turns the report of a failed pk_io_fopen off (probes) or on; returns the
// previous setting.
bool io_set_open_report(bool on);

// Kept-open INI files and settings paths, released by pk_io_deinit.
void io_ini_deinit();
void io_forget_settings_path();
// Forgets every settings path of an earlier run of the layer (at its start).
void io_reset_settings_paths();
// Releases the U3 and per-user folder texts.
void io_release_folders();

// pk_mem_free of a block that may be null (null is no error here).
void io_free(void* block);
// A tracked copy of a text, or null.
char* io_copy_text(const char* text);

// True when the name holds a folder separator.
bool io_has_folder(const char* name);
// dst = a + b, cut to fit; false when it did not fit.
bool io_join(char* dst, size_t size, const char* a, const char* b);
// Puts a file written in full under its temporary name in the target's place:
// flushed, closed, forced to the disk, renamed, and the folder's entry forced
// too, so a kill leaves the old file or the new one, never part of one.
// Returns 0, or the message (write or rename) of the failure, the temporary
// file removed.
int io_commit_temp(FILE* out, bool written, const char* temp, const char* target);
