// Defaults of the sanitizer runtime, linked into every program of the
// sanitizer build (ASAN_OPTIONS given at run time still take precedence).
//
// intercept_tls_get_addr=0: the runtime of GCC up to 13 takes a dynamic TLS
// block whose address falls 16 bytes into a page for a pre-2.25 glibc block
// with a header, and reads a made-up address range from the two words before
// it. The OpenGL driver that SDL loads holds such blocks, so now and then the
// leak check at exit scanned that range and crashed (signal 11 in its tracer).
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
