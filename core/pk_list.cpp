// Linked lists of untyped pointers.
#include "core/pk_list.h"

#include "core/pk_mem.h"

// Keeps singly linked lists of pointers whose headers and nodes come from the memory manager as
// bookkeeping blocks. Adding goes through new_node and single removals through unlink_node, which
// keeps head, tail, cursor and count in step. Each list has one cursor: rewind sets it, next
// advances it, and removals move it off a node about to be freed. Data is freed only by a clear,
// and only for nodes flagged as owning it. A null list is reported and gives a failure value.
static const PK_ERROR_INIT* s_init;
static int s_id = -1;
static int s_lists;

static const char* const s_messages[] = {
    "Could not malloc list",
    "Could not free list",
    "Could not remove from list",
    "Passed NULL list pointer to list function",
};

static void report(int code) { pk_error_report(s_init, s_id, code); }

// Headers and nodes are bookkeeping blocks of the memory manager: counted in
// its totals, without a tracking element of their own.
static void* book_alloc(int32_t size) {
  // The size is a global that marks just this one allocation, so it goes back to 0 straight after.
  // The zeroed block makes a new header a valid empty list.
  pk_mem_internal_size = size;
  void* p = pk_mem_calloc(1, static_cast<size_t>(size));
  pk_mem_internal_size = 0;
  return p;
}

// The size must be the one the block was allocated with.
static void book_free(void* p, int32_t size) {
  pk_mem_internal_size = size;
  pk_mem_free(p);
  pk_mem_internal_size = 0;
}

static PK_LIST_NODE* new_node(void* data) {
  PK_LIST_NODE* node = static_cast<PK_LIST_NODE*>(book_alloc(PK_LIST_NODE_SIZE));
  if (!node) {
    report(PK_LIST_MSG_MALLOC);
    return nullptr;
  }
  node->owns_data = 0;
  node->data = data;
  node->next = nullptr;
  return node;
}

// Unlinks `node` (whose predecessor is `prev`, null for the head) and
// releases it. A walk under way continues with the node's successor.
static void unlink_node(PK_LIST* list, PK_LIST_NODE* prev, PK_LIST_NODE* node) {
  if (prev) prev->next = node->next;
  else list->head = node->next;
  if (list->tail == node) list->tail = prev;
  // With A, B, C and the cursor on B, removing B leaves the cursor on C.
  if (list->cursor == node) list->cursor = node->next;
  --list->count;
  // Frees the node alone, even when owns_data is set; the data is left to the caller.
  book_free(node, PK_LIST_NODE_SIZE);
}

int pk_list_init(const PK_ERROR_INIT* init) {
  s_init = init;
  s_id = pk_error_register("Linked List", s_messages);
  return 1;
}

void pk_list_deinit() {}

int pk_list_live_count() { return s_lists; }

int pk_list_create(PK_LIST** list) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return 0;
  }
  *list = static_cast<PK_LIST*>(book_alloc(PK_LIST_HEADER_SIZE));
  if (!*list) {
    report(PK_LIST_MSG_MALLOC);
    return 0;
  }
  ++s_lists;
  return 1;
}

int pk_list_destroy(PK_LIST* list) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return 0;
  }
  // Nodes, and data they own, must go while the header still leads to them.
  pk_list_clear(list);
  book_free(list, PK_LIST_HEADER_SIZE);
  --s_lists;
  return 1;
}

PK_LIST_NODE* pk_list_append(PK_LIST* list, void* data) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return nullptr;
  }
  PK_LIST_NODE* node = new_node(data);
  if (!node) return nullptr;
  // The tail is null exactly when the list is empty, so the new node then becomes the head as
  // well.
  if (list->tail) list->tail->next = node;
  else list->head = node;
  list->tail = node;
  ++list->count;
  return node;
}

PK_LIST_NODE* pk_list_push_front(PK_LIST* list, void* data) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return nullptr;
  }
  PK_LIST_NODE* node = new_node(data);
  if (!node) return nullptr;
  node->next = list->head;
  list->head = node;
  if (!list->tail) list->tail = node;
  ++list->count;
  return node;
}

void* pk_list_pop_front(PK_LIST* list) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return nullptr;
  }
  PK_LIST_NODE* node = list->head;
  // Null also comes back for a node holding null data; the count tells the two apart.
  if (!node) return nullptr;
  void* data = node->data;
  unlink_node(list, nullptr, node);
  return data;
}

