// The words of the save text, which saving and replaying share.
#pragma once

inline constexpr char save_separator = '|';
inline constexpr char group_keyword[] = "GROUP";
inline constexpr char property_keyword[] = "PROPERTY";
inline constexpr char link_keyword[] = "SYMLINK";
