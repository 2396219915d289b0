// File layer: the one road by which the system opens its files.
//
// A name is looked up first in the resource pack, then (for a bare name) in
// the U3 folder or the per-user folder, then under the name itself. Names are
// in Windows form everywhere in the system: backslash separators, letter case
// ignored. The same module holds the INI settings functions and the per-user
// folder with the settings file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Start-up record; the layer keeps its address for its whole life.
struct PK_IO_INIT {
  int32_t report_errors;  // report-errors flag
  int32_t reserved;
  const char* pack_name;      // resource pack file name, or null for none
  const char* settings_name;  // settings file name; the buffer may be filled after start-up
};

// Access bits of an open file.
constexpr int32_t READ_ONLY = 1;    // readable
constexpr int32_t WRITE_ONLY = 2;   // writable
constexpr int32_t IN_MEMORY = 0x10;

// One open file. Made by pk_io_fopen, released by pk_io_fclose.
struct PK_IO_FILE {
  FILE* stream;  // the stream; for a pack entry the pack file, inside the entry
  char* name;    // the name as given
  char* path;    // full path when found in the U3 or per-user folder, else null
  int32_t open;
  int32_t entry;  // 0 for a plain file, else pack entry index + 1
  int32_t access;
  // In-memory file.
  unsigned char* data;
  int32_t size;
  int32_t position;
  // Pack entry: where its bytes are, how they are scrambled and where we are
  // inside them (kept here so a byte read needs no ftell).
  uint32_t entry_offset;
  uint32_t entry_size;
  uint32_t entry_pos;
  uint8_t entry_key;
};

// Messages of the layer ("File I/O").
enum {
  PK_IO_MSG_MALLOC = 0,
  PK_IO_MSG_OPEN = 1,
  PK_IO_MSG_WRITE = 2,
  PK_IO_MSG_READ = 3,
  PK_IO_MSG_CLOSE = 4,
  PK_IO_MSG_RENAME = 5,
  PK_IO_MSG_REMOVE = 6,
  PK_IO_MSG_NULL_FILE = 7,
  PK_IO_MSG_NOT_CLOSED = 8,
  PK_IO_MSG_PACK_INIT = 9,
  PK_IO_MSG_PACK_MEMORY = 10,
  PK_IO_MSG_PACK_OPEN = 11,
  PK_IO_MSG_NO_SECTION = 13,
  PK_IO_MSG_NO_KEY = 14,
  PK_IO_MSG_KEY_TOO_BIG = 15,
  PK_IO_MSG_NO_MEMORY = 16,
  PK_IO_MSG_BUFFER_SMALL = 17,
  PK_IO_MSG_BAD_MODE = 18,
  PK_IO_MSG_READ_ONLY = 19,
  PK_IO_MSG_WRITE_ONLY = 20,
  PK_IO_MSG_MODE_NULL_NAME = 21,
  PK_IO_MSG_ALREADY_KEPT = 22,
  PK_IO_MSG_NOT_KEPT = 23,
  PK_IO_MSG_PACK_WRITE_PAST = 24,
  PK_IO_MSG_PACK_WRITE = 25,
  PK_IO_MSG_NOT_8_3 = 26,
  PK_IO_MSG_SLASH = 27,
};

// Resource pack trailer: signature, table offset, entry count, table key.
constexpr uint32_t PK_IO_PACK_SIGNATURE = 0xBABEFACEu;
constexpr size_t PK_IO_PACK_TRAILER_SIZE = 13;

// A comfortable size for path buffers handed to the layer.
constexpr size_t PK_IO_PATH_MAX = 1024;

// ---- start and end ----
int pk_io_init(PK_IO_INIT* init);  // 1, or 0 when a named pack cannot be used
int pk_io_deinit();                // 1

// ---- opening and closing ----
// Modes are the C library's. A mode with 'b' opens a plain file in binary
// mode; any other mode is text mode (see platform/pf_file.h).
PK_IO_FILE* pk_io_fopen(const char* name, const char* mode);
int pk_io_fclose(PK_IO_FILE* file);  // 0 on success
PK_IO_FILE* pk_io_file_new();
int pk_io_file_deinit(PK_IO_FILE* file);
int pk_io_get_flags(PK_IO_FILE* file);  // access bits
int pk_io_set_access(PK_IO_FILE* file, const char* mode);
// An in-memory file holding a copy of the bytes (read only; freed at close).
PK_IO_FILE* pk_io_fopen_memory(const char* name, const void* data, size_t size);

