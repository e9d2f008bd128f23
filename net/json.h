// JSON member readers, array scanners and the string escaper of the hub link.
//
// DESIGN
// The hub's replies and hub/sync.json are read without a general parser: a
// member is found by searching for its quoted name followed by a colon, at any
// depth, and its value is decoded on the spot. Every decoded character ends up
// printable ASCII, so nothing from the network can put a control byte on a
// caller's screen or into a tab-separated file. Capacities count the
// terminating zero and are behaviour: a value that does not fit fails the read
// instead of being cut. Nothing here allocates, and no reader modifies its
// input. Requests are built from fixed templates whose string values all pass
// through json_escape.
#pragma once

#include <cstddef>
#include <cstdint>

// Largest object element json_scan_objects hands to its visitor, braces
// included. A longer element ends the scan.
constexpr size_t JSON_OBJECT_MAX = 600;
// Characters kept of one element of a string array; the rest is dropped.
constexpr size_t JSON_STRING_ELEMENT_MAX = 399;

// Reads the string member `key` into out (capacity counts the terminator).
// Fails when the member is missing, not a string, malformed, or too long.
bool json_get_string(const char* text, const char* key, char* out, size_t capacity);

// Reads the integer member `key`: `true` reads as 1, a number as its signed
// 64-bit value (saturated, fraction dropped); anything else fails.
bool json_get_int(const char* text, const char* key, int64_t* value);

// Writes text as the inside of a JSON string: quote and backslash escaped,
// other bytes copied. Fails on a control byte or when out cannot hold the
// result and its terminator.
bool json_escape(const char* text, char* out, size_t capacity);

// Visits each string element of the array `array_key` (the lobby's lines).
// The scan ends quietly at the first element that is not a string.
using JsonStringVisit = void (*)(void* context, const char* element);
void json_scan_strings(const char* text, const char* array_key, JsonStringVisit visit,
                       void* context);

// Visits the text of each object element of the array `array_key` (braces
// included, at most JSON_OBJECT_MAX characters). The visitor returns false to
// stop. Fails only when the array's name does not occur at all.
using JsonObjectVisit = bool (*)(void* context, const char* object_text);
bool json_scan_objects(const char* text, const char* array_key, JsonObjectVisit visit,
                       void* context);
