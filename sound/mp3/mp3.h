// MPEG audio Layer III decoder (MPEG-1 and the MPEG-2 low sampling rates):
// opens a file through the file layer, decodes it frame by frame and hands
// out PCM in the sound layer's output format (8-bit unsigned or 16-bit
// signed, mono or stereo, at its highest rate).
//
// A decoder is used by one thread at a time; the sound layer calls it on the
// timer thread under its semaphore.
#pragma once

#include <cstdint>

#include "core/pk_io.h"
#include "sound/pk_snd.h"

// Open flags.
constexpr int MP3_OPEN_MEMORY = 1;  // read the whole file into memory first
constexpr int MP3_OPEN_LOOP = 2;    // rewind and go on at the end

// Results of the stream callbacks and of the frame search.
constexpr int MP3_ERR_READ = 1;
constexpr int MP3_ERR_MPEG25 = 2;
constexpr int MP3_ERR_LAYER1 = 4;
constexpr int MP3_ERR_FREE_FORMAT = 16;
constexpr int MP3_ERR_END = 48;

// A frame header, field by field as the stream holds it.
struct MP3_HEADER {
  int32_t version;         // 1 MPEG-1, 0 MPEG-2
  int32_t layer;           // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
  int32_t protection;      // 0: a CRC follows the header
  int32_t bitrate_index;   // 1-14; 0 free format, 15 invalid
  int32_t sampling_index;  // 0-2; 3 invalid
  int32_t padding;
  int32_t private_bit;
  int32_t mode;            // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  int32_t mode_extension;  // bit 1 mid/side, bit 0 intensity; 0 in plain stereo
  int32_t copyright;
  int32_t original;
  int32_t emphasis;
};

struct MP3_DECODER;

// Stream callbacks. Read returns 0 when every byte came, MP3_ERR_END at the
// end of the data, MP3_ERR_READ on another failure.
typedef int (*MP3_READ)(MP3_DECODER* decoder, void* destination, uint32_t bytes);
typedef void (*MP3_CLOSE)(MP3_DECODER* decoder);
typedef void (*MP3_REWIND)(MP3_DECODER* decoder);

// A file read whole into memory.
struct MP3_MEMFILE {
  uint8_t* start;  // the block, as allocated
  uint8_t* end;
  uint8_t* cursor;
};

struct MP3_SCRATCH;

struct MP3_DECODER {
  MP3_HEADER header;  // the current frame's
  int32_t frame_count;
  uint8_t* output;  // decoded, converted PCM waiting to be read
  uint32_t output_available;
  uint32_t output_offset;
  uint32_t output_size;  // bytes the output buffer holds
  int32_t stream_rate;
  int32_t output_rate;
  uint32_t phase;  // 16.16 position within the next granule
  int32_t output_bits;
  int32_t output_channels;
  int32_t stream_channels;
  // Header, CRC and side information; the zero bytes after the 32 keep a
  // 32-bit fetch at the window's end inside it.
  uint8_t window[32 + 4];
  int32_t bit_position;
  // Main data: a ring of 4096 bytes, then spill room; the spill's first four
  // bytes mirror the ring's first four.
  uint8_t reservoir[4096 + 2048];
  uint32_t reservoir_read;   // bits, 0..32767
  uint32_t reservoir_write;  // bytes, 0..4095
  int32_t starting;          // 1 after open and every rewind
  int32_t startup_bytes;
  int32_t loop;
  int32_t produced;  // output appended since open or the last rewind
  float overlap[2][576];
  // Subband by subband, the 18 slots of a granule in rows of 24 (the rest
  // zeros), so that the synthesis reads eight slots side by side.
  float time_samples[32 * 24];
  float synthesis[2][2][16 * 17];
  int32_t synthesis_offset[2];  // 0..15
  int32_t synthesis_half[2];    // 0 or 1
  // Stream.
  MP3_READ read;
  MP3_CLOSE close;
  MP3_REWIND rewind;
  void* stream;  // PK_IO_FILE* or MP3_MEMFILE*
  long stream_start;  // where the audio data starts (after an ID3v2 tag)
  float left_gain, right_gain, volume;
  int8_t balance;
  uint8_t tag[98];  // the ID3v1 tag's first 98 bytes, or zeros
  // The tag's texts, terminated.
  char title[31], artist[31], album[31], year[5];
  MP3_SCRATCH* scratch;  // one frame's working areas
};

// ---- public face ----
MP3_DECODER* mp3_open(const char* path, int flags, const PK_SND_FORMAT* format);
// Fills the buffer; 1 while the stream goes on, 0 once it has ended (the
// rest of the buffer then holds silence).
int mp3_read(MP3_DECODER* decoder, void* buffer, uint32_t bytes);
void mp3_close(MP3_DECODER* decoder);
void mp3_set_volume(MP3_DECODER* decoder, int percent);
void mp3_set_balance(MP3_DECODER* decoder, int balance);
void mp3_update_gains(MP3_DECODER* decoder);
const char* mp3_get_title(MP3_DECODER* decoder);
const char* mp3_get_artist(MP3_DECODER* decoder);
const char* mp3_get_album(MP3_DECODER* decoder);
const char* mp3_get_year(MP3_DECODER* decoder);
// Appends one decoded granule (576 frames of 16-bit PCM at the stream rate,
// interleaved when the output is stereo) in the output format.
void mp3_output(MP3_DECODER* decoder, const int16_t* pcm);

// ---- stream callbacks ----
int mp3_mem_read(MP3_DECODER* decoder, void* destination, uint32_t bytes);
void mp3_mem_close(MP3_DECODER* decoder);
void mp3_mem_rewind(MP3_DECODER* decoder);
int mp3_file_read(MP3_DECODER* decoder, void* destination, uint32_t bytes);
void mp3_file_close(MP3_DECODER* decoder);
void mp3_file_rewind(MP3_DECODER* decoder);

// ---- bit stream, header and side information ----
int mp3_read_bytes(MP3_DECODER* decoder, uint32_t bytes);
int mp3_shift_byte(MP3_DECODER* decoder);
uint32_t mp3_get_bits(MP3_DECODER* decoder, int bits);
void mp3_parse_header(MP3_DECODER* decoder, MP3_HEADER* header);
int mp3_check_header(const MP3_HEADER* header);  // 0 valid, -1 not
int mp3_find_frame(MP3_DECODER* decoder);
int mp3_skip_crc(MP3_DECODER* decoder);
int mp3_reservoir_add(MP3_DECODER* decoder, uint32_t bytes);
uint32_t mp3_get_main_bits(MP3_DECODER* decoder, int bits);
uint32_t mp3_peek_main_bits(MP3_DECODER* decoder, int bits);
void mp3_skip_main_bits(MP3_DECODER* decoder, int bits);
// Decodes the frame whose header was found: 0, or the read callback's code
// when the frame's data ends early.
int mp3_decode_frame(MP3_DECODER* decoder);
