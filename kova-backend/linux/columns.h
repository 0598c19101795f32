// Columns of delimited text, as the host's files have them. Columns are counted from 1.
#pragma once

#include "kova/text.h"

#include <optional>
#include <span>
#include <string_view>

// Replaces every separator with a NUL, and returns how many there were.
int backend_split(char* text, std::string_view separators);

// A column of a line, without its line feed. Empty columns count. A line without any separator has no columns.
std::optional<std::string_view> parse_file(std::string_view line, int column, std::string_view separators);

// As parse_file, but a run of separators counts as one.
std::optional<std::string_view> kova_parse(std::string_view line, int column, std::string_view separators);

// Clears `destination` and copies the text before the delimiter into it. Fails when the text starts with the delimiter.
KOVA_status_t get_field(std::string_view text, char delimiter, std::span<char> destination);

// How often the separator occurs, without overlap.
int word_count(std::string_view text, std::string_view separator);

// Copies a MAC address with another character between its bytes.
KOVA_status_t KOVA_convert_mac_addr(const char* mac, char delimiter, std::span<char> buffer, char replacement);
