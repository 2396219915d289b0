// One instance across processes: the lock files behind named mutexes and the
// per-class sockets through which a second start finds, raises and closes
// the running instance's window. Platform-only.
#pragma once

#include <cstdint>
#include <string>

// The private folder for lock files and sockets: $XDG_RUNTIME_DIR/pk-instance,
// else /tmp/pk-instance-<uid>, made with mode 0700 and checked to be ours.
// Empty when no such folder can be had.
std::string pf_instance_dir();
// A file name for a system name (class or mutex name): safe characters kept,
// others escaped, long names shortened with a hash.
std::string pf_instance_file_name(const char* name, const char* suffix);

// Takes the lock of a named mutex. Returns the lock's descriptor, or -1 with
// *already_held set when another process holds it, or -1 with *already_held
// clear on any other failure.
int pf_instance_lock(const char* name, bool* already_held);
// Lets the lock go and removes its file. Lock files and sockets still held
// when the process exits are removed then.
void pf_instance_unlock(int fd);

// Requests a second start sends to the running instance.
enum pf_instance_op : uint32_t {
  PF_INSTANCE_PING = 1,    // is the window there: 1
  PF_INSTANCE_ICONIC = 2,  // 1 when it is minimised
  PF_INSTANCE_RAISE = 3,   // bring it to the front
  PF_INSTANCE_POST = 4,    // post it a message (WM_CLOSE, WM_SYSCOMMAND)
};

// What the serving side does with a request; runs on the server's thread.
typedef uint32_t (*pf_instance_handler)(const char* class_name, uint32_t op, uint32_t message,
                                        uint32_t wparam);

// Serves requests for a window class until pf_instance_serve_stop. 1 on
// success.
int pf_instance_serve(const char* class_name, pf_instance_handler handler);
void pf_instance_serve_stop(const char* class_name);

// Sends one request to the instance that serves the class. Returns 1 and the
// answer when it was served, 0 when nobody serves the class.
int pf_instance_request(const char* class_name, uint32_t op, uint32_t message, uint32_t wparam,
                        uint32_t* answer);
