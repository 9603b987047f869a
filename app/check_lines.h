// Every check of the application in one place: the number an error report carries in its title
// ("Error #<line>") for each checked toolkit call, and the two messages such a report says.
// The numbers name the checks, not lines of any file: they stay as they are however the code
// moves.
#pragma once

inline constexpr char error_creating_control[] = "Error creating control";
inline constexpr char error_accessing_control[] = "Error accessing control";

namespace check_line {

// setup_controls: creating the four controls, the drive list's empty item, each drive root.
inline constexpr int create_browse = 145;
inline constexpr int create_image_label = 146;
inline constexpr int create_drive_list = 147;
inline constexpr int create_drive_label = 148;
inline constexpr int add_empty_drive = 149;
inline constexpr int add_drive_root = 172;

// event_handler: the Open dialog, reading the drive list's selection.
inline constexpr int open_dialog = 204;
inline constexpr int drive_selection = 214;

// dnd_handler: reading whether the Browse button is enabled.
inline constexpr int browse_enabled = 241;

// load_disk: disabling the controls at the start, enabling them at the normal end.
inline constexpr int disable_browse = 253;
inline constexpr int disable_drive_list = 254;
inline constexpr int enable_browse = 531;
inline constexpr int enable_drive_list = 532;

// load_disk, drive branch: the Save dialog of a lone candidate, the choice among several, the
// Save dialog of each ticked one.
inline constexpr int drive_save_one = 323;
inline constexpr int drive_choice = 387;
inline constexpr int drive_save_each = 400;

// load_disk, image branch: the same three.
inline constexpr int image_save_one = 458;
inline constexpr int image_choice = 495;
inline constexpr int image_save_each = 510;

}  // namespace check_line