void* pk_list_pop_back(PK_LIST* list) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return nullptr;
  }
  if (!list->head) return nullptr;
  // Nodes have no back link, so finding the new tail takes a walk over the whole list.
  PK_LIST_NODE* prev = nullptr;
  PK_LIST_NODE* node = list->head;
  while (node->next) {
    prev = node;
    node = node->next;
  }
  void* data = node->data;
  unlink_node(list, prev, node);
  return data;
}

int pk_list_remove(PK_LIST* list, const void* data) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return 0;
  }
  PK_LIST_NODE* prev = nullptr;
  for (PK_LIST_NODE* node = list->head; node; prev = node, node = node->next) {
    // Compares addresses, not contents, and removes the first match only: p, q, p becomes q, p.
    // Returning at once matters, as the loop step would read the freed node.
    if (node->data == data) {
      unlink_node(list, prev, node);
      return 1;
    }
  }
  report(PK_LIST_MSG_REMOVE);
  return 0;
}

void* pk_list_first(PK_LIST* list) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return nullptr;
  }
  return list->head ? list->head->data : nullptr;
}

void* pk_list_last(PK_LIST* list) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return nullptr;
  }
  return list->tail ? list->tail->data : nullptr;
}

int pk_list_count(const PK_LIST* list) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    // -1 sets a null list apart from an empty one, which gives 0.
    return -1;
  }
  return list->count;
}

int pk_list_clear(PK_LIST* list) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return 0;
  }
  PK_LIST_NODE* node = list->head;
  while (node) {
    // Read before the node is freed.
    PK_LIST_NODE* next = node->next;
    if (node->owns_data) pk_mem_free(node->data);
    book_free(node, PK_LIST_NODE_SIZE);
    node = next;
  }
  list->head = list->tail = list->cursor = nullptr;
  list->count = 0;
  return 1;
}

int pk_list_set_owner(PK_LIST* list, int32_t value) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return 0;
  }
  // Affects only nodes now in the list; later ones start with the flag at 0.
  for (PK_LIST_NODE* node = list->head; node; node = node->next) node->owns_data = value;
  return 1;
}

int pk_list_check(const PK_LIST* list) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return 0;
  }
  return 1;
}

PK_LIST* pk_list_rewind(PK_LIST* list) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return nullptr;
  }
  list->cursor = list->head;
  return list;
}

int pk_list_has_next(const PK_LIST* list) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return 0;
  }
  return list->cursor ? 1 : 0;
}

void* pk_list_next(PK_LIST* list) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return nullptr;
  }
  PK_LIST_NODE* node = list->cursor;
  if (!node) return nullptr;
  // The cursor moves on before the data is returned, so the caller may remove that entry and carry
  // on walking. Use pk_list_has_next to detect the end when entries may be null.
  list->cursor = node->next;
  return node->data;
}

int pk_list_copy(const PK_LIST* source, PK_LIST* destination) {
  if (!source || !destination) {
    report(PK_LIST_MSG_NULL_LIST);
    return 0;
  }
  pk_list_clear(destination);
  for (PK_LIST_NODE* node = source->head; node; node = node->next) {
    // Copies pointers, not data, and the new nodes do not own it, so ownership stays with the
    // source. A failed allocation leaves the entries copied so far in the destination.
    if (!pk_list_append(destination, node->data)) return 0;
  }
  return 1;
}

int pk_list_reverse(PK_LIST* list) {
  if (!list) {
    report(PK_LIST_MSG_NULL_LIST);
    return 0;
  }
  // Reversed in place: null entries are dropped and each node keeps its
  // owns-data flag, so data the list owned is still freed by a clear.
  PK_LIST_NODE* reversed = nullptr;
  PK_LIST_NODE* last = nullptr;
  PK_LIST_NODE* node = list->head;
  while (node) {
    PK_LIST_NODE* next = node->next;
    if (!node->data) {
      --list->count;
      book_free(node, PK_LIST_NODE_SIZE);
    } else {
      // The first node kept ends up last, so it becomes the tail. For example a, null, b turns
      // into b, a with a count of 2.
      if (!last) last = node;
      node->next = reversed;
      reversed = node;
    }
    node = next;
  }
  list->head = reversed;
  list->tail = last;
  // A walk cannot continue across the reversal; rewind before calling next again.
  list->cursor = nullptr;
  return 1;
}
