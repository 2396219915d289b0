// Singly linked lists of untyped pointers with one iteration cursor.
#pragma once

#include <cstdint>

#include "core/pk_error.h"

struct PK_LIST_NODE {
  int32_t owns_data;  // non-zero: clearing the list frees the data too
  void* data;
  PK_LIST_NODE* next;
};

struct PK_LIST {
  PK_LIST_NODE* head;
  int32_t reserved0;
  int32_t count;
  int32_t reserved1;
  PK_LIST_NODE* cursor;  // node pk_list_next returns next; null at the end
  PK_LIST_NODE* tail;    // last node, so appends do not walk the list
};

// Sizes the module gives pk_mem_internal_size around its bookkeeping
// allocations.
constexpr int32_t PK_LIST_HEADER_SIZE = static_cast<int32_t>(sizeof(PK_LIST));
constexpr int32_t PK_LIST_NODE_SIZE = static_cast<int32_t>(sizeof(PK_LIST_NODE));

enum {
  PK_LIST_MSG_MALLOC = 0,
  PK_LIST_MSG_FREE = 1,
  PK_LIST_MSG_REMOVE = 2,
  PK_LIST_MSG_NULL_LIST = 3,
};

int pk_list_init(const PK_ERROR_INIT* init);
void pk_list_deinit();
int pk_list_create(PK_LIST** list);
int pk_list_destroy(PK_LIST* list);
PK_LIST_NODE* pk_list_append(PK_LIST* list, void* data);
PK_LIST_NODE* pk_list_push_front(PK_LIST* list, void* data);
void* pk_list_pop_front(PK_LIST* list);
void* pk_list_pop_back(PK_LIST* list);
int pk_list_remove(PK_LIST* list, const void* data);
void* pk_list_first(PK_LIST* list);
void* pk_list_last(PK_LIST* list);
int pk_list_count(const PK_LIST* list);
int pk_list_clear(PK_LIST* list);
int pk_list_set_owner(PK_LIST* list, int32_t value);
int pk_list_check(const PK_LIST* list);
PK_LIST* pk_list_rewind(PK_LIST* list);
int pk_list_has_next(const PK_LIST* list);
void* pk_list_next(PK_LIST* list);
int pk_list_copy(const PK_LIST* source, PK_LIST* destination);
int pk_list_reverse(PK_LIST* list);
// Lists created and not yet destroyed.
int pk_list_live_count();