// ---- byte functions (a pack entry behaves as a file of its own) ----
size_t pk_io_fread(void* buffer, size_t item_size, size_t count, PK_IO_FILE* file);
int pk_io_fgetc(PK_IO_FILE* file);                        // byte, or -1
char* pk_io_fgets(char* buffer, int size, PK_IO_FILE* file);  // line without its line end
int pk_io_fseek(PK_IO_FILE* file, long offset, int origin);  // 0 on success
long pk_io_ftell(PK_IO_FILE* file);
void pk_io_rewind(PK_IO_FILE* file);
int pk_io_feof(PK_IO_FILE* file);  // non-zero at the end (16 for a pack entry)
long pk_io_fwrite(const void* data, size_t item_size, size_t count, PK_IO_FILE* file);  // -1 refused
int pk_io_fputc(int character, PK_IO_FILE* file);
int pk_io_fputs(const char* text, PK_IO_FILE* file);
int pk_io_flush(PK_IO_FILE* file);

long pk_io_get_bytes_read();
void pk_io_set_bytes_read(long count);

// ---- whole files and folders ----
// what bit 1: through pk_io_fopen (1 pack entry, 2 other file); bit 2: a plain
// file in the writable folder or under the name (or-ed with 2).
int pk_io_exists(const char* name, int what);
// how bit 1: the source through pk_io_fopen (pack entries included); bit 2:
// the source as a plain file in the writable folder, else under its name.
int pk_io_copy_file(const char* destination, const char* source, int how);  // 1 or 0
void* pk_io_load_file(const char* name, size_t* size);  // tracked buffer (NUL after the data) or null
int pk_io_save_file(const char* name, const void* data, size_t size);  // 1 or 0
int pk_io_remove(const char* name);  // 0 when removed or nothing to remove
// The folder (with a trailing backslash) a bare name is written to: 1. A name
// with a folder is copied unchanged: 0. Works before pk_io_init.
int pk_io_get_write_dir(const char* name, char* folder, size_t folder_size);
void pk_io_get_cwd(char* buffer, size_t size);  // with a trailing backslash
int pk_io_set_cwd(const char* path);            // 1 or 0
int pk_io_fgetdir(const char* path, char* buffer, int size);  // length, 0, or -1 when too small
char* pk_io_change_ext(const char* path, const char* extension);  // tracked text
int pk_io_is_8_3(const char* path);
int pk_io_run_wait(const char* program);  // the program's exit code, or 0
int pk_io_run(const char* program);       // the spawn result, or 0

// ---- INI settings files ----
constexpr int KEEP_OPEN = 1;
constexpr int KEEP_CLOSE = 2;
constexpr int QUIET_KEY_ON = 4;
constexpr int QUIET_KEY_OFF = 8;
constexpr int QUIET_SECTION_ON = 16;
constexpr int QUIET_SECTION_OFF = 32;

int pk_io_ini_get_string(const char* section, const char* key, char* buffer, int size, const char* file);
int pk_io_ini_get_int(const char* section, const char* key, int* value, const char* file);
int pk_io_ini_get_float(const char* section, const char* key, float* value, const char* file);
int pk_io_ini_get_status(int which);  // which 1: 1 when the last get_string failed
int pk_io_ini_set_mode(const char* file, int mode);
int pk_io_ini_set_string(const char* section, const char* key, const char* value, const char* file);
int pk_io_ini_set_int(const char* section, const char* key, int value, const char* file);
int pk_io_ini_set_float(const char* section, const char* key, float value, const char* file);
int pk_io_ini_set_in_resource(const char* section, const char* key, const char* value, const char* file);

// ---- per-user folder and settings file ----
// The settings file's full path, or null without a settings name. Keeps
// working after pk_io_deinit.
const char* pk_io_ini_get_path();
void pk_io_init_user_dir(const char* settings_name, const char* title);
int pk_io_init_settings(const char* settings_name, const char* title);
void pk_io_deinit_paths();
